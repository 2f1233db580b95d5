#include "common/tool_settings.h"

#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/posix_system_info.h"
#include "platform/path.h"

namespace velm::tools {

Settings LoadToolSettings() {
  PosixSystemInfo system_info;
  StatusOr<std::string> module_path = system_info.ModulePath();
  std::vector<std::string> diagnostics;
  Settings settings =
      LoadDeploymentSettings(module_path.ok() ? ParentFolder(*module_path) : "", &diagnostics);
  for (const std::string& line : diagnostics) std::cerr << "settings: " << line << "\n";
  return settings;
}

}  // namespace velm::tools
