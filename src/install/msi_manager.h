#ifndef VELM_INSTALL_MSI_MANAGER_H_
#define VELM_INSTALL_MSI_MANAGER_H_

#include <cstdint>
#include <string>

#include "install/windows_installer_api.h"
#include "platform/message_loop.h"

namespace velm::MsiManager {

// Installs one package in the calling thread (the install thread) and returns the Windows
// Installer result unchanged; judging it is the controller's matter. With an owner window the
// interface level is switched to "none" for that window around the installation and restored
// afterwards; without one (0) the level is neither set nor restored. An exception inside ends as
// 1621 with the level restored. No state of its own.
uint32_t InstallProduct(WindowsInstallerApi& msi,
                        const std::string& package_path,
                        const std::string& command_line,
                        WindowHandle owner);

// The name a result is logged with ("ERROR_INSTALL_USEREXIT"), or empty for a result that is
// logged by its number (1603 and 3010 among them).
const char* MsiResultName(uint32_t result);

}  // namespace velm::MsiManager

#endif  // VELM_INSTALL_MSI_MANAGER_H_
