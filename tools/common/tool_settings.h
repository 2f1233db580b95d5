#ifndef VELM_TOOLS_COMMON_TOOL_SETTINGS_H_
#define VELM_TOOLS_COMMON_TOOL_SETTINGS_H_

#include "platform/settings.h"

namespace velm::tools {

// The deployment settings as the installer would load them, for commands that run one of its
// checks: the file named by VELM_SETTINGS, else velm.conf beside the tool, else the built-in
// defaults. Problems with the file are printed to standard error.
Settings LoadToolSettings();

}  // namespace velm::tools

#endif  // VELM_TOOLS_COMMON_TOOL_SETTINGS_H_
