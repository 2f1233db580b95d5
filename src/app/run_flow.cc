/*
 * Helpers of RunFlow that derive per-run values from the run context's RunValues (current GM id,
 * downloaded version) together with the flow services. They give the working folder, the
 * cancellation report, the signature-failure tracking, logged GM id changes, and new configuration
 * models wired to the platform, the tracker and the settings.
 */
#include "app/run_flow.h"

#include "app/run_context.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/window_messages.h"

namespace velm {

StatusOr<std::string> RunFlow::WorkingFolder() const {
  return folders.WorkingFolder(run.run_values().gm_id);
}

// The reason is posted to the controller's window instead of being handled here, so the error text
// is shown when that window processes its message queue.
void RunFlow::Cancel(int reason) const {
  VLOG_ERROR("The run is cancelled with reason " << reason);
  run.target()->Post(WM_SHOW_ERROR_TEXT, 0, reason);
}

SignatureTracking RunFlow::Tracking() const {
  const RunValues& values = run.run_values();
  return {services.tracker, values.gm_id, values.downloaded_version};
}

void RunFlow::SetCurrentGmId(const std::string& gm_id) const {
  // The current GM id is changed in place through a reference, so every later reader of RunValues
  // sees the new id.
  std::string& current = run.run_values().gm_id;
  if (current != gm_id)
    VLOG_INFO("GmId " << current << " -> " << gm_id);
  current = gm_id;
}

// This dereferences services.tracker and services.settings, so it needs the services that
// FlowServices::Complete checks. The verifier and the tracking values are captured by value in the
// URL-check closure that the model keeps.
std::unique_ptr<CMultiPartConfiguration> RunFlow::NewModel() const {
  ConfigurationEnvironment environment;
  environment.xml = services.platform.xml;
  environment.machine = services.platform.machine;
  environment.tracker = services.tracker;
  environment.tracker_gm_id = run.run_values().gm_id;
  environment.choice = services.tracker->GetChoice();
  environment.case_name = services.tracker->GetCase();
  environment.silence = services.tracker->GetSampleDivisor();
  environment.products = ProductLocationsFromSettings(*services.settings);
  const SignedHashVerifier verifier = SignedHashVerifier::FromSettings(*services.settings);
  const SignatureTracking tracking = Tracking();
  environment.verify_external_url = [verifier, tracking](const std::string& url,
                                                         const std::string& signature) {
    return verifier.CheckAddress(url, signature, tracking).passed;
  };
  return std::make_unique<CMultiPartConfiguration>(environment);
}

}  // namespace velm
