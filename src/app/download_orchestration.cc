#include "app/download_orchestration.h"

#include "app/run_context.h"

namespace velm {
namespace {

class DownloadOrchestrationNotBuilt : public DownloadOrchestration {
 public:
  explicit DownloadOrchestrationNotBuilt(RunContext& run) : run_(run) {}
  void StartDownload(int) override { run_.StepNotAvailable("StartDownload"); }
  void OnDownloadFinished(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("The next download step");
  }
  intptr_t LockCompletedFile(uintptr_t, intptr_t) override {
    run_.StepNotAvailable("Locking a completed file");
    return 0;
  }
  void OnBnClickedBtnInstall() override { run_.StepNotAvailable("OnBnClickedBtnInstall"); }
  // No download engine runs in a build that starts none.
  void StopDownloadEngine() override {}

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<DownloadOrchestration> MakeDownloadOrchestration(RunContext& run) {
  return std::make_unique<DownloadOrchestrationNotBuilt>(run);
}

}  // namespace velm
