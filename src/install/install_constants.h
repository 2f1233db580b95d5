#ifndef VELM_INSTALL_INSTALL_CONSTANTS_H_
#define VELM_INSTALL_INSTALL_CONSTANTS_H_

#include <chrono>
#include <cstdint>

namespace velm {

// Windows Installer result codes the package installer returns. Fixed numbers: the controller
// compares them with the configuration's success and restart codes.
enum MsiResult : uint32_t {
  kMsiSuccess = 0,
  kMsiInstallUserExit = 1602,           // ERROR_INSTALL_USEREXIT
  kMsiInstallFailure = 1603,            // ERROR_INSTALL_FAILURE
  kMsiInstallAlreadyRunning = 1618,     // ERROR_INSTALL_ALREADY_RUNNING
  kMsiInstallPackageOpenFailed = 1619,  // ERROR_INSTALL_PACKAGE_OPEN_FAILED
  kMsiInstallPackageInvalid = 1620,     // ERROR_INSTALL_PACKAGE_INVALID
  kMsiInstallUiFailure = 1621,          // ERROR_INSTALL_UI_FAILURE
  kMsiInvalidCommandLine = 1639,        // ERROR_INVALID_COMMAND_LINE
  kMsiSuccessRebootRequired = 3010,     // ERROR_SUCCESS_REBOOT_REQUIRED
};

// Internal interface levels (INSTALLUILEVEL).
enum MsiUiLevel : uint32_t {
  kMsiUiLevelNoChange = 0,
  kMsiUiLevelDefault = 1,
  kMsiUiLevelNone = 2,
  kMsiUiLevelBasic = 3,
  kMsiUiLevelReduced = 4,
  kMsiUiLevelFull = 5,
};

// The system-wide lock that stands for the installer service's busy mutex: held while a
// package installs. The install thread only tests it (take with a wait, release at once).
inline constexpr char kMsiExecuteMutexName[] = "Global\\_MSIExecute";

// The log the package installer writes into the temp folder: "MSI" + five random characters +
// ".LOG", the name the log analyser looks for.
inline constexpr char kMsiLogPrefix[] = "MSI";
inline constexpr char kMsiLogExtension[] = ".LOG";

// Where installed products are registered, one sub-key per product code, under HKCU for a
// per-user and HKLM for a per-machine (ALLUSERS=1) installation.
inline constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Windows Installer error numbers written into "Note: 1: N" lines of the log.
enum MsiLogError : int {
  kLogErrorDirectoryAccess = 1303,    // insufficient privileges for a folder: [2]
  kLogErrorWriteFile = 1310,          // error writing to file: [3], system error [2]
  kLogErrorCabinetNotFound = 1311,    // source file not found (cabinet): [2]
  kLogErrorFolderName = 1324,         // folder path [2] contains an invalid character
  kLogErrorFileName = 1325,           // [2] is not a valid file name
  kLogErrorFileNotInCabinet = 1334,   // file [2] cannot be found in cabinet [3]
  kLogErrorCabinetCorrupt = 1335,     // cabinet [2] is corrupt
  kLogErrorRegistryWrite = 1402,      // could not open key [2], system error [3]
  kLogErrorAnotherInstall = 1500,     // another installation is in progress
  kLogErrorFolderUnavailable = 1606,  // could not access location [2]
  kLogErrorOpenDatabase = 2203,       // cannot open database file [2], system error [3]
  kLogErrorUnknownFeature = 2711,     // feature [2] not found in the Feature table
};

// ---- The install manager ----------------------------------------------------------------------

// The process result code the manager sets when the version rule refuses a set-up.
inline constexpr int kExitCodeFileVersionRejected = 219;

// String resource shown (WM_SHOW_ERROR_TEXT) when the extract folder cannot be emptied: a
// needed file is locked.
inline constexpr int kIdsExtractFolderLocked = 173;

// How long the install thread tries to take the busy lock before it asks the user.
inline constexpr std::chrono::milliseconds kBusyLockWait{3000};

// The folder below the temp folder that a stepwise set-up is unpacked into.
inline constexpr char kExtractFolderName[] = "VelmStubInstaller";

// Registry values the stepwise set-up reads (all under HKEY_LOCAL_MACHINE). ControlNeeded is
// set before the prerequisites step and deleted after every set-up run; RebootNeeded is cleared
// before the prerequisites step and read again when the run ends.
inline constexpr char kThirdPartyControlKey[] = "SOFTWARE\\Velm\\Setup\\ThirdPartyControl";
inline constexpr char kControlNeededValue[] = "ControlNeeded";
inline constexpr char kRebootKey[] = "SOFTWARE\\Velm\\Setup\\Reboot";
inline constexpr char kRebootNeededValue[] = "RebootNeeded";

// A week in milliseconds: the set-up's update-check interval when the user allows checks.
inline constexpr char kUpdateCheckIntervalWeek[] = "604800000";

// Tracked actions of the install thread.
inline constexpr char kActionAnotherInstallFail[] = "AnotherInstallFail";
inline constexpr char kActionAnotherInstallRetry[] = "AnotherInstallRetry";
inline constexpr char kActionAnotherInstall1618Fail[] = "AnotherInstall1618Fail";
inline constexpr char kActionAnotherInstall1618Retry[] = "AnotherInstall1618Retry";

// The extra tracking parameter that carries a set-up's non-zero exit code.
inline constexpr char kReturnCodeParameter[] = "&retc=";

}  // namespace velm

#endif  // VELM_INSTALL_INSTALL_CONSTANTS_H_
