#ifndef VELM_UI_PAGE_HOST_H_
#define VELM_UI_PAGE_HOST_H_

#include <string>
#include <vector>

// What only a browser host can do or know, as the page's window.external methods need it.
// The browser host implements it; tests use a fake. Called on the UI thread that owns the
// browser window.
namespace velm {

// One product of the maker, as JS_ToJSON reports it.
struct PageProductRecord {
  std::string product_name = "undefined";
  int product_id = -1;
  std::string application_name = "undefined";
  std::string application_language = "undefined";  // for example "ENU"
  int application_variant = -1;
  std::string application_version = "undefined";
};

// The operating system's version information; -1 where unknown.
struct PageOsVersion {
  int major_version = -1;
  int minor_version = -1;
  int build_number = -1;
  int platform_id = -1;
  int product_type = -1;
};

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Whether the host belongs to a page host control (the real hosts always do). Without one
  // the address methods answer "undefined" and JS_ToJSON reports its defaults.
  virtual bool HasOwner() = 0;

  // The numbers the page data starts with: horizontal pixels per inch of the screen (0 when
  // unknown), the browser's zoom in percent (0 when it cannot tell), the browser control's
  // size in pixels, and whether the host forces the zoom to 100 %.
  virtual int Dpi() = 0;
  virtual int ZoomFactor() = 0;
  virtual int Width() = 0;
  virtual int Height() = 0;
  virtual bool ZoomNormalized() = 0;

  virtual bool DisplayScrollBars() = 0;
  // Stores the flag and reloads the page so that the browser asks for it again.
  virtual void SetDisplayScrollBars(bool show) = 0;

  // The address the host last navigated to.
  virtual std::string CurrentUrl() = 0;
  // The host's own local index address (the local page's "index.html").
  virtual std::string LocalIndexUrl() = 0;
  // An identifier of this machine for the maker's pages.
  virtual std::string MachineId() = 0;
  virtual PageProductRecord HostedApplication() = 0;
  virtual std::vector<PageProductRecord> InstalledProducts() = 0;
  virtual PageOsVersion OsVersion() = 0;

  // Navigates this browser; the address has passed the page address policy.
  virtual void Navigate(const std::string& url) = 0;
  // Opens an http or https address in the user's default browser.
  virtual void OpenInDefaultBrowser(const std::string& url) = 0;
  // Opens the full-screen page window on the address unless one is open already; the address
  // has passed the page address policy.
  virtual void ShowFullScreen(const std::string& url) = 0;

  // Arranges for the program to start again shortly after it ends; false when that failed.
  virtual bool ScheduleRestart() = 0;
  // Starts the program's own executable again at once.
  virtual void StartOwnExecutable() = 0;
  // Sends WM_CLOSE to the application's main window.
  virtual void CloseMainWindow() = 0;
  // Ends the process once the main window had its chance to close.
  virtual void EndProcessSoon() = 0;
};

}  // namespace velm

#endif  // VELM_UI_PAGE_HOST_H_
