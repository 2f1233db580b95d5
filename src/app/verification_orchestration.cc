#include "app/verification_orchestration.h"

#include "app/run_context.h"

namespace velm {
namespace {

class VerificationOrchestrationNotBuilt : public VerificationOrchestration {
 public:
  explicit VerificationOrchestrationNotBuilt(RunContext& run) : run_(run) {}
  void StartVerification(int) override { run_.StepNotAvailable("StartVerification"); }
  intptr_t OnMD5CheckFinished2() override {
    run_.StepNotAvailable("OnMD5CheckFinished2");
    return 1;
  }
  // No digest thread runs in a build that starts none.
  void StopVerification() override {}

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(RunContext& run) {
  return std::make_unique<VerificationOrchestrationNotBuilt>(run);
}

}  // namespace velm
