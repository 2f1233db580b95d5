#ifndef VELM_APP_RUN_CONTEXT_H_
#define VELM_APP_RUN_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "app/controller_pages.h"
#include "app/header.h"
#include "app/really_stop_dlg.h"
#include "platform/message_loop.h"
#include "platform/prompts.h"
#include "platform/window_view.h"

namespace velm {

struct RunValues;

// The controller's state and services as the collaborators of one flow see them (start
// sequence, configuration acceptance, downloads, verification, space check, cancel and
// prompts, progress display, installation). `CStubInstallerDlg` implements it.
//
// Every piece of run state has one setter, and that setter logs the change, so the log shows
// the road of a run. UI thread only: collaborators are called by the controller's message
// router and never from a worker; a worker gets `target()` and posts to it.
class RunContext {
 public:
  virtual ~RunContext() = default;

  // Run state.
  virtual int step() const = 0;
  virtual int run_mode() const = 0;
  virtual int exit_code() const = 0;
  virtual bool closing() const = 0;
  virtual bool closable() const = 0;
  virtual bool prompt_open() const = 0;
  // Logging setters ("Step -2 -> -1", "RunMode 0 -> 1", "ExitCode 202 -> 0", ...).
  virtual void SetStep(int step) = 0;
  virtual void SetRunMode(int mode) = 0;
  virtual void SetExitCode(int code) = 0;
  // Sets the closing flag: the error prompt becomes one-shot and handlers stop.
  virtual void SetClosing() = 0;
  // The values the whole process shares (GM id, choice, cleanup list, ...).
  virtual RunValues& run_values() = 0;

  // Window timers of the controller (ControllerTimer).
  virtual void SetTimer(uint32_t id, uint32_t elapse_ms) = 0;
  virtual bool KillTimer(uint32_t id) = 0;

  // Modal prompts; the prompt-open flag is set while they are open.
  virtual int RunMessageBox(const std::string& text, unsigned style) = 0;
  virtual int RunChoice(CReallyStopDlg& dialog) = 0;
  virtual Prompts* prompts() = 0;
  // Once per run: hides the window, shows the box, closes in order; IDCANCEL when closing.
  virtual int ShowErrorPromptOnce(const std::string& text, unsigned style) = 0;
  // Sets the closable flag, the page's close state 2 and posts WM_CLOSE.
  virtual void OrderlyClose() = 0;
  // Retry a step 1 s after the open prompt has closed (timers 102 and 101).
  virtual void DeferMD5CheckFinished() = 0;
  virtual void DeferInstallationStart() = 0;
  virtual void StopCheckingAnimation() = 0;
  // The product-improvement question, asked once the run has failed for good (start-up's
  // ShowTrackingDialogIfNeeded).
  virtual void ShowTrackingDialogIfNeeded() = 0;

  // The window as workers see it, the view, the header and the pages.
  virtual MessageTarget* target() = 0;
  // The same for workers that may outlive the window (the install thread).
  virtual std::shared_ptr<MessageTarget> shared_target() = 0;
  virtual WindowView& view() = 0;
  virtual CHeader& header() = 0;
  virtual ControllerPages& pages() = 0;

  // A string resource in the interface language, and the action tracker.
  virtual std::string LoadText(int id) = 0;
  virtual void TrackAction(const std::string& action, const std::string& third = "") = 0;

  // Logs that `step` is not part of this run (a controller made without the services its flows
  // need, as the controller's own tests make it) and ends the run in order: a missing flow never
  // leaves the run waiting and never reports success.
  void StepNotAvailable(const char* step);
};

}  // namespace velm

#endif  // VELM_APP_RUN_CONTEXT_H_
