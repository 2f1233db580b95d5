#ifndef VELM_PLATFORM_SETTINGS_H_
#define VELM_PLATFORM_SETTINGS_H_

#include <map>
#include <string>
#include <vector>

#include "platform/status.h"

namespace velm {

// One deployment setting: its key, built-in default and meaning. The table of all of them is
// in settings_keys.cc; the README lists the same keys and must change with it.
struct SettingDefinition {
  const char* key;
  const char* default_value;
  const char* meaning;
};

const std::vector<SettingDefinition>& AllSettingDefinitions();

// The name of the settings file looked for beside the executable.
inline constexpr char kSettingsFileName[] = "velm.conf";
// The environment variable that names a settings file (it wins over the one beside the
// executable).
inline constexpr char kSettingsEnvVar[] = "VELM_SETTINGS";

// Deployment settings: built-in defaults, overridden by a settings file. The file is text, one
// "key = value" a line; blank lines and lines starting with "#" are skipped; white space around
// keys and values is dropped. Unknown keys and malformed lines are reported, never applied.
//
// Read-only after loading; safe to read from any thread.
class Settings {
 public:
  Settings();  // built-in defaults

  // Applies the file's values over the current ones. Problems in single lines go to
  // `diagnostics` and the rest of the file still applies; an unreadable file is an error.
  Status LoadFile(const std::string& path, std::vector<std::string>* diagnostics);
  // The same for text already read.
  void LoadText(const std::string& text,
                const std::string& origin,
                std::vector<std::string>* diagnostics);

  // The value of a known key. Asking for an unknown key is a programming error (aborts).
  const std::string& Get(const std::string& key) const;
  // The value as a number; the default's value when the text is not a number.
  long long GetInt(const std::string& key) const;
  bool GetBool(const std::string& key) const;
  // A comma-separated value, each part trimmed, empty parts dropped.
  std::vector<std::string> GetList(const std::string& key) const;

  // For tests and tools: sets a known key. Returns false for an unknown key.
  bool Set(const std::string& key, const std::string& value);

  // Where the values came from, for the log ("built-in defaults" or the file's path).
  const std::string& origin() const { return origin_; }

 private:
  std::map<std::string, std::string> values_;
  std::string origin_ = "built-in defaults";
};

// Finds and loads the deployment settings: the file named by VELM_SETTINGS when set, else
// velm.conf in `executable_folder` when present, else the defaults alone.
Settings LoadDeploymentSettings(const std::string& executable_folder,
                                std::vector<std::string>* diagnostics);

}  // namespace velm

#endif  // VELM_PLATFORM_SETTINGS_H_
