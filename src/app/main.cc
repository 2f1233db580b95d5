// The installer executable: wires the Linux platform into the application object and runs it.
#include <string>
#include <vector>

#include "app/app_constants.h"
#include "app/basic_startup_hooks.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/log4cxx_backend.h"
#include "platform/linux/posix_system_info.h"
#include "platform/linux/webkit_engine_probe.h"
#include "platform/path.h"
#include "platform/settings.h"
#include "resources/module_resources.h"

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

  WebKitEngineProbe engine;
  BasicStartupHooks hooks(LocalizationServices{platform.services().user_locale,
                                               platform.services().code_pages,
                                               FindModuleResource},
                          &settings);
  CStubInstallerApp app(platform.services(), &engine, &hooks);
  app.set_settings_diagnostics(std::move(diagnostics), settings.origin());
  app.InitInstance(std::vector<std::string>(argv + 1, argv + argc));
  return app.ExitInstance();
}
