#ifndef VELM_APP_STUB_INSTALLER_APP_H_
#define VELM_APP_STUB_INSTALLER_APP_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cleanup_list.h"
#include "app/command_line.h"
#include "app/startup_hooks.h"
#include "config/server_manager.h"
#include "media/media_usage_collector.h"
#include "platform/browser_engine.h"
#include "platform/named_mutex.h"
#include "platform/platform_services.h"
#include "tracking/action_tracker_interface.h"

namespace velm {

// The values every stage of the run shares, held by the application object for the life of
// the process.
struct RunValues {
  std::string own_version;
  std::string gm_id;
  std::string choice;
  std::string case_name;
  std::string downloaded_version;
  CleanupList cleanup;
  bool restart_entry_requested = false;
  int optical_drive_count = 0;
  int best_optical_drive_kind = 0;  // 0 none, 1 CD, 2 DVD
  int browser_engine_major_version = 0;
  std::string module_path;
  std::string executable_folder;
  int exit_code = 201;
  // One flag per optional component of the configuration; three feature flags that start at 1.
  std::array<uint32_t, 9> component_flags{};
  std::array<uint32_t, 3> feature_flags{1, 1, 1};
};

// The application object: owns the process from start to end. One instance per process,
// created by main on the main thread; InitInstance and ExitInstance run there.
class CStubInstallerApp {
 public:
  CStubInstallerApp(PlatformServices platform, BrowserEngineProbe* engine, StartupHooks* hooks);
  ~CStubInstallerApp();
  CStubInstallerApp(const CStubInstallerApp&) = delete;
  CStubInstallerApp& operator=(const CStubInstallerApp&) = delete;

  // Runs the whole program. Returns false always, so that ExitInstance follows. An exception
  // from the window is tracked and passed on, after the page files and the mutex are gone.
  bool InitInstance(const std::vector<std::string>& args);
  // Ends logging and returns the run's exit code (all 32 bits; see ToProcessExitStatus).
  int ExitInstance();
  // InitInstance, then ExitInstance whatever InitInstance threw, so that the log gets its
  // footer and the tracker its last reports. Returns ExitInstance's code.
  int Run(const std::vector<std::string>& args);

  bool IsIEVersion8OrGreater();
  void ShowTrackingDialogIfNeeded();

  RunValues& run() { return run_; }
  const RunValues& run() const { return run_; }
  const CStubCommandLineInfo& command_line() const { return command_line_; }
  const PlatformServices& platform() const { return platform_; }
  StartupHooks* hooks() const { return hooks_; }
  const char* registry_key() const;

  // The process-wide action tracker and server manager, owned by the application object for
  // the life of the process. Set by main before InitInstance; either may be absent in tests.
  void set_tracker(std::unique_ptr<ActionTrackerInterface> tracker) {
    tracker_ = std::move(tracker);
  }
  ActionTrackerInterface* tracker() const { return tracker_.get(); }
  void set_server_manager(std::unique_ptr<CServerManager> manager) {
    server_manager_ = std::move(manager);
  }
  CServerManager* server_manager() const { return server_manager_.get(); }

  // The media usage collector that the pages' JS_UserDataSourceList and JS_UserData answer from
  // (absent: the pages get "undefined"). Set by main before InitInstance; the page hosts hand
  // it to their window.external. Start-up starts its worker just before the main window when
  // collection is allowed; ExitInstance stops it.
  void set_media_usage(std::unique_ptr<MediaUsageCollector> media_usage) {
    media_usage_ = std::move(media_usage);
  }
  MediaUsageCollector* media_usage() const { return media_usage_.get(); }
  // The user's consent for the collector: true once the user takes part in the product
  // improvement programme, as the tracker records it (the start-up question or the page's
  // consent box when the page makes its choice final). Asked on the UI thread at start-up and
  // at each page call, so a consent given on the page starts the collection then. The object
  // must outlive the function.
  std::function<bool()> MediaConsent() const;

  // Problems found while loading the deployment settings; logged once the log is open.
  void set_settings_diagnostics(std::vector<std::string> lines, std::string origin);
  // The single-instance wait (20 s); tests shorten it.
  void set_instance_wait(std::chrono::milliseconds wait) { instance_wait_ = wait; }

 private:
  void RunStartup(const std::vector<std::string>& args);
  void ReadEmbeddedGmIdIfNeeded();
  void ConsumeRestartEntry();

  PlatformServices platform_;
  BrowserEngineProbe* engine_;
  StartupHooks* hooks_;
  RunValues run_;
  CStubCommandLineInfo command_line_;
  std::unique_ptr<ActionTrackerInterface> tracker_;
  std::unique_ptr<CServerManager> server_manager_;
  std::unique_ptr<MediaUsageCollector> media_usage_;
  std::chrono::milliseconds instance_wait_;
  std::vector<std::string> settings_diagnostics_;
  std::string settings_origin_;
};

}  // namespace velm

#endif  // VELM_APP_STUB_INSTALLER_APP_H_
