#ifndef VELM_APP_CANCEL_PROMPTS_H_
#define VELM_APP_CANCEL_PROMPTS_H_

#include <memory>

namespace velm {

class RunContext;

// How a run ends early: the user's cancel command, the no-response time-out and the prompts
// for the failures workers report. The controller calls these once no prompt is open any more
// (it defers worker reports behind an open prompt itself) and after it has set the exit code
// that belongs to the report. UI thread only.
class CancelPrompts {
 public:
  virtual ~CancelPrompts() = default;
  // Command 1001 (the page's "Cancel"), and WM_CLOSE or Escape while the window is not closable.
  virtual void OnBnClickedBtnCancel() = 0;
  // WM_SHOW_ERROR_TEXT: `reason` is a message number or a cancel reason.
  virtual void ShowErrorTextPrompt(int reason) = 0;
  // WM_DL_ATTEMPT_FAILED.
  virtual void ShowNetworkErrorPrompt() = 0;
  // WM_DL_NO_SPACE (with `cancel`), or the space check (without).
  virtual void ShowNotEnoughSpacePrompt(int drive, int missing_mb, bool cancel) = 0;
  // Timer 100 ran out: no data arrived in time.
  virtual void OnNoResponseTimeout() = 0;
};

// The cancel and prompt rules of this build.
std::unique_ptr<CancelPrompts> MakeCancelPrompts(RunContext& run);

}  // namespace velm

#endif  // VELM_APP_CANCEL_PROMPTS_H_
