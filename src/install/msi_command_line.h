#ifndef VELM_INSTALL_MSI_COMMAND_LINE_H_
#define VELM_INSTALL_MSI_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace velm {

// One property setting of a package installation's command line.
using MsiProperty = std::pair<std::string, std::string>;

// Reads the property command line of a package installation: settings "NAME=value" separated
// by blanks; a value in double quotes may hold blanks, and "" inside it stands for one double
// quote. Names are letters, digits, "_" and "." and do not start with a digit or "."; they are
// kept as written. An error (the installer's "bad command line") for anything else: a token
// without "=", an invalid name, a quote that is never closed, text glued to a closing quote.
StatusOr<std::vector<MsiProperty>> ParseMsiCommandLine(std::string_view command_line);

}  // namespace velm

#endif  // VELM_INSTALL_MSI_COMMAND_LINE_H_
