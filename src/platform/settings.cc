/*
 * Settings keeps one text value for each key of the definition table, filled with the defaults at
 * construction. LoadText parses "key = value" lines and applies them only through Set, which
 * refuses keys the table does not know, so values_ never gains new keys. The typed getters parse
 * the stored text again on every call. LoadDeploymentSettings chooses which file, if any, is laid
 * over the defaults.
 */
#include "platform/settings.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/file_util.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {

// Every table key is present from the start, so Get aborts only for keys outside the table. If a
// key appears twice in the table, the later default wins.
Settings::Settings() {
  for (const SettingDefinition& def : AllSettingDefinitions()) {
    values_[def.key] = def.default_value;
  }
}

// When the file cannot be read, the values are left untouched. Once the text is read, the result
// is Ok even if individual lines produced diagnostics.
Status Settings::LoadFile(const std::string& path, std::vector<std::string>* diagnostics) {
  StatusOr<std::string> text = ReadFileToString(path);
  if (!text.ok())
    return text.status().WithContext("Settings file not loaded");
  LoadText(*text, path, diagnostics);
  return Status::Ok();
}

void Settings::LoadText(const std::string& text,
                        const std::string& origin,
                        std::vector<std::string>* diagnostics) {
  // The origin is recorded as soon as loading begins, even if no line ends up applying a value.
  origin_ = origin;
  int line_number = 0;
  // Every line is counted, including blank and comment lines, so the numbers in diagnostics match
  // the file's own lines.
  for (const std::string& raw : Split(text, '\n')) {
    ++line_number;
    const std::string line = Trim(raw);
    // A line counts as a comment only when "#" is its first character after trimming; a "#" later
    // in the line stays part of the value.
    if (line.empty() || line[0] == '#')
      continue;
    const std::string where = origin + ":" + std::to_string(line_number);
    // The line splits at the first "=", so a value may itself contain "=": "a = b=c" gives key "a"
    // and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      diagnostics->push_back(where + ": malformed line (expected key = value), ignored");
      continue;
    }
    const std::string key = Trim(line.substr(0, eq));
    // An empty value is accepted and stores "" for the key.
    const std::string value = Trim(line.substr(eq + 1));
    if (key.empty()) {
      diagnostics->push_back(where + ": malformed line (empty key), ignored");
      continue;
    }
    // Keys must match the table exactly, including letter case. When a key appears again later in
    // the file, the later value replaces the earlier one.
    if (!Set(key, value)) {
      diagnostics->push_back(where + ": unknown key \"" + key + "\", ignored");
    }
  }
}

const std::string& Settings::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) {
    std::cerr << "internal error: unknown setting " << key << "\n";
    std::abort();
  }
  return it->second;
}

// When the stored text is not a number, GetInt falls back to the table's default, and to 0 if that
// default is not a number either. Example: "remote_page_reloads = many" gives 20. Any range a
// key's description mentions is not enforced here.
long long Settings::GetInt(const std::string& key) const {
  long long value = 0;
  if (ParseInt64(Get(key), &value))
    return value;
  for (const SettingDefinition& def : AllSettingDefinitions()) {
    if (key == def.key && ParseInt64(def.default_value, &value))
      return value;
  }
  return 0;
}

// Only true, yes and on (ignoring letter case) or exactly "1" count as true; "01", an empty value
// and any other text are false.
bool Settings::GetBool(const std::string& key) const {
  const std::string& value = Get(key);
  return EqualsIgnoreCase(value, "true") || EqualsIgnoreCase(value, "yes") || value == "1" ||
         EqualsIgnoreCase(value, "on");
}

// Example: "a, ,b," gives {"a", "b"}.
std::vector<std::string> Settings::GetList(const std::string& key) const {
  std::vector<std::string> out;
  for (const std::string& part : Split(Get(key), ',')) {
    std::string trimmed = Trim(part);
    if (!trimmed.empty())
      out.push_back(std::move(trimmed));
  }
  return out;
}

// Set only replaces a value that is already present, so the key set fixed by the constructor never
// grows.
bool Settings::Set(const std::string& key, const std::string& value) {
  auto it = values_.find(key);
  if (it == values_.end())
    return false;
  it->second = value;
  return true;
}

// A non-empty VELM_SETTINGS is used even when the file it names is missing; LoadFile then fails,
// its message goes to diagnostics, and the defaults stay in force. An empty variable counts as
// unset. The file beside the executable is used only when the existence check succeeds; an error
// from that check (captured in ec) counts as no file.
Settings LoadDeploymentSettings(const std::string& executable_folder,
                                std::vector<std::string>* diagnostics) {
  Settings settings;
  std::string path;
  if (const char* env = std::getenv(kSettingsEnvVar); env != nullptr && *env != '\0') {
    path = env;
  } else if (!executable_folder.empty()) {
    std::string beside = JoinPath(executable_folder, kSettingsFileName);
    std::error_code ec;
    if (std::filesystem::exists(PathFromUtf8(beside), ec))
      path = beside;
  }
  if (!path.empty()) {
    Status loaded = settings.LoadFile(path, diagnostics);
    // Failing to load is only reported; the caller always gets usable settings.
    if (!loaded.ok())
      diagnostics->push_back(loaded.message());
  }
  return settings;
}

}  // namespace velm
