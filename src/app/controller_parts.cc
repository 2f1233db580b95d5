#include "app/controller_parts.h"

namespace velm {

ControllerParts MakeControllerParts(RunContext& run) {
  ControllerParts parts;
  parts.page_hosts = MakePageHosts(run);
  parts.start_sequence = MakeStartSequence(run);
  parts.configuration = MakeConfigurationAcceptance(run);
  parts.downloads = MakeDownloadOrchestration(run);
  parts.verification = MakeVerificationOrchestration(run);
  parts.space = MakeSpaceCheck(run);
  parts.cancel = MakeCancelPrompts(run);
  parts.progress = MakeProgressDisplay(run);
  parts.installation = MakeInstallationFlow(run);
  return parts;
}

}  // namespace velm
