#include "app/controller_parts.h"

#include "app/run_flow.h"
#include "app/scripted_page.h"

namespace velm {

ControllerParts MakeControllerParts(RunContext& run,
                                    const FlowServices* services,
                                    bool local_page_only,
                                    const PageHostServices* page_hosts) {
  ControllerParts parts;
  // The space check, the cancel prompts and the progress display read the shared flow when
  // there is one, and work without it otherwise.
  std::shared_ptr<RunFlow> flow;
  if (services && services->Complete()) {
    flow = std::make_shared<RunFlow>(run, *services);
    parts.start_sequence = MakeStartSequence(run, flow);
    parts.configuration = MakeConfigurationAcceptance(run, flow);
    parts.downloads = MakeDownloadOrchestration(run, flow);
    parts.verification = MakeVerificationOrchestration(run, flow);
    // The flows call each other through the shared state; they live as long as the parts.
    flow->acceptance = parts.configuration.get();
    flow->downloads = parts.downloads.get();
    flow->verification = parts.verification.get();
    if (services->page_answers)
      AnswerPageFromSettings(flow, *services->page_answers);
  } else {
    parts.start_sequence = MakeStartSequence(run);
    parts.configuration = MakeConfigurationAcceptance(run);
    parts.downloads = MakeDownloadOrchestration(run);
    parts.verification = MakeVerificationOrchestration(run);
  }
  if (page_hosts) {
    parts.page_hosts = MakeBrowserPageHosts(run, *page_hosts, flow);
  } else {
    parts.page_hosts = local_page_only ? MakeLocalPageOnlyHosts(run) : MakePageHosts(run);
  }
  parts.space = MakeSpaceCheck(run, flow);
  parts.cancel = MakeCancelPrompts(run, flow);
  parts.progress = MakeProgressDisplay(run, flow);
  parts.installation = flow ? MakeInstallationFlow(run, flow) : MakeInstallationFlow(run);
  if (flow) {
    flow->space = parts.space.get();
    flow->installation = parts.installation.get();
  }
  return parts;
}

}  // namespace velm
