/*
 * Loads the deployment settings for tools, relative to the folder that holds the running
 * executable, and prints each diagnostic the loader reports to standard error.
 */
#include "common/tool_settings.h"

#include <iostream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/platform_factory.h"

namespace velm::tools {

Settings LoadToolSettings() {
  std::unique_ptr<SystemInfo> system_info = CreateSystemInfo();
  StatusOr<std::string> module_path = system_info->ModulePath();
  std::vector<std::string> diagnostics;
  Settings settings =
      LoadDeploymentSettings(module_path.ok() ? ParentFolder(*module_path) : "", &diagnostics);
  for (const std::string& line : diagnostics)
    std::cerr << "settings: " << line << "\n";
  return settings;
}

}  // namespace velm::tools
