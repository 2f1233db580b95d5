#ifndef VELM_APP_DOWNLOAD_ORCHESTRATION_H_
#define VELM_APP_DOWNLOAD_ORCHESTRATION_H_

#include <cstdint>
#include <memory>

namespace velm {

class RunContext;
struct RunFlow;

// Download orchestration: which file of the run downloads next, under which name and from
// where; keeps completed files locked; confirms the page on the install command. The download
// engine's workers post their reports to the controller's window, which hands them here.
// UI thread only.
class DownloadOrchestration {
 public:
  virtual ~DownloadOrchestration() = default;
  // Queues the job of `step` (kStepInstaller, kStepConfiguration, or 2·i for data file i), or
  // moves on at once by posting WM_DL_FINISHED.
  virtual void StartDownload(int step) = 0;
  // WM_DL_FINISHED: advances the step counter.
  virtual void OnDownloadFinished(uintptr_t wparam, intptr_t lparam) = 0;
  // WM_DL_FILE_COMPLETE (sent by the engine, which waits): locks the completed file.
  virtual intptr_t LockCompletedFile(uintptr_t wparam, intptr_t lparam) = 0;
  // Command 1000 (the page's "Install" and "Download"): the user confirmed the page.
  virtual void OnBnClickedBtnInstall() = 0;
  // Stops the download engine before the window goes; returns once its workers have ended.
  virtual void StopDownloadEngine() = 0;
  // Closes every file kept locked (before a file is fetched again, and at the end).
  virtual void ReleaseFileLocks() {}
};

// The inputs of the download plan (download_plan.h) as the run stands: its mode, the page's
// answer, the current GM id, the server and the working folders.
struct PlanInputs;
PlanInputs RunPlanInputs(const RunFlow& flow);

// The download orchestration of this build: with `flow`, the installer's own files (steps -4
// to -1) and the data files (steps 0 on, planned by download_plan.h) through the download
// engine, and the page's install command. Without `flow`, every step ends the run in order.
std::unique_ptr<DownloadOrchestration> MakeDownloadOrchestration(RunContext& run);
std::unique_ptr<DownloadOrchestration> MakeDownloadOrchestration(RunContext& run,
                                                                 std::shared_ptr<RunFlow> flow);

}  // namespace velm

#endif  // VELM_APP_DOWNLOAD_ORCHESTRATION_H_
