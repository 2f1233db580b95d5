#ifndef VELM_TESTS_SUPPORT_WINE_H_
#define VELM_TESTS_SUPPORT_WINE_H_

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velm::testing {

// The Wine loader that runs Windows programs in the tests: Debian's wine64 package puts it
// outside PATH (/usr/lib/wine/wine64); other systems have "wine64" or "wine" in PATH. Returns
// the full path, or "" when there is none.
std::string FindWine();

// A Wine prefix of a test program's own, in a temporary folder. A fresh prefix takes several
// seconds to start, so a program makes one in its test environment and its tests share it.
// The prefix and quiet settings (no debug output, no downloads of add-ons, no desktop menu
// entries) are set in this process's environment, so every Windows program the tests start
// uses it; environment() lists them for a process started with an environment of its own.
// The prefix itself is made by the first Windows program that runs.
class ScopedWinePrefix {
 public:
  ScopedWinePrefix();
  // Ends the prefix's server, which would linger for a few seconds after the last program,
  // before the folder goes.
  ~ScopedWinePrefix();
  ScopedWinePrefix(const ScopedWinePrefix&) = delete;
  ScopedWinePrefix& operator=(const ScopedWinePrefix&) = delete;

  // The loader, "" when there is none: then reason() says why and nothing was set.
  const std::string& wine() const { return wine_; }
  const std::string& reason() const { return reason_; }
  std::string path() const { return folder_.Child("prefix"); }
  // "NAME=value" entries of what was set, and the user's name, which Wine needs too.
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  ScopedTempDir folder_;
  std::string wine_;
  std::string reason_;
  std::vector<std::string> environment_;
};

}  // namespace velm::testing

#endif  // VELM_TESTS_SUPPORT_WINE_H_
