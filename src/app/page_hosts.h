#ifndef VELM_APP_PAGE_HOSTS_H_
#define VELM_APP_PAGE_HOSTS_H_

#include <memory>
#include <string>

#include "app/controller_pages.h"
#include "platform/known_folders.h"
#include "platform/message_loop.h"
#include "platform/prompts.h"
#include "platform/registry_store.h"
#include "ui/browser_host.h"

namespace velm {

class RunContext;
struct RunFlow;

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

// The reloads of a remote page that failed before the local page takes over.
inline constexpr int kMaxRemotePageReloads = 20;

// The address of the remote page: the messaging service's base address, "/", the three-letter
// code of the interface language's culture name (fr-CA gives "frc", anything unknown "eng") and
// the page path.
std::string RemotePageLanguageCode(const std::string& culture_name);
std::string RemotePageAddress(const std::string& base_address, const std::string& culture_name);

// The controller's view of the pages while page hosts run: it talks to the data object of the
// page in use (both pages until the choice), and remembers the values while there is none.
class PageDataPages;

// What real page hosts need. The front end owns all of it for the life of the window.
struct PageHostServices {
  BrowserHostFactory* factory = nullptr;
  MessageLoop* loop = nullptr;
  RegistryStore* registry = nullptr;  // the kill switch
  KnownFolders* folders = nullptr;
  Prompts* prompts = nullptr;
  PageDataPages* pages = nullptr;  // must be the controller's ControllerPages
  // The remote page's address (RemotePageAddress).
  std::string remote_address;
  int max_reloads = kMaxRemotePageReloads;
  // The waits of a reload (2000 ms before, 1000 ms after creating the host again); tests of
  // the page choice shorten them.
  int reload_wait_before_ms = 2000;
  int reload_wait_after_ms = 1000;
};

// Page hosts on browser hosts made by `services.factory`, each with its page data object, and
// the page choice with up to `max_reloads` reloads of the remote page. With `flow`, the page
// is prepared for the user's answer when the run waits for it, and the page's choices become
// the run's answer when the page sends "Install", "Download" or "CheckOutOfSpace".
std::unique_ptr<PageHosts> MakeBrowserPageHosts(RunContext& run,
                                                const PageHostServices& services,
                                                std::shared_ptr<RunFlow> flow);

}  // namespace velm

#endif  // VELM_APP_PAGE_HOSTS_H_
