#ifndef VELM_APP_CONFIGURATION_ACCEPTANCE_H_
#define VELM_APP_CONFIGURATION_ACCEPTANCE_H_

#include <memory>

namespace velm {

class RunContext;
struct RunFlow;

// Configuration acceptance: once the configuration's signature is good, restores the saved
// selections, parses the configuration, follows redirects and inclusions into one run file
// list and sets the run mode. It owns the parsed configurations, and so the values read from
// them (such as the tracker's silence level). UI thread only.
class ConfigurationAcceptance {
 public:
  virtual ~ConfigurationAcceptance() = default;
  // The configuration's signature is good: accept it (the verification's continuation).
  virtual void OnVerifiedConfigurationMd5() = 0;
  // The user agreed to tracking: hands the accepted configuration's silence level to the
  // tracker when it differs.
  virtual void HandSilenceLevelToTracker() = 0;
};

// The configuration acceptance of this build: the real one with `flow`, else one that ends the
// run in order.
std::unique_ptr<ConfigurationAcceptance> MakeConfigurationAcceptance(RunContext& run);
std::unique_ptr<ConfigurationAcceptance> MakeConfigurationAcceptance(RunContext& run,
                                                                     std::shared_ptr<RunFlow> flow);

}  // namespace velm

#endif  // VELM_APP_CONFIGURATION_ACCEPTANCE_H_
