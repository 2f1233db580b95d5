#include "app/cancel_prompts.h"

#include "app/run_context.h"
#include "log/log.h"

namespace velm {
namespace {

class CancelPromptsNotBuilt : public CancelPrompts {
 public:
  explicit CancelPromptsNotBuilt(RunContext& run) : run_(run) {}
  void OnBnClickedBtnCancel() override { run_.StepNotAvailable("OnBnClickedBtnCancel"); }
  void ShowErrorTextPrompt(int reason) override {
    VLOG_ERROR("Error report " << reason << " from a worker");
    run_.StepNotAvailable("The error prompt");
  }
  void ShowNetworkErrorPrompt() override { run_.StepNotAvailable("The network-error prompt"); }
  void ShowNotEnoughSpacePrompt(int drive, int missing_mb, bool) override {
    VLOG_ERROR("Not enough space on drive " << drive << ": " << missing_mb << " MB missing");
    run_.StepNotAvailable("The not-enough-space prompt");
  }
  void OnNoResponseTimeout() override {
    VLOG_INFO("OnTimer:No response exceed specified time, maybe internet connection fail.");
    run_.StepNotAvailable("The no-response cancel");
  }

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<CancelPrompts> MakeCancelPrompts(RunContext& run) {
  return std::make_unique<CancelPromptsNotBuilt>(run);
}

}  // namespace velm
