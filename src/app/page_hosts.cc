#include "app/page_hosts.h"

#include "app/run_context.h"

namespace velm {
namespace {

// Without page hosts the window would wait for a page that never comes: the run ends in order.
class PageHostsNotBuilt : public PageHosts {
 public:
  explicit PageHostsNotBuilt(RunContext& run) : run_(run) {}
  void CreatePageHosts() override { run_.StepNotAvailable("The page hosts"); }
  bool OnReloadOnlinePage(bool) override {
    run_.StepNotAvailable("The page decision");
    return false;
  }

 private:
  RunContext& run_;
};

}  // namespace

std::unique_ptr<PageHosts> MakePageHosts(RunContext& run) {
  return std::make_unique<PageHostsNotBuilt>(run);
}

}  // namespace velm
