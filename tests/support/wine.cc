#include "support/wine.h"

#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace velm::testing {

std::string FindWine() {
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

}  // namespace velm::testing
