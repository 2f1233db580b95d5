#ifndef VELM_APP_PAGE_HOSTS_H_
#define VELM_APP_PAGE_HOSTS_H_

#include <memory>

namespace velm {

class RunContext;

// The two page hosts (local and remote) and the choice between them: creates them when the
// window opens and decides, from the remote page's load reports, which page the run keeps.
// Called by the controller on the UI thread only.
class PageHosts {
 public:
  virtual ~PageHosts() = default;
  // Creates the local host (the local page) and then the remote host, navigated to the GUI
  // address.
  virtual void CreatePageHosts() = 0;
  // WM_RELOAD_ONLINE_PAGE: reloads the remote page or keeps one of the pages. Returns true
  // exactly once per run, when the page has been decided; the controller then starts the
  // start sequence.
  virtual bool OnReloadOnlinePage(bool load_failed) = 0;
};

// The page hosts of this build.
std::unique_ptr<PageHosts> MakePageHosts(RunContext& run);

// For a front end that shows no page (the unattended one): no host is created, and the page
// decision keeps the local page at once, so that the run goes on to its start sequence.
std::unique_ptr<PageHosts> MakeLocalPageOnlyHosts(RunContext& run);

}  // namespace velm

#endif  // VELM_APP_PAGE_HOSTS_H_
