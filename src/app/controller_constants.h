#ifndef VELM_APP_CONTROLLER_CONSTANTS_H_
#define VELM_APP_CONTROLLER_CONSTANTS_H_

#include <cstdint>

#include "download/download_constants.h"

// Fixed numbers of the controller (the main window): its timers and the string resources its
// frame shows. Written once here and referenced.
namespace velm {

// The controller's step counter names the file the download and verification machinery works
// on. The installer's own files come first; the data files of the run count from 0 (while
// downloading, step 2·i is file i and 2·i+1 its digest file; while verifying, step i is file i).
inline constexpr int kStepNone = -5;  // nothing downloaded yet
inline constexpr int kStepInstaller = -4;
inline constexpr int kStepInstallerDigest = -3;
inline constexpr int kStepConfiguration = -2;
inline constexpr int kStepConfigurationHash = -1;
inline constexpr int kStepFirstDataFile = 0;

// Run modes: how far the user has taken the run. Values never change.
enum RunMode : int {
  kRunModeNone = 0,         // before the first configuration is accepted
  kRunModeInteractive = 1,  // the page must be answered; only immediate files download
  kRunModeConfirmed = 2,    // the user confirmed the page
  kRunModeAutomatic = 3,    // nothing needs an answer; everything downloads and installs
};

// Dialog resource of the main window.
inline constexpr int IDD_STUBINSTALLER_DIALOG = 102;

// Window timers of the controller. Values never change.
enum ControllerTimer : uint32_t {
  kTimerNoResponse = 100,            // no-response time-out (OnProgressTimer)
  kTimerDeferredInstallStart = 101,  // deferred start of the installation
  kTimerDeferredMd5Finished = 102,   // deferred OnMD5CheckFinished2
  kTimerProgressText = 103,          // progress text of the header
  kTimerDeferredErrorText = 104,     // deferred WM_SHOW_ERROR_TEXT
  kTimerDeferredNetworkError = 105,  // deferred network-error prompt
  kTimerDeferredNoSpace = 106,       // deferred not-enough-space prompt
  kTimerMinimize = 107,              // one-shot minimise
  kTimerSlowProgress = 109,          // slow progress steps
  kTimerRetainedProgress = 110,      // slow progress steps of a run that keeps the window
  kTimerCheckingAnimation = 111,     // checking animation
  kTimerVerificationRetry = 112,     // pause before the installer's own files download again
};

// Periods of the timers, in milliseconds. The no-response periods (kNoResponseFirstDataMs,
// kNoResponseAfterProgressMs) and the rule that picks them (NoResponsePeriodAfter) belong to
// the download engine, whose owners all watch a transfer the same way: download/.
inline constexpr uint32_t kPromptRetryMs = 1000;
inline constexpr uint32_t kProgressTextFirstMs = 10000;
inline constexpr uint32_t kCheckingAnimationStartMs = 100;
inline constexpr uint32_t kCheckingAnimationStepMs = 25;

// The page size the window opens with, in 96-dpi units.
inline constexpr int kInitialPageWidth = 990;
inline constexpr int kInitialPageHeight = 760;
// The smallest page a page may ask for, in 96-dpi units: smaller requests (0, negative) would
// collapse the window. The largest is the work area of the window's monitor.
inline constexpr int kMinPageWidth = 400;
inline constexpr int kMinPageHeight = 300;

// String resources of the controller's frame.
inline constexpr int kIdsAppTitle = 139;  // "Velm Installation"
inline constexpr int kIdsCheckingLatestVersion = 140;
inline constexpr int kIdsReconnecting = 171;
inline constexpr int kIdsDownloadStatusTitle = 172;  // "[APP_NAME] - [DOWNLOAD_STATUS]"
inline constexpr int kIdsAnotherInstallation = 200;
inline constexpr int kIdsPendingReboot = 245;

// Answers of WM_ASK_ANOTHER_INSTALL.
inline constexpr intptr_t kAnotherInstallRetry = 0;
inline constexpr intptr_t kAnotherInstallGiveUp = 1;

// Close states the controller gives the page: 1 cancelled without a question,
// 2 closing.
inline constexpr int kPageCloseCancelled = 1;
inline constexpr int kPageCloseClosing = 2;

}  // namespace velm

#endif  // VELM_APP_CONTROLLER_CONSTANTS_H_
