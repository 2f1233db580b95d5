/*
 * Builds the not-enough-space report texts, maps a worker's error reason to a tracked action and
 * message, and implements the cancel prompts on a RunContext. Early endings take one of two
 * shapes. Before the first data file step, or once the run is closing, a one-shot error prompt is
 * shown, then the tracking dialog. From that step on, a CReallyStopDlg choice is shown and its
 * keep-progress and restart boxes are copied into the run values before the orderly close. The
 * optional RunFlow only supplies the total download size and the working folder's drive.
 */
#include "app/cancel_prompts.h"

#include <cctype>
#include <string>

#include "app/app_constants.h"
#include "app/controller_constants.h"
#include "app/prompt_texts.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/strings.h"

namespace velm {

// Codes up to 64 carry no letter and fall back to the folder text; a letter is upper-cased, so 'c'
// gives "C:".
std::string NotEnoughSpaceDriveText(int drive, const std::string& folder_drive) {
  if (drive <= 64)
    return folder_drive;
  return std::string(1, static_cast<char>(std::toupper(drive))) + ":";
}

std::string NotEnoughSpaceText(RunContext& run,
                               const std::string& drive_text,
                               int missing_mb,
                               int64_t total_download_bytes) {
  // Bytes become whole decimal megabytes by integer division: 250000000 gives "250", and anything
  // under 1000000 gives "0".
  const std::string total = ReplaceAll(run.LoadText(kIdsTotalDownloadSize), "[SIZE]",
                                       std::to_string(total_download_bytes / 1000000));
  std::string text =
      ReplaceAll(run.LoadText(kIdsNeedsFreeSpace), "[SIZE]", std::to_string(missing_mb));
  // For 12 MB on "/home" with texts "needs [SIZE] MB in [DRIVE]." and "Total [SIZE] MB.", the
  // result is "needs 12 MB in /home.\r\n\r\nTotal 250 MB.".
  return ReplaceAll(text, "[DRIVE]", drive_text) + "\r\n\r\n" + total;
}

// Only informs: it sets the exit code and stops the no-response and minimize timers, but never
// marks the run closing or closes it, so the window stays open while the user frees space.
void InformNotEnoughSpace(RunContext& run, const std::string& text) {
  run.SetExitCode(kExitNoSpace);
  run.KillTimer(kTimerNoResponse);
  run.KillTimer(kTimerMinimize);
  run.TrackAction("NotEnoughSpaceMessage");
  if (run.step() < kStepFirstDataFile) {
    run.ShowErrorPromptOnce(text, kMbOk | kMbIconError);
    run.ShowTrackingDialogIfNeeded();
    return;
  }
  // From the data files on, this is a choice with only an OK button and no box texts; its answer
  // is not read and no boxes are taken.
  CReallyStopDlg dialog(run.prompts());
  dialog.SetTexts(run.LoadText(kIdsAppTitle), text, "", "", run.LoadText(kIdsOk), "");
  run.RunChoice(dialog);
  run.TrackAction("NotEnoughSpace");
}

// The checks run in order, so a locked-files reason wins first. A missing file means
// product-not-available only during the configuration step. At any later step it falls into the
// server-error branch, which the cryptography flag turns into the hash-algorithm message.
ErrorReport ChooseErrorReport(int reason, int step, bool cryptography_error) {
  if (reason == kIdsFilesLocked)
    return {"CancelFileLocked", kIdsFilesLocked};
  if (reason == kIdsProductNotAvailable ||
      (reason == kReasonFileNotFound && step == kStepConfiguration)) {
    return {"CancelProductNotAvailable", kIdsProductNotAvailable};
  }
  if (reason == kIdsTemporaryServerError || reason == kReasonFileNotFound) {
    if (cryptography_error)
      return {"CancelHashAlgorithmError", kIdsHashAlgorithmError};
    return {"CancelTemporaryServerError", kIdsTemporaryServerError};
  }
  // Every other reason, including 0, gets the download-failed message.
  return {"CancelDownloadFailed", kIdsDownloadFailed};
}

namespace {

class CancelPromptsImpl : public CancelPrompts {
 public:
  CancelPromptsImpl(RunContext& run, std::shared_ptr<RunFlow> flow)
      : run_(run), flow_(std::move(flow)) {}

  void OnBnClickedBtnCancel() override {
    // The installation phase and its question about the optional package (211) belong to the
    // installation flow, which asks through its own collaborator while it runs a step.
    if (!cancel_allowed_) {
      VLOG_INFO("Cancel command ignored: cancelling is not allowed now");
      return;
    }
    run_.SetExitCode(kExitUserCancelled);
    // Without the question, the cancel closes at once with the page state "cancelled" instead of
    // "closing".
    if (!ask_on_cancel_) {
      run_.pages().SetCloseState(kPageCloseCancelled);
      run_.SetClosing();
      run_.OrderlyClose();
      return;
    }
    bool final_message_due = false;
    CleanupList& cleanup = run_.run_values().cleanup;
    // Before the data files no choice is asked, and final_message_due stays false.
    if (run_.step() >= kStepFirstDataFile) {
      CReallyStopDlg dialog(run_.prompts());
      dialog.SetTexts(run_.LoadText(kIdsCancelCaption), run_.LoadText(kIdsReallyCancel),
                      run_.LoadText(kIdsKeepProgressBox), run_.LoadText(kIdsYes),
                      run_.LoadText(kIdsNo), run_.LoadText(kIdsRestartBox));
      run_.TrackAction("CancelInstall");
      // Any answer but the first button keeps the run going; the exit code set above is left as it
      // is here.
      if (run_.RunChoice(dialog) != 1) {
        run_.TrackAction("ContinueInstall");
        return;
      }
      TakeBoxes(dialog);
      // The final message is due only when the user cleared the keep-progress box.
      final_message_due = !dialog.keep_progress();
    }
    VLOG_INFO("Stub Installer was canceled.");
    run_.pages().SetCloseState(kPageCloseClosing);
    // On the choice path keep_progress was just set by TakeBoxes; before the data files it holds
    // whatever the run values already had.
    run_.TrackAction(cleanup.keep_progress ? "CancelSaveProgress" : "CancelWithCleanup");
    // The engines stop when the orderly close reaches WM_CLOSE (CStubInstallerDlg::OnClose).
    if (final_message_due) {
      run_.ShowErrorPromptOnce(run_.LoadText(kIdsCancelledFinal), kMbOk | kMbIconWarning);
      return;
    }
    run_.SetClosing();
    run_.OrderlyClose();
  }

  void ShowErrorTextPrompt(int reason) override {
    const ErrorReport report = ChooseErrorReport(reason, run_.step(), CryptographyError());
    VLOG_ERROR("Error report " << reason << " from a worker: message " << report.message);
    run_.TrackAction(report.action);
    // The report's own action is tracked above, while the choice's action always starts from
    // "CancelDownloadFailed". So a missing file at a data step tracks "CancelTemporaryServerError"
    // and also, for example, "CancelDownloadFailedSaveProgress".
    CommonEnding(run_.LoadText(report.message), "CancelDownloadFailed");
  }

  void ShowNetworkErrorPrompt() override {
    run_.TrackAction("CancelNetworkError");
    CommonEnding(run_.LoadText(kIdsDownloadFailed), "CancelNetworkError");
  }

  void ShowNotEnoughSpacePrompt(int drive, int missing_mb, bool cancel) override {
    const std::string text =
        NotEnoughSpaceText(run_, NotEnoughSpaceDriveText(drive, WorkingFolderDrive()), missing_mb,
                           flow_ ? flow_->configuration.totalDownloadSize : 0);
    VLOG_ERROR("Not enough space on drive " << drive << ": " << missing_mb << " MB missing");
    if (!cancel) {
      InformNotEnoughSpace(run_, text);
      return;
    }
    run_.TrackAction("CancelNotEnoughSpace");
    CommonEnding(text, "CancelNotEnoughSpace");
  }

  void OnNoResponseTimeout() override {
    VLOG_INFO("OnTimer:No response exceed specified time, maybe internet connection fail.");
    // A time-out after the run started closing adds no second ending.
    if (run_.closing())
      return;
    run_.TrackAction("CancelTimeout");
    // The download engine stops with the orderly close that every ending performs.
    CommonEnding(run_.LoadText(kIdsDownloadFailed), "CancelTimeout");
  }

 private:
  // The cancel choice once the data files are reached; before them, or while closing, the
  // one-shot error prompt.
  void CommonEnding(const std::string& text, const std::string& action) {
    // Once closing, a second choice is never opened; the one-shot prompt is used instead.
    if (run_.step() < kStepFirstDataFile || run_.closing()) {
      run_.ShowErrorPromptOnce(text, kMbOk | kMbIconError);
      run_.ShowTrackingDialogIfNeeded();
      return;
    }
    run_.view().SetVisible(true);
    run_.view().SetTaskbarState(TaskbarState::kError);
    CReallyStopDlg dialog(run_.prompts());
    dialog.SetTexts(run_.LoadText(kIdsAppTitle), text, run_.LoadText(kIdsKeepProgressBox), "",
                    run_.LoadText(kIdsOk), run_.LoadText(kIdsRestartBox));
    // The run is marked closing before the modal choice. A time-out that reaches these methods
    // while the choice is open then returns early, and any other ending takes the one-shot branch
    // above.
    run_.SetClosing();
    run_.RunChoice(dialog);
    run_.ShowTrackingDialogIfNeeded();
    TakeBoxes(dialog);
    // The box picks the suffix, so "CancelNotEnoughSpace" with keep-progress checked becomes
    // "CancelNotEnoughSpaceSaveProgress".
    run_.TrackAction(action + (dialog.keep_progress() ? kSaveProgressSuffix : kWithCleanupSuffix));
    run_.OrderlyClose();
  }

  // The two boxes become the run's keep-progress and restart-entry flags, which take effect
  // when the window goes away and when the program ends.
  void TakeBoxes(const CReallyStopDlg& dialog) {
    RunValues& values = run_.run_values();
    values.cleanup.keep_progress = dialog.keep_progress() ? 1 : 0;
    values.restart_entry_requested = dialog.restart_entry();
    VLOG_INFO("Keep progress: " << dialog.keep_progress()
                                << ", restart entry: " << dialog.restart_entry());
  }

  // Where a worker's report names no drive letter: the file system of the working folder,
  // shown by its mount point.
  std::string WorkingFolderDrive() const {
    if (!flow_)
      return {};
    // The fallbacks are tried in order: empty without a flow or a working folder, then the
    // volume's mount point when system info resolves one, else the working folder path itself.
    auto folder = flow_->WorkingFolder();
    if (!folder.ok())
      return {};
    if (SystemInfo* system = flow_->services.platform.system) {
      auto volume = system->VolumeOf(folder.value());
      if (volume.ok())
        return volume.value().mount_point;
    }
    return folder.value();
  }

  // The flag of a failed digest computation belongs to the verification flow; until it
  // reports one, a missing file is a temporary server error.
  bool CryptographyError() const { return false; }

  RunContext& run_;
  std::shared_ptr<RunFlow> flow_;
  bool cancel_allowed_ = true;
  bool ask_on_cancel_ = true;
};

}  // namespace

std::unique_ptr<CancelPrompts> MakeCancelPrompts(RunContext& run, std::shared_ptr<RunFlow> flow) {
  return std::make_unique<CancelPromptsImpl>(run, std::move(flow));
}

}  // namespace velm
