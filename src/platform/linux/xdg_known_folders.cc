/*
 * Finds the user's folders by the XDG rules, reading environment variables, the password database
 * and user-dirs.dirs on every call with nothing cached. Get uses one of three lookups that build
 * on each other: BaseDir for data and state, UserDir for the named user folders (it finds its
 * config file through BaseDir), and MediaDir, which is UserDir with the home folder itself
 * refused. UserDir and MediaDir give nullopt without a home folder; BaseDir does the same unless
 * its variable holds an absolute path.
 */
#include "platform/linux/xdg_known_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// HOME wins even when it differs from the password entry; the entry is consulted only when HOME is
// unset or empty.
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty())
    return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return std::string();
}

// An XDG base directory: the variable when it holds an absolute path, else HOME + fallback.
std::optional<std::string> BaseDir(const char* variable, const char* fallback) {
  // A relative value such as "data" is ignored, and the result falls back to HOME + fallback.
  std::string value = Env(variable);
  if (!value.empty() && value[0] == '/')
    return value;
  std::string home = HomeFolder();
  if (home.empty())
    return std::nullopt;
  return JoinPath(home, fallback);
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/..." or an absolute path).
std::optional<std::string> UserDir(const char* name, const char* fallback) {
  std::string home = HomeFolder();
  if (home.empty())
    return std::nullopt;
  if (std::optional<std::string> config = BaseDir("XDG_CONFIG_HOME", ".config")) {
    // A missing or unreadable file yields no lines, so the fallback at the end is used.
    std::ifstream in(JoinPath(*config, "user-dirs.dirs"));
    const std::string wanted = std::string("XDG_") + name + "_DIR";
    std::string line;
    while (std::getline(in, line)) {
      line = Trim(line);
      if (line.empty() || line[0] == '#')
        continue;
      size_t eq = line.find('=');
      // The first line that names the wanted variable and has an absolute value wins. A line whose
      // value stays relative, such as "Music" without $HOME, is skipped and the search goes on.
      if (eq == std::string::npos || Trim(line.substr(0, eq)) != wanted)
        continue;
      std::string value = Trim(line.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // For example, "$HOME/Music" with home /home/u becomes /home/u/Music; only a leading $HOME
      // is expanded.
      if (StartsWith(value, "$HOME"))
        value = home + value.substr(5);
      if (!value.empty() && value[0] == '/')
        return value;
    }
  }
  return JoinPath(home, fallback);
}

// A media folder: as UserDir, but a folder set to the home folder itself is switched off; a
// walk of the media folders must not turn into a walk of the whole home folder.
std::optional<std::string> MediaDir(const char* name, const char* fallback) {
  std::optional<std::string> dir = UserDir(name, fallback);
  if (!dir)
    return std::nullopt;
  std::string home = HomeFolder();
  // Trailing slashes are dropped on both sides before comparing, so "/home/u/" from the file
  // matches a HOME of "/home/u". The size > 1 test keeps a lone "/".
  while (dir->size() > 1 && dir->back() == '/')
    dir->pop_back();
  while (home.size() > 1 && home.back() == '/')
    home.pop_back();
  if (*dir == home)
    return std::nullopt;
  return dir;
}

}  // namespace

std::string XdgKnownFolders::TempPath() const {
  std::string dir = Env("TMPDIR");
  if (dir.empty())
    dir = "/tmp";
  struct stat st {};
  // A folder that passes these checks is returned with a trailing slash, so callers can append a
  // file name.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK) != 0) {
    return std::string();
  }
  if (dir.back() != '/')
    dir.push_back('/');
  return dir;
}

std::optional<std::string> XdgKnownFolders::Get(KnownFolder folder) const {
  switch (folder) {
    case KnownFolder::kRoamingAppData:
      return BaseDir("XDG_DATA_HOME", ".local/share");
    case KnownFolder::kLocalAppData:
      return BaseDir("XDG_STATE_HOME", ".local/state");
    case KnownFolder::kDownloads:
      return UserDir("DOWNLOAD", "Downloads");
    case KnownFolder::kDocuments:
      return UserDir("DOCUMENTS", "Documents");
    case KnownFolder::kDesktop:
    case KnownFolder::kCommonDesktop:
      return UserDir("DESKTOP", "Desktop");
    case KnownFolder::kMusic:
      return MediaDir("MUSIC", "Music");
    case KnownFolder::kVideos:
      return MediaDir("VIDEOS", "Videos");
    case KnownFolder::kPictures:
      return MediaDir("PICTURES", "Pictures");
  }
  // Reached only for a value outside the enumerators handled above.
  return std::nullopt;
}

}  // namespace velm
