/*
 * Runs one Windows Installer installation through the given API and logs its outcome, naming the
 * known result codes. MsiResultName maps a fixed set of result numbers to their error names and
 * returns an empty string for every other number, and the log then shows the number itself.
 */
#include "install/msi_manager.h"

#include "install/install_constants.h"
#include "log/log.h"

namespace velm::MsiManager {

const char* MsiResultName(uint32_t result) {
  switch (result) {
    case 1247:
      return "ERROR_ALREADY_INITIALIZED";
    case 1601:
      return "ERROR_INSTALL_SERVICE_FAILURE";
    case 1602:
      return "ERROR_INSTALL_USEREXIT";
    case 1610:
      return "ERROR_BAD_CONFIGURATION";
    case 1613:
      return "ERROR_INSTALL_PACKAGE_VERSION";
    case 1618:
      return "ERROR_INSTALL_ALREADY_RUNNING";
    case 1619:
      return "ERROR_INSTALL_PACKAGE_OPEN_FAILED";
    case 1620:
      return "ERROR_INSTALL_PACKAGE_INVALID";
    case 1621:
      return "ERROR_INSTALL_UI_FAILURE";
    case 1622:
      return "ERROR_INSTALL_LOG_FAILURE";
    case 1623:
      return "ERROR_INSTALL_LANGUAGE_UNSUPPORTED";
    case 1624:
      return "ERROR_INSTALL_TRANSFORM_FAILURE";
    case 1625:
      return "ERROR_INSTALL_PACKAGE_REJECTED";
    case 1633:
      return "ERROR_INSTALL_PLATFORM_UNSUPPORTED";
    case 1635:
      return "ERROR_PATCH_PACKAGE_OPEN_FAILED";
    case 1636:
      return "ERROR_PATCH_PACKAGE_INVALID";
    case 1637:
      return "ERROR_PATCH_PACKAGE_UNSUPPORTED";
    case 1639:
      return "ERROR_INVALID_COMMAND_LINE";
    case 1640:
      return "ERROR_INSTALL_REMOTE_DISALLOWED";
    case 1642:
      return "ERROR_PATCH_TARGET_NOT_FOUND";
    default:
      return "";
  }
}

uint32_t InstallProduct(WindowsInstallerApi& msi,
                        const std::string& package_path,
                        const std::string& command_line,
                        WindowHandle owner) {
  // Starts as the full level, so if SetInternalUI itself throws, the catch restores the full
  // level.
  uint32_t previous_level = kMsiUiLevelFull;
  try {
    if (owner != 0)
      previous_level = msi.SetInternalUI(kMsiUiLevelNone, owner);
    const uint32_t result = msi.InstallProduct(package_path, command_line);
    if (result == kMsiSuccess) {
      VLOG_INFO("Installation of " << package_path << " succeeded");
    } else {
      // An empty name, as for 1603, makes the log line show the plain number instead.
      const std::string name = MsiResultName(result);
      VLOG_ERROR("Installation of " << package_path << " failed, error code: "
                                    << (name.empty() ? std::to_string(result) : name));
    }
    // The level is restored only after the result has been logged, and only when it was changed.
    if (owner != 0)
      msi.SetInternalUI(previous_level, owner);
    return result;
  } catch (...) {
    VLOG_ERROR("Installation of " << package_path << " failed, unknown exception ");
    if (owner != 0) {
      // Restoring can throw too, and a second throw must not escape from inside the catch.
      try {
        msi.SetInternalUI(previous_level, owner);
      } catch (...) {
        VLOG_ERROR("Restoring the installer interface level failed as well");
      }
    }
    // Any exception gives this result, whether or not the installation itself had started.
    return kMsiInstallUiFailure;
  }
}

}  // namespace velm::MsiManager
