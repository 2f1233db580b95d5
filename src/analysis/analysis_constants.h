#ifndef VELM_ANALYSIS_ANALYSIS_CONSTANTS_H_
#define VELM_ANALYSIS_ANALYSIS_CONSTANTS_H_

// Message numbers and tracked-action names of the failure analysis. The failure report of the
// controller uses the same numbers for its boxes (intro, rating question, footer).
namespace velm {

// Texts of the translated table (213 to 253, hints/<CODE>.txt) and, from 255 on, localized
// string resources. The placeholders each text carries are named after the number; the table's
// translations must carry the same ones (checked by the build).
enum AnalysisMessage : int {
  kMsgAnalysisIntro = 213,  // [FILE_NAME]: box text before the hints
  kMsgInvalidDrive = 214,   // [DRIVE]
  kMsgRestorePoint = 215,
  kMsgUserNameCharacters = 216,
  kMsgUpdateService = 217,
  kMsgInstallFolder = 218,        // [PATH]
  kMsgProgramFolders = 219,       // [FOLDER1] [FOLDER2] [FOLDER3]
  kMsgEnvironmentVariable = 220,  // [VAR_NAME] [VALUE]
  kMsgTempFolderBlank = 221,      // [PATH]
  kMsgHelpfulQuestion = 222,
  kMsgBackupToolService = 223,
  kMsgRegistryPath = 224,  // [PATH]
  kMsgSharedFolder = 225,  // [PATH]
  kMsgTempFile = 226,      // [PATH]
  kMsgDiskFull = 227,      // [DRIVE]
  kMsgRestartManager = 228,
  kMsgOldVersionRemoval = 229,     // [PRODUCT]
  kMsgMultipleProductCodes = 230,  // [CODE]
  kMsgFolderAccess = 231,          // [PATH]
  kMsgSecureRepair = 232,
  kMsgApplicationRunning = 233,  // [APPLICATION]
  kMsgRegistryErrors = 234,      // [TEXT]
  kMsgAnalysisIntroNoLog = 235,  // box text before the hints when no log file is known
  kMsgForeignLog = 236,          // [FILE_NAME]
  kMsgFileSystemSummary = 237,   // [TEXT]
  kMsgRegistrySummary = 238,     // [TEXT]
  kMsgAccessRightsAdvice = 239,
  kMsgNoFurtherInformation = 240,  // [FILE_NAME]
  kMsgReleaseFlags = 241,          // [LIST]
  kMsgAnotherInstallation = 242,
  kMsgPackageOpen = 243,  // [PATH]
  kMsgFirewall = 244,
  kMsgPendingReboot = 245,
  kMsgRegistryValue = 246,  // [PATH]
  kMsgFileInUse = 247,      // [PATH]
  kMsgRestrictedRights = 248,
  kMsgEnvironmentBlank = 249,  // [VAR_NAME] [VALUE]
  kMsgSecureProperties = 250,  // [LIST]
  kMsgLogFileFooter = 251,     // [FILE_NAME]
  kMsgInstallSource = 252,     // [FILE_NAME]
  kMsgWriteInstallInfo = 253,
  kMsgFileWrite = 255,               // [PATH]; a string resource
  kMsgUserNameSafeCharacters = 257,  // a string resource
  kMsgUserNameAdvice = 258,          // a string resource
};

// Tracked actions of the analysis, in their error-mode spelling; message mode replaces
// "Errors" by "Messages".
inline constexpr char kActionChecking[] = "CheckingMsiErrors";
inline constexpr char kActionNoTempFolder[] = "CheckingMsiErrorsNoTempFolder";
inline constexpr char kActionFoundNoFile[] = "CheckingMsiErrorsFoundNoFile";
inline constexpr char kActionFinished[] = "CheckingMsiErrorsFinished";
inline constexpr char kActionFalseLogFile[] = "CheckingMsiErrorsFalseLogFile";
// Tracked with this name in both modes.
inline constexpr char kActionFailed[] = "CheckingMsiErrorsFailed";

}  // namespace velm

#endif  // VELM_ANALYSIS_ANALYSIS_CONSTANTS_H_
