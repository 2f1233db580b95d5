/*
 * Installs one package through the installer's own package code, with properties given on the
 * command line, and reports the outcome. The properties are joined into one command line, with
 * quoting added where a value needs it. A CPackageInstaller is built from a package reader and the
 * platform's registry, folders and mutexes, and MsiManager::InstallProduct runs it. The tool
 * prints the numeric result with its name when known, and the log path.
 */
#include <iostream>
#include <string>
#include <vector>

#include "common/tool_command.h"
#include "common/tool_settings.h"
#include "diag/commands.h"
#include "install/install_constants.h"
#include "install/msi_manager.h"
#include "install/package_installer.h"
#include "platform/platform_factory.h"
#include "platform/strings.h"

namespace velm::tools {

int InstallMsiCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().empty())
    return Fail("usage: install-msi PACKAGE [PROPERTY=VALUE]...", 2);

  // The settings given on this command line become the installer's property command line; a
  // value is quoted when it needs it, and anything else is passed as it stands for the installer
  // to judge.
  std::string command_line;
  // Starts at 1 because the first positional argument is the package itself.
  for (size_t i = 1; i < parser.positional().size(); ++i) {
    const std::string& setting = parser.positional()[i];
    const size_t equals = setting.find('=');
    std::string part = setting;
    if (equals != std::string::npos) {
      const std::string value = setting.substr(equals + 1);
      // A value with a space, tab or quote is wrapped in quotes with inner quotes doubled: Name=a
      // "b" becomes Name="a ""b""". A setting without '=' is passed unchanged.
      if (value.find_first_of(" \t\"") != std::string::npos)
        part = setting.substr(0, equals + 1) + "\"" + ReplaceAll(value, "\"", "\"\"") + "\"";
    }
    command_line += (command_line.empty() ? "" : " ") + part;
  }

  const Settings settings = LoadToolSettings();
  std::vector<std::string> diagnostics;
  const std::unique_ptr<Platform> platform = CreatePlatform(settings, "", &diagnostics);
  const PlatformServices services = platform->services();
  const std::unique_ptr<PackageReader> reader = CreatePackageReader();
  CPackageInstaller installer(
      {reader.get(), services.registry, services.folders, services.mutexes});
  const uint32_t result =
      MsiManager::InstallProduct(installer, parser.positional()[0], command_line, 0);
  const std::string name = MsiManager::MsiResultName(result);
  // The name is appended only when MsiResultName knows the code.
  std::cout << "result " << result << (name.empty() ? "" : " " + name) << "\n";
  std::cout << "log " << installer.last_log_path() << "\n";
  // A success that needs a reboot still counts as success for the exit code.
  return result == kMsiSuccess || result == kMsiSuccessRebootRequired ? 0 : 1;
}

}  // namespace velm::tools
