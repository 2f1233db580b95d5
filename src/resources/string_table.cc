#include "resources/string_table.h"

#include <map>

namespace velm {

// String resources by number, in English.
const std::string& EnglishString(int id) {
  static const std::map<int, std::string> kStrings = {
      {139, "Velm Installation"},
      {140, "[APP_NAME] is checking for the latest version."},
      {173,
       "[APP_NAME] can't access one of needed files, because it is locked. Please close other "
       "applications and try again."},
      {198,
       "The downloaded file \"[FILE_PATH]\" seems to be untrustworthy. The origin of the file "
       "couldn't be verified."},
      {199,
       "The digital signature of the downloaded file \"[FILE_PATH]\" couldn't be verified. The "
       "operating system returned error [ERROR_CODE]."},
      {201,
       "This installer requires at least Internet Explorer 8. Please install latest Internet "
       "Explorer version."},
      {256,
       "Do you want to help us improve [APP_NAME] by sending anonymous information about the "
       "installation?"},
  };
  static const std::string kEmpty;
  auto it = kStrings.find(id);
  return it == kStrings.end() ? kEmpty : it->second;
}

}  // namespace velm
