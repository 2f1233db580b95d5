#ifndef VELM_GTK_WEBKIT_BROWSER_HOST_H_
#define VELM_GTK_WEBKIT_BROWSER_HOST_H_

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/media_usage_collector.h"
#include "platform/registry_store.h"
#include "ui/browser_host.h"
#include "ui/page_address_policy.h"

// Page hosts on WebKitGTK 4.1. Every host is a WebKitWebView inside the main window's page area
// (a GtkFixed). The local page is served from the custom scheme "velm" ("velm://page/..."),
// read from the local page folder; window.external is a user script injected at document start
// into the top frame, whose methods make synchronous requests to "velm://page/__bridge__/NAME"
// with the arguments as a JSON array. The scheme's handler runs on the UI thread, checks the
// requesting page's origin (the Origin header) against the hosts' address policy and hands the
// call to the host's PageExternal. A page of any other origin, and any frame that is not the
// top frame, gets no bridge.
//
// UI thread only: the thread that runs GTK and the message loop's GLib driver.
namespace velm {

// The scheme and addresses of the local page and of the bridge.
inline constexpr char kPageScheme[] = "velm";
inline constexpr char kLocalPageOrigin[] = "velm://page";
inline constexpr char kLocalIndexUrl[] = "velm://page/index.html";
inline constexpr char kBridgePathPrefix[] = "/__bridge__/";

// What every host of the window shares.
struct WebKitHostEnvironment {
  // The page area of the main window; hosts fill it.
  GtkWidget* page_area = nullptr;
  // The folder the local page files were written to ("htmliam" beside the executable).
  std::string local_folder;
  // The origins whose pages get window.external and may load into the installer's windows:
  // the messaging service's and "page_allowed_origins" (the local page's is always added).
  std::vector<std::string> allowed_origins;
  // The kill switch's store (JS_SetProperty); may be null.
  RegistryStore* registry = nullptr;
  // What JS_UserDataSourceList and JS_UserData answer from; null answers as no sources.
  MediaUsageCollector* media_usage = nullptr;
  // Called when the page asks to end the program (JS_RestartApplication's end).
  std::function<void()> end_process;
  // Called when the page asks for the program to start again after it ends (true) or at once
  // (false); returns whether that was arranged.
  std::function<bool(bool after_exit)> restart;
  // Posts WM_CLOSE to the main window.
  std::function<void()> close_main_window;
};

// Whether the page host swallows a key press before the page sees it: Escape, Help and F1-F24
// always; with Ctrl Tab, 0, D, E, F, H, I, L, N, O, P, R, S, W and plus and minus (main
// keyboard and keypad); with Alt Home, Left, Right, H, P and T.
bool IsSwallowedBrowserKey(guint keyval, GdkModifierType state);

// The user script that gives the page window.external: `methods` are the names it offers,
// `origins` the page origins that get it.
std::string BridgeScript(const std::vector<std::string>& methods,
                         const std::vector<std::string>& origins);

class WebKitBrowserHostFactory : public BrowserHostFactory {
 public:
  explicit WebKitBrowserHostFactory(WebKitHostEnvironment environment);
  ~WebKitBrowserHostFactory() override;

  std::unique_ptr<BrowserHost> CreateHost(const BrowserHostSettings& settings) override;

  // The web view of every host made so far that still exists (tests drive pages through it).
  std::vector<GtkWidget*> LiveViews() const;

  const WebKitHostEnvironment& environment() const { return environment_; }

 private:
  WebKitHostEnvironment environment_;
  PageAddressPolicy policy_;
};

}  // namespace velm

#endif  // VELM_GTK_WEBKIT_BROWSER_HOST_H_
