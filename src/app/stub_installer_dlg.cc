#include "app/stub_installer_dlg.h"

#include <cassert>

#include "app/app_constants.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {

class CStubInstallerDlg::PromptScope {
 public:
  explicit PromptScope(CStubInstallerDlg* dialog)
      : dialog_(dialog), previous_(dialog->prompt_open_) {
    dialog_->prompt_open_ = true;
  }
  ~PromptScope() { dialog_->prompt_open_ = previous_; }
  PromptScope(const PromptScope&) = delete;
  PromptScope& operator=(const PromptScope&) = delete;

 private:
  CStubInstallerDlg* dialog_;
  bool previous_;
};

CStubInstallerDlg::CStubInstallerDlg(const DialogEnvironment& environment) : env_(environment) {
  assert(env_.app && env_.loop && env_.prompts && env_.screen && env_.view && env_.pages);
}

CStubInstallerDlg::~CStubInstallerDlg() {
  DestroyWindow();
  RegisterRestartEntryIfAsked();
}

int CStubInstallerDlg::DoModal() {
  Create();
  if (!env_.loop->RunUntil([this] { return ended_; })) {
    VLOG_INFO("Main window ends with the program's quit message");
    result_ = -1;
  }
  DestroyWindow();
  return result_;
}

void CStubInstallerDlg::Create() {
  assert(!window_);
  window_ = std::make_unique<Window>(*env_.loop,
                                     [this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
                                       return WindowProc(message, wparam, lparam);
                                     });
  header_ =
      std::make_unique<CHeader>(env_.view, window_.get(), env_.screen->DpiX(), env_.screen->DpiY());
  OnInitDialog();
}

void CStubInstallerDlg::DestroyWindow() {
  if (!window_ || !window_->IsAlive())
    return;
  // Destroying the window kills its timers and drops the messages still waiting for it.
  window_->Destroy();
  env_.view->SetTaskbarState(TaskbarState::kNoProgress);
  env_.view->SetVisible(false);
  VLOG_INFO("Main window destroyed");
}

void CStubInstallerDlg::OnInitDialog() {
  // 1.
  SetExitCode(kExitWindowInitialised);
  executable_folder_ = app().run().executable_folder;
  closing_ = false;
  prompt_open_ = false;

  // 2. The header across the top of the client area, the progress display and the first size.
  const Rect window = env_.view->WindowRect();
  const Size frame = env_.view->FrameSize();
  header_->Create({window.width() - frame.width, window.height() - frame.height},
                  LoadString(kIdsAppTitle));
  env_.view->SetVisible(true);
  ResetProgressDisplay();
  window_->Post(WM_PAGE_CONTROL_CENTER_AND_SIZE, kInitialPageWidth, kInitialPageHeight);

  // 3. The page hosts, the checking animation and its status text.
  CreatePageHosts();
  SetTimer(kTimerCheckingAnimation, kCheckingAnimationStartMs);
  env_.pages->ShowStatusText(LoadString(kIdsCheckingLatestVersion));
}

intptr_t CStubInstallerDlg::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case WM_DL_PROGRESS:
      SetTimer(kTimerNoResponse, kNoResponseAfterProgressMs);
      UpdateDownloadProgress(wparam, lparam);
      return 0;
    case WM_SHOW_ERROR_TEXT:
      OnShowErrorText(static_cast<int>(lparam));
      return 0;
    case WM_DL_FINISHED:
      OnDownloadFinished(wparam, lparam);
      return 0;
    case WM_DL_NO_SPACE:
      ReportNotEnoughSpace(static_cast<int>(wparam), static_cast<int>(lparam), true);
      return 0;
    case WM_DL_DATA_STARTED:
      OnDataStarted();
      return 0;
    case WM_DL_ATTEMPT_FAILED:
      OnDownloadAttemptFailed();
      return 0;
    case WM_DL_RETRYING:
      OnDownloadRetrying();
      return 0;
    case WM_DL_FILE_COMPLETE:
      return LockCompletedFile(wparam, lparam);
    case WM_PAGE_CONTROL_SIZE:
      ResizeForPage(static_cast<int>(wparam), static_cast<int>(lparam), false);
      return 0;
    case WM_ASK_ANOTHER_INSTALL:
      return OnAskAnotherInstall();
    case WM_RELOAD_ONLINE_PAGE:
      OnReloadOnlinePage(wparam == 1);
      return 0;
    case WM_PAGE_CONTROL_CENTER_AND_SIZE:
      ResizeForPage(static_cast<int>(wparam), static_cast<int>(lparam), true);
      return 0;
    case WM_PAGE_CHECK_OUT_OF_SPACE:
      return CheckOutOfSpace();
    case WM_TRACKING_SETTING_FINAL:
      OnTrackingSettingFinal();
      return 0;
    case WM_START_FAILED:
      app().ShowTrackingDialogIfNeeded();
      OrderlyClose();
      return 0;
    case WM_START_DOWNLOAD:
      StartDownload(-2);
      return 0;
    case WM_START_SELF_UPDATE:
      StartDownload(-4);
      return 0;
    case WM_INSTALL_FINISHED:
      OnInstallFinished2(wparam, lparam);
      return 0;
    case WM_INSTALL_FAILED:
      OnInstallFailed2(wparam, lparam);
      return 0;
    case WM_SIGNATURE_FAILED:
      OnSignatureFailed2(wparam, lparam);
      return 0;
    case WM_MD5_FINISHED:
      return OnMD5CheckFinished2();
    case WM_MD5_PROGRESS:
      if (step_ >= 0)
        UpdateVerificationProgress(wparam, lparam);
      return 0;
    case WM_COMMAND:
      OnCommand(static_cast<uint32_t>(wparam & 0xFFFF));
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<uint32_t>(wparam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_PAINT:
      if (!painted_) {
        painted_ = true;
        env_.view->SetTaskbarState(TaskbarState::kIndeterminate);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The framework's defaults: closing goes the WM_CLOSE way, minimising is the view's.
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        OnClose();
      } else if ((wparam & 0xFFF0) == SC_MINIMIZE) {
        env_.view->Minimize();
      }
      return 0;
    default:
      return 0;
  }
}

void CStubInstallerDlg::OnCommand(uint32_t id) {
  switch (id) {
    case IDC_BTN_INSTALL:
      OnBnClickedBtnInstall();
      break;
    case IDC_BTN_CANCEL:
      OnBnClickedBtnCancel();
      break;
    case IDOK:
      OnOK();
      break;
    case IDCANCEL:
      OnCancel();
      break;
    case IDC_HEADER_CLOSE:
    case IDC_HEADER_MINIMIZE:
      header_->OnCommand(id);
      break;
    default:
      break;
  }
}

void CStubInstallerDlg::OnTimer(uint32_t id) {
  switch (id) {
    case kTimerNoResponse:
      OnProgressTimer();
      break;
    case kTimerDeferredInstallStart:
      if (DeferredTimerDue(id)) {
        env_.view->SetTaskbarState(TaskbarState::kNormal);
        StartInstallation();
      }
      break;
    case kTimerDeferredMd5Finished:
      if (DeferredTimerDue(id))
        OnMD5CheckFinished2();
      break;
    case kTimerProgressText:
      OnProgressTextTimer();
      break;
    case kTimerDeferredErrorText:
      if (DeferredTimerDue(id))
        OnShowErrorText(deferred_error_reason_);
      break;
    case kTimerDeferredNetworkError:
      if (DeferredTimerDue(id))
        OnDownloadAttemptFailed();
      break;
    case kTimerDeferredNoSpace:
      if (DeferredTimerDue(id)) {
        ReportNotEnoughSpace(deferred_space_drive_, deferred_space_missing_mb_,
                             deferred_space_cancel_);
      }
      break;
    case kTimerMinimize:
      KillTimer(id);
      if (!closing_ && !prompt_open_)
        env_.view->Minimize();
      break;
    case kTimerSlowProgress:
    case kTimerRetainedProgress:
      OnSlowProgressTimer(id);
      break;
    case kTimerCheckingAnimation:
      OnCheckingAnimationTimer();
      break;
    default:
      break;
  }
}

bool CStubInstallerDlg::DeferredTimerDue(uint32_t id) {
  if (prompt_open_) {
    SetTimer(id, kPromptRetryMs);
    return false;
  }
  KillTimer(id);
  return true;
}

void CStubInstallerDlg::DeferMD5CheckFinished() {
  SetTimer(kTimerDeferredMd5Finished, kPromptRetryMs);
}

void CStubInstallerDlg::DeferInstallationStart() {
  SetTimer(kTimerDeferredInstallStart, kPromptRetryMs);
  env_.view->SetTaskbarState(TaskbarState::kPaused);
}

void CStubInstallerDlg::OnShowErrorText(int reason) {
  SetExitCode(kExitWorkerCancel);
  KillTimer(kTimerNoResponse);
  KillTimer(kTimerMinimize);
  env_.view->SetTaskbarState(TaskbarState::kError);
  if (closing_)
    return;
  if (prompt_open_) {
    if (defer_allowed_) {
      defer_allowed_ = false;
      deferred_error_reason_ = reason;
      SetTimer(kTimerDeferredErrorText, kPromptRetryMs);
    } else {
      VLOG_INFO("Error report " << reason << " dropped behind the open prompt");
    }
    return;
  }
  ShowErrorTextPrompt(reason);
}

void CStubInstallerDlg::OnDownloadAttemptFailed() {
  SetExitCode(kExitNetworkError);
  KillTimer(kTimerNoResponse);
  KillTimer(kTimerMinimize);
  env_.view->SetTaskbarState(TaskbarState::kError);
  if (closing_)
    return;
  if (prompt_open_) {
    if (defer_allowed_) {
      defer_allowed_ = false;
      SetTimer(kTimerDeferredNetworkError, kPromptRetryMs);
    } else {
      VLOG_INFO("Network error report dropped behind the open prompt");
    }
    return;
  }
  ShowNetworkErrorPrompt();
}

void CStubInstallerDlg::ReportNotEnoughSpace(int drive, int missing_mb, bool cancel) {
  SetExitCode(kExitNoSpace);
  KillTimer(kTimerNoResponse);
  KillTimer(kTimerMinimize);
  if (closing_)
    return;
  if (prompt_open_) {
    if (defer_allowed_) {
      defer_allowed_ = false;
      deferred_space_drive_ = drive;
      deferred_space_missing_mb_ = missing_mb;
      deferred_space_cancel_ = cancel;
      SetTimer(kTimerDeferredNoSpace, kPromptRetryMs);
    } else {
      VLOG_INFO("Not-enough-space report dropped behind the open prompt");
    }
    return;
  }
  ShowNotEnoughSpacePrompt(drive, missing_mb, cancel);
}

void CStubInstallerDlg::OnDataStarted() {
  SetTimer(kTimerNoResponse, kNoResponseFirstDataMs);
  SetTimer(kTimerProgressText, kProgressTextFirstMs);
  if (env_.view->HasTaskbarProgress())
    KillTimer(kTimerMinimize);
  header_->SetTitle(LoadString(kIdsAppTitle));
}

void CStubInstallerDlg::OnDownloadRetrying() {
  if (closing_ || step_ < 0)
    return;
  env_.view->SetTaskbarState(TaskbarState::kPaused);
  KillTimer(kTimerProgressText);
  std::string title = LoadString(kIdsDownloadStatusTitle);
  title = ReplaceAll(title, "[APP_NAME]", LoadString(kIdsAppTitle));
  title = ReplaceAll(title, "[DOWNLOAD_STATUS]", LoadString(kIdsReconnecting));
  header_->SetTitle(title);
  ClearSpeedStatistics();
}

intptr_t CStubInstallerDlg::OnAskAnotherInstall() {
  const std::string text =
      LoadString(kIdsAnotherInstallation) + "\n\n" + LoadString(kIdsPendingReboot);
  if (RunMessageBox(text, kMbRetryCancel | kMbIconInformation) == kIdRetry) {
    return kAnotherInstallRetry;
  }
  SetExitCode(kExitAnotherInstallation);
  return kAnotherInstallGiveUp;
}

void CStubInstallerDlg::OnTrackingSettingFinal() {
  if (env_.pages->ConsentBoxSet()) {
    HandSilenceLevelToTracker();
    VLOG_INFO("User participates in product improvement program");
    app().hooks()->SetTrackingConsent(true);
  } else {
    VLOG_INFO("User doesn't participate in product improvement program");
    app().hooks()->SetTrackingConsent(false);
  }
}

void CStubInstallerDlg::OnCheckingAnimationTimer() {
  ++checking_animation_count_;
  SetTimer(kTimerCheckingAnimation, checking_animation_count_ * kCheckingAnimationStepMs);
  if (checking_animation_count_ < 99)
    env_.pages->SetProgressPercent(checking_animation_count_);
}

void CStubInstallerDlg::StopCheckingAnimation() {
  KillTimer(kTimerCheckingAnimation);
}

void CStubInstallerDlg::OnProgressTimer() {
  KillTimer(kTimerNoResponse);
  KillTimer(kTimerMinimize);
  if (prompt_open_) {
    SetTimer(kTimerNoResponse, kPromptRetryMs);
    return;
  }
  OnNoResponseTimeout();
}

void CStubInstallerDlg::OnClose() {
  if (!closable_) {
    OnBnClickedBtnCancel();
    return;
  }
  KillTimer(kTimerNoResponse);
  StopDownloadEngine();
  StopInstallationEngine();
  EndDialog(IDCANCEL);
}

void CStubInstallerDlg::OnOK() {
  if (env_.pages->OkState()) {
    OnBnClickedBtnInstall();
  } else {
    env_.pages->SetOkState();
  }
}

void CStubInstallerDlg::OnCancel() {
  if (!closable_) {
    OnBnClickedBtnCancel();
    return;
  }
  KillTimer(kTimerNoResponse);
  StopDownloadEngine();
  StopInstallationEngine();
  EndDialog(IDCANCEL);
}

void CStubInstallerDlg::EndDialog(int result) {
  if (ended_)
    return;
  ended_ = true;
  result_ = result;
  env_.view->SetVisible(false);
  VLOG_INFO("Main window closes, ExitCode=" << exit_code());
}

void CStubInstallerDlg::OrderlyClose() {
  closable_ = true;
  env_.pages->SetCloseState(kPageCloseClosing);
  if (window_)
    window_->Post(WM_CLOSE, 0, 0);
}

int CStubInstallerDlg::ShowErrorPromptOnce(const std::string& text, unsigned style) {
  if (closing_)
    return kIdCancel;
  closing_ = true;
  env_.view->SetVisible(false);
  env_.pages->SetVisibility(0);
  const int answer = RunMessageBox(text, style);
  OrderlyClose();
  return answer;
}

int CStubInstallerDlg::RunMessageBox(const std::string& text, unsigned style) {
  PromptScope scope(this);
  return env_.prompts->ShowMessageBox({text, kAppName, style});
}

int CStubInstallerDlg::RunChoice(CReallyStopDlg& dialog) {
  PromptScope scope(this);
  return dialog.DoModal();
}

void CStubInstallerDlg::ResizeForPage(int width, int height, bool center) {
  const int page_width = MulDiv(width, env_.screen->DpiX(), 96);
  const int page_height = MulDiv(height, env_.screen->DpiY(), 96);
  const Rect window = env_.view->WindowRect();
  const Size frame = env_.view->FrameSize();
  const int outer_width = page_width + frame.width;
  const int outer_height = page_height + header_->height() + frame.height;
  Rect target = Rect::FromSize(window.left, window.top, outer_width, outer_height);
  if (center) {
    const Rect area = env_.screen->WorkAreaNearest(window);
    target =
        Rect::FromSize(area.left + (area.width() - outer_width) / 2,
                       area.top + (area.height() - outer_height) / 2, outer_width, outer_height);
  }
  env_.view->MoveWindow(target);
  header_->Place(Rect::FromSize(0, 0, page_width, header_->height()));
  page_area_ = Rect::FromSize(0, header_->height(), page_width, page_height);
  env_.view->PlacePage(page_area_);
}

void CStubInstallerDlg::ResetProgressDisplay() {
  env_.pages->SetProgressPercent(0);
  env_.view->SetTaskbarState(TaskbarState::kIndeterminate);
}

void CStubInstallerDlg::SetExitCode(int code) {
  int& exit_code = app().run().exit_code;
  if (exit_code != code)
    VLOG_INFO("ExitCode " << exit_code << " -> " << code);
  exit_code = code;
}

int CStubInstallerDlg::exit_code() const {
  return env_.app->run().exit_code;
}

std::string CStubInstallerDlg::LoadString(int id) {
  return app().hooks()->LoadString(id);
}

void CStubInstallerDlg::TrackAction(const std::string& action, const std::string& third) {
  app().hooks()->TrackAction(action, app().run().gm_id, third);
}

void CStubInstallerDlg::StepNotAvailable(const char* step) {
  VLOG_ERROR(step << ": not available in this build; the run ends here");
  closing_ = true;
  OrderlyClose();
}

void CStubInstallerDlg::DisplayNotAvailable(const char* what) {
  if (!displays_reported_.insert(what).second)
    return;
  VLOG_INFO(what << " is not available in this build");
}

// Steps other parts of the run define; see the class comment.

void CStubInstallerDlg::CreatePageHosts() {
  StepNotAvailable("The page hosts");
}

void CStubInstallerDlg::OnReloadOnlinePage(bool) {
  StepNotAvailable("The page decision");
}

void CStubInstallerDlg::StartDownload(int) {
  StepNotAvailable("StartDownload");
}

void CStubInstallerDlg::OnDownloadFinished(uintptr_t, intptr_t) {
  StepNotAvailable("The next download step");
}

intptr_t CStubInstallerDlg::LockCompletedFile(uintptr_t, intptr_t) {
  StepNotAvailable("Locking a completed file");
  return 0;
}

intptr_t CStubInstallerDlg::CheckOutOfSpace() {
  StepNotAvailable("The disk space check");
  return 1;  // never claim that the space is there
}

void CStubInstallerDlg::OnBnClickedBtnInstall() {
  StepNotAvailable("OnBnClickedBtnInstall");
}

void CStubInstallerDlg::OnBnClickedBtnCancel() {
  StepNotAvailable("OnBnClickedBtnCancel");
}

void CStubInstallerDlg::ShowErrorTextPrompt(int reason) {
  VLOG_ERROR("Error report " << reason << " from a worker");
  StepNotAvailable("The error prompt");
}

void CStubInstallerDlg::ShowNetworkErrorPrompt() {
  StepNotAvailable("The network-error prompt");
}

void CStubInstallerDlg::ShowNotEnoughSpacePrompt(int drive, int missing_mb, bool) {
  VLOG_ERROR("Not enough space on drive " << drive << ": " << missing_mb << " MB missing");
  StepNotAvailable("The not-enough-space prompt");
}

void CStubInstallerDlg::OnNoResponseTimeout() {
  VLOG_INFO("OnTimer:No response exceed specified time, maybe internet connection fail.");
  StepNotAvailable("The no-response cancel");
}

intptr_t CStubInstallerDlg::OnMD5CheckFinished2() {
  StepNotAvailable("OnMD5CheckFinished2");
  return 1;
}

void CStubInstallerDlg::StartInstallation() {
  StepNotAvailable("StartInstallation");
}

void CStubInstallerDlg::OnInstallFinished2(uintptr_t, intptr_t) {
  StepNotAvailable("OnInstallFinished2");
}

void CStubInstallerDlg::OnInstallFailed2(uintptr_t, intptr_t) {
  StepNotAvailable("OnInstallFailed2");
}

void CStubInstallerDlg::OnSignatureFailed2(uintptr_t, intptr_t) {
  StepNotAvailable("OnSignatureFailed2");
}

// There is no accepted configuration, and so no silence level, before the configuration is
// parsed; nothing to hand over.
void CStubInstallerDlg::HandSilenceLevelToTracker() {}

// No download or installation engine runs in a window that has none.
void CStubInstallerDlg::StopDownloadEngine() {}
void CStubInstallerDlg::StopInstallationEngine() {}

void CStubInstallerDlg::RegisterRestartEntryIfAsked() {
  if (app().run().restart_entry_requested) {
    VLOG_ERROR("The restart entry was asked for, but is not available in this build");
  }
}

void CStubInstallerDlg::UpdateDownloadProgress(uintptr_t, intptr_t) {
  DisplayNotAvailable("The download progress display");
}

void CStubInstallerDlg::UpdateVerificationProgress(uintptr_t, intptr_t) {
  DisplayNotAvailable("The verification progress display");
}

void CStubInstallerDlg::OnProgressTextTimer() {
  DisplayNotAvailable("The progress text");
}

void CStubInstallerDlg::OnSlowProgressTimer(uint32_t) {
  DisplayNotAvailable("The installation progress display");
}

void CStubInstallerDlg::ClearSpeedStatistics() {}

}  // namespace velm
