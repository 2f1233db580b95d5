/*
 * Holds the English texts of the string resources in one ordered map, built once on first use, and
 * offers two views of it: the text of one number and the ascending list of all numbers. Both views
 * read the same map through Strings(), so an entry added there shows up in both without further
 * changes. Placeholders in square brackets, such as [APP_NAME], [SIZE] or [FILE_PATH], are kept
 * verbatim; nothing in this file replaces them.
 */
#include "resources/string_table.h"

#include <map>

namespace velm {
namespace {

// String resources by number, in English. Resources 139 to 211 are the keys of the translation
// dictionary: keep them in step with resources/translations/dictionary.tsv.
const std::map<int, std::string>& Strings() {
  // A function-local static is built on the first call, and C++ runs that initialisation exactly
  // once even when threads call in together. std::map keeps the keys in ascending order, which
  // StringResourceIds passes on to its callers. The numbers are not contiguous: after 212 the next
  // key is 240, so every number from 213 to 239 has no entry.
  static const std::map<int, std::string> kStrings = {
      {139, "Velm Installation"},
      {140, "[APP_NAME] is checking for the latest version."},
      {141, "[APP_NAME] is downloading the latest version."},
      {142, "Downloading [PRODUCT_NAME]"},
      {143, "Installing [PRODUCT_NAME]"},
      {144, "Internal error in installer configuration."},
      {145, "Cancel installation"},
      {146, "Cancel"},
      {147, "Do you really want to cancel the installation?"},
      {148,
       "[APP_NAME] has failed to download. Please check your Internet connection and Internet "
       "Explorer settings. To start the download at a later time, please run [APP_NAME] again."},
      {149, "Preparing to install [PRODUCT_NAME]"},
      {150, "[PRODUCT_NAME] has been installed successfully."},
      {151,
       "[APP_NAME] was canceled. To install Velm at a later time, please run [APP_NAME] again."},
      {152, "Canceling the installation. Please wait..."},
      {153, "Save current progress, I want to resume later."},
      {154, "Yes"},
      {155, "No"},
      {156, "Verification Error"},
      {157,
       "There seems to be a problem with a downloaded file. Do you want to reload it and "
       "continue with the installation?"},
      {158, "Keep correctly downloaded files for later retry."},
      {159, "Installation failed. Please try again later."},
      {160, "OK"},
      {161, "Installation failed"},
      {162, "A temporary server error occurred. Please try again later."},
      {163, "The requested product is not available anymore."},
      {164,
       "Operating System version is too low. This product needs at least [OS_VERSION]. Server "
       "operating systems are not supported."},
      {165, "Total download size is [SIZE] MB."},
      {166,
       "[APP_NAME] needs [SIZE] MB additional free space in [DRIVE]. Please free up some space "
       "and try again."},
      {167, "0.0 KB/S"},
      {168, "0 minutes remaining"},
      {169, "0.0 hours remaining"},
      {170, "Less than a minute remaining"},
      {171, "Reconnecting"},
      {172, "[APP_NAME] - [DOWNLOAD_STATUS]"},
      {173,
       "[APP_NAME] can't access one of needed files, because it is locked. Please close other "
       "applications and try again."},
      {174, "0.0 MB/s"},
      {175, "Windows must be restarted to continue the installation. Do you want to restart now?"},
      {176, "Restart now"},
      {177, "Restart later"},
      {178, "Restart required"},
      {179,
       "To continue with the installation after operating system restart, please run [APP_NAME] "
       "again."},
      {180,
       "The installation is complete. Windows must be restarted to finish it. Do you want to "
       "restart now?"},
      {181, "Install [PRODUCT_NAME]"},
      {182, "Finishing the installation of [PRODUCT_NAME]"},
      {183, "Installing prerequisites of [PRODUCT_NAME]"},
      {184, "Waiting for current installation step to finnish..."},
      {185, "Installation has been cancelled. Please try again later."},
      {186,
       "Installation failed because Windows Installer reported an error. Please restart Windows "
       "and try again."},
      {187,
       "Installation failed. Missing space in the temporary directory could be the reason. "
       "Please verify there is enough space in temporary directory and try again."},
      {188, "Internal error in installer configuration."},
      {189,
       "By clicking <b>Install</b> you accept the <a>license agreement</a> of "
       "[PRODUCT_NAME].<br>Please read it carefully before you continue."},
      {190, "Install"},
      {191, "Download"},
      {192, "Install to:"},
      {193, "Download to:"},
      {194, "Browse..."},
      {195, "Create a desktop shortcut"},
      {196, "Check for updates once a month"},
      {197, "Open supported files with [PRODUCT_NAME]"},
      {198,
       "The downloaded file \"[FILE_PATH]\" seems to be untrustworthy. The origin of the file "
       "couldn't be verified."},
      {199,
       "The digital signature of the downloaded file \"[FILE_PATH]\" couldn't be verified. The "
       "operating system returned error [ERROR_CODE]."},
      {200, "Another installation is in progress. Please retry after it is finished."},
      {201,
       "This installer requires at least Internet Explorer 8. Please install latest Internet "
       "Explorer version."},
      {202, "Continue installation with the next start of Windows"},
      {203, "The requested product is temporarily offline. Please try again later."},
      {204,
       "The downloaded files cannot be verified because a cryptographic function of Windows is "
       "not available. Please install the latest Windows updates and try again."},
      {205,
       "Couldn't rename [FILE_NAME1] to [FILE_NAME2] because the target file already exists. "
       "Please rename the file on your own, it is complete."},
      {206,
       "Couldn't rename [FILE_NAME1] to [FILE_NAME2]: [REASON]. Please rename the file on your "
       "own, it is complete."},
      {207, "Verifying integrity of files and renaming them"},
      {208, "Extracting setup files of [PRODUCT_NAME]"},
      {209,
       "Couldn't rename [FILE_NAME1] to [FILE_NAME2] because the target file already exists. "
       "Would you like to replace the old file by the new one?"},
      {210,
       "Couldn't rename [FILE_NAME1] to [FILE_NAME2]: [REASON]. Would you like to delete "
       "[FILE_NAME2] and retry?"},
      {211,
       "The installation of the optional package could already have been finished, but it "
       "doesn't react. Would you like to skip waiting until it finishes?"},
      {212, "Possible causes of the problem:"},
      {240,
       "No known cause of the failure was found. The installation log [FILE_NAME] may tell "
       "more."},
      {241, "The installation contains components that do not belong to this product: [LIST]."},
      {242, "A previous installation was not completed. Please restart Windows and try again."},
      {243,
       "The file [PATH] could not be opened. Please make sure that it exists and that no other "
       "program uses it."},
      {244,
       "The application could not be added to the exception list of the Windows Firewall. "
       "Please check the settings of your firewall or security software."},
      {245,
       "There could be a pending reboot of Windows, maybe a reboot is pending for installation "
       "of Windows Updates."},
      {246, "The registry key [PATH] is missing or holds an unexpected value."},
      {247,
       "The file [PATH] is in use and could not be replaced. Please close all other programs "
       "and try again."},
      {248, "Windows Installer reported an unusual state. Please restart Windows and try again."},
      {249,
       "The environment variable [VAR_NAME] contains a blank ([VALUE]), which can disturb the "
       "installation."},
      {250, "Other software has added settings to the installation that may disturb it: [LIST]."},
      {251, "The complete installation log is [FILE_NAME]."},
      {252,
       "The installation source of [FILE_NAME] could not be found. Please download the "
       "installer again and retry."},
      {253,
       "Windows Installer could not write its installation data. Please check the free space "
       "on your system drive."},
      {254, "Please contact our support team if the problem persists."},
      {255,
       "The file or folder [PATH] could not be written. Please check your access rights and "
       "that no program uses it."},
      {256,
       "Do you want to help us improve [APP_NAME] by sending anonymous information about the "
       "installation?"},
      {257, "It contains characters other than letters, digits, underscores and hyphens."},
      {258,
       "Please run the installation from a user account whose name contains only letters and "
       "digits."},
  };
  // Returned by reference: the map lives until the program ends, so a caller may keep a reference
  // to any of its texts for as long as it likes.
  return kStrings;
}

}  // namespace

// Looks the number up in the shared map and returns the stored text itself, not a copy. An unknown
// number, such as 213, 0 or a negative one, gives the empty string instead of failing. No entry
// holds an empty text, so an empty result always means the number has no resource.
const std::string& EnglishString(int id) {
  // Static so that the reference handed back for a missing number stays valid after the call; a
  // local empty string would be destroyed on return and leave the caller a dangling reference.
  static const std::string kEmpty;
  // A logarithmic search in the ordered map. Strings() is called twice, but both calls return the
  // same static object, so comparing the iterator with that object's end() is consistent.
  auto it = Strings().find(id);
  // The found text is returned by reference into the map; the empty static covers the case where
  // no entry was found.
  return it == Strings().end() ? kEmpty : it->second;
}

// Builds the list of numbers on the first call and returns that same vector on every later call,
// so repeated calls cost nothing and all callers share one list.
const std::vector<int>& StringResourceIds() {
  // An immediately invoked lambda initialises the static in one step, which the language
  // guarantees is done only once. Because it walks the map in key order, the list comes out
  // ascending: 139, 140 and so on up to 212, then 240 up to 258.
  static const std::vector<int> kIds = [] {
    // Filled from scratch inside the lambda and moved into kIds when the lambda returns.
    std::vector<int> ids;
    // Only the key of each entry is taken; the text is bound but not used, so the list holds
    // exactly one number per map entry.
    for (const auto& [id, text] : Strings())
      ids.push_back(id);
    // Becomes the value of kIds; after this point the list is never changed.
    return ids;
  }();
  // The vector is static, so the returned reference stays valid for the whole run.
  return kIds;
}

}  // namespace velm
