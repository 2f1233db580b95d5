#ifndef VELM_APP_STARTUP_HOOKS_H_
#define VELM_APP_STARTUP_HOOKS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status.h"

namespace velm {

class CStubInstallerApp;

// What start-up needs of the subsystems around it: the action tracker, message boxes, the local
// page files, the interface language and the main window. The executable wires the real ones;
// tests give their own. Called on the main thread only.
class StartupHooks {
 public:
  virtual ~StartupHooks() = default;

  // Action tracker.
  virtual void TrackAction(const std::string& action,
                           const std::string& gm_id,
                           const std::string& third) = 0;
  virtual void FlushTracker() = 0;
  // True when tracking is allowed, the user has not agreed yet and this run was selected for
  // detailed reporting: then start-up asks the product-improvement question.
  virtual bool TrackerWantsConsent() = 0;
  virtual void SetTrackingConsent(bool agreed) = 0;

  // A message box titled with the application name; returns the answer (MessageBoxAnswer).
  virtual int ShowMessageBox(const std::string& text, unsigned style) = 0;
  // The text of a string resource in the interface language.
  virtual std::string LoadText(int id) = 0;

  // Local page files, written into and deleted from `folder`.
  virtual Status WriteLocalPageFiles(const std::string& folder) = 0;
  virtual void DeleteLocalPageFiles(const std::string& folder) = 0;

  // Chooses the interface language; a test language from the command line is tried first.
  virtual void SelectInterfaceLanguage(std::optional<uint16_t> test_language) = 0;

  // Creates the main window and runs it modally; returns when it has been destroyed.
  virtual void RunMainWindow(CStubInstallerApp& app) = 0;
};

}  // namespace velm

#endif  // VELM_APP_STARTUP_HOOKS_H_
