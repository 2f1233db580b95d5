#ifndef VELM_APP_BASIC_STARTUP_HOOKS_H_
#define VELM_APP_BASIC_STARTUP_HOOKS_H_

#include "app/startup_hooks.h"
#include "app/window_front_end.h"
#include "i18n/localization.h"
#include "install/windows_installer_api.h"
#include "platform/desktop_shell.h"
#include "platform/process_runner.h"
#include "platform/prompts.h"
#include "platform/settings.h"
#include "platform/trust_verifier.h"
#include "tracking/action_tracker_interface.h"

namespace velm {

// The start-up services available to the executable today: string resources in the interface
// language chosen from the user's locale and the translation dictionary, message boxes written
// to the log and to standard error (through the main window's prompts while it runs), and the
// main window run unattended on the plain message loop, its prompts answered from the setting
// "prompt_answers", with no page (the local page is kept at once) and the real start of a run
// when the application object has its tracker and server manager. Tracking goes to the
// application's action tracker when one is given (it is only logged otherwise).
class BasicStartupHooks : public StartupHooks {
 public:
  // `localization` is what language selection asks of the system and the program's resources.
  // `settings` may be null (built-in defaults); it must outlive the hooks. `tracker` may be null;
  // the application object owns it.
  explicit BasicStartupHooks(LocalizationServices localization = {},
                             const Settings* settings = nullptr,
                             ActionTrackerInterface* tracker = nullptr)
      : localization_(std::move(localization)), settings_(settings), tracker_(tracker) {}

  void TrackAction(const std::string& action,
                   const std::string& gm_id,
                   const std::string& third) override;
  void FlushTracker() override;
  bool TrackerWantsConsent() override;
  void SetTrackingConsent(bool agreed) override;
  int ShowMessageBox(const std::string& text, unsigned style) override;
  std::string LoadText(int id) override;
  Status WriteLocalPageFiles(const std::string& folder) override;
  void DeleteLocalPageFiles(const std::string& folder) override;
  void SelectInterfaceLanguage(std::optional<uint16_t> test_language) override;
  void RunMainWindow(CStubInstallerApp& app) override;

  // Starts the newer installer of a self-update; without one a self-update is refused.
  void set_process_runner(ProcessRunner* runner) { processes_ = runner; }
  // The installation's facilities (run_flow.h); without them the run ends in order where the
  // installation would begin.
  void set_installation(WindowsInstallerApi* packages,
                        TrustVerifier* trust,
                        DesktopShell* desktop) {
    packages_ = packages;
    trust_ = trust;
    desktop_ = desktop;
  }
  // The window of "front_end = gtk"; without one every run is unattended.
  void set_window_front_end(WindowFrontEnd* front_end) { window_front_end_ = front_end; }

 private:
  LocalizationServices localization_;
  const Settings* settings_;
  Prompts* prompts_ = nullptr;  // the main window's prompts while it runs
  ActionTrackerInterface* tracker_;
  ProcessRunner* processes_ = nullptr;
  WindowsInstallerApi* packages_ = nullptr;
  TrustVerifier* trust_ = nullptr;
  DesktopShell* desktop_ = nullptr;
  WindowFrontEnd* window_front_end_ = nullptr;
};

}  // namespace velm

#endif  // VELM_APP_BASIC_STARTUP_HOOKS_H_
