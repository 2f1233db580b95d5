/*
 * Locates a Wine loader and gives each object its own Wine prefix. FindWine checks a fixed path,
 * then wine64 and wine in each PATH folder. The constructor exports the prefix and quiet settings
 * into this process's environment and records them as NAME=value entries. The destructor stops the
 * prefix's wineserver and removes those variables again.
 */
#include "support/wine.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <utility>

extern char** environ;

namespace velm::testing {

std::string FindWine() {
  // Candidates are tried in order, so the fixed path wins over PATH, and within one PATH folder
  // wine64 wins over wine; the first executable one is returned.
  std::vector<std::string> candidates = {"/usr/lib/wine/wine64"};
  if (const char* path = getenv("PATH")) {
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      candidates.push_back(folder + "/wine64");
      candidates.push_back(folder + "/wine");
    }
  }
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

ScopedWinePrefix::ScopedWinePrefix() : wine_(FindWine()) {
  if (wine_.empty()) {
    reason_ =
        "no Wine loader (/usr/lib/wine/wine64, wine64 or wine in PATH); "
        "scripts/setup.sh installs Debian's wine64";
    // Returning here leaves environment_ empty and the process environment untouched; the
    // destructor sees the empty wine_ and does nothing.
    return;
  }
  const std::pair<const char*, std::string> settings[] = {
      {"WINEPREFIX", path()},
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml,winemenubuilder.exe=d"}};
  for (const auto& [name, value] : settings) {
    setenv(name, value.c_str(), 1);
    environment_.push_back(std::string(name) + "=" + value);
  }
  // Wine names the profile folders in the prefix after the user.
  if (const char* user = getenv("USER"))
    environment_.push_back(std::string("USER=") + user);
}

ScopedWinePrefix::~ScopedWinePrefix() {
  if (wine_.empty())
    return;
  // wineserver is looked for beside the loader; if it is not executable there, the server is left
  // running and the variables stay set.
  const std::string server = std::filesystem::path(wine_).parent_path() / "wineserver";
  if (access(server.c_str(), X_OK) != 0)
    return;
  char* args[] = {const_cast<char*>(server.c_str()), const_cast<char*>("-k"), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) == 0)
    waitpid(pid, nullptr, 0);
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"})
    unsetenv(name);
}

}  // namespace velm::testing
