/*
 * Dispatches the check of each downloaded file and reacts to its outcome. OwnFileVerification
 * starts one check per step: the newer installer's digest on the digest thread, the
 * configuration's signed hash at once, or a data file's digest or partner signature. Every check
 * ends in OnMD5CheckFinished2, called directly or when the thread posts back, which compares the
 * expected and computed values held in checker_. Failed checks of the installer's own files are
 * retried after a timer pause up to a limit, while a failed data-file check opens the reload
 * prompt. Passing data files advance one index at a time until the last leads to the installation
 * or to the page; without a flow, each entry point only reports its step as not available.
 */
#include "app/verification_orchestration.h"

#include <filesystem>
#include <fstream>

#include "app/app_constants.h"
#include "app/configuration_acceptance.h"
#include "app/controller_constants.h"
#include "app/download_orchestration.h"
#include "app/download_plan.h"
#include "app/flow_constants.h"
#include "app/installation_flow.h"
#include "app/marker_constants.h"
#include "app/orchestration_constants.h"
#include "app/resume_markers.h"
#include "app/run_context.h"
#include "app/run_file_list.h"
#include "app/run_flow.h"
#include "app/stub_installer_app.h"
#include "integrity/md5_helper.h"
#include "integrity/signature_verifier.h"
#include "integrity/signed_hash.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// Built when no flow is given: each entry point only reports its step through StepNotAvailable.
class VerificationOrchestrationNotBuilt : public VerificationOrchestration {
 public:
  explicit VerificationOrchestrationNotBuilt(RunContext& run) : run_(run) {}
  void StartVerification(int) override { run_.StepNotAvailable("StartVerification"); }
  intptr_t OnMD5CheckFinished2() override {
    run_.StepNotAvailable("OnMD5CheckFinished2");
    return 1;
  }
  // No digest thread runs in a build that starts none.
  void StopVerification() override {}

 private:
  RunContext& run_;
};

// Holds the check in progress: checker_ carries the expected and computed values from a Start call
// to OnMD5CheckFinished2, and skipped_, expected_exact_ and failure_pending_ describe the current
// data file.
class OwnFileVerification : public VerificationOrchestration {
 public:
  explicit OwnFileVerification(std::shared_ptr<RunFlow> flow) : flow_(std::move(flow)) {}
  // Cancels a running digest check before checker_ and the flow go away.
  ~OwnFileVerification() override { StopVerification(); }

  void StartVerification(int step) override {
    RunContext& run = flow_->run;
    run.SetExitCode(kExitVerificationStarted);
    // Reset here so that a short digest of an earlier data file cannot fail the installer or
    // configuration check.
    expected_exact_ = true;
    run.KillTimer(kTimerProgressText);
    run.header().SetTitle(run.LoadText(kIdsAppTitle));
    run.SetStep(step);
    // Without a working folder no path can be built, so the run is cancelled instead of checked.
    StatusOr<std::string> folder = flow_->WorkingFolder();
    if (!folder.ok()) {
      VLOG_ERROR("StartVerification: " << folder.status().message());
      flow_->Cancel(kReasonTemporaryServerError);
      return;
    }
    working_folder_ = *folder;
    switch (step) {
      case kStepInstallerDigest:
        // Runs on the digest thread, which posts its result to run.target(); the outcome arrives
        // later in OnMD5CheckFinished2.
        checker_.StartWithMd5File(NewerInstallerPath(working_folder_),
                                  NewerInstallerDigestPath(working_folder_), run.target());
        break;
      case kStepConfigurationHash: {
        // The signed hash is checked synchronously, not on the digest thread.
        const SignedHashVerifier verifier =
            SignedHashVerifier::FromSettings(*flow_->services.settings);
        const SignatureCheckResult result = verifier.CheckConfiguration(
            JoinPath(working_folder_, kConfigurationFileName),
            JoinPath(working_folder_, kConfigurationHashFileName), flow_->Tracking());
        if (result.cryptography_error)
          VLOG_ERROR("The signature algorithm is not available");
        // Puts the signature outcome into checker_ so that Compare judges it like a digest, then
        // dispatches it at once.
        StoreSignatureResult(result, &checker_);
        OnMD5CheckFinished2();
        break;
      }
      default:
        // Any other step is the index of a data file in the configuration.
        StartDataFileCheck(step);
        break;
    }
  }

  intptr_t OnMD5CheckFinished2() override {
    RunContext& run = flow_->run;
    // The check has answered, so the no-response timer is no longer needed.
    run.KillTimer(kTimerNoResponse);
    // On a closing window the result goes unused; Reset drops it so nothing carries into a later
    // check.
    if (run.closing()) {
      VLOG_INFO("User cancelled installer, return MD5 check");
      checker_.Reset();
      return 1;
    }
    const int step = run.step();
    // Data files take their own path with skipping and the reload prompt.
    if (step >= kStepFirstDataFile)
      return DataFileChecked(step);
    const bool passed = Compare();
    // Reset follows the comparison so that the next check starts with empty values.
    checker_.Reset();
    if (passed) {
      if (step == kStepInstallerDigest) {
        StartNewerInstaller();
      } else {
        flow_->acceptance->OnVerifiedConfigurationMd5();
      }
      return 0;
    }
    // The count is kept in the flow and not reset here, so it adds up over retries of both
    // own-file checks until it exceeds kMaxVerificationRetries.
    ++flow_->verification_retries;
    if (flow_->verification_retries > kMaxVerificationRetries) {
      VLOG_ERROR("The check of the installer's own files failed " << flow_->verification_retries
                                                                  << " times");
      flow_->Cancel(kReasonTemporaryServerError);
      return 0;
    }
    // The pause runs on the window's timer, so the window keeps answering meanwhile.
    retry_step_ = step - 1;
    // The step just before the failed check, stored above, is the one this timer downloads again.
    run.SetTimer(kTimerVerificationRetry, kVerificationRetryPauseMs);
    return 0;
  }

  void OnVerificationRetryTimer() override {
    RunContext& run = flow_->run;
    // Killed first, so the download starts once per failure.
    run.KillTimer(kTimerVerificationRetry);
    if (run.closing())
      return;
    VLOG_INFO("Downloading step " << retry_step_ << " again, retry "
                                  << flow_->verification_retries);
    flow_->downloads->StartDownload(retry_step_);
  }

  void StopVerification() override { checker_.Cancel(); }

 private:
  void StartDataFileCheck(int step);
  bool PartnerSignatureTrusted(const std::string& path);
  intptr_t DataFileChecked(int step);
  void DataFileFailed(int step);
  void OnVerifiedDataFileMd5(bool skipped);
  void PreparePage();

  // Passes only when the expected text had the exact digest length, both values are non-empty and
  // they are equal; the checks run in that order so each failure is logged with its own cause.
  bool Compare() {
    if (!expected_exact_) {
      VLOG_ERROR("Hash check failed! The expected digest is not 32 characters");
      return false;
    }
    std::optional<std::string> computed = checker_.GetComputed();
    const std::string& expected = checker_.GetExpected();
    if (!computed || computed->empty()) {
      VLOG_ERROR("Hash check, Key is NULL!");
      return false;
    }
    if (expected.empty()) {
      VLOG_ERROR("Hash check, Expected Key is NULL!");
      return false;
    }
    if (*computed != expected) {
      VLOG_ERROR("Hash check failed!");
      return false;
    }
    VLOG_INFO("Hash check Ok");
    return true;
  }

  // The newer installer passed its digest check: its detached signature must pass too (on
  // Linux no Authenticode signature covers it), then it takes the run over.
  void StartNewerInstaller() {
    RunContext& run = flow_->run;
    RunValues& values = run.run_values();
    // The detached signature file sits beside the installer.
    const std::string installer = NewerInstallerPath(working_folder_);
    const SignedHashVerifier verifier = SignedHashVerifier::FromSettings(*flow_->services.settings);
    const SignatureCheckResult signature = verifier.CheckInstaller(
        installer, InstallerSignatureFileNameFor(installer), flow_->Tracking());
    if (!signature.passed) {
      VLOG_ERROR("The newer installer's signature does not verify (" << signature.failure
                                                                     << "); it is not started");
      // A failed signature is reported to the window and nothing is started.
      run.target()->Post(WM_SIGNATURE_FAILED, 0, 0);
      return;
    }

    std::vector<FileEntry>& files = flow_->configuration.files;
    // The newer installer joins the configuration's files as an entry named by its file name and
    // the run's GM id.
    files.push_back(
        NewerInstallerEntry(std::filesystem::path(installer).filename().string(), values.gm_id));
    // Derived from the file count after the append: with 3 files the step becomes 4 * 3 - 1 = 11.
    run.SetStep(4 * static_cast<int>(files.size()) - 1);
    run.TrackAction(kActionStartNewInstaller);
    // Both settings keep the working folder, in which the newer installer is then started.
    values.cleanup.keep_progress = 1;
    flow_->handed_to_newer_installer = true;
    VLOG_INFO("The run is handed to the newer installer; the working folder is kept");
    std::optional<std::string> run_gm;
    // The first parsed configuration's GM id, when there is one, is passed along with the run's
    // own.
    if (!flow_->parsed.empty())
      run_gm = flow_->parsed.front().gm_id;
    const std::string arguments = NewerInstallerCommandLine(run_gm, values.gm_id);

    if (!flow_->services.processes) {
      VLOG_ERROR("No process runner in this build: the newer installer is not started");
    } else {
      std::error_code ec;
      // The downloaded file may lack the execute bit; a failure is only logged and the start is
      // still tried.
      std::filesystem::permissions(
          installer, std::filesystem::perms::owner_exec | std::filesystem::perms::owner_read,
          std::filesystem::perm_options::add, ec);
      if (ec)
        VLOG_ERROR("Cannot make " << installer << " executable: " << ec.message());
      ProcessStartResult started =
          flow_->services.processes->Start({installer, arguments, working_folder_});
      if (started.ok()) {
        VLOG_INFO("Started " << installer << " " << arguments << " (process "
                             << started.process->id() << ")");
      } else {
        VLOG_ERROR("Cannot start the newer installer: " << started.message);
      }
    }
    // The run closes whether or not the process started.
    run.OrderlyClose();
  }

  // Steps, retry counts, files and page answers are read and written through this shared flow.
  std::shared_ptr<RunFlow> flow_;
  Md5Helper checker_;
  std::string working_folder_;
  int retry_step_ = kStepConfiguration;
  // The check of the current data file does not apply (the file is not in this run).
  bool skipped_ = false;
  // The expected digest had exactly the digest's length; the checker keeps only its first 32
  // characters, so a longer text would otherwise pass on its prefix.
  bool expected_exact_ = true;
  // A failed data-file check waits for an open prompt to close (timer 102).
  bool failure_pending_ = false;
};

// The text of a digest file when it is exactly a digest's length; longer, shorter or unreadable
// files give none.
std::optional<std::string> ReadDigestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  // Reading one byte more than a digest lets gcount tell a longer file from an exact one: with
  // 32-byte digests a 33-byte file gives 33 and a 31-byte file 31, and both are refused.
  std::string text(kDigestFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.gcount() != kDigestFileBytes)
    return std::nullopt;
  text.resize(kDigestFileBytes);
  return text;
}

void OwnFileVerification::StartDataFileCheck(int step) {
  RunContext& run = flow_->run;
  run.KillTimer(kTimerNoResponse);
  run.KillTimer(kTimerMinimize);
  const std::vector<FileEntry>& files = flow_->configuration.files;
  const PlanInputs in = RunPlanInputs(*flow_);
  // A step past the file list, or one the download plan marks as skipped, is not checked; the plan
  // is queried with twice the file index.
  skipped_ =
      static_cast<size_t>(step) >= files.size() || PlanDownloadStep(files, 2 * step, in).skip;
  // Each data file starts with a clean state, so a pending failure or a short digest of the
  // previous file does not carry over.
  expected_exact_ = true;
  failure_pending_ = false;
  if (skipped_) {
    // A skipped file ends at once; DataFileChecked sees skipped_ and passes it.
    OnMD5CheckFinished2();
    return;
  }
  const FileEntry& file = files[static_cast<size_t>(step)];
  const std::string local = DataFileLocalPath(file, in);
  if (!file.md5.empty()) {
    // A digest of the wrong length is still checked, but Compare fails it: a 31-character md5
    // leaves expected_exact_ false.
    expected_exact_ = file.md5.size() == static_cast<size_t>(kDigestFileBytes);
    checker_.SetExpected(file.md5);
    checker_.StartWithExpected(local, run.target());
    return;
  }
  // Partner downloads have no digest: the signature outcome is written as equal or differing
  // strings so that Compare treats it like any other check.
  if (EqualsIgnoreCase(file.specialUrl, kPartnerSpecialUrl)) {
    checker_.SetExpected("ok");
    checker_.SetComputed(PartnerSignatureTrusted(local) ? "ok" : "not ok");
    OnMD5CheckFinished2();
    return;
  }
  const std::string digest_path = DigestFileLocalPath(file, in);
  std::optional<std::string> expected = ReadDigestFile(digest_path);
  // A missing or wrong-sized digest file still runs the check with an empty expectation, so the
  // result arrives the usual way and Compare fails it.
  if (!expected) {
    VLOG_ERROR("The digest file " << digest_path << " is missing or not 32 bytes long");
    expected_exact_ = false;
  }
  checker_.SetExpected(expected.value_or(""));
  checker_.StartWithExpected(local, run.target());
}

// Partner downloads carry a code signature instead of a digest. The signature is checked
// directly rather than through the installation's signature gate: the gate ends the run on a
// failure, while a failed check here must lead to the reload prompt like a wrong digest.
bool OwnFileVerification::PartnerSignatureTrusted(const std::string& path) {
  TrustVerifier* trust = flow_->services.trust;
  // Without a trust verifier the file cannot pass.
  if (!trust) {
    VLOG_ERROR("No signature check in this build: the partner download " << path
                                                                         << " does not pass");
    return false;
  }
  RunContext& run = flow_->run;
  SignatureVerifier::Environment environment;
  environment.trust = trust;
  environment.tracker = flow_->services.tracker;
  RunValues* values = &run.run_values();
  // The lambdas read the run values when the verifier asks for them, not when it is built.
  environment.gm_id = [values] { return values->gm_id; };
  environment.downloaded_version = [values] { return values->downloaded_version; };
  if (flow_->services.settings)
    environment.partners = PartnerPublishers::FromSettings(*flow_->services.settings);
  SignatureVerifier verifier(std::move(environment));
  std::string error;
  const auto result = verifier.VerifyFileSignature(path, /*allow_offer_partners=*/true,
                                                   /*lifetime_signing=*/false,
                                                   /*allow_cleaner=*/false, &error);
  // Only kSignatureVerified counts; any other result is logged with its error text and fails.
  if (result != SignatureVerifier::kSignatureVerified) {
    VLOG_ERROR("The partner download " << path << " is not trusted (" << result << " " << error
                                       << ")");
    return false;
  }
  return true;
}

intptr_t OwnFileVerification::DataFileChecked(int step) {
  bool passed = true;
  // A deferred failure comes back here after the prompt closes; checker_ was reset by then, so
  // this flag alone marks the failure.
  if (failure_pending_) {
    passed = false;
  } else if (skipped_) {
    VLOG_INFO("Hash check skipped");
  } else {
    passed = Compare();
  }
  checker_.Reset();
  if (passed) {
    OnVerifiedDataFileMd5(skipped_);
  } else {
    DataFileFailed(step);
  }
  return 0;
}

void OwnFileVerification::DataFileFailed(int step) {
  RunContext& run = flow_->run;
  RunValues& values = run.run_values();
  // With a prompt already open the failure is remembered and the finish is replayed later instead
  // of opening a second prompt.
  if (run.prompt_open()) {
    failure_pending_ = true;
    run.DeferMD5CheckFinished();
    return;
  }
  failure_pending_ = false;
  run.TrackAction(kActionVerificationError);
  // The download-complete marker is removed before the prompt, whatever the user answers.
  DeleteMarker(working_folder_, Marker::kDownloadComplete);
  CReallyStopDlg dialog(run.prompts());
  dialog.SetTexts(run.LoadText(kIdsVerificationError), run.LoadText(kIdsReloadDamagedFile),
                  run.LoadText(kIdsKeepDownloadedFiles), run.LoadText(kIdsYes),
                  run.LoadText(kIdsNo), run.LoadText(kIdsContinueNextStart));
  const int answer = run.RunChoice(dialog);
  const FileEntry& file = flow_->configuration.files[static_cast<size_t>(step)];
  const PlanInputs in = RunPlanInputs(*flow_);
  // Answer 1 reloads the file; any other answer cancels the run.
  if (answer == 1) {
    run.TrackAction(kActionReloadDamagedFile);
    // Released first so that the data and digest files can be removed or rewritten.
    flow_->downloads->ReleaseFileLocks();
    flow_->reload_index = -1;
    std::error_code ec;
    if (dialog.keep_progress() && file.specialUrl.empty()) {
      // The damaged file is repaired in place: its good blocks stay.
      flow_->reload_index = step;
    } else if (dialog.keep_progress()) {
      // Keeping progress for a special-URL file deletes only the data file, so it is fetched from
      // the start.
      std::filesystem::remove(DataFileLocalPath(file, in), ec);
    } else {
      // Without keeping progress, all the cleanup tracks goes, along with the file and its digest.
      values.cleanup.DeleteAll();
      std::filesystem::remove(DataFileLocalPath(file, in), ec);
      std::filesystem::remove(DigestFileLocalPath(file, in), ec);
    }
    flow_->reload_mode = true;
    run.pages().SetProgressPercent(0);
    VLOG_INFO("File " << step << " is fetched again (reload index " << flow_->reload_index << ")");
    // The reload starts again from the configuration step, with reload_mode set.
    flow_->downloads->StartDownload(kStepConfiguration);
    return;
  }
  // Otherwise the dialog's choices decide what the cleanup keeps and whether the restart entry is
  // requested.
  values.cleanup.keep_progress = dialog.keep_progress() ? 1 : 0;
  values.restart_entry_requested = dialog.restart_entry();
  run.TrackAction(dialog.keep_progress() ? kActionCancelSaveProgress : kActionCancelWithCleanup);
  run.ShowErrorPromptOnce(run.LoadText(kIdsCancelledRunAgain), kMbOk | kMbIconWarning);
  run.ShowTrackingDialogIfNeeded();
}

void OwnFileVerification::OnVerifiedDataFileMd5(bool skipped) {
  RunContext& run = flow_->run;
  const std::vector<FileEntry>& files = flow_->configuration.files;
  // The current step is the file just checked; its size counts toward the verified bytes unless it
  // was skipped.
  const size_t index = static_cast<size_t>(run.step());
  if (!skipped && index < files.size())
    flow_->verified_bytes += files[index].size;
  // Files are checked one after another; a skipped file ends synchronously, so a series of skipped
  // files chains through StartVerification on one stack.
  if (index + 1 < files.size()) {
    StartVerification(static_cast<int>(index + 1));
    return;
  }
  run.StopCheckingAnimation();
  // With a prompt open, the installation start is deferred rather than begun beneath it.
  if (run.prompt_open()) {
    run.DeferInstallationStart();
    return;
  }
  // A confirmed run installs at once; an automatic run shows the installing text and installs
  // unless a file needs the page's answer; in every other case the page is prepared.
  if (run.run_mode() == kRunModeConfirmed) {
    run.TrackAction(kActionVerificationSucceeded);
    flow_->installation->StartInstallation();
    return;
  }
  if (run.run_mode() == kRunModeAutomatic) {
    run.pages().ShowStatusText(ReplaceAll(run.LoadText(kIdsInstallingProduct),
                                          kProductNamePlaceholder,
                                          flow_->configuration.productName));
    run.TrackAction(kActionVerificationSucceeded);
    if (!NeedsPageAnswer(files)) {
      flow_->installation->StartInstallation();
      return;
    }
  }
  PreparePage();
}

// The page waits for the user's answer: what an earlier run of this GM id stored is restored.
void OwnFileVerification::PreparePage() {
  RunContext& run = flow_->run;
  PageAnswer& page = flow_->page;
  // Markers of an earlier run preset the answers; an absent marker leaves the value as it was.
  if (MarkerExists(working_folder_, Marker::kEulaAccepted))
    page.eula_accepted = true;
  if (MarkerExists(working_folder_, Marker::kProductImprovement))
    page.consent = true;
  StatusOr<std::optional<std::string>> setup_in = ReadSetupInMarker(working_folder_);
  // An unreadable SetupIn marker shows an error, and the page is not announced as waiting.
  if (!setup_in.ok()) {
    VLOG_ERROR("SetupIn marker: " << setup_in.status().message());
    run.ShowErrorPromptOnce(kSetupInReadErrorText, kMbOk | kMbIconError);
    return;
  }
  if (*setup_in)
    page.target_folder = **setup_in;
  if (std::optional<PageSelections> selected = ReadSelectedMarker(working_folder_))
    page.selections = *selected;
  run.TrackAction(kActionEula);
  VLOG_INFO("The page waits for the install or download command");
  // page_waits is optional; without it the answers are only set.
  if (flow_->page_waits)
    flow_->page_waits();
}

}  // namespace

// Without a flow, every step reports itself as not available.
std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(RunContext& run) {
  return std::make_unique<VerificationOrchestrationNotBuilt>(run);
}

// The run context goes unused here, since the flow carries its own.
std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(
    RunContext&,
    std::shared_ptr<RunFlow> flow) {
  return std::make_unique<OwnFileVerification>(std::move(flow));
}

}  // namespace velm
