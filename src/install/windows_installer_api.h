#ifndef VELM_INSTALL_WINDOWS_INSTALLER_API_H_
#define VELM_INSTALL_WINDOWS_INSTALLER_API_H_

#include <cstdint>
#include <string>

#include "platform/message_loop.h"

namespace velm {

// The two Windows Installer calls the installation engine makes. On Windows they are msi.dll's
// internal-interface-level and product-installation calls; here CPackageInstaller carries them
// out. MsiManager::InstallProduct is the only caller.
class WindowsInstallerApi {
 public:
  virtual ~WindowsInstallerApi() = default;
  // Sets the internal interface level (MsiUiLevel) and its owner window (0: none) for this
  // process and returns the level before the call.
  virtual uint32_t SetInternalUI(uint32_t level, WindowHandle owner) = 0;
  // Installs the package at `package_path` with the property command line (NAME=value ...) and
  // returns a Windows Installer result (MsiResult). Runs in the calling thread.
  virtual uint32_t InstallProduct(const std::string& package_path,
                                  const std::string& command_line) = 0;
};

}  // namespace velm

#endif  // VELM_INSTALL_WINDOWS_INSTALLER_API_H_
