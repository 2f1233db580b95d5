#ifndef VELM_APP_CANCEL_PROMPTS_H_
#define VELM_APP_CANCEL_PROMPTS_H_

#include <cstdint>
#include <memory>
#include <string>

namespace velm {

class RunContext;
struct RunFlow;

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

// What a worker's report (WM_SHOW_ERROR_TEXT) becomes: the tracked action and the message
// shown. A missing file (reason 2) means the product is gone while the configuration
// downloads, and a server fault later.
struct ErrorReport {
  std::string action;
  int message = 0;
  bool operator==(const ErrorReport&) const = default;
};
ErrorReport ChooseErrorReport(int reason, int step, bool cryptography_error);

// The drive named in the not-enough-space text: "L:" in upper case for a drive letter (a code
// above 64), else `folder_drive`, the file system of the working folder as the user knows it
// (its mount point on Linux, where no worker reports a letter).
std::string NotEnoughSpaceDriveText(int drive, const std::string& folder_drive);

// The not-enough-space text: message 166 with the missing megabytes and `drive_text`, two line
// breaks and message 165 with the run's total download size.
std::string NotEnoughSpaceText(RunContext& run,
                               const std::string& drive_text,
                               int missing_mb,
                               int64_t total_download_bytes);
// The not-enough-space report that only informs (the page's own check): the run stays where it
// was, so that the user can free space and confirm again.
void InformNotEnoughSpace(RunContext& run, const std::string& text);

// The cancel and prompt rules of this build. With `flow` the texts name the run
// configuration's download size and the working folder's drive; without it those parts stay
// empty and the rules are otherwise the same.
std::unique_ptr<CancelPrompts> MakeCancelPrompts(RunContext& run,
                                                 std::shared_ptr<RunFlow> flow = nullptr);

}  // namespace velm

#endif  // VELM_APP_CANCEL_PROMPTS_H_
