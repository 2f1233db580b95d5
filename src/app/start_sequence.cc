/*
 * Runs the start sequence on a worker thread and turns what it posts back into UI work.
 * StartSequenceWorker::Start copies a StartRequest for StartSequenceThreadProc. That procedure
 * tracks the start, finds the server prefix, reads the minimum version and probes the video site,
 * then posts exactly one WM_START_* message unless a stop came first. OnContinuation handles that
 * message on the UI thread. Stop interrupts both the request's pauses and the server manager's
 * discovery sleeper, then joins the worker.
 */
#include "app/start_sequence.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <thread>

#include "app/app_constants.h"
#include "app/flow_constants.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/stub_installer_app.h"
#include "config/server_manager.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "tracking/tracking_text.h"

namespace velm {
namespace {

// atoi's reading: blanks, a sign, digits; clamped to int.
int LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

class StartSequenceNotBuilt : public StartSequence {
 public:
  explicit StartSequenceNotBuilt(RunContext& run) : run_(run) {}
  void Start() override { run_.StepNotAvailable("The start sequence"); }
  // No worker was started.
  void Stop() override {}

 private:
  RunContext& run_;
};

// The worker and the UI thread's share of its continuations.
class StartSequenceWorker : public StartSequence {
 public:
  explicit StartSequenceWorker(std::shared_ptr<RunFlow> flow) : flow_(std::move(flow)) {
    // When the services share no pause sleeper, the worker owns one. It uses the services' clock,
    // or the system clock when there is none.
    if (!flow_->services.start_pauses) {
      own_pauses_ = std::make_unique<InterruptibleSleeper>(
          flow_->services.clock ? flow_->services.clock : SystemClock());
    }
  }
  // Joining here means the std::thread is never destroyed while joinable, which would terminate
  // the process.
  ~StartSequenceWorker() override { Stop(); }

  void Start() override {
    if (thread_.joinable()) {
      VLOG_ERROR("The start sequence runs already");
      return;
    }
    RunContext& run = flow_->run;
    // This stays the run's exit code until a later stage sets another.
    run.SetExitCode(kExitStartSequence);
    StartRequest request;
    request.gm_id = run.run_values().gm_id;
    request.video_site = flow_->services.settings->Get(kVideoSiteSetting);
    request.window = run.target();
    request.tracker = flow_->services.tracker;
    request.server = flow_->services.server;
    request.pauses = pauses();
    // A stop of an earlier window must not end this run's pauses.
    request.pauses->Reset();
    if (Sleeper* discovery = flow_->services.server->sleeper())
      discovery->Reset();
    // The lambda captures the request by value, so the worker keeps its own copy of the strings
    // and pointers.
    thread_ = std::thread([request] { StartSequenceThreadProc(request); });
  }

  // The worker blocks at most for its requests' time-outs; the pauses end at once.
  void Stop() override {
    if (!thread_.joinable())
      return;
    // Both sleepers are interrupted before the join so that neither a failure pause nor a
    // discovery pause delays it.
    pauses()->RequestStop();
    if (Sleeper* discovery = flow_->services.server->sleeper())
      discovery->RequestStop();
    thread_.join();
  }

  void OnContinuation(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    RunContext& run = flow_->run;
    switch (message) {
      case WM_START_FAILED:
        run.StopCheckingAnimation();
        // With kStartFailedAlways the box is shown even while the window is closing.
        // kStartFailedUnlessClosing suppresses it then. lparam carries the string resource id of
        // the text.
        if (wparam == kStartFailedAlways || !run.closing())
          run.RunMessageBox(run.LoadText(static_cast<int>(lparam)), kMbOk);
        break;
      case WM_START_DOWNLOAD:
        VLOG_INFO("youtubeReachable: " << (wparam ? "true" : "false"));
        run.pages().SetYoutubeReachable(wparam != 0);
        break;
      case WM_START_SELF_UPDATE:
        run.StopCheckingAnimation();
        break;
      default:
        break;
    }
  }

 private:
  Sleeper* pauses() {
    return flow_->services.start_pauses ? flow_->services.start_pauses : own_pauses_.get();
  }

  std::shared_ptr<RunFlow> flow_;
  std::unique_ptr<Sleeper> own_pauses_;
  std::thread thread_;
};

}  // namespace

bool IsOwnVersionNewEnough(std::string_view min_version) {
  const size_t dot = min_version.find('.');
  const int major = LeadingNumber(min_version.substr(0, dot));
  const int minor = dot == std::string_view::npos ? 0 : LeadingNumber(min_version.substr(dot + 1));
  // Major 0 (from "", "abc" or "0.99") always passes. For example, "1.14" gives major 1 and minor
  // 14, and 14 > 13, so it fails. "1" gives minor 0, which passes.
  return major == 0 || (major == kOwnMajorVersion && minor <= kOwnMinorVersion);
}

uint32_t StartSequenceThreadProc(const StartRequest& request) {
  ActionTrackerInterface* tracker = request.tracker;
  const std::string& gm = request.gm_id;
  // Once a stop is requested, nothing is posted and 0 is returned. This is also true after the
  // last step, so the caller's return value shows whether the window got a message.
  auto post = [&](uint32_t message, uintptr_t wparam, intptr_t lparam) -> uint32_t {
    if (request.pauses->stop_requested()) {
      VLOG_INFO("Start sequence stopped");
      return 0;
    }
    request.window->Post(message, wparam, lparam);
    return message;
  };
  auto fail = [&](uintptr_t when, int text) {
    // The pause comes before the failure message. A stop during the pause ends it at once, and
    // post then drops the message.
    request.pauses->SleepFor(std::chrono::milliseconds(kStartFailurePauseMs));
    return post(WM_START_FAILED, when, text);
  };

  tracker->TrackAction(gm, kActionStart, "");
  if (gm.empty()) {
    VLOG_ERROR("Start sequence: no GM id");
    tracker->TrackAction(gm, kActionGmIdFail, "");
    return fail(kStartFailedUnlessClosing, kIdsInternalConfigurationError);
  }

  bool found = false;
  // The loop stops early on the first success, or when a stop is requested; the test sees four
  // requests when every try fails.
  for (int i = 0; i < kServerUrlTries && !found && !request.pauses->stop_requested(); ++i)
    found = request.server->GetServerUrl();
  if (!found) {
    const std::string code = request.server->GetServerErrorCode();
    VLOG_ERROR("Start sequence: no server prefix, error code \"" << code << "\"");
    // The escaped error code goes into the tracker's extra parameters before the failure action,
    // so it is sent with that action.
    tracker->SetExtraParameters("&sperr=" + EncodeTrackingText(code));
    tracker->TrackAction(gm, kActionServerPrefixFail, "");
    return fail(kStartFailedUnlessClosing, kIdsFailedToDownload);
  }

  std::string min_version;
  for (int i = 0; i < kMinVersionTries && min_version.empty() && !request.pauses->stop_requested();
       ++i) {
    min_version = request.server->GetMinVersion();
  }
  if (min_version.empty()) {
    VLOG_ERROR("Start sequence: no minimum version");
    tracker->TrackAction(gm, kActionMinVersionFail, "");
    // Unlike the earlier failures, this one shows its box even while the window is closing.
    return fail(kStartFailedAlways, kIdsFailedToDownload);
  }

  if (!IsOwnVersionNewEnough(min_version)) {
    VLOG_INFO("Minimum version " << min_version << " needs a newer installer");
    return post(WM_START_SELF_UPDATE, 0, 0);
  }
  VLOG_INFO("Minimum version " << min_version << ": this installer is new enough");
  bool reachable = false;
  if (!request.video_site.empty() && !request.pauses->stop_requested())
    reachable =
        !tracker->ServerResponseStatistics(request.video_site, "", kVideoSiteProbeCount).empty();
  return post(WM_START_DOWNLOAD, reachable ? 1 : 0, 0);
}

std::unique_ptr<StartSequence> MakeStartSequence(RunContext& run) {
  return std::make_unique<StartSequenceNotBuilt>(run);
}

std::unique_ptr<StartSequence> MakeStartSequence(RunContext&, std::shared_ptr<RunFlow> flow) {
  return std::make_unique<StartSequenceWorker>(std::move(flow));
}

}  // namespace velm
