#include "app/configuration_acceptance.h"

#include "app/run_context.h"

namespace velm {
namespace {

class ConfigurationAcceptanceNotBuilt : public ConfigurationAcceptance {
 public:
  explicit ConfigurationAcceptanceNotBuilt(RunContext& run) : run_(run) {}
  void OnVerifiedConfigurationMd5() override {
    run_.StepNotAvailable("The configuration acceptance");
  }
  // Nothing is accepted, so there is no silence level to hand over.
  void HandSilenceLevelToTracker() override {}

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<ConfigurationAcceptance> MakeConfigurationAcceptance(RunContext& run) {
  return std::make_unique<ConfigurationAcceptanceNotBuilt>(run);
}

}  // namespace velm
