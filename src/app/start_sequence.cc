#include "app/start_sequence.h"

#include "app/run_context.h"

namespace velm {
namespace {

class StartSequenceNotBuilt : public StartSequence {
 public:
  explicit StartSequenceNotBuilt(RunContext& run) : run_(run) {}
  void Start() override { run_.StepNotAvailable("The start sequence"); }
  // No worker was started.
  void Stop() override {}

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<StartSequence> MakeStartSequence(RunContext& run) {
  return std::make_unique<StartSequenceNotBuilt>(run);
}

}  // namespace velm
