#ifndef VELM_APP_VERIFICATION_ORCHESTRATION_H_
#define VELM_APP_VERIFICATION_ORCHESTRATION_H_

#include <cstdint>
#include <memory>

namespace velm {

class RunContext;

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
};

// The verification orchestration of this build.
std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(RunContext& run);

}  // namespace velm

#endif  // VELM_APP_VERIFICATION_ORCHESTRATION_H_
