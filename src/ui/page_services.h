#ifndef VELM_UI_PAGE_SERVICES_H_
#define VELM_UI_PAGE_SERVICES_H_

#include <optional>
#include <string>

// What the page's data object needs from the rest of the program besides the controller
// window. The controller supplies them; tests give their own.
namespace velm {

// One folder chooser: owned by the controller window, the whole name space as root, file
// system folders only, the current folder selected when it opens.
struct FolderChooserRequest {
  std::string title;
  std::string initial_folder;
  bool edit_box = false;  // the user may also type the path
};

// Shows the chooser modally (serving window messages meanwhile) on the UI thread.
class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // The chosen folder's path; nothing when the user cancelled or no path can be given.
  virtual std::optional<std::string> ChooseFolder(const FolderChooserRequest& request) = 0;
};

// Run facts that the page data reports and neither the data object nor the interface language
// (i18n/localization.h) holds. Called on the thread that builds the page data (the UI thread);
// implementations read values other threads do not change during the run, or guard them.
class PageDataSources {
 public:
  virtual ~PageDataSources() = default;
  // The user's telephone country code ("49"), at most 8 characters; empty when unknown.
  virtual std::string CountryCode() = 0;
  // The configuration's selected choice and case.
  virtual std::string Choice() = 0;
  virtual std::string Case() = 0;
};

}  // namespace velm

#endif  // VELM_UI_PAGE_SERVICES_H_
