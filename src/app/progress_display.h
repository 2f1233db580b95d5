#ifndef VELM_APP_PROGRESS_DISPLAY_H_
#define VELM_APP_PROGRESS_DISPLAY_H_

#include <cstdint>
#include <memory>

namespace velm {

class RunContext;
struct RunFlow;

// The progress displays of a run: the page's progress value and the taskbar for downloads,
// verification and installation, and the header's rotating title (texts from
// progress_text.h). They only show; none of them changes the run. UI thread only.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // WM_DL_PROGRESS: lParam = bytes of the current file present so far.
  virtual void UpdateDownloadProgress(uintptr_t wparam, intptr_t lparam) = 0;
  // WM_MD5_PROGRESS while a data file is checked: lParam = bytes digested of the current file.
  virtual void UpdateVerificationProgress(uintptr_t wparam, intptr_t lparam) = 0;
  // Timer 103: the next entry of the header's rotation.
  virtual void OnProgressTextTimer() = 0;
  // Timers 109 and 110: the slow steps of the installation progress.
  virtual void OnSlowProgressTimer(uint32_t timer) = 0;
  // A download is retrying: the speed statistics start over.
  virtual void ClearSpeedStatistics() = 0;
  // Shows message `id` on the page's status line with "[PRODUCT_NAME]" filled in (140, 141,
  // 142, 143, 149, 207, 184).
  virtual void ShowStatusMessage(int id) = 0;
};

// The progress display of this build. Without `flow` (no configuration) it reports once that
// it is missing and the run goes on.
std::unique_ptr<ProgressDisplay> MakeProgressDisplay(RunContext& run,
                                                     std::shared_ptr<RunFlow> flow = nullptr);

}  // namespace velm

#endif  // VELM_APP_PROGRESS_DISPLAY_H_
