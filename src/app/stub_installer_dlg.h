#ifndef VELM_APP_STUB_INSTALLER_DLG_H_
#define VELM_APP_STUB_INSTALLER_DLG_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "app/controller_constants.h"
#include "app/controller_pages.h"
#include "app/header.h"
#include "app/really_stop_dlg.h"
#include "platform/message_loop.h"
#include "platform/prompts.h"
#include "platform/screen_facts.h"
#include "platform/window_view.h"

namespace velm {

class CStubInstallerApp;

// What the controller works with besides the application object. The owner (the front-end, or
// a test) keeps them alive for the life of the dialog.
struct DialogEnvironment {
  CStubInstallerApp* app = nullptr;
  MessageLoop* loop = nullptr;  // the UI thread's loop
  Prompts* prompts = nullptr;
  ScreenFacts* screen = nullptr;
  WindowView* view = nullptr;
  ControllerPages* pages = nullptr;
};

// The main window and controller of the run. It advances the run only in reaction to window
// messages: those that workers post (or send) to its window, the page's commands and its own
// timers. Everything here runs on the UI thread, one message at a time; no member is locked.
// Workers receive `target()` and never call anything else of this class.
//
// This class holds the frame of the controller: initialisation, the message and timer tables,
// the flags, the orderly close, the one-shot error prompt, the deferral of events behind an
// open prompt, resizing and the header. The steps that other parts of the run define are the
// protected virtual methods below; where a step is not built yet it logs that it is not
// available in this build and ends the run through the orderly close (or, for progress
// display, logs once and lets the run go on).
class CStubInstallerDlg {
 public:
  explicit CStubInstallerDlg(const DialogEnvironment& environment);
  virtual ~CStubInstallerDlg();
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

  // The window as workers and the page see it.
  MessageTarget* target() { return window_.get(); }
  // Dispatches one message (the window procedure).
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);

  // Operations several parts of the run use.
  // Sets the closable flag, the page's close state 2 and posts WM_CLOSE.
  void OrderlyClose();
  // Once per run: hides the window and the page, shows the message box, closes in order and
  // returns the answer. When already closing it shows nothing and returns IDCANCEL (2).
  int ShowErrorPromptOnce(const std::string& text, unsigned style);
  // Modal prompts of the controller; the prompt-open flag is set while they are open.
  int RunMessageBox(const std::string& text, unsigned style);
  int RunChoice(CReallyStopDlg& dialog);
  // Sizes the page area to `width` × `height` 96-dpi units scaled to the screen's dpi, and
  // the window around it; `center` also centres it on the nearest monitor's work area.
  void ResizeForPage(int width, int height, bool center);
  // Retries OnMD5CheckFinished2 / the start of the installation 1 s after the open prompt
  // has closed (timers 102 and 101).
  void DeferMD5CheckFinished();
  void DeferInstallationStart();
  void StopCheckingAnimation();
  void SetExitCode(int code);
  int exit_code() const;

  bool closing() const { return closing_; }
  bool closable() const { return closable_; }
  bool prompt_open() const { return prompt_open_; }
  bool ended() const { return ended_; }
  int result() const { return result_; }
  int step() const { return step_; }
  void set_step(int step) { step_ = step; }
  CHeader& header() { return *header_; }
  const Rect& page_area() const { return page_area_; }

 protected:
  // Window initialisation (runs inside Create).
  virtual void OnInitDialog();

  // Steps other parts of the run define.
  virtual void CreatePageHosts();                     // page hosts
  virtual void OnReloadOnlinePage(bool load_failed);  // page decision
  virtual void StartDownload(int step);               // download orchestration
  virtual void OnDownloadFinished(uintptr_t wparam, intptr_t lparam);
  virtual intptr_t LockCompletedFile(uintptr_t wparam, intptr_t lparam);
  virtual intptr_t CheckOutOfSpace();  // disk space; 1: missing
  virtual void OnBnClickedBtnInstall();
  virtual void OnBnClickedBtnCancel();  // cancel and error prompts
  virtual void ShowErrorTextPrompt(int reason);
  virtual void ShowNetworkErrorPrompt();
  virtual void ShowNotEnoughSpacePrompt(int drive, int missing_mb, bool cancel);
  virtual void OnNoResponseTimeout();
  virtual intptr_t OnMD5CheckFinished2();                              // verification
  virtual void StartInstallation();                                    // start of the installation
  virtual void OnInstallFinished2(uintptr_t wparam, intptr_t lparam);  // completion
  virtual void OnInstallFailed2(uintptr_t wparam, intptr_t lparam);    // failure report
  virtual void OnSignatureFailed2(uintptr_t wparam, intptr_t lparam);
  virtual void HandSilenceLevelToTracker();  // configuration's level
  virtual void StopDownloadEngine();
  virtual void StopInstallationEngine();
  // Progress display: these only show; until built they are logged once.
  virtual void UpdateDownloadProgress(uintptr_t wparam, intptr_t lparam);
  virtual void UpdateVerificationProgress(uintptr_t wparam, intptr_t lparam);
  virtual void OnProgressTextTimer();
  virtual void OnSlowProgressTimer(uint32_t timer);
  virtual void ClearSpeedStatistics();

  // Logs that `step` is not available in this build and ends the run in order.
  void StepNotAvailable(const char* step);
  // Logs, once per `what`, that a display is not available in this build.
  void DisplayNotAvailable(const char* what);

  std::string LoadString(int id);
  void TrackAction(const std::string& action, const std::string& third = "");
  CStubInstallerApp& app() { return *env_.app; }
  const DialogEnvironment& env() const { return env_; }
  void SetTimer(uint32_t id, uint32_t elapse_ms) { window_->SetTimer(id, elapse_ms); }
  bool KillTimer(uint32_t id) { return window_->KillTimer(id); }

 private:
  // Sets the prompt-open flag for the life of a modal prompt and restores it afterwards.
  class PromptScope;

  void OnTimer(uint32_t id);
  void OnCommand(uint32_t id);
  void OnClose();
  void OnOK();
  void OnCancel();
  void EndDialog(int result);
  void ResetProgressDisplay();
  // Whether a deferred timer's event may run now: while a prompt is open the timer is re-armed
  // for another second and false returned; otherwise the timer is killed.
  bool DeferredTimerDue(uint32_t id);

  // The worker-reported prompts, with their deferral behind an open prompt.
  void OnShowErrorText(int reason);
  void OnDownloadAttemptFailed();
  void ReportNotEnoughSpace(int drive, int missing_mb, bool cancel);
  void OnDataStarted();
  void OnDownloadRetrying();
  intptr_t OnAskAnotherInstall();
  void OnTrackingSettingFinal();
  void OnCheckingAnimationTimer();
  void OnProgressTimer();
  // Runs from the destructor, so it cannot be a virtual step: the resume markers fill it in.
  void RegisterRestartEntryIfAsked();

  DialogEnvironment env_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<CHeader> header_;

  bool closing_ = false;
  bool closable_ = false;
  bool prompt_open_ = false;
  bool ended_ = false;
  int result_ = 0;
  bool painted_ = false;
  int step_ = kStepNone;
  Rect page_area_;
  std::string executable_folder_;
  int checking_animation_count_ = 0;

  // Worker reports that wait behind an open prompt: only the first report of a run may wait.
  bool defer_allowed_ = true;
  int deferred_error_reason_ = 0;
  int deferred_space_drive_ = 0;
  int deferred_space_missing_mb_ = 0;
  bool deferred_space_cancel_ = false;

  std::set<std::string> displays_reported_;
};

}  // namespace velm

#endif  // VELM_APP_STUB_INSTALLER_DLG_H_
