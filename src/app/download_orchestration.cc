/*
 * Runs the installer's downloads one step at a time. StartDownload queues one transfer on a
 * CDownloadManager2 engine for the current step. The engine's completion report comes back through
 * OnDownloadFinished, which chooses the next step or hands off to verification. LockCompletedFile
 * keeps each finished file open through FileLocks. Negative steps cover the newer installer, its
 * digest and signature, the configuration and its hash; from step 0 on, even steps fetch a data
 * file and odd steps its digest, as planned by PlanDownloadStep. The shared RunFlow carries the
 * configuration, the page's answer and the byte counters. The install command applies that answer
 * and then starts either the data steps or the installation.
 */
#include "app/download_orchestration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>

#include "app/app_constants.h"
#include "app/controller_constants.h"
#include "app/download_plan.h"
#include "app/file_locks.h"
#include "app/flow_constants.h"
#include "app/installation_flow.h"
#include "app/marker_constants.h"
#include "app/orchestration_constants.h"
#include "app/resume_markers.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/space_check.h"
#include "app/stub_installer_app.h"
#include "app/verification_orchestration.h"
#include "download/download_manager2.h"
#include "integrity/signed_hash.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// Built when no RunFlow is given: every entry point only reports its step through
// RunContext::StepNotAvailable, and LockCompletedFile answers 0.
class DownloadOrchestrationNotBuilt : public DownloadOrchestration {
 public:
  // Only a reference is held, so the RunContext must outlive this object.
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
  // The engine is built from the flow's platform services and owned here alone; the flow is shared
  // with the rest of the run.
  explicit OwnFileDownloads(std::shared_ptr<RunFlow> flow) : flow_(std::move(flow)) {
    DownloadEnvironment environment;
    environment.http = flow_->services.platform.http;
    environment.system = flow_->services.platform.system;
    environment.tracker = flow_->services.tracker;
    environment.clock = flow_->services.clock;
    environment.sleeper = flow_->services.download_pauses;
    engine_ = std::make_unique<CDownloadManager2>(std::move(environment));
  }
  // Stopping in the destructor body halts the transfer while flow_ is still held, and also closes
  // the held files.
  ~OwnFileDownloads() override { StopDownloadEngine(); }

  // The exit code and the no-response timer are set before anything can fail. A missing working
  // folder shows its error once and queues nothing.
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
    // A Files folder that cannot be made is only logged; the step still runs and the transfer
    // reports the failure.
    Status created = CreateFolders(JoinPath(working_folder_, kFilesFolder));
    if (!created.ok())
      VLOG_ERROR("StartDownload: " << created.message());
    run.SetStep(step);
    // The DownloadComplete marker of an earlier pass allows resuming the configuration files and
    // accepting data files already present. The marker is then listed for cleanup.
    resume_allowed_ = MarkerExists(working_folder_, Marker::kDownloadComplete);
    if (resume_allowed_)
      values.cleanup.AddFile(MarkerPath(working_folder_, Marker::kDownloadComplete));
    // Reset on every step so that the digest step always fetches the digest before the signature.
    signature_fetched_ = false;
    // The worker gets a copy of the run's identity with each request, never a way back here.
    identity_ = {values.gm_id, values.downloaded_version};

    // The server manager must be set; it is dereferenced without a check.
    const CServerManager& server = *flow_->services.server;
    switch (step) {
      // Locks from an earlier pass are released before the installer is fetched again, so that no
      // held file stands in the way of the new one.
      case kStepInstaller:
        ClearVersions();
        ReleaseFileLocks();
        run.StopCheckingAnimation();
        run.TrackAction(kActionStartDownloadNewInstaller);
        run.pages().ShowStatusText(run.LoadText(kIdsDownloadingLatestVersion));
        // The installer is never resumed; the size passed is only a hint.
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
        // Unlike the installer, the configuration resumes only when the earlier pass marked its
        // downloads complete.
        Queue(server.ConfigurationUrl(values.gm_id),
              JoinPath(working_folder_, kConfigurationFileName), resume_allowed_, 0);
        break;
      case kStepConfigurationHash:
        Queue(server.ConfigurationHashUrl(values.gm_id),
              JoinPath(working_folder_, kConfigurationHashFileName), resume_allowed_, 0);
        break;
      // Every step not named above is a data step (2·i for file i, 2·i+1 for its digest).
      default:
        StartDataStep(step);
        break;
    }
  }

  void OnDownloadFinished(uintptr_t, intptr_t) override {
    RunContext& run = flow_->run;
    // Both timers are stopped on every report; the steps that queue again re-arm the no-response
    // timer.
    run.KillTimer(kTimerNoResponse);
    run.KillTimer(kTimerMinimize);
    // run.step() is the step that StartDownload last set, so it names the transfer that just
    // ended.
    switch (run.step()) {
      case kStepInstaller:
        run.TrackAction(kActionDownloadNewInstallerFinished);
        StartDownload(kStepInstallerDigest);
        break;
      case kStepInstallerDigest:
        // The detached signature of the newer installer comes with its digest: both are
        // checked before the file may start.
        if (!signature_fetched_) {
          // The flag is set before queueing so that the second report of this same step goes to
          // verification. The timer is re-armed because it was killed above.
          signature_fetched_ = true;
          run.SetTimer(kTimerNoResponse, kNoResponseFirstDataMs);
          // The signature's address and local name are both derived from the installer's by
          // InstallerSignatureFileNameFor.
          Queue(InstallerSignatureFileNameFor(flow_->services.server->NewerInstallerUrl()),
                InstallerSignatureFileNameFor(NewerInstallerPath(working_folder_)), false, 0);
          break;
        }
        // Reached on the second report of the digest step, after the digest and the signature have
        // both arrived.
        flow_->verification->StartVerification(kStepInstallerDigest);
        break;
      case kStepConfiguration:
        StartDownload(kStepConfigurationHash);
        break;
      case kStepConfigurationHash:
        flow_->verification->StartVerification(kStepConfigurationHash);
        break;
      default:
        DataStepFinished(run.step());
        break;
    }
  }

  // The file just completed stays open for reading until the locks are released, so that it
  // is the file that is checked and later started. (Linux has no share modes: other writers
  // are not kept out; the open file at least pins the checked content's inode.)
  intptr_t LockCompletedFile(uintptr_t, intptr_t) override {
    RunContext& run = flow_->run;
    std::string path;
    // The path has to match the name under which StartDownload or StartDataStep queued the file
    // for this step.
    switch (run.step()) {
      case kStepInstaller:
        path = NewerInstallerPath(working_folder_);
        run.TrackAction(kActionDownloadNewInstallerFinished);
        break;
      case kStepInstallerDigest:
        // The digest step completes two files; the flag tells which of them just arrived.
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
      default: {
        const std::vector<FileEntry>& files = flow_->configuration.files;
        // Data steps share one file index: for example, steps 6 and 7 both give i = 3. An index
        // past the list locks nothing.
        const size_t i = static_cast<size_t>(run.step() / 2);
        if (i >= files.size())
          return 0;
        const PlanInputs in = Inputs();
        // A digest file is always held. A data file is held only when LockedAfterDownload says the
        // installation reads it later.
        if (run.step() % 2 == 1) {
          path = DigestFileLocalPath(files[i], in);
        } else if (LockedAfterDownload(files[i])) {
          path = DataFileLocalPath(files[i], in);
        } else {
          return 0;
        }
        break;
      }
    }
    // A lock that fails is logged and tracked only. The answer is always 0, so the engine goes on
    // either way.
    Status locked = locks_.Hold(path);
    if (!locked.ok()) {
      VLOG_ERROR("Cannot lock " << path << ": " << locked.message());
      run.TrackAction(kActionFileLockUnknownProblem);
    }
    return 0;
  }

  void OnBnClickedBtnInstall() override;

  void StopDownloadEngine() override {
    // Whether the engine keeps partial progress follows cleanup.keep_progress. The locks are
    // released only after the engine has stopped.
    engine_->StopTransfer(flow_->run.run_values().cleanup.keep_progress != 0);
    ReleaseFileLocks();
  }

  void ReleaseFileLocks() override { locks_.ReleaseAll(); }

 private:
  // Empties the recorded downloaded version, logging only when there was one.
  void ClearVersions() {
    RunValues& values = flow_->run.run_values();
    if (!values.downloaded_version.empty())
      VLOG_INFO("Downloaded version " << values.downloaded_version << " cleared");
    values.downloaded_version.clear();
  }

  // Builds a request from its parts; the window and tracking identity are filled in by the
  // overload below.
  void Queue(const std::string& url, const std::string& path, bool resume, int32_t size) {
    DownloadRequest request;
    request.url = url;
    request.local_path = path;
    request.resume_allowed = resume;
    request.size = size;
    Queue(std::move(request));
  }
  void Queue(DownloadRequest request) {
    VLOG_INFO("Download " << request.url << " -> " << request.local_path);
    // Every request reports to the run's target window and carries the value of identity_ at queue
    // time, so identity_ must be set before queueing.
    request.window = flow_->run.target();
    request.tracking = identity_;
    engine_->StartFileTransfer(request);
  }

  PlanInputs Inputs() const;
  void StartDataStep(int step);
  void StartOfDataDownloads();
  void DataStepFinished(int step);
  void PrepareConfirmedRun();

  // Shared with the controller, verification and installation; it holds the configuration, page
  // answer and byte counters read and written here.
  std::shared_ptr<RunFlow> flow_;
  std::unique_ptr<CDownloadManager2> engine_;
  // Refreshed on each StartDownload and each install command; every path built here is relative to
  // it.
  std::string working_folder_;
  bool resume_allowed_ = false;
  bool signature_fetched_ = false;
  FileLocks locks_;
  // The monotonic time of the last install command; none before the first.
  std::optional<std::chrono::milliseconds> last_install_;

  TrackingIdentity identity_;
};

// Rebuilt on every call, so the plan always sees the current run mode and page answer.
PlanInputs OwnFileDownloads::Inputs() const {
  return RunPlanInputs(*flow_);
}

}  // namespace

// Copies the mode, page answer, GM id and server prefix. The callbacks keep raw pointers to the
// server and the flow, so a PlanInputs must not outlive either.
PlanInputs RunPlanInputs(const RunFlow& flow_ref) {
  PlanInputs in;
  in.run_mode = flow_ref.run.run_mode();
  in.page = flow_ref.page;
  in.current_gm_id = flow_ref.run.run_values().gm_id;
  const CServerManager* server = flow_ref.services.server;
  in.server_prefix = server->server_prefix();
  in.download_page = [server](const std::string& id) { return server->DownloadPageUrl(id); };
  in.partner_page = [server](const std::string& name) {
    return server->PartnerDownloadPageUrl(name);
  };
  // The GM ids of the run list were checked when their configurations were accepted; only a
  // missing base folder fails here, and StartDownload has stopped on that already.
  const RunFlow* flow = &flow_ref;
  in.working_folder = [flow](const std::string& gm_id) {
    StatusOr<std::string> folder = flow->folders.WorkingFolder(gm_id);
    // A failure gives an empty folder instead of an error, so the plan functions stay free of
    // Status handling.
    return folder.ok() ? *folder : std::string();
  };
  return in;
}

namespace {

// A download folder of the user's choice: a sound name (CheckDownloadFolderName), a folder
// (made when missing) and one the user may write, probed with a file of our own that is
// removed again; nothing the folder already holds is touched.
Status UsableDownloadFolder(const std::string& folder) {
  Status named = CheckDownloadFolderName(folder);
  if (!named.ok())
    return named;
  std::error_code ec;
  // An existing path that is not a folder is refused before CreateFolders is tried on it.
  if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec))
    return Status::Error("it is not a folder");
  Status created = CreateFolders(folder);
  if (!created.ok())
    return Status::Error("it cannot be created (" + created.message() + ")");
  const std::string probe = JoinPath(folder, ".velm-write-probe");
  // An existing file of the probe's name is refused rather than overwritten, so none of the user's
  // files is replaced or removed.
  if (std::filesystem::exists(probe, ec))
    return Status::Error("it holds a file named .velm-write-probe");
  {
    // The inner scope closes the stream before the probe is removed.
    std::ofstream out(probe, std::ios::binary);
    if (!out)
      return Status::Error("you may not write in it");
  }
  // A probe that cannot be removed is ignored through the error code; the folder is still
  // accepted.
  std::filesystem::remove(probe, ec);
  return Status::Ok();
}

// Loads a text resource and puts the configuration's product name in place of its placeholder.
std::string WithProductName(RunFlow& flow, int id) {
  return ReplaceAll(flow.run.LoadText(id), kProductNamePlaceholder, flow.configuration.productName);
}

void OwnFileDownloads::StartOfDataDownloads() {
  RunContext& run = flow_->run;
  // Files locked during the pass before confirmation are released before the data steps fetch
  // again.
  ReleaseFileLocks();
  const PlanInputs in = Inputs();
  const std::vector<FileEntry>& files = flow_->configuration.files;
  flow_->total_bytes = 0;
  flow_->downloaded_bytes = 0;
  flow_->verified_bytes = 0;
  // total_bytes sums only the files the page's choices select; in modes other than Confirmed,
  // FileSelected takes every file.
  for (const FileEntry& file : files) {
    if (FileSelected(file, in))
      flow_->total_bytes += file.size;
  }
  run.pages().ShowStatusText(WithProductName(*flow_, kIdsDownloadingProduct));
  for (const std::string& gm_id : flow_->included_gm_ids) {
    // In Automatic mode every included GM id is tracked. In Confirmed mode an id is tracked only
    // when it owns a selected file, compared without case. In Interactive mode none is tracked.
    bool owns_selected = run.run_mode() == kRunModeAutomatic;
    for (const FileEntry& file : files) {
      if (run.run_mode() == kRunModeConfirmed && EqualsIgnoreCase(file.owningGmId, gm_id) &&
          FileSelected(file, in)) {
        owns_selected = true;
      }
    }
    if (owns_selected)
      run.TrackAction(kActionIncludedDownloadStart, gm_id);
  }
  run.TrackAction(kActionDownloadStart);
}

void OwnFileDownloads::StartDataStep(int step) {
  RunContext& run = flow_->run;
  const std::vector<FileEntry>& files = flow_->configuration.files;
  // Run totals and start tracking are set up only once, on the first data step.
  if (step == kStepFirstDataFile)
    StartOfDataDownloads();
  const PlanInputs in = Inputs();
  const StepPlan plan = PlanDownloadStep(files, step, in);
  if (!plan.track.empty())
    run.TrackAction(plan.track);
  if (plan.skip) {
    VLOG_INFO("Step " << step << " skipped: " << plan.why);
    // A skipped step posts the same message as a finished transfer, so it advances through
    // OnDownloadFinished like any other step.
    run.target()->Post(WM_DL_FINISHED, 0, 0);
    return;
  }
  // The index is in range here because PlanDownloadStep skips any step without a file.
  const size_t i = static_cast<size_t>(step / 2);
  const FileEntry& file = files[i];
  if (!in.page.download_folder.empty()) {
    Status created = CreateFolders(in.page.download_folder);
    if (!created.ok())
      VLOG_ERROR("StartDownload: " << created.message());
  }
  // The parent of the planned path is made as well, since it may be another GM id's working
  // folder.
  Status created = CreateFolders(std::filesystem::path(plan.local_path).parent_path().string());
  if (!created.ok())
    VLOG_ERROR("StartDownload: " << created.message());

  DownloadRequest request;
  request.url = plan.url;
  request.local_path = plan.local_path;
  // A file already present is accepted when an earlier pass marked the downloads complete, or when
  // one file is being reloaded.
  const bool accept_present = resume_allowed_ || flow_->reload_index >= 0;
  request.accept_present_file = accept_present ? 1 : 0;
  if (plan.digest) {
    // A digest file's length is known, but a longer one must reach the check and fail there
    // rather than be refused as a transfer error: the size is a hint only.
    request.resume_allowed = false;
    request.size = kDigestFileBytes;
    Queue(std::move(request));
    return;
  }
  // A data file's transfer is tracked under its owning GM id and declared version; digest requests
  // above keep the run's own identity.
  identity_ = {FileGmId(file, in.current_gm_id), file.declaredVersion};
  if (plan.url.empty())
    VLOG_ERROR("No address for " << file.name);
  if (!file.externalUrl.empty() && file.downloadId.empty() && file.specialUrl.empty()) {
    VLOG_INFO("External Url: \"" << file.externalUrl << "\"");
    VLOG_INFO("Url Hash: \"" << file.externalUrlHash << "\"");
  }
  // Resuming is turned off when the run reloads files.
  request.resume_allowed = !flow_->reload_mode;
  request.size = file.size;
  // A size of 0 means unknown, so no exact length is required.
  request.exact_size = file.size > 0;
  // Block repair applies only to the one file at reload_index.
  request.block_repair = static_cast<int>(i) == flow_->reload_index ? 1 : 0;
  // Files fetched through a partner page are downloaded as plain transfers.
  request.plain_download = file.specialUrl.empty() ? 0 : 1;
  request.md5list = file.md5list;
  Queue(std::move(request));
}

void OwnFileDownloads::DataStepFinished(int step) {
  RunContext& run = flow_->run;
  const std::vector<FileEntry>& files = flow_->configuration.files;
  const size_t i = static_cast<size_t>(step / 2);
  // An even step counts its file's size as downloaded and moves on to that file's digest step.
  if (step % 2 == 0) {
    if (i < files.size())
      flow_->downloaded_bytes += files[i].size;
    StartDownload(step + 1);
    return;
  }
  // An odd step moves on to the next file unless it was the last one. For example, with 3 files,
  // step 5 (i = 2) ends the data steps.
  if (i + 1 < files.size()) {
    StartDownload(step + 1);
    return;
  }
  if (run.run_mode() != kRunModeInteractive) {
    run.pages().ShowStatusText(WithProductName(*flow_, flow_->page.download_folder.empty()
                                                           ? kIdsPreparingInstall
                                                           : kIdsVerifyingAndRenaming));
  }
  run.TrackAction(kActionDownloadComplete);
  // The marker says that every data file of the run is whole. The pass before the user's
  // confirmation fetches only the licence and the immediate files: marking it would make a
  // later start take a file cut by a crash for complete, fail its check and fetch it again.
  const bool all_data_files =
      run.run_mode() == kRunModeConfirmed || run.run_mode() == kRunModeAutomatic;
  // The marker is written only once per working folder and is listed in the cleanup.
  if (all_data_files && !MarkerExists(working_folder_, Marker::kDownloadComplete)) {
    run.TrackAction(kActionGmDownloadComplete);
    Status created =
        CreateEmptyMarker(working_folder_, Marker::kDownloadComplete, &run.run_values().cleanup);
    if (!created.ok())
      VLOG_ERROR("DownloadComplete marker: " << created.message());
  }
  // Verification of the data files starts from step 0.
  flow_->verification->StartVerification(0);
}

void OwnFileDownloads::OnBnClickedBtnInstall() {
  RunContext& run = flow_->run;
  RunValues& values = run.run_values();
  // Falls back to the system clock when the run injected none.
  const Clock* clock = flow_->services.clock ? flow_->services.clock : SystemClock();
  const std::chrono::milliseconds now = clock->Now();
  if (last_install_ &&
      std::chrono::abs(now - *last_install_) < std::chrono::seconds(kDuplicateInstallSeconds)) {
    VLOG_INFO("A second install command within " << kDuplicateInstallSeconds << " s is ignored");
    run.TrackAction(kActionDuplicateInstallSkipped);
    return;
  }
  // The time is stored before any check below, so a command that then fails still blocks a repeat
  // within the window.
  last_install_ = now;
  run.SetExitCode(kExitInstallPressed);
  StatusOr<std::string> folder = flow_->WorkingFolder();
  if (!folder.ok()) {
    VLOG_ERROR("OnBnClickedBtnInstall: " << folder.status().message());
    run.ShowErrorPromptOnce(folder.status().message(), kMbOk | kMbIconError);
    return;
  }
  working_folder_ = *folder;
  const PageAnswer& page = flow_->page;
  std::vector<FileEntry>& files = flow_->configuration.files;
  // The chosen download folder is checked by name and on disk before any file is removed from the
  // run or any marker is written.
  if (!page.download_folder.empty()) {
    Status usable = UsableDownloadFolder(page.download_folder);
    if (!usable.ok()) {
      const std::string text = "The download folder \"" + page.download_folder +
                               "\" cannot be used: " + usable.message();
      VLOG_ERROR(text);
      run.ShowErrorPromptOnce(text, kMbOk | kMbIconError);
      return;
    }
  }

  if (run.run_mode() == kRunModeInteractive) {
    // Files meant only for the other use of the page leave the run.
    const int32_t other_use = page.download_folder.empty() ? kDownloadOnlyFile : kInstallOnlyFile;
    std::erase_if(files, [&](const FileEntry& f) { return f.downloadOrInstallation == other_use; });
    run.pages().ShowStatusText(WithProductName(*flow_, kIdsDownloadingProduct));
    run.pages().SetProgressPercent(0);
    // For each offer file with an answer token, a declined offer is recorded in the parent of the
    // owning GM id's working folder.
    if (!page.offer_accepted) {
      for (const FileEntry& file : files) {
        if (file.offerName.empty() || file.offerAnswerToken.empty())
          continue;
        StatusOr<std::string> owner = flow_->folders.WorkingFolder(FileGmId(file, values.gm_id));
        if (!owner.ok())
          continue;
        const std::string base = std::filesystem::path(*owner).parent_path().string();
        Status written = WriteOfferDeclinedMarker(base, file.offerAnswerToken);
        if (!written.ok())
          VLOG_ERROR("Offer declined marker: " << written.message());
      }
    }
    // The first immediate executable file starts the installation at once, skipping the mode
    // switch and all markers below.
    for (const FileEntry& file : files) {
      if (file.immediate && file.execute) {
        VLOG_INFO("Immediate file " << file.name << " goes to the installation at once");
        flow_->installation->StartInstallation();
        return;
      }
    }
    // From here on, FileSelected and PlanDownloadStep apply the page's choices.
    run.SetRunMode(kRunModeConfirmed);
  }

  // The space for the page's choices (skipped once DownloadComplete.txt exists, as after the
  // first pass of run mode 1). A shortage with a target folder only informs, so that the user
  // can free space and confirm again; an unattended run has nobody to do that and ends here.
  if (flow_->space && !flow_->space->FreeSpaceAvailable(page.target_folder)) {
    // Only a run whose page waits and that has a target folder is closed; in every other case the
    // command just ends.
    if (flow_->page_waits && !page.target_folder.empty()) {
      run.SetClosing();
      run.OrderlyClose();
    }
    return;
  }

  // The answer is recorded in the tracker, so that the closing consent question is not asked
  // again: an unattended run has nobody to answer it. The local fallback page has no consent
  // box, so its answer leaves the tracker as it is.
  ActionTrackerInterface* tracker = flow_->services.tracker;
  if (page.local_page) {
    VLOG_INFO("The local page answered: the product improvement answer stays open");
  } else if (page.consent) {
    VLOG_INFO("User participates in product improvement program");
    // A participating user is sampled by the configuration's silence value.
    tracker->SetSampleDivisor(flow_->configuration.silence);
    tracker->SetUserAgreed(true);
    Status created =
        CreateEmptyMarker(working_folder_, Marker::kProductImprovement, &values.cleanup);
    if (!created.ok())
      VLOG_ERROR("ProductImprovement marker: " << created.message());
  } else {
    VLOG_INFO("User doesn't participate in product improvement program");
    tracker->SetTrackingAllowed(false);
  }
  // component_flags follows the order of page.selections.components, and the slot after the last
  // holds the offer answer. It needs at least one more entry than the components.
  for (size_t c = 0; c < page.selections.components.size(); ++c)
    values.component_flags[c] = page.selections.components[c] ? 1 : 0;
  values.component_flags[page.selections.components.size()] = page.offer_accepted ? 1 : 0;
  // The page stores opt-outs, so each flag is inverted: 1 means the feature stays on.
  values.feature_flags = {page.selections.no_shortcut ? 0u : 1u,
                          page.selections.no_monthly_check ? 0u : 1u,
                          page.selections.no_file_assoc ? 0u : 1u};
  Status saved = SaveCommonData(working_folder_, page.selections);
  if (!saved.ok())
    VLOG_ERROR("Selected marker: " << saved.message());
  // Unlike the other markers, a SetupIn location that cannot be written stops the command with an
  // error prompt.
  Status setup_in = WriteSetupInMarker(working_folder_, page.target_folder, &values.cleanup);
  if (!setup_in.ok()) {
    VLOG_ERROR("Writing SetupIn location: " << setup_in.message());
    run.ShowErrorPromptOnce(kSetupInWriteErrorText, kMbOk | kMbIconError);
    return;
  }
  Status eula = CreateEmptyMarker(working_folder_, Marker::kEulaAccepted, &values.cleanup);
  if (!eula.ok())
    VLOG_ERROR("EulaAccepted marker: " << eula.message());
  // A confirmed run fetches its data files first; any other mode goes straight to the
  // installation.
  if (run.run_mode() == kRunModeConfirmed) {
    StartDownload(kStepFirstDataFile);
  } else {
    flow_->installation->StartInstallation();
  }
}

}  // namespace

// Without a flow, every step only reports that it is not available.
std::unique_ptr<DownloadOrchestration> MakeDownloadOrchestration(RunContext& run) {
  return std::make_unique<DownloadOrchestrationNotBuilt>(run);
}

// The RunContext is not used here; the flow already carries it.
std::unique_ptr<DownloadOrchestration> MakeDownloadOrchestration(RunContext&,
                                                                 std::shared_ptr<RunFlow> flow) {
  return std::make_unique<OwnFileDownloads>(std::move(flow));
}

}  // namespace velm
