#ifndef VELM_APP_BASIC_STARTUP_HOOKS_H_
#define VELM_APP_BASIC_STARTUP_HOOKS_H_

#include "app/startup_hooks.h"
#include "i18n/localization.h"

namespace velm {

// The start-up services available to the executable today: string resources in the interface
// language chosen from the user's locale and the translation dictionary, message
// boxes written to the log and to standard error, and a main window that reports which parts
// of the run are still to come. Tracking is logged, not sent.
class BasicStartupHooks : public StartupHooks {
 public:
  // `localization` is what language selection asks of the system and the program's resources.
  explicit BasicStartupHooks(LocalizationServices localization = {})
      : localization_(std::move(localization)) {}

  void TrackAction(const std::string& action, const std::string& gm_id,
                   const std::string& third) override;
  void FlushTracker() override {}
  bool TrackerWantsConsent() override { return false; }
  void SetTrackingConsent(bool) override {}
  int ShowMessageBox(const std::string& text, unsigned style) override;
  std::string LoadString(int id) override;
  Status WriteLocalPageFiles(const std::string& folder) override;
  void DeleteLocalPageFiles(const std::string& folder) override;
  void SelectInterfaceLanguage(std::optional<uint16_t> test_language) override;
  void RunMainWindow(CStubInstallerApp& app) override;

 private:
  LocalizationServices localization_;
};

}  // namespace velm

#endif  // VELM_APP_BASIC_STARTUP_HOOKS_H_
