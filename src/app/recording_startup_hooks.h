/*
 * A StartupHooks double for tests that records what start-up asks of it and answers everything
 * else with fixed values. Each tracked action name and each message box text is appended to a
 * public vector, and consent is recorded. Page files, language and the main window do nothing.
 */
#ifndef VELM_APP_RECORDING_STARTUP_HOOKS_H_
#define VELM_APP_RECORDING_STARTUP_HOOKS_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/stub_installer_app.h"
#include "platform/message_box.h"

namespace velm {

// Start-up hooks for the controller's tests: records tracked actions and message boxes, and
// gives the strings in `texts` (English) or "text N". Single-threaded.
class RecordingStartupHooks : public StartupHooks {
 public:
  void TrackAction(const std::string& action, const std::string&, const std::string&) override {
    tracked.push_back(action);
  }
  void FlushTracker() override {}
  bool TrackerWantsConsent() override { return wants_consent; }
  void SetTrackingConsent(bool agreed) override { consent = agreed ? 1 : 0; }
  // Every message box is answered as if the user chose yes.
  int ShowMessageBox(const std::string& text, unsigned) override {
    boxes.push_back(text);
    return kIdYes;
  }
  std::string LoadText(int id) override {
    auto it = texts.find(id);
    // An id missing from the map yields "text " and the id, e.g. 999 gives "text 999".
    return it == texts.end() ? "text " + std::to_string(id) : it->second;
  }
  Status WriteLocalPageFiles(const std::string&) override { return Status::Ok(); }
  void DeleteLocalPageFiles(const std::string&) override {}
  void SelectInterfaceLanguage(std::optional<uint16_t>) override {}
  void RunMainWindow(CStubInstallerApp&) override {}

  std::vector<std::string> tracked;
  std::vector<std::string> boxes;
  bool wants_consent = false;
  // Stays -1 until SetTrackingConsent is called, then 1 for agreed and 0 for declined.
  int consent = -1;
  std::map<int, std::string> texts = {
      {139, "Velm Installation"},
      {140, "Velm Installation is checking for the latest version."},
      {167, "0.0 KB/S"},
      {168, "0 minutes remaining"},
      {169, "0.0 hours remaining"},
      {171, "Reconnecting"},
      {172, "[APP_NAME] - [DOWNLOAD_STATUS]"},
      {174, "0.0 MB/s"},
      {200, "Another installation is in progress."},
      {245, "A reboot may be pending."},
  };
};

}  // namespace velm

#endif  // VELM_APP_RECORDING_STARTUP_HOOKS_H_
