#ifndef VELM_APP_RUN_FLOW_H_
#define VELM_APP_RUN_FLOW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/download_plan.h"
#include "app/run_file_list.h"
#include "app/working_folder.h"
#include "config/multi_part_configuration.h"
#include "config/server_manager.h"
#include "install/windows_installer_api.h"
#include "integrity/signed_hash.h"
#include "platform/clock.h"
#include "platform/desktop_shell.h"
#include "platform/platform_services.h"
#include "platform/process_runner.h"
#include "platform/settings.h"
#include "platform/trust_verifier.h"
#include "tracking/action_tracker_interface.h"

namespace velm {

class RunContext;
class ConfigurationAcceptance;
class DownloadOrchestration;
class VerificationOrchestration;
class InstallationFlow;
class SpaceCheck;

// What the flows of a run's start need besides the controller: the process-wide server manager
// and tracker, and the platform's facilities. The owner (the front end, or a test) keeps them
// alive for the life of the dialog. Without the required ones the controller gets the flows
// that end the run in order instead.
struct FlowServices {
  // The platform's facilities; the flows use the folders, the HTTP client, the system facts,
  // the XML reader and the machine facts.
  PlatformServices platform;
  CServerManager* server = nullptr;
  ActionTrackerInterface* tracker = nullptr;
  const Settings* settings = nullptr;
  // Starts the newer installer; none: a self-update is refused with a log line.
  ProcessRunner* processes = nullptr;
  // The download engine's clock; none: the system's.
  Clock* clock = nullptr;
  // The start sequence's pauses (1 s before a failure is shown); none: a real, interruptible
  // pause on `clock`.
  Sleeper* start_pauses = nullptr;
  // The unattended front end's settings, which answer the page (scripted_page.h); none: a
  // real page answers.
  const Settings* page_answers = nullptr;
  // Checks the code signatures of partner downloads; none: no partner download passes.
  TrustVerifier* trust = nullptr;
  // The download engine's pause between attempts; none: a real one.
  Sleeper* download_pauses = nullptr;
  // The installation: the package installer, and the desktop's shell (the finish page, the
  // launcher icon; none: neither is made). Set-ups and applications start through
  // `processes`, signatures are checked with `trust`.
  WindowsInstallerApi* packages = nullptr;
  DesktopShell* desktop = nullptr;

  bool Complete() const {
    return server && tracker && settings && platform.folders && platform.http && platform.system &&
           platform.xml && platform.machine;
  }
  // What the installation needs besides the above; without it the installation ends the run
  // in order where it would begin.
  bool InstallationComplete() const {
    return Complete() && packages && processes && trust && platform.registry && platform.mutexes;
  }
};

// One parsed configuration on the stack: the run's own first, each included one on top.
struct ParsedConfiguration {
  int32_t resume_index = 0;  // where the walk of its file list goes on
  std::string gm_id;
  std::unique_ptr<CMultiPartConfiguration> model;
};

// What the flows of a run's start share: the services, the working folders, the parsed
// configurations and the run configuration, and each other. Owned by the collaborators
// together (made by MakeControllerParts); UI thread only, like them.
struct RunFlow {
  RunFlow(RunContext& run_context, const FlowServices& flow_services)
      : run(run_context), services(flow_services), folders(flow_services.platform.folders) {}

  // The working folder of the current GM id; an error is logged by the caller.
  StatusOr<std::string> WorkingFolder() const;
  // Cancels the run with `reason` through the controller's error report (WM_SHOW_ERROR_TEXT).
  void Cancel(int reason) const;
  // What the signature checks report failures with.
  SignatureTracking Tracking() const;
  // The current GM id changes (a redirect, an include, the walk back to a parent): logged.
  void SetCurrentGmId(const std::string& gm_id) const;
  // A fresh configuration model with the run's environment.
  std::unique_ptr<CMultiPartConfiguration> NewModel() const;

  RunContext& run;
  FlowServices services;
  mutable WorkingFolders folders;

  std::vector<ParsedConfiguration> parsed;
  // The run configuration (run_file_list.h): filled by the acceptance, never parsed.
  CMultiPartConfiguration configuration{ConfigurationEnvironment{}};
  bool configuration_accepted = false;
  std::vector<std::string> included_gm_ids;
  int redirects = 0;
  // Failed checks of steps -3 and -1 in this process; never reset.
  int verification_retries = 0;
  // Set once the run was handed to the newer installer.
  bool handed_to_newer_installer = false;

  // The page's answer (the page's commands or the unattended settings set it).
  PageAnswer page;
  // The file the user asked to reload after a failed check (-1: none), and whether the run was
  // started over for a reload.
  int reload_index = -1;
  bool reload_mode = false;
  // Sums of `size`: the selected files, those downloaded and those verified so far.
  int64_t total_bytes = 0;
  int64_t downloaded_bytes = 0;
  int64_t verified_bytes = 0;
  // Called when the run waits for the page's answer (the unattended front end's scripted page
  // answers here); none: a real page answers when the user does.
  std::function<void()> page_waits;
  // The page's final choice once the run has ended (4: install again); 0 while the page made
  // none, as in an unattended run.
  int final_choice = 0;

  DownloadOrchestration* downloads = nullptr;
  VerificationOrchestration* verification = nullptr;
  ConfigurationAcceptance* acceptance = nullptr;
  InstallationFlow* installation = nullptr;
  SpaceCheck* space = nullptr;
};

}  // namespace velm

#endif  // VELM_APP_RUN_FLOW_H_
