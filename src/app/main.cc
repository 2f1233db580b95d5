// The installer executable: wires the Linux platform into the application object and runs it.
#include <string>
#include <vector>

#include "app/app_constants.h"
#include "app/basic_startup_hooks.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/log4cxx_backend.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/posix_system_info.h"
#include "platform/linux/webkit_engine_probe.h"
#include "platform/path.h"
#include "platform/settings.h"
#include "resources/module_resources.h"
#include "tracking/action_tracker.h"

int main(int argc, char** argv) {
  using namespace velm;
  PosixSystemInfo system_info;
  StatusOr<std::string> module_path = system_info.ModulePath();
  std::vector<std::string> diagnostics;
  Settings settings =
      LoadDeploymentSettings(module_path.ok() ? ParentFolder(*module_path) : "", &diagnostics);

  LinuxPlatform platform(settings, std::string("VelmInstaller/") + kOwnVersion, &diagnostics);
  std::unique_ptr<LogBackend> log_backend = CreateLog4cxxBackend();
  KnownFolders* folders = platform.services().folders;
  Log::Install({log_backend.get(), [folders] { return folders->TempPath(); }, nullptr});

  // Reports start at once on the tracker's own thread; discovery's retry pauses end early when
  // the run is stopped.
  ActionTrackerOptions tracking;
  tracking.tracking_host = settings.Get("tracking_host");
  tracking.version = kOwnVersion;
  tracking.http = platform.services().http;
  tracking.registry = platform.services().registry;
  auto tracker = std::make_unique<CActionTracker>(tracking);
  InterruptibleSleeper discovery_sleeper;

  WebKitEngineProbe engine;
  BasicStartupHooks hooks(LocalizationServices{platform.services().user_locale,
                                               platform.services().code_pages, FindModuleResource},
                          &settings, tracker.get());
  // A self-update starts the newer installer through it.
  PosixProcessRunner processes(settings.Get("windows_program_runner"));
  hooks.set_process_runner(&processes);
  CStubInstallerApp app(platform.services(), &engine, &hooks);
  app.set_tracker(std::move(tracker));
  app.set_server_manager(std::make_unique<CServerManager>(
      platform.services().http, &discovery_sleeper, ServerSettings::FromSettings(settings)));
  app.set_settings_diagnostics(std::move(diagnostics), settings.origin());
  app.InitInstance(std::vector<std::string>(argv + 1, argv + argc));
  return app.ExitInstance();
}
