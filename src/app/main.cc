// The installer executable: wires this system's platform into the application object and runs it.
#include <string>
#include <vector>

#include "app/app_constants.h"
#include "app/basic_startup_hooks.h"
#include "app/exit_status.h"
#include "app/stub_installer_app.h"
#include "gtk/loaded_window_front_end.h"
#include "install/package_installer.h"
#include "log/log.h"
#include "platform/authenticode/openssl_trust_verifier.h"
#include "platform/desktop_shell.h"
#include "platform/path.h"
#include "platform/platform_factory.h"
#include "platform/settings.h"
#include "resources/module_resources.h"
#include "tracking/action_tracker.h"

int main(int argc, char** argv) {
  using namespace velm;
  const std::unique_ptr<SystemInfo> system_info = CreateSystemInfo();
  StatusOr<std::string> module_path = system_info->ModulePath();
  std::vector<std::string> diagnostics;
  Settings settings =
      LoadDeploymentSettings(module_path.ok() ? ParentFolder(*module_path) : "", &diagnostics);

  const std::unique_ptr<Platform> platform =
      CreatePlatform(settings, std::string("VelmInstaller/") + kOwnVersion, &diagnostics);
  const PlatformServices services = platform->services();
  std::unique_ptr<LogBackend> log_backend = CreateLogBackend();
  KnownFolders* folders = services.folders;
  Log::Install({log_backend.get(), [folders] { return folders->TempPath(); }, nullptr});

  // Reports start at once on the tracker's own thread; discovery's retry pauses end early when
  // the run is stopped.
  ActionTrackerOptions tracking;
  tracking.tracking_host = settings.Get("tracking_host");
  tracking.version = kOwnVersion;
  tracking.http = services.http;
  tracking.registry = services.registry;
  auto tracker = std::make_unique<CActionTracker>(tracking);
  InterruptibleSleeper discovery_sleeper;

  const std::unique_ptr<BrowserEngineProbe> engine = CreateBrowserEngineProbe();
  BasicStartupHooks hooks(
      LocalizationServices{services.user_locale, services.code_pages, FindModuleResource},
      &settings, tracker.get());
  // A self-update starts the newer installer through it.
  const std::unique_ptr<ProcessRunner> processes =
      CreateProcessRunner(settings.Get("windows_program_runner"));
  hooks.set_process_runner(processes.get());
  // The installation: packages through our own installer, signatures against the configured
  // roots only, the finish page and the launcher icon through the desktop.
  const std::unique_ptr<PackageReader> package_reader = CreatePackageReader();
  CPackageInstaller packages(
      {package_reader.get(), services.registry, services.folders, services.mutexes});
  OpenSslTrustVerifier trust(settings.Get("authenticode_trust_roots"));
  const std::unique_ptr<DesktopShell> desktop = CreateDesktopShell(processes.get());
  hooks.set_installation(&packages, &trust, desktop.get());
  // "front_end = gtk" shows the window, whose code is loaded only then; without a display the
  // run says so and ends.
  LoadedWindowFrontEnd window_front_end(&settings);
  hooks.set_window_front_end(&window_front_end);
  CStubInstallerApp app(services, engine.get(), &hooks);
  app.set_tracker(std::move(tracker));
  app.set_server_manager(std::make_unique<CServerManager>(services.http, &discovery_sleeper,
                                                          ServerSettings::FromSettings(settings)));
  app.set_settings_diagnostics(std::move(diagnostics), settings.origin());
  // The media figures for the pages. The reader is never destroyed: a collector worker that
  // did not stop in time may still be reading while the process ends (held by a static, so
  // leak checkers still see it).
  static DatabaseReader* const media_reader = CreateDatabaseReader().release();
  app.set_media_usage(
      CreateMediaUsageCollector(settings, *services.folders, media_reader, app.MediaConsent()));
  // Whatever the run throws, the log gets its footer and the tracker its last reports; the
  // shell gets a status that cannot be mistaken for success (exit_status.h).
  return ToProcessExitStatus(app.Run(std::vector<std::string>(argv + 1, argv + argc)));
}
