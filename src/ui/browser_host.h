#ifndef VELM_UI_BROWSER_HOST_H_
#define VELM_UI_BROWSER_HOST_H_

#include <memory>
#include <string>

#include "platform/geometry.h"
#include "ui/page_constants.h"
#include "ui/velm_iam_callback.h"

// A page host as the controller drives it, without a toolkit: one embedded browser inside the
// main window's page area that shows one page and gives it window.external. The GTK front end
// implements it on WebKitGTK (gtk/webkit_browser_host.h); a Windows host can take its place.
namespace velm {

// What the creator of a host decides (the page host settings record).
struct BrowserHostSettings {
  // Passed back with every report of the host.
  std::string window_name = kDefaultWindowName;
  // 1: the host starts outside the visible page area and moves into place only when its page
  // has loaded without error; it then reports the load with an empty address.
  bool follow = false;
  // The start address is the local page's index file.
  bool local = false;
  // The page may show scroll bars.
  bool scroll_bars = false;
  // The browser's zoom goes back to 100 % after each load.
  bool zoom_normalisation = true;
  // Receives OnPageLoaded and the page's commands; may be null.
  VelmIAMCallback* callback = nullptr;
};

// One host. Created, used and destroyed on the UI thread. Reports reach the callback on the UI
// thread, never from inside Navigate.
class BrowserHost {
 public:
  virtual ~BrowserHost() = default;
  // Opens `url`, or the current address when empty (the start address at first).
  virtual void Navigate(const std::string& url = "") = 0;
  // The address last navigated to.
  virtual std::string CurrentUrl() const = 0;
  // Shows or hides the host within the page area.
  virtual void SetVisible(bool visible) = 0;
  // Moves the host to the top-left corner of the page area without changing its size.
  virtual void MoveToPageOrigin() = 0;
  // A new object behind the page (the data object that replaced another).
  virtual void SetCallback(VelmIAMCallback* callback) = 0;
};

// Makes hosts. UI thread only.
class BrowserHostFactory {
 public:
  virtual ~BrowserHostFactory() = default;
  // Nothing when the host could not be made (the reason is logged).
  virtual std::unique_ptr<BrowserHost> CreateHost(const BrowserHostSettings& settings) = 0;
};

}  // namespace velm

#endif  // VELM_UI_BROWSER_HOST_H_
