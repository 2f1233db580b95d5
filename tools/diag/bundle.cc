// velm-diag bundle: one archive with what support needs after a failed run, so that a user can
// send a single file. It holds the installer's own files only: logs from the temp folder, the
// working folders' markers and a list of their files, and the deployment settings without keys.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_constants.h"
#include "app/gm_id.h"
#include "app/marker_constants.h"
#include "app/working_folder.h"
#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "diag/commands.h"
#include "integrity/md5_helper.h"
#include "platform/path.h"
#include "platform/platform_factory.h"
#include "platform/strings.h"

extern char** environ;

namespace velm::tools {
namespace {

namespace fs = std::filesystem;

// The name of the folder inside the archive.
constexpr char kBundleFolder[] = "velm-support";
// A file of a working folder's top level larger than this is listed, never copied: markers and
// configurations are far smaller.
constexpr std::uintmax_t kLargestCopiedFile = 1 << 20;

bool IsInstalledMarker(const std::string& name) {
  return name.find(".installed") != std::string::npos && EndsWithIgnoreCase(name, ".txt");
}

// The newest regular file of `folder` whose name `matches`; empty when there is none.
template <typename Match>
fs::path NewestFile(const fs::path& folder, Match matches) {
  fs::path newest;
  fs::file_time_type newest_time;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::error_code entry_error;
    if (!entry.is_regular_file(entry_error) || !matches(entry.path().filename().string()))
      continue;
    const fs::file_time_type time = entry.last_write_time(entry_error);
    if (!entry_error && (newest.empty() || time > newest_time)) {
      newest = entry.path();
      newest_time = time;
    }
  }
  return newest;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &date);
  return day;
}

// Copies `from` into `to_folder`; a file that cannot be read is noted, never fatal.
void CopyInto(const fs::path& from, const fs::path& to_folder, std::vector<std::string>* notes) {
  std::error_code error;
  fs::create_directories(to_folder, error);
  fs::copy_file(from, to_folder / from.filename(), fs::copy_options::overwrite_existing, error);
  if (error)
    notes->push_back("not copied: " + from.string() + ": " + error.message());
}

// The working folder's markers and configuration, and one line per file below it:
// "size md5 relative/path". Data files are listed, never copied.
void CollectWorkingFolder(const fs::path& folder,
                          const fs::path& to_folder,
                          std::vector<std::string>* notes) {
  std::ostringstream list;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (it->is_regular_file(entry_error))
      files.push_back(it->path());
  }
  if (error)
    notes->push_back("not listed completely: " + folder.string() + ": " + error.message());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const fs::path relative = file.lexically_relative(folder);
    std::error_code size_error;
    const std::uintmax_t size = fs::file_size(file, size_error);
    StatusOr<std::string> md5 = ComputeFileMd5(file.string());
    list << (size_error ? std::string("?") : std::to_string(size)) << " "
         << (md5.ok() ? *md5 : std::string("unreadable")) << " " << relative.string() << "\n";
    const bool top_level = relative.parent_path().empty();
    const bool marker_in_files =
        relative.parent_path() == kFilesFolder && IsInstalledMarker(file.filename().string());
    if ((top_level && !size_error && size <= kLargestCopiedFile) || marker_in_files)
      CopyInto(file, to_folder / relative.parent_path(), notes);
  }
  std::error_code made;
  fs::create_directories(to_folder, made);
  std::ofstream(to_folder / "files.txt") << list.str();
}

// The settings in force, one "key = value" a line; keys are left out.
std::string SettingsWithoutKeys(const Settings& settings) {
  std::string text = "# from " + settings.origin() + "\n";
  for (const SettingDefinition& definition : AllSettingDefinitions()) {
    const std::string key = definition.key;
    const bool key_material = EndsWithIgnoreCase(key, "_key");
    text += key + " = " + (key_material ? "(left out)" : settings.Get(key)) + "\n";
  }
  return text;
}

int RunTar(const fs::path& out, const fs::path& stage) {
  const std::vector<std::string> argv = {"tar", "-czf",         out.string(),
                                         "-C",  stage.string(), kBundleFolder};
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "tar", nullptr, nullptr, args.data(), environ) != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int BundleCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--gmid", "--out"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  const std::string out = parser.Value("--out");
  const std::string gm_id = parser.Value("--gmid");
  if (out.empty() || !parser.positional().empty())
    return Fail("usage: bundle [--gmid ID] --out FILE.tar.gz", 2);
  if (parser.Has("--gmid") && !IsWorkingFolderGmId(gm_id))
    return Fail("not a GM id the installer would use: \"" + gm_id + "\"", 2);

  const Settings settings = LoadToolSettings();
  std::vector<std::string> diagnostics;
  const std::unique_ptr<Platform> platform = CreatePlatform(settings, "", &diagnostics);
  const KnownFolders* folders = platform->services().folders;

  std::error_code error;
  const fs::path stage_root =
      fs::temp_directory_path(error) /
      ("velm-bundle-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  const fs::path stage = stage_root / kBundleFolder;
  fs::create_directories(stage, error);
  if (error)
    return Fail("cannot make a scratch folder: " + error.message());
  std::vector<std::string> notes;
  std::vector<std::string> contents;

  // The installer's log of the day (else its newest one) and the newest package log.
  const std::string temp = folders->TempPath();
  if (!temp.empty()) {
    fs::path log = fs::path(temp) / (std::string(kLogFilePrefix) + Today() + ".log");
    if (!fs::is_regular_file(log, error)) {
      log = NewestFile(temp, [](const std::string& name) {
        return name.rfind(kLogFilePrefix, 0) == 0 && EndsWithIgnoreCase(name, ".log");
      });
    }
    const fs::path msi_log = NewestFile(temp, [](const std::string& name) {
      return name.size() >= 7 && StartsWithIgnoreCase(name, "MSI") &&
             EndsWithIgnoreCase(name, ".LOG");
    });
    for (const fs::path& file : {log, msi_log}) {
      if (file.empty())
        continue;
      CopyInto(file, stage / "logs", &notes);
      contents.push_back("logs/" + file.filename().string());
    }
  } else {
    notes.push_back("no temp folder: no logs");
  }

  // The working folder of the GM id, or every working folder.
  const std::optional<std::string> app_data = folders->Get(KnownFolder::kRoamingAppData);
  if (app_data && !app_data->empty()) {
    const fs::path base = JoinPath(*app_data, kBaseFolderVendor, kBaseFolderProduct);
    std::vector<fs::path> working;
    if (!gm_id.empty()) {
      working.push_back(base / gm_id);
    } else {
      for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        if (entry.is_directory())
          working.push_back(entry.path());
      }
      std::sort(working.begin(), working.end());
      // The base folder's own markers (declined offers).
      for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        if (entry.is_regular_file() && EndsWithIgnoreCase(entry.path().string(), ".txt"))
          CopyInto(entry.path(), stage / "working", &notes);
      }
    }
    for (const fs::path& folder : working) {
      if (!fs::is_directory(folder, error)) {
        notes.push_back("no working folder " + folder.string());
        continue;
      }
      CollectWorkingFolder(folder, stage / "working" / folder.filename(), &notes);
      contents.push_back("working/" + folder.filename().string() + "/files.txt");
    }
  } else {
    notes.push_back("no application data folder: no working folders");
  }

  std::ofstream(stage / "settings.txt") << SettingsWithoutKeys(settings);
  contents.push_back("settings.txt");
  std::ostringstream readme;
  readme << "Velm installer support bundle\nmade " << Today() << " for GM id "
         << (gm_id.empty() ? std::string("(all)") : gm_id) << "\n\n";
  for (const std::string& item : contents)
    readme << item << "\n";
  for (const std::string& note : notes)
    readme << "note: " << note << "\n";
  std::ofstream(stage / "README.txt") << readme.str();

  const int tar = RunTar(fs::absolute(out), stage_root);
  fs::remove_all(stage_root, error);
  if (tar != 0)
    return Fail("tar could not write " + out);
  for (const std::string& note : notes)
    std::cerr << "velm-diag: " << note << "\n";
  for (const std::string& item : contents)
    std::cout << item << "\n";
  std::cout << "bundle " << out << "\n";
  return 0;
}

}  // namespace velm::tools
