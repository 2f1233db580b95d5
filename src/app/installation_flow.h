#ifndef VELM_APP_INSTALLATION_FLOW_H_
#define VELM_APP_INSTALLATION_FLOW_H_

#include <cstdint>
#include <memory>

namespace velm {

class RunContext;
struct RunFlow;

// The installation: starts the install thread on the verified files and reacts to its
// reports (a file installed, a failure, a bad signature). The install thread posts to the
// controller's window, which hands the reports here. UI thread only.
class InstallationFlow {
 public:
  virtual ~InstallationFlow() = default;
  // After the verification (or timer 101 once a prompt has closed).
  virtual void StartInstallation() = 0;
  virtual void OnInstallFinished2(uintptr_t wparam, intptr_t lparam) = 0;  // WM_INSTALL_FINISHED
  virtual void OnInstallFailed2(uintptr_t wparam, intptr_t lparam) = 0;    // WM_INSTALL_FAILED
  virtual void OnSignatureFailed2(uintptr_t wparam, intptr_t lparam) = 0;  // WM_SIGNATURE_FAILED
  // Stops the installation engine before the window goes.
  virtual void StopInstallationEngine() = 0;
};

// The installation flow that ends the run in order where the installation would begin.
std::unique_ptr<InstallationFlow> MakeInstallationFlow(RunContext& run);
// The installation of this build, on the run's shared flow; without the facilities it needs
// (FlowServices::InstallationComplete) the one above.
std::unique_ptr<InstallationFlow> MakeInstallationFlow(RunContext& run,
                                                       std::shared_ptr<RunFlow> flow);

}  // namespace velm

#endif  // VELM_APP_INSTALLATION_FLOW_H_
