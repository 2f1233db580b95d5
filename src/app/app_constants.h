#ifndef VELM_APP_APP_CONSTANTS_H_
#define VELM_APP_APP_CONSTANTS_H_

// Fixed names and numbers of the application shell. A text here is written once and referenced.
namespace velm {

inline constexpr char kOwnVersion[] = "1.13.0.1";
inline constexpr char kLogName[] = "StubInstaller";
inline constexpr char kLogFilePrefix[] = "Velm_StubInstaller_";
inline constexpr char kApplicationRegistryKey[] = "Velm\\Velm 16\\StubInstaller2";
inline constexpr char kInstanceMutexPrefix[] = "VelmStubInstallerGm";
inline constexpr char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr char kRestartEntryPrefix[] = "Velm Stub Installer ";
inline constexpr char kLocalPageFolder[] = "htmliam";
inline constexpr char kAppName[] = "Velm Installation";

// The GM id carried inside the executable sits between "[" + guid + "]" and "[/" + guid + "]".
// Only the bare guid is stored here: a complete marker in the program's own data would be found
// by the search over the program file itself.
inline constexpr char kEmbeddedGmIdGuid[] = "5c1f9e07-b2d4-4e8a-a6f3-72d90c4b18e5";
// Executables this size or larger are not searched.
inline constexpr long long kEmbeddedGmIdMaxFileSize = 30000000;
inline constexpr int kGmIdMaxLength = 30;

inline constexpr int kInstanceMutexWaitMs = 20000;

// The process exit code: how far the run came. Values never change.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitStartup = 201,
  kExitWindowInitialised = 202,
  kExitLocalPage = 203,
  kExitRemotePage = 204,
  kExitUserCancelled = 205,
  kExitNoSpace = 207,
  kExitNetworkError = 208,
  kExitWorkerCancel = 209,
  kExitInstallPressed = 210,
  kExitVerificationStarted = 211,
  kExitDownloadStarted = 212,
  kExitRestartRequested = 213,
  kExitAnotherInstallation = 214,
  kExitStartSequence = 216,
  kExitSignerCheck = 217,
  kExitSignatureGateType = 218,
  kExitSetupVersionRefused = 219,
  // An unattended run needed the licence accepted and its settings did not accept it.
  kExitEulaNotAccepted = 220,
};

// The exit status of a POSIX process holds 8 bits, so a run's exit code outside 0..255 (an
// installer's 1603, a trust error such as 0x800B0100) would reach the shell cut to its low byte:
// 67, or 0 for success. Such a code ends the process with this status instead, and the log keeps
// the whole code. Not one of the stage codes above; documented in the README.
inline constexpr int kExitStatusCodeOutOfRange = 255;

// String resources start-up shows.
inline constexpr int kIdsBrowserTooOld = 201;
inline constexpr int kIdsFilesLocked = 173;
inline constexpr int kIdsProductImprovementQuestion = 256;

// Tracked actions of start-up.
inline constexpr char kActionStart[] = "Start";
inline constexpr char kActionCancelIeVersion[] = "CancelIeVersion";
inline constexpr char kActionCancelAnotherInstallerRunning[] = "CancelAnotherInstallerRunning";
inline constexpr char kActionUnknownException[] = "UnknownException";

}  // namespace velm

#endif  // VELM_APP_APP_CONSTANTS_H_
