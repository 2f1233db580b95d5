#ifndef VELM_APP_PROMPT_TEXTS_H_
#define VELM_APP_PROMPT_TEXTS_H_

// String resources and tracked actions of the controller's prompts, its space check and its
// progress display. Written once here and referenced by cancel_prompts.cc, space_check.cc and
// progress_display.cc.
namespace velm {

inline constexpr int kIdsCancelCaption = 145;    // "Cancel installation"
inline constexpr int kIdsReallyCancel = 147;     // "Do you really want to cancel ..."
inline constexpr int kIdsDownloadFailed = 148;   // the general download failure
inline constexpr int kIdsCancelledFinal = 151;   // "[APP_NAME] was canceled. ..."
inline constexpr int kIdsKeepProgressBox = 153;  // "Save current progress, ..."
inline constexpr int kIdsYes = 154;              // "Yes"
inline constexpr int kIdsNo = 155;               // "No"
inline constexpr int kIdsOk = 160;               // "OK"
inline constexpr int kIdsTemporaryServerError = 162;
inline constexpr int kIdsProductNotAvailable = 163;
inline constexpr int kIdsTotalDownloadSize = 165;  // "Total download size is [SIZE] MB."
inline constexpr int kIdsNeedsFreeSpace =
    166;  // "... [SIZE] MB additional free space in [DRIVE]..."
inline constexpr int kIdsRateKilobytes = 167;     // "0.0 KB/S"
inline constexpr int kIdsMinutesRemaining = 168;  // "0 minutes remaining"
inline constexpr int kIdsHoursRemaining = 169;    // "0.0 hours remaining"
inline constexpr int kIdsRateMegabytes = 174;     // "0.0 MB/s"
inline constexpr int kIdsWaitingForInstallStep = 184;
inline constexpr int kIdsRestartBox = 202;  // "Continue installation with the next start ..."
inline constexpr int kIdsHashAlgorithmError = 204;
inline constexpr int kIdsOptionalPackageWaiting = 211;

// Worker report reasons that are not message numbers.
inline constexpr int kReasonFileNotFound = 2;

// Tracked actions; the ones a choice ends get kSaveProgressSuffix or kWithCleanupSuffix.
inline constexpr char kSaveProgressSuffix[] = "SaveProgress";
inline constexpr char kWithCleanupSuffix[] = "WithCleanup";

}  // namespace velm

#endif  // VELM_APP_PROMPT_TEXTS_H_
