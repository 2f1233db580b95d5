#include "app/page_hosts.h"

#include "app/app_constants.h"
#include "app/run_context.h"
#include "log/log.h"
#include "platform/window_messages.h"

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

class LocalPageOnlyHosts : public PageHosts {
 public:
  explicit LocalPageOnlyHosts(RunContext& run) : run_(run) {}
  // No remote page can load: the decision follows as if it had failed.
  void CreatePageHosts() override { run_.target()->Post(WM_RELOAD_ONLINE_PAGE, 1, 0); }
  bool OnReloadOnlinePage(bool) override {
    if (decided_)
      return false;
    decided_ = true;
    VLOG_INFO("No page host in this front end: the local page is kept");
    run_.SetExitCode(kExitLocalPage);
    return true;
  }

 private:
  RunContext& run_;
  bool decided_ = false;
};

}  // namespace

std::unique_ptr<PageHosts> MakePageHosts(RunContext& run) {
  return std::make_unique<PageHostsNotBuilt>(run);
}

std::unique_ptr<PageHosts> MakeLocalPageOnlyHosts(RunContext& run) {
  return std::make_unique<LocalPageOnlyHosts>(run);
}

}  // namespace velm
