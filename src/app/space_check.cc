#include "app/space_check.h"

#include "app/run_context.h"

namespace velm {
namespace {

class SpaceCheckNotBuilt : public SpaceCheck {
 public:
  explicit SpaceCheckNotBuilt(RunContext& run) : run_(run) {}
  intptr_t CheckOutOfSpace() override {
    run_.StepNotAvailable("The disk space check");
    return 1;  // never claim that the space is there
  }

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<SpaceCheck> MakeSpaceCheck(RunContext& run) {
  return std::make_unique<SpaceCheckNotBuilt>(run);
}

}  // namespace velm
