#ifndef VELM_APP_CONTROLLER_PARTS_H_
#define VELM_APP_CONTROLLER_PARTS_H_

#include <functional>
#include <memory>

#include "app/cancel_prompts.h"
#include "app/configuration_acceptance.h"
#include "app/download_orchestration.h"
#include "app/installation_flow.h"
#include "app/page_hosts.h"
#include "app/progress_display.h"
#include "app/space_check.h"
#include "app/start_sequence.h"
#include "app/verification_orchestration.h"

namespace velm {

class RunContext;
struct FlowServices;

// The collaborators of the controller, one per flow. The controller owns them for the life of
// its window and routes each message to one of them.
struct ControllerParts {
  std::unique_ptr<PageHosts> page_hosts;
  std::unique_ptr<StartSequence> start_sequence;
  std::unique_ptr<ConfigurationAcceptance> configuration;
  std::unique_ptr<DownloadOrchestration> downloads;
  std::unique_ptr<VerificationOrchestration> verification;
  std::unique_ptr<SpaceCheck> space;
  std::unique_ptr<CancelPrompts> cancel;
  std::unique_ptr<ProgressDisplay> progress;
  std::unique_ptr<InstallationFlow> installation;
};

// Builds the parts for a controller; tests give their own to put doubles in place.
using ControllerPartsFactory = std::function<ControllerParts(RunContext&)>;

// The parts of this build, each seeing the controller through `run`. With `services` that hold
// what the flows need (FlowServices::Complete), the start sequence, the configuration
// acceptance, the downloads and the checks (of the installer's own files and of the data files)
// are the real ones, sharing one RunFlow; with FlowServices::page_answers the settings answer
// the page. Every other flow, and every flow without them, ends the run in order where it would
// begin. `local_page_only`: a front end without page hosts, which keeps
// the local page at once.
// `page_hosts`: real page hosts (the GTK front end's), which also answer the page.
ControllerParts MakeControllerParts(RunContext& run,
                                    const FlowServices* services = nullptr,
                                    bool local_page_only = false,
                                    const PageHostServices* page_hosts = nullptr);

}  // namespace velm

#endif  // VELM_APP_CONTROLLER_PARTS_H_
