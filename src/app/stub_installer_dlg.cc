/*
 * Drives the installer's main window. DoModal creates the window and header, then runs the message
 * loop until EndDialog sets ended_. WindowProc routes worker and page messages, commands and
 * timers to the controller parts built in the constructor (page hosts, start sequence,
 * configuration, downloads, verification, space, cancel, progress, installation). The parts share
 * state through this object: step_, run_mode_, closing_, closable_, prompt_open_ and the exit code
 * kept in the app's RunValues. A report that arrives while a prompt is open is replayed by a timer
 * or dropped. The destructor stops the workers, destroys the window and writes the restart entry
 * if one was asked for.
 */
#include "app/stub_installer_dlg.h"

#include <algorithm>
#include <cassert>

#include "app/app_constants.h"
#include "app/progress_text.h"
#include "app/restart_entry.h"
#include "app/stub_installer_app.h"
#include "app/working_folder.h"
#include "log/log.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// The largest page side a request is taken with before scaling, in 96-dpi units: far beyond
// any screen, and small enough that scaling by any dpi stays within an int.
constexpr int kMaxPageUnits = 65535;

// One side of the page in pixels: the request scaled to the screen's dpi, at most what the
// work area leaves (`room`, unless the screen reports none) and at least the smallest page.
int PageSide(int units, int dpi, int min_units, int room) {
  int pixels = MulDiv(std::clamp(units, min_units, kMaxPageUnits), dpi, 96);
  if (room > 0)
    pixels = std::min(pixels, room);
  // With units 800, dpi 144 and min 600, the clamp keeps 800 and the side is 1200 px; room 1000
  // cuts it to 1000, which stays above the 900 px minimum. With room 800 the result is 900,
  // because the minimum beats the work area.
  return std::max(pixels, MulDiv(min_units, dpi, 96));
}

}  // namespace

// Marks a prompt as open for its lifetime and restores the earlier value on exit. A nested prompt
// therefore leaves prompt_open_ true until the outermost one closes; deferred timers and the
// minimise timer read this flag.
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

// All environment pointers must be set. make_parts, when given, replaces the standard part
// factory, and every part must come back non-null because the handlers below call them unchecked.
CStubInstallerDlg::CStubInstallerDlg(const DialogEnvironment& environment) : env_(environment) {
  assert(env_.app && env_.loop && env_.prompts && env_.screen && env_.view && env_.pages);
  parts_ = env_.make_parts
               ? env_.make_parts(*this)
               : MakeControllerParts(*this, env_.flows, env_.local_page_only, env_.page_hosts);
  assert(parts_.page_hosts && parts_.start_sequence && parts_.configuration && parts_.downloads &&
         parts_.verification && parts_.space && parts_.cancel && parts_.progress &&
         parts_.installation);
}

// Workers stop before the window goes, and the restart entry is written only after both.
CStubInstallerDlg::~CStubInstallerDlg() {
  StopWorkers();
  DestroyWindow();
  RegisterRestartEntryIfAsked();
}

int CStubInstallerDlg::DoModal() {
  Create();
  // RunUntil returns false when the loop ends for the program's quit message rather than because
  // ended_ became true; that case reports -1.
  if (!env_.loop->RunUntil([this] { return ended_; })) {
    VLOG_INFO("Main window ends with the program's quit message");
    result_ = -1;
  }
  DestroyWindow();
  return result_;
}

void CStubInstallerDlg::Create() {
  assert(!window_);
  // The window sends every message to WindowProc. The header is made at the screen's dpi before
  // OnInitDialog runs, which uses it at once.
  window_ = std::make_unique<Window>(*env_.loop,
                                     [this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
                                       return WindowProc(message, wparam, lparam);
                                     });
  header_ =
      std::make_unique<CHeader>(env_.view, window_.get(), env_.screen->DpiX(), env_.screen->DpiY());
  OnInitDialog();
}

// Safe to call twice: DoModal and the destructor both call it, and a missing or dead window is
// skipped.
void CStubInstallerDlg::DestroyWindow() {
  if (!window_ || !window_->IsAlive())
    return;
  // Destroying the window kills its timers and drops the messages still waiting for it.
  window_->Destroy();
  env_.view->SetTaskbarState(TaskbarState::kNoProgress);
  env_.view->SetVisible(false);
  VLOG_INFO("Main window destroyed");
}

// The order of a run, as the messages below carry it:
//   OnInitDialog: window, header, page hosts, checking animation
//   WM_RELOAD_ONLINE_PAGE: the page is decided, the start sequence starts
//   WM_START_DOWNLOAD / WM_START_SELF_UPDATE: the configuration (or the newer installer) and
//     its check, then the configuration's acceptance and the data files' downloads
//     (WM_DL_DATA_STARTED, WM_DL_PROGRESS, WM_DL_FILE_COMPLETE, WM_DL_FINISHED)
//   WM_MD5_FINISHED: each file's check; after the last, the page or the installation
//   command 1000: the user confirms the page; the remaining downloads follow
//   WM_INSTALL_FINISHED per installed file, then the orderly close (WM_CLOSE)
// Early ends come as command 1001, WM_CLOSE, WM_SHOW_ERROR_TEXT, WM_DL_ATTEMPT_FAILED,
// WM_DL_NO_SPACE, WM_INSTALL_FAILED, WM_SIGNATURE_FAILED or timer 100.
void CStubInstallerDlg::OnInitDialog() {
  // 1.
  SetExitCode(kExitWindowInitialised);
  // The exit code set just above marks that the window started; later failures overwrite it.
  executable_folder_ = env_.app->run().executable_folder;
  closing_ = false;
  prompt_open_ = false;

  // 2. The header across the top of the client area, the progress display and the first size.
  const Rect window = env_.view->WindowRect();
  const Size frame = env_.view->FrameSize();
  // The header gets the window's client size, which is the window rect minus the frame.
  header_->Create({window.width() - frame.width, window.height() - frame.height},
                  LoadText(kIdsAppTitle));
  env_.view->SetVisible(true);
  ResetProgressDisplay();
  // Posted rather than called, so the first centred sizing runs from the loop once initialisation
  // has finished.
  window_->Post(WM_PAGE_CONTROL_CENTER_AND_SIZE, kInitialPageWidth, kInitialPageHeight);

  // 3. The page hosts, the checking animation and its status text.
  parts_.page_hosts->CreatePageHosts();
  // The checking animation runs until StopCheckingAnimation, ticking slower each time.
  SetTimer(kTimerCheckingAnimation, kCheckingAnimationStartMs);
  env_.pages->ShowStatusText(LoadText(kIdsCheckingLatestVersion));
}

// Handled and unknown messages return 0. For out-of-space checks, completed-file locks, MD5
// completion and another-install questions, the part's answer is returned as the message result.
intptr_t CStubInstallerDlg::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    // The page.
    case WM_RELOAD_ONLINE_PAGE:
      // wparam 1 means the online page failed to load.
      OnReloadOnlinePage(wparam == 1);
      return 0;
    case WM_PAGE_CONTROL_SIZE:
      ResizeForPage(static_cast<int>(wparam), static_cast<int>(lparam), false);
      return 0;
    case WM_PAGE_CONTROL_CENTER_AND_SIZE:
      ResizeForPage(static_cast<int>(wparam), static_cast<int>(lparam), true);
      return 0;
    case WM_TRACKING_SETTING_FINAL:
      OnTrackingSettingFinal();
      return 0;
    case WM_PAGE_CHECK_OUT_OF_SPACE:
      return parts_.space->CheckOutOfSpace();

    // The start sequence's continuations.
    case WM_START_FAILED:
      // Each start-sequence continuation first goes to the start sequence, then this window acts
      // on the outcome.
      parts_.start_sequence->OnContinuation(message, wparam, lparam);
      OnStartFailed();
      return 0;
    case WM_START_DOWNLOAD:
      parts_.start_sequence->OnContinuation(message, wparam, lparam);
      parts_.downloads->StartDownload(kStepConfiguration);
      return 0;
    case WM_START_SELF_UPDATE:
      parts_.start_sequence->OnContinuation(message, wparam, lparam);
      parts_.downloads->StartDownload(kStepInstaller);
      return 0;

    // Downloads.
    case WM_DL_DATA_STARTED:
      OnDataStarted();
      return 0;
    case WM_DL_PROGRESS:
      // Every progress message re-arms the no-response timer, so it fires only after a gap in
      // progress.
      SetTimer(kTimerNoResponse, kNoResponseAfterProgressMs);
      parts_.progress->UpdateDownloadProgress(wparam, lparam);
      return 0;
    case WM_DL_RETRYING:
      OnDownloadRetrying();
      return 0;
    case WM_DL_FILE_COMPLETE:
      return parts_.downloads->LockCompletedFile(wparam, lparam);
    case WM_DL_FINISHED:
      parts_.downloads->OnDownloadFinished(wparam, lparam);
      return 0;

    // Verification.
    case WM_MD5_PROGRESS:
      // Verification progress is shown only once the data-file steps have begun.
      if (step_ >= kStepFirstDataFile)
        parts_.progress->UpdateVerificationProgress(wparam, lparam);
      return 0;
    case WM_MD5_FINISHED:
      return parts_.verification->OnMD5CheckFinished2();

    // Installation.
    case WM_ASK_ANOTHER_INSTALL:
      return OnAskAnotherInstall();
    case WM_INSTALL_FINISHED:
      parts_.installation->OnInstallFinished2(wparam, lparam);
      return 0;
    case WM_INSTALL_FAILED:
      parts_.installation->OnInstallFailed2(wparam, lparam);
      return 0;
    case WM_SIGNATURE_FAILED:
      parts_.installation->OnSignatureFailed2(wparam, lparam);
      return 0;

    // Failures reported by workers.
    case WM_SHOW_ERROR_TEXT:
      OnShowErrorText(static_cast<int>(lparam));
      return 0;
    case WM_DL_ATTEMPT_FAILED:
      OnDownloadAttemptFailed();
      return 0;
    case WM_DL_NO_SPACE:
      ReportNotEnoughSpace(static_cast<int>(wparam), static_cast<int>(lparam), true);
      return 0;

    // The window.
    case WM_COMMAND:
      // Only the low word of wparam is the command id.
      OnCommand(static_cast<uint32_t>(wparam & 0xFFFF));
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<uint32_t>(wparam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_PAINT:
      // Only the first paint switches the taskbar to indeterminate.
      if (!painted_) {
        painted_ = true;
        env_.view->SetTaskbarState(TaskbarState::kIndeterminate);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The framework's defaults: closing goes the WM_CLOSE way, minimising is the view's.
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        // SC_CLOSE takes the same path as WM_CLOSE, so an unclosable window turns it into a
        // cancel.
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
      parts_.downloads->OnBnClickedBtnInstall();
      break;
    case IDC_BTN_CANCEL:
      parts_.cancel->OnBnClickedBtnCancel();
      break;
    case IDOK:
      OnOK();
      break;
    case IDCANCEL:
      OnClose();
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
      // Deferred timers run their action only once no prompt is open; DeferredTimerDue re-arms
      // them otherwise.
      if (DeferredTimerDue(id)) {
        env_.view->SetTaskbarState(TaskbarState::kNormal);
        parts_.installation->StartInstallation();
      }
      break;
    case kTimerDeferredMd5Finished:
      if (DeferredTimerDue(id))
        parts_.verification->OnMD5CheckFinished2();
      break;
    case kTimerProgressText:
      parts_.progress->OnProgressTextTimer();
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
      // One-shot: the timer is killed first, and the window is not minimised while closing or
      // behind a prompt.
      if (!closing_ && !prompt_open_)
        env_.view->Minimize();
      break;
    case kTimerSlowProgress:
    case kTimerRetainedProgress:
      parts_.progress->OnSlowProgressTimer(id);
      break;
    case kTimerCheckingAnimation:
      OnCheckingAnimationTimer();
      break;
    case kTimerVerificationRetry:
      parts_.verification->OnVerificationRetryTimer();
      break;
    default:
      break;
  }
}

// The start sequence begins only when the page hosts accept the reload.
void CStubInstallerDlg::OnReloadOnlinePage(bool load_failed) {
  if (parts_.page_hosts->OnReloadOnlinePage(load_failed))
    parts_.start_sequence->Start();
}

void CStubInstallerDlg::OnStartFailed() {
  ShowTrackingDialogIfNeeded();
  OrderlyClose();
}

void CStubInstallerDlg::ShowTrackingDialogIfNeeded() {
  env_.app->ShowTrackingDialogIfNeeded();
}

// While a prompt is open, the timer is re-armed for kPromptRetryMs and the action waits. Otherwise
// the timer is killed, so its action runs once.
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

// The taskbar shows paused until the timer fires and the installation starts, which sets it back
// to normal.
void CStubInstallerDlg::DeferInstallationStart() {
  SetTimer(kTimerDeferredInstallStart, kPromptRetryMs);
  env_.view->SetTaskbarState(TaskbarState::kPaused);
}

// A report is dropped while closing and taken at once when no prompt is open. Behind an open
// prompt, the first report is deferred to its timer and clears defer_allowed_, so a later report
// behind a prompt is dropped while that flag stays false.
CStubInstallerDlg::ReportTurn CStubInstallerDlg::TakeReport(uint32_t timer,
                                                            const std::string& what) {
  if (closing_)
    return ReportTurn::kDropped;
  if (!prompt_open_)
    return ReportTurn::kNow;
  if (!defer_allowed_) {
    VLOG_INFO(what << " dropped behind the open prompt");
    return ReportTurn::kDropped;
  }
  defer_allowed_ = false;
  SetTimer(timer, kPromptRetryMs);
  return ReportTurn::kDeferred;
}

// Once closing, further reports change nothing; the log records the exit code that stands.
bool CStubInstallerDlg::RunEndAlreadyDecided(const std::string& what) {
  if (!closing_)
    return false;
  VLOG_INFO(what << " after the run's end was decided: the exit code stays "
                 << env_.app->run().exit_code);
  return true;
}

void CStubInstallerDlg::OnShowErrorText(int reason) {
  if (RunEndAlreadyDecided("Error report " + std::to_string(reason)))
    return;
  // The exit code is set even when the prompt itself is deferred or dropped. The deferred timer
  // calls this method again with the stored reason.
  SetExitCode(kExitWorkerCancel);
  KillTimer(kTimerNoResponse);
  KillTimer(kTimerMinimize);
  env_.view->SetTaskbarState(TaskbarState::kError);
  switch (TakeReport(kTimerDeferredErrorText, "Error report " + std::to_string(reason))) {
    case ReportTurn::kNow:
      parts_.cancel->ShowErrorTextPrompt(reason);
      break;
    case ReportTurn::kDeferred:
      deferred_error_reason_ = reason;
      break;
    case ReportTurn::kDropped:
      break;
  }
}

void CStubInstallerDlg::OnDownloadAttemptFailed() {
  if (RunEndAlreadyDecided("Network error report"))
    return;
  SetExitCode(kExitNetworkError);
  KillTimer(kTimerNoResponse);
  KillTimer(kTimerMinimize);
  env_.view->SetTaskbarState(TaskbarState::kError);
  // A deferred network report needs no stored values, since the replay only shows the prompt.
  if (TakeReport(kTimerDeferredNetworkError, "Network error report") == ReportTurn::kNow)
    parts_.cancel->ShowNetworkErrorPrompt();
}

void CStubInstallerDlg::ReportNotEnoughSpace(int drive, int missing_mb, bool cancel) {
  if (RunEndAlreadyDecided("Not-enough-space report"))
    return;
  SetExitCode(kExitNoSpace);
  KillTimer(kTimerNoResponse);
  KillTimer(kTimerMinimize);
  // Drive, missing megabytes and the cancel flag are kept for the deferred replay; unlike the
  // other reports, the taskbar is left alone.
  switch (TakeReport(kTimerDeferredNoSpace, "Not-enough-space report")) {
    case ReportTurn::kNow:
      parts_.cancel->ShowNotEnoughSpacePrompt(drive, missing_mb, cancel);
      break;
    case ReportTurn::kDeferred:
      deferred_space_drive_ = drive;
      deferred_space_missing_mb_ = missing_mb;
      deferred_space_cancel_ = cancel;
      break;
    case ReportTurn::kDropped:
      break;
  }
}

void CStubInstallerDlg::OnDataStarted() {
  SetTimer(kTimerNoResponse, kNoResponseFirstDataMs);
  SetTimer(kTimerProgressText, kProgressTextFirstMs);
  // The minimise timer is stopped only when the taskbar can show progress.
  if (env_.view->HasTaskbarProgress())
    KillTimer(kTimerMinimize);
  header_->SetTitle(LoadText(kIdsAppTitle));
}

// Retries are ignored while closing or before the data files.
void CStubInstallerDlg::OnDownloadRetrying() {
  if (closing_ || step_ < kStepFirstDataFile)
    return;
  env_.view->SetTaskbarState(TaskbarState::kPaused);
  KillTimer(kTimerProgressText);
  header_->SetTitle(DownloadStatusTitle(LoadText(kIdsDownloadStatusTitle), LoadText(kIdsAppTitle),
                                        LoadText(kIdsReconnecting)));
  parts_.progress->ClearSpeedStatistics();
}

// Retry or give-up is returned as the message result; only giving up sets the exit code.
intptr_t CStubInstallerDlg::OnAskAnotherInstall() {
  const std::string text = LoadText(kIdsAnotherInstallation) + "\n\n" + LoadText(kIdsPendingReboot);
  if (RunMessageBox(text, kMbRetryCancel | kMbIconInformation) == kIdRetry) {
    return kAnotherInstallRetry;
  }
  SetExitCode(kExitAnotherInstallation);
  return kAnotherInstallGiveUp;
}

// When the consent box is set, the silence level goes to the tracker before consent is recorded.
void CStubInstallerDlg::OnTrackingSettingFinal() {
  StartupHooks* hooks = env_.app->hooks();
  if (env_.pages->ConsentBoxSet()) {
    parts_.configuration->HandSilenceLevelToTracker();
    VLOG_INFO("User participates in product improvement program");
    hooks->SetTrackingConsent(true);
  } else {
    VLOG_INFO("User doesn't participate in product improvement program");
    hooks->SetTrackingConsent(false);
  }
}

void CStubInstallerDlg::OnCheckingAnimationTimer() {
  ++checking_animation_count_;
  // Each tick re-arms with count times the step, so the first wait is one step and the tenth is
  // ten. The percentage stops rising at 98, but the timer keeps going until stopped.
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
  // Behind an open prompt the timeout is postponed by kPromptRetryMs instead of reported.
  if (prompt_open_) {
    SetTimer(kTimerNoResponse, kPromptRetryMs);
    return;
  }
  parts_.cancel->OnNoResponseTimeout();
}

// Until OrderlyClose makes the window closable, a close request acts as the cancel button;
// afterwards it stops the workers and ends the loop.
void CStubInstallerDlg::OnClose() {
  if (!closable_) {
    parts_.cancel->OnBnClickedBtnCancel();
    return;
  }
  KillTimer(kTimerNoResponse);
  StopWorkers();
  EndDialog(IDCANCEL);
}

void CStubInstallerDlg::StopWorkers() {
  parts_.start_sequence->Stop();
  parts_.downloads->StopDownloadEngine();
  parts_.verification->StopVerification();
  parts_.installation->StopInstallationEngine();
}

// The first OK only puts the pages into their OK state; an OK in that state acts as the install
// button.
void CStubInstallerDlg::OnOK() {
  if (env_.pages->OkState()) {
    parts_.downloads->OnBnClickedBtnInstall();
  } else {
    env_.pages->SetOkState();
  }
}

// Only the first result counts. Setting ended_ is what lets DoModal's loop return.
void CStubInstallerDlg::EndDialog(int result) {
  if (ended_)
    return;
  ended_ = true;
  result_ = result;
  env_.view->SetVisible(false);
  VLOG_INFO("Main window closes, ExitCode=" << exit_code());
}

// Marks the window closable and posts WM_CLOSE, so the later OnClose stops the workers and ends
// instead of cancelling.
void CStubInstallerDlg::OrderlyClose() {
  if (!closable_)
    VLOG_INFO("Window is closable");
  closable_ = true;
  env_.pages->SetCloseState(kPageCloseClosing);
  if (window_)
    window_->Post(WM_CLOSE, 0, 0);
}

// Only the first error prompt is shown. Later calls while closing return kIdCancel at once, and
// SetClosing also makes later reports drop. The window and pages are hidden before the box, and
// the close follows whatever the answer.
int CStubInstallerDlg::ShowErrorPromptOnce(const std::string& text, unsigned style) {
  if (closing_)
    return kIdCancel;
  SetClosing();
  env_.view->SetVisible(false);
  env_.pages->SetVisibility(0);
  const int answer = RunMessageBox(text, style);
  OrderlyClose();
  return answer;
}

// The scope keeps prompt_open_ set while the box is up, so timers and reports wait for it.
int CStubInstallerDlg::RunMessageBox(const std::string& text, unsigned style) {
  PromptScope scope(this);
  return env_.prompts->ShowMessageBox({text, kAppName, style});
}

int CStubInstallerDlg::RunChoice(CReallyStopDlg& dialog) {
  PromptScope scope(this);
  return dialog.DoModal();
}

void CStubInstallerDlg::ResizeForPage(int width, int height, bool center) {
  const Rect window = env_.view->WindowRect();
  const Size frame = env_.view->FrameSize();
  const Rect area = env_.screen->WorkAreaNearest(window);
  const int chrome_width = frame.width;
  // The chrome is everything but the page: the frame plus the header's height.
  const int chrome_height = header_->height() + frame.height;
  // The room passed in is what the work area leaves after the chrome, so the whole window fits.
  const int page_width =
      PageSide(width, env_.screen->DpiX(), kMinPageWidth, area.width() - chrome_width);
  const int page_height =
      PageSide(height, env_.screen->DpiY(), kMinPageHeight, area.height() - chrome_height);
  VLOG_INFO("Page area " << page_width << " x " << page_height << " pixels (asked for " << width
                         << " x " << height << ")");
  const int outer_width = page_width + chrome_width;
  const int outer_height = page_height + chrome_height;
  int left = window.left;
  int top = window.top;
  // For a 1920-pixel-wide work area at 0 and an outer width of 1000, centring gives left 460.
  // Without centring, a left of 1500 is pulled back to 920.
  if (center) {
    left = area.left + (area.width() - outer_width) / 2;
    top = area.top + (area.height() - outer_height) / 2;
  } else if (area.width() > 0 && area.height() > 0) {
    // A window that grows keeps its corner unless that would push it off the work area.
    left = std::max(area.left, std::min(left, area.right - outer_width));
    top = std::max(area.top, std::min(top, area.bottom - outer_height));
  }
  env_.view->MoveWindow(Rect::FromSize(left, top, outer_width, outer_height));
  // The header spans the page width at the top, and the page area starts just below it.
  header_->Place(Rect::FromSize(0, 0, page_width, header_->height()));
  page_area_ = Rect::FromSize(0, header_->height(), page_width, page_height);
  env_.view->PlacePage(page_area_);
}

void CStubInstallerDlg::ResetProgressDisplay() {
  env_.pages->SetProgressPercent(0);
  env_.view->SetTaskbarState(TaskbarState::kIndeterminate);
}

// Both setters log only real changes.
void CStubInstallerDlg::SetStep(int step) {
  if (step_ != step)
    VLOG_INFO("Step " << step_ << " -> " << step);
  step_ = step;
}

void CStubInstallerDlg::SetRunMode(int mode) {
  if (run_mode_ != mode)
    VLOG_INFO("RunMode " << run_mode_ << " -> " << mode);
  run_mode_ = mode;
}

// Writes straight into the app's RunValues, which hold the process's exit code.
void CStubInstallerDlg::SetExitCode(int code) {
  int& exit_code = env_.app->run().exit_code;
  if (exit_code != code)
    VLOG_INFO("ExitCode " << exit_code << " -> " << code);
  exit_code = code;
}

void CStubInstallerDlg::SetClosing() {
  if (!closing_)
    VLOG_INFO("Window is closing");
  closing_ = true;
}

int CStubInstallerDlg::exit_code() const {
  return env_.app->run().exit_code;
}

RunValues& CStubInstallerDlg::run_values() {
  return env_.app->run();
}

std::string CStubInstallerDlg::LoadText(int id) {
  return env_.app->hooks()->LoadText(id);
}

// Every tracked action carries the run's GM id as its second part.
void CStubInstallerDlg::TrackAction(const std::string& action, const std::string& third) {
  env_.app->hooks()->TrackAction(action, env_.app->run().gm_id, third);
}

// Runs from the destructor. It does nothing unless the run asked for a restart entry, and it logs
// and skips if the registry, the known folders or the base folder cannot be used.
void CStubInstallerDlg::RegisterRestartEntryIfAsked() {
  const RunValues& run = env_.app->run();
  if (!run.restart_entry_requested)
    return;
  const PlatformServices& platform = env_.app->platform();
  if (!platform.registry || !platform.folders) {
    VLOG_ERROR("The restart entry was asked for, but this run has no registry or folders");
    return;
  }
  WorkingFolders folders(platform.folders);
  StatusOr<std::string> base_folder = folders.BaseFolder();
  if (!base_folder.ok()) {
    VLOG_ERROR("The restart entry was asked for, but the base folder cannot be used: "
               << base_folder.status().message());
    return;
  }
  // The entry is built from the base folder, the module path, the GM id and the downloaded
  // version.
  RegisterRestartEntry(platform.registry, env_.app->tracker(),
                       {base_folder.value(), run.module_path, run.gm_id, run.downloaded_version});
}

}  // namespace velm
