#ifndef VELM_TESTS_SUPPORT_WINE_H_
#define VELM_TESTS_SUPPORT_WINE_H_

#include <string>

namespace velm::testing {

// The Wine loader that runs Windows programs in the tests: Debian's wine64 package puts it
// outside PATH (/usr/lib/wine/wine64); other systems have "wine64" or "wine" in PATH. Returns
// the full path, or "" when there is none.
std::string FindWine();

// The settings that keep a Wine prefix made by a test quiet and quick: no debug output, no
// downloads of add-ons and no desktop menu entries. Each is "NAME=value".
inline constexpr const char* kQuietWineEnvironment[] = {
    "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d"};

}  // namespace velm::testing

#endif  // VELM_TESTS_SUPPORT_WINE_H_
