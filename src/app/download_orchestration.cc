#include "app/download_orchestration.h"

#include <fstream>
#include <list>

#include "app/app_constants.h"
#include "app/controller_constants.h"
#include "app/flow_constants.h"
#include "app/marker_constants.h"
#include "app/resume_markers.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/stub_installer_app.h"
#include "app/verification_orchestration.h"
#include "download/download_manager2.h"
#include "integrity/signed_hash.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

class DownloadOrchestrationNotBuilt : public DownloadOrchestration {
 public:
  explicit DownloadOrchestrationNotBuilt(RunContext& run) : run_(run) {}
  void StartDownload(int) override { run_.StepNotAvailable("StartDownload"); }
  void OnDownloadFinished(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("The next download step");
  }
  intptr_t LockCompletedFile(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("Locking a completed file");
    return 0;
  }
  void OnBnClickedBtnInstall() override { run_.StepNotAvailable("OnBnClickedBtnInstall"); }
  // No download engine runs in a build that starts none.
  void StopDownloadEngine() override {}

 private:
  RunContext& run_;
};

// The installer's own files: the newer installer with its digest and detached signature
// (steps -4, -3), the configuration and its signed hash (steps -2, -1).
class OwnFileDownloads : public DownloadOrchestration {
 public:
  explicit OwnFileDownloads(std::shared_ptr<RunFlow> flow) : flow_(std::move(flow)) {
    DownloadEnvironment environment;
    environment.http = flow_->services.platform.http;
    environment.system = flow_->services.platform.system;
    environment.tracker = flow_->services.tracker;
    environment.clock = flow_->services.clock;
    engine_ = std::make_unique<CDownloadManager2>(std::move(environment));
  }
  ~OwnFileDownloads() override { StopDownloadEngine(); }

  void StartDownload(int step) override {
    RunContext& run = flow_->run;
    RunValues& values = run.run_values();
    run.SetExitCode(kExitDownloadStarted);
    run.SetTimer(kTimerNoResponse, kNoResponseFirstDataMs);
    StatusOr<std::string> folder = flow_->WorkingFolder();
    if (!folder.ok()) {
      VLOG_ERROR("StartDownload: " << folder.status().message());
      run.ShowErrorPromptOnce(folder.status().message(), kMbOk | kMbIconError);
      return;
    }
    working_folder_ = *folder;
    Status created = CreateFolders(JoinPath(working_folder_, kFilesFolder));
    if (!created.ok())
      VLOG_ERROR("StartDownload: " << created.message());
    run.SetStep(step);
    resume_allowed_ = MarkerExists(working_folder_, Marker::kDownloadComplete);
    if (resume_allowed_)
      values.cleanup.AddFile(MarkerPath(working_folder_, Marker::kDownloadComplete));
    signature_fetched_ = false;
    // The worker gets a copy of the run's identity with each request, never a way back here.
    identity_ = {values.gm_id, values.downloaded_version};

    const CServerManager& server = *flow_->services.server;
    switch (step) {
      case kStepInstaller:
        ClearVersions();
        ReleaseFileLocks();
        run.StopCheckingAnimation();
        run.TrackAction(kActionStartDownloadNewInstaller);
        run.pages().ShowStatusText(run.LoadText(kIdsDownloadingLatestVersion));
        Queue(server.NewerInstallerUrl(), NewerInstallerPath(working_folder_), false,
              kNewerInstallerSizeHint);
        break;
      case kStepInstallerDigest:
        Queue(server.NewerInstallerDigestUrl(), NewerInstallerDigestPath(working_folder_), false,
              0);
        break;
      case kStepConfiguration:
        ClearVersions();
        ReleaseFileLocks();
        Queue(server.ConfigurationUrl(values.gm_id),
              JoinPath(working_folder_, kConfigurationFileName), resume_allowed_, 0);
        break;
      case kStepConfigurationHash:
        Queue(server.ConfigurationHashUrl(values.gm_id),
              JoinPath(working_folder_, kConfigurationHashFileName), resume_allowed_, 0);
        break;
      default:
        VLOG_INFO(
            "The run file list is accepted; downloading its data files comes in a later "
            "build");
        run.StepNotAvailable("Downloading the data files");
        break;
    }
  }

  void OnDownloadFinished(uintptr_t, intptr_t) override {
    RunContext& run = flow_->run;
    run.KillTimer(kTimerNoResponse);
    run.KillTimer(kTimerMinimize);
    switch (run.step()) {
      case kStepInstaller:
        run.TrackAction(kActionDownloadNewInstallerFinished);
        StartDownload(kStepInstallerDigest);
        break;
      case kStepInstallerDigest:
        // The detached signature of the newer installer comes with its digest: both are
        // checked before the file may start.
        if (!signature_fetched_) {
          signature_fetched_ = true;
          run.SetTimer(kTimerNoResponse, kNoResponseFirstDataMs);
          Queue(InstallerSignatureFileNameFor(flow_->services.server->NewerInstallerUrl()),
                InstallerSignatureFileNameFor(NewerInstallerPath(working_folder_)), false, 0);
          break;
        }
        flow_->verification->StartVerification(kStepInstallerDigest);
        break;
      case kStepConfiguration:
        StartDownload(kStepConfigurationHash);
        break;
      case kStepConfigurationHash:
        flow_->verification->StartVerification(kStepConfigurationHash);
        break;
      default:
        run.StepNotAvailable("The next data file download");
        break;
    }
  }

  // The file just completed stays open for reading until the locks are released, so that it
  // is the file that is checked and later started. (Linux has no share modes: other writers
  // are not kept out; the open file at least pins the checked content's inode.)
  intptr_t LockCompletedFile(uintptr_t, intptr_t) override {
    RunContext& run = flow_->run;
    std::string path;
    switch (run.step()) {
      case kStepInstaller:
        path = NewerInstallerPath(working_folder_);
        run.TrackAction(kActionDownloadNewInstallerFinished);
        break;
      case kStepInstallerDigest:
        path = signature_fetched_
                   ? InstallerSignatureFileNameFor(NewerInstallerPath(working_folder_))
                   : NewerInstallerDigestPath(working_folder_);
        break;
      case kStepConfiguration:
        path = JoinPath(working_folder_, kConfigurationFileName);
        break;
      case kStepConfigurationHash:
        path = JoinPath(working_folder_, kConfigurationHashFileName);
        break;
      default:
        return 0;
    }
    locks_.emplace_back(path, std::ios::binary);
    if (!locks_.back().is_open()) {
      locks_.pop_back();
      VLOG_ERROR("Cannot lock " << path);
      run.TrackAction(kActionFileLockUnknownProblem);
    }
    return 0;
  }

  void OnBnClickedBtnInstall() override { flow_->run.StepNotAvailable("OnBnClickedBtnInstall"); }

  void StopDownloadEngine() override {
    engine_->StopTransfer(flow_->run.run_values().cleanup.keep_progress != 0);
    ReleaseFileLocks();
  }

  void ReleaseFileLocks() override { locks_.clear(); }

 private:
  void ClearVersions() {
    RunValues& values = flow_->run.run_values();
    if (!values.downloaded_version.empty())
      VLOG_INFO("Downloaded version " << values.downloaded_version << " cleared");
    values.downloaded_version.clear();
  }

  void Queue(const std::string& url, const std::string& path, bool resume, int32_t size) {
    VLOG_INFO("Download " << url << " -> " << path);
    DownloadRequest request;
    request.url = url;
    request.local_path = path;
    request.resume_allowed = resume;
    request.window = flow_->run.target();
    request.size = size;
    request.tracking = identity_;
    engine_->StartFileTransfer(request);
  }

  std::shared_ptr<RunFlow> flow_;
  std::unique_ptr<CDownloadManager2> engine_;
  std::string working_folder_;
  bool resume_allowed_ = false;
  bool signature_fetched_ = false;
  std::list<std::ifstream> locks_;

  TrackingIdentity identity_;
};

}  // namespace

std::unique_ptr<DownloadOrchestration> MakeDownloadOrchestration(RunContext& run) {
  return std::make_unique<DownloadOrchestrationNotBuilt>(run);
}

std::unique_ptr<DownloadOrchestration> MakeDownloadOrchestration(RunContext&,
                                                                 std::shared_ptr<RunFlow> flow) {
  return std::make_unique<OwnFileDownloads>(std::move(flow));
}

}  // namespace velm
