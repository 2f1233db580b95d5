#ifndef VELM_APP_STUB_INSTALLER_DLG_H_
#define VELM_APP_STUB_INSTALLER_DLG_H_

#include <cstdint>
#include <memory>
#include <string>

#include "app/controller_constants.h"
#include "app/controller_pages.h"
#include "app/controller_parts.h"
#include "app/header.h"
#include "app/really_stop_dlg.h"
#include "app/run_context.h"
#include "platform/message_loop.h"
#include "platform/prompts.h"
#include "platform/screen_facts.h"
#include "platform/window_view.h"

namespace velm {

class CStubInstallerApp;

// What the controller works with besides its own parts. The owner (the front-end, or a test)
// keeps them alive for the life of the dialog.
struct DialogEnvironment {
  CStubInstallerApp* app = nullptr;
  MessageLoop* loop = nullptr;  // the UI thread's loop
  Prompts* prompts = nullptr;
  ScreenFacts* screen = nullptr;
  WindowView* view = nullptr;
  ControllerPages* pages = nullptr;
  // Builds the collaborators; empty means this build's (MakeControllerParts).
  ControllerPartsFactory make_parts;
  // What this build's flows of a run's start need; without it they end the run in order.
  const FlowServices* flows = nullptr;
  // A front end without page hosts: the local page is kept at once.
  bool local_page_only = false;
  // A front end with page hosts (the GTK one): what they are made with. `pages` must then be
  // the PageDataPages named there.
  const PageHostServices* page_hosts = nullptr;
};

// The main window and controller of the run: the message router, and the one place where the
// order of a run can be read. It advances the run only in reaction to window messages: those
// that workers post (or send) to its window, the page's commands and its own timers.
//
// Routing. Each message goes to the collaborator that owns its flow (controller_parts.h):
//   page hosts        window creation, WM_RELOAD_ONLINE_PAGE (page decision)
//   start sequence    started once the page is decided; posts WM_START_DOWNLOAD,
//                     WM_START_SELF_UPDATE or WM_START_FAILED, whose UI-thread part it does
//                     itself (OnContinuation: the start failure's message box, the page)
//   downloads         WM_START_DOWNLOAD (kStepConfiguration), WM_START_SELF_UPDATE
//                     (kStepInstaller), WM_DL_FINISHED, WM_DL_FILE_COMPLETE, command 1000
//   verification      WM_MD5_FINISHED, timer 102, timer 112 (the pause before a failed
//                     check of the installer's own files is retried)
//   configuration     the silence level on WM_TRACKING_SETTING_FINAL
//   space check       WM_PAGE_CHECK_OUT_OF_SPACE
//   cancel, prompts   command 1001, WM_CLOSE/Escape while not closable, WM_SHOW_ERROR_TEXT,
//                     WM_DL_ATTEMPT_FAILED, WM_DL_NO_SPACE, timer 100 (no response)
//   progress display  WM_DL_PROGRESS, WM_MD5_PROGRESS (data files only), timers 103, 109, 110
//   installation      timer 101, WM_INSTALL_FINISHED, WM_INSTALL_FAILED, WM_SIGNATURE_FAILED
// The frame itself keeps: initialisation, the exit code and the other run state with their
// logging setters, the orderly close, the one-shot error prompt, the deferral of worker reports
// and deferred steps behind an open prompt (timers 101, 102, 104-106), resizing, the header, the
// checking animation (timer 111), minimising (timer 107), the tracking consent and
// WM_ASK_ANOTHER_INSTALL.
//
// Collaborators see the controller only through RunContext, which this class implements.
//
// Threading: everything here runs on the UI thread, one message at a time; no member is
// locked. Workers receive `target()` and never call anything else of this class, nor of its
// collaborators.
class CStubInstallerDlg final : public RunContext {
 public:
  explicit CStubInstallerDlg(const DialogEnvironment& environment);
  ~CStubInstallerDlg() override;
  CStubInstallerDlg(const CStubInstallerDlg&) = delete;
  CStubInstallerDlg& operator=(const CStubInstallerDlg&) = delete;

  // Creates the window, initialises it and runs it modally; returns the dialog's result
  // (IDCANCEL after the orderly close, -1 when a quit message ended the loop) once the window
  // is destroyed.
  int DoModal();
  // The parts of DoModal, for tests that drive the loop themselves: Create makes the window
  // and runs OnInitDialog; DestroyWindow ends it (once).
  void Create();
  void DestroyWindow();

  // Dispatches one message (the window procedure).
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);

  // Sizes the page area to `width` × `height` 96-dpi units scaled to the screen's dpi, and
  // the window around it, within the work area of the window's monitor and no smaller than
  // the smallest page; `center` also centres it on that work area.
  void ResizeForPage(int width, int height, bool center);

  bool ended() const { return ended_; }
  int result() const { return result_; }
  const Rect& page_area() const { return page_area_; }

  // RunContext.
  int step() const override { return step_; }
  int run_mode() const override { return run_mode_; }
  int exit_code() const override;
  bool closing() const override { return closing_; }
  bool closable() const override { return closable_; }
  bool prompt_open() const override { return prompt_open_; }
  void SetStep(int step) override;
  void SetRunMode(int mode) override;
  void SetExitCode(int code) override;
  void SetClosing() override;
  RunValues& run_values() override;
  void SetTimer(uint32_t id, uint32_t elapse_ms) override { window_->SetTimer(id, elapse_ms); }
  bool KillTimer(uint32_t id) override { return window_->KillTimer(id); }
  int RunMessageBox(const std::string& text, unsigned style) override;
  int RunChoice(CReallyStopDlg& dialog) override;
  Prompts* prompts() override { return env_.prompts; }
  int ShowErrorPromptOnce(const std::string& text, unsigned style) override;
  void OrderlyClose() override;
  void DeferMD5CheckFinished() override;
  void DeferInstallationStart() override;
  void StopCheckingAnimation() override;
  void ShowTrackingDialogIfNeeded() override;
  MessageTarget* target() override { return window_.get(); }
  std::shared_ptr<MessageTarget> shared_target() override { return window_->SharedTarget(); }
  WindowView& view() override { return *env_.view; }
  CHeader& header() override { return *header_; }
  ControllerPages& pages() override { return *env_.pages; }
  std::string LoadText(int id) override;
  void TrackAction(const std::string& action, const std::string& third = "") override;

 private:
  // Sets the prompt-open flag for the life of a modal prompt and restores it afterwards.
  class PromptScope;

  void OnInitDialog();
  void OnTimer(uint32_t id);
  void OnCommand(uint32_t id);
  // WM_CLOSE, the system close and Escape: the cancel command until the orderly close, then
  // the end of the dialog.
  void OnClose();
  void OnOK();
  void EndDialog(int result);
  void StopWorkers();
  void ResetProgressDisplay();
  // Whether a deferred timer's event may run now: while a prompt is open the timer is re-armed
  // for another second and false returned; otherwise the timer is killed.
  bool DeferredTimerDue(uint32_t id);

  // The worker-reported prompts, with their deferral behind an open prompt.
  void OnShowErrorText(int reason);
  void OnDownloadAttemptFailed();
  void ReportNotEnoughSpace(int drive, int missing_mb, bool cancel);
  // A worker report that arrives once the window is closing changes nothing, not even the exit
  // code: the run's end and its code were set by the report or command that began the close.
  // The download worker follows its specific report (no space, network error) with a general
  // one when it ends, and that one must not turn a 207 or 208 into 209 depending on whether it
  // is dispatched before the window has gone.
  bool RunEndAlreadyDecided(const std::string& what);
  // What becomes of a worker report: its prompt now, a retry on `timer` once the open prompt
  // has closed (the first report of a run only), or nothing (closing, or a later report
  // behind the open prompt).
  enum class ReportTurn { kNow, kDeferred, kDropped };
  ReportTurn TakeReport(uint32_t timer, const std::string& what);
  void OnReloadOnlinePage(bool load_failed);
  void OnStartFailed();
  void OnDataStarted();
  void OnDownloadRetrying();
  intptr_t OnAskAnotherInstall();
  void OnTrackingSettingFinal();
  void OnCheckingAnimationTimer();
  void OnProgressTimer();
  // Runs from the destructor: the resume markers fill it in.
  void RegisterRestartEntryIfAsked();

  DialogEnvironment env_;
  ControllerParts parts_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<CHeader> header_;

  bool closing_ = false;
  bool closable_ = false;
  bool prompt_open_ = false;
  bool ended_ = false;
  int result_ = 0;
  bool painted_ = false;
  int step_ = kStepNone;
  int run_mode_ = kRunModeNone;
  Rect page_area_;
  std::string executable_folder_;
  int checking_animation_count_ = 0;

  // Worker reports that wait behind an open prompt: only the first report of a run may wait.
  bool defer_allowed_ = true;
  int deferred_error_reason_ = 0;
  int deferred_space_drive_ = 0;
  int deferred_space_missing_mb_ = 0;
  bool deferred_space_cancel_ = false;
};

}  // namespace velm

#endif  // VELM_APP_STUB_INSTALLER_DLG_H_
