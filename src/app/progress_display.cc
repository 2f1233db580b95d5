#include "app/progress_display.h"

#include <set>
#include <string>

#include "app/run_context.h"
#include "log/log.h"

namespace velm {
namespace {

// A display that is missing does not end the run: it is logged once and the run goes on.
class ProgressDisplayNotBuilt : public ProgressDisplay {
 public:
  void UpdateDownloadProgress(uintptr_t, intptr_t) override {
    NotAvailable("The download progress display");
  }
  void UpdateVerificationProgress(uintptr_t, intptr_t) override {
    NotAvailable("The verification progress display");
  }
  void OnProgressTextTimer() override { NotAvailable("The progress text"); }
  void OnSlowProgressTimer(uint32_t) override { NotAvailable("The installation progress display"); }
  void ClearSpeedStatistics() override {}

 private:
  void NotAvailable(const char* what) {
    if (reported_.insert(what).second)
      VLOG_INFO(what << " is not available in this build");
  }

  std::set<std::string> reported_;
};

}  // namespace

std::unique_ptr<ProgressDisplay> MakeProgressDisplay(RunContext&) {
  return std::make_unique<ProgressDisplayNotBuilt>();
}

}  // namespace velm
