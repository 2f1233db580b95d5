#include "app/verification_orchestration.h"

#include <filesystem>

#include "app/app_constants.h"
#include "app/configuration_acceptance.h"
#include "app/controller_constants.h"
#include "app/download_orchestration.h"
#include "app/flow_constants.h"
#include "app/marker_constants.h"
#include "app/resume_markers.h"
#include "app/run_context.h"
#include "app/run_file_list.h"
#include "app/run_flow.h"
#include "app/stub_installer_app.h"
#include "integrity/md5_helper.h"
#include "integrity/signed_hash.h"
#include "log/log.h"
#include "platform/path.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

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

class OwnFileVerification : public VerificationOrchestration {
 public:
  explicit OwnFileVerification(std::shared_ptr<RunFlow> flow) : flow_(std::move(flow)) {}
  ~OwnFileVerification() override { StopVerification(); }

  void StartVerification(int step) override {
    RunContext& run = flow_->run;
    run.SetExitCode(kExitVerificationStarted);
    run.KillTimer(kTimerProgressText);
    run.header().SetTitle(run.LoadText(kIdsAppTitle));
    run.SetStep(step);
    StatusOr<std::string> folder = flow_->WorkingFolder();
    if (!folder.ok()) {
      VLOG_ERROR("StartVerification: " << folder.status().message());
      flow_->Cancel(kReasonTemporaryServerError);
      return;
    }
    working_folder_ = *folder;
    switch (step) {
      case kStepInstallerDigest:
        checker_.StartWithMd5File(NewerInstallerPath(working_folder_),
                                  NewerInstallerDigestPath(working_folder_), run.target());
        break;
      case kStepConfigurationHash: {
        const SignedHashVerifier verifier =
            SignedHashVerifier::FromSettings(*flow_->services.settings);
        const SignatureCheckResult result = verifier.CheckConfiguration(
            JoinPath(working_folder_, kConfigurationFileName),
            JoinPath(working_folder_, kConfigurationHashFileName), flow_->Tracking());
        if (result.cryptography_error)
          VLOG_ERROR("The signature algorithm is not available");
        StoreSignatureResult(result, &checker_);
        OnMD5CheckFinished2();
        break;
      }
      default:
        run.StepNotAvailable("Verifying the data files");
        break;
    }
  }

  intptr_t OnMD5CheckFinished2() override {
    RunContext& run = flow_->run;
    run.KillTimer(kTimerNoResponse);
    if (run.closing()) {
      VLOG_INFO("User cancelled installer, return MD5 check");
      checker_.Reset();
      return 1;
    }
    const int step = run.step();
    if (step >= kStepFirstDataFile) {
      checker_.Reset();
      run.StepNotAvailable("The outcome of a data file's check");
      return 0;
    }
    const bool passed = Compare();
    checker_.Reset();
    if (passed) {
      if (step == kStepInstallerDigest) {
        StartNewerInstaller();
      } else {
        flow_->acceptance->OnVerifiedConfigurationMd5();
      }
      return 0;
    }
    ++flow_->verification_retries;
    if (flow_->verification_retries > kMaxVerificationRetries) {
      VLOG_ERROR("The check of the installer's own files failed " << flow_->verification_retries
                                                                  << " times");
      flow_->Cancel(kReasonTemporaryServerError);
      return 0;
    }
    // The pause runs on the window's timer, so the window keeps answering meanwhile.
    retry_step_ = step - 1;
    run.SetTimer(kTimerVerificationRetry, kVerificationRetryPauseMs);
    return 0;
  }

  void OnVerificationRetryTimer() override {
    RunContext& run = flow_->run;
    run.KillTimer(kTimerVerificationRetry);
    if (run.closing())
      return;
    VLOG_INFO("Downloading step " << retry_step_ << " again, retry "
                                  << flow_->verification_retries);
    flow_->downloads->StartDownload(retry_step_);
  }

  void StopVerification() override { checker_.Cancel(); }

 private:
  bool Compare() {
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
    const std::string installer = NewerInstallerPath(working_folder_);
    const SignedHashVerifier verifier = SignedHashVerifier::FromSettings(*flow_->services.settings);
    const SignatureCheckResult signature = verifier.CheckInstaller(
        installer, InstallerSignatureFileNameFor(installer), flow_->Tracking());
    if (!signature.passed) {
      VLOG_ERROR("The newer installer's signature does not verify (" << signature.failure
                                                                     << "); it is not started");
      run.target()->Post(WM_SIGNATURE_FAILED, 0, 0);
      return;
    }

    std::vector<FileEntry>& files = flow_->configuration.files;
    files.push_back(
        NewerInstallerEntry(std::filesystem::path(installer).filename().string(), values.gm_id));
    run.SetStep(4 * static_cast<int>(files.size()) - 1);
    run.TrackAction(kActionStartNewInstaller);
    values.cleanup.keep_progress = 1;
    flow_->handed_to_newer_installer = true;
    VLOG_INFO("The run is handed to the newer installer; the working folder is kept");
    std::optional<std::string> run_gm;
    if (!flow_->parsed.empty())
      run_gm = flow_->parsed.front().gm_id;
    const std::string arguments = NewerInstallerCommandLine(run_gm, values.gm_id);

    if (!flow_->services.processes) {
      VLOG_ERROR("No process runner in this build: the newer installer is not started");
    } else {
      std::error_code ec;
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
    run.OrderlyClose();
  }

  std::shared_ptr<RunFlow> flow_;
  Md5Helper checker_;
  std::string working_folder_;
  int retry_step_ = kStepConfiguration;
};

}  // namespace

std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(RunContext& run) {
  return std::make_unique<VerificationOrchestrationNotBuilt>(run);
}

std::unique_ptr<VerificationOrchestration> MakeVerificationOrchestration(
    RunContext&,
    std::shared_ptr<RunFlow> flow) {
  return std::make_unique<OwnFileVerification>(std::move(flow));
}

}  // namespace velm
