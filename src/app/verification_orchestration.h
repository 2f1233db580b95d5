#ifndef VELM_APP_VERIFICATION_ORCHESTRATION_H_
#define VELM_APP_VERIFICATION_ORCHESTRATION_H_

#include <cstdint>
#include <memory>

namespace velm {

class RunContext;
struct RunFlow;

// Verification orchestration: hands each downloaded file to its checker (digest thread,
// configuration signature, Authenticode) and reacts to the outcome. The digest thread posts
// WM_MD5_FINISHED to the controller's window, which hands it here. UI thread only.
class VerificationOrchestration {
 public:
  virtual ~VerificationOrchestration() = default;
  // Checks the file of `step` (kStepInstallerDigest, kStepConfigurationHash or file index i).
  virtual void StartVerification(int step) = 0;
  // WM_MD5_FINISHED, timer 102, or a direct call: dispatches the outcome of the current check.
  // Returns 1 when the window is closing.
  virtual intptr_t OnMD5CheckFinished2() = 0;
  // Stops the digest thread before the window goes.
  virtual void StopVerification() = 0;
  // Timer kTimerVerificationRetry: the pause after a failed check of the installer's own files
  // is over; their download starts again.
  virtual void OnVerificationRetryTimer() {}
};

// The verification orchestration of this build: with `flow`, the checks of the installer's own
// files (steps -3 and -1) and the start of a verified newer installer, and the data files'
// checks with the reload prompt, followed by the installation or the wait for the page. Without
// `flow`, every check ends the run in order.
std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(RunContext& run);
std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(
    RunContext& run,
    std::shared_ptr<RunFlow> flow);

}  // namespace velm

#endif  // VELM_APP_VERIFICATION_ORCHESTRATION_H_
