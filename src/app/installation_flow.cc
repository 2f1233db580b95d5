#include "app/installation_flow.h"

#include "app/run_context.h"

namespace velm {
namespace {

class InstallationFlowNotBuilt : public InstallationFlow {
 public:
  explicit InstallationFlowNotBuilt(RunContext& run) : run_(run) {}
  void StartInstallation() override { run_.StepNotAvailable("StartInstallation"); }
  void OnInstallFinished2(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("OnInstallFinished2");
  }
  void OnInstallFailed2(uintptr_t, intptr_t) override { run_.StepNotAvailable("OnInstallFailed2"); }
  void OnSignatureFailed2(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("OnSignatureFailed2");
  }
  // No installation engine runs in a build that starts none.
  void StopInstallationEngine() override {}

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<InstallationFlow> MakeInstallationFlow(RunContext& run) {
  return std::make_unique<InstallationFlowNotBuilt>(run);
}

}  // namespace velm
