#ifndef VELM_APP_ORCHESTRATION_CONSTANTS_H_
#define VELM_APP_ORCHESTRATION_CONSTANTS_H_

#include <cstdint>

// The constants of the data files' download and verification.
namespace velm {

// Interface texts.
inline constexpr int kIdsDownloadingProduct = 142;    // "Downloading [PRODUCT_NAME]"
inline constexpr int kIdsInstallingProduct = 143;     // "Installing [PRODUCT_NAME]"
inline constexpr int kIdsPreparingInstall = 149;      // "Preparing to install [PRODUCT_NAME]"
inline constexpr int kIdsCancelledRunAgain = 151;     // "[APP_NAME] was canceled. ..."
inline constexpr int kIdsYes = 154;                   // "Yes"
inline constexpr int kIdsNo = 155;                    // "No"
inline constexpr int kIdsVerificationError = 156;     // "Verification Error"
inline constexpr int kIdsReloadDamagedFile = 157;     // "There seems to be a problem ..."
inline constexpr int kIdsKeepDownloadedFiles = 158;   // "Keep correctly downloaded files ..."
inline constexpr int kIdsContinueNextStart = 202;     // "Continue installation with ..."
inline constexpr int kIdsVerifyingAndRenaming = 207;  // "Verifying integrity of files ..."
inline constexpr char kProductNamePlaceholder[] = "[PRODUCT_NAME]";

// Tracked actions.
inline constexpr char kActionIncludedDownloadStart[] = "IncludedDownloadStart";
inline constexpr char kActionDownloadStart[] = "DownloadStart";
inline constexpr char kActionDownloadComplete[] = "DownloadComplete";
inline constexpr char kActionGmDownloadComplete[] = "GmDownloadComplete";
inline constexpr char kActionDuplicateInstallSkipped[] = "DuplicateInstallSkipped";
inline constexpr char kActionVerificationError[] = "VerificationError";
inline constexpr char kActionReloadDamagedFile[] = "ReloadDamagedFile";
inline constexpr char kActionCancelSaveProgress[] = "CancelSaveProgress";
inline constexpr char kActionCancelWithCleanup[] = "CancelWithCleanup";
inline constexpr char kActionVerificationSucceeded[] = "VerificationSucceeded";
inline constexpr char kActionEula[] = "EULA";

// A second install command this soon after the first is a double click: only tracked.
inline constexpr int64_t kDuplicateInstallSeconds = 3;
// The length of a digest file: 32 lower-case hexadecimal digits, nothing else.
inline constexpr int32_t kDigestFileBytes = 32;
// A file's `downloadOrInstallation`: 0 only when downloading, 1 only when installing.
inline constexpr int32_t kDownloadOnlyFile = 0;
inline constexpr int32_t kInstallOnlyFile = 1;
// The partner whose downloads carry a code signature instead of a digest.
inline constexpr char kPartnerSpecialUrl[] = "offerhub";

}  // namespace velm

#endif  // VELM_APP_ORCHESTRATION_CONSTANTS_H_
