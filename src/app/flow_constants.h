#ifndef VELM_APP_FLOW_CONSTANTS_H_
#define VELM_APP_FLOW_CONSTANTS_H_

#include <cstddef>
#include <cstdint>

// Fixed names and numbers of a run's start: the start sequence, the chains of the installer's
// own files (steps -4 to -1), their verification and the configuration's acceptance. A text
// here is written once and referenced.
namespace velm {

// The version of this installer that the server's minimum version is compared with: only the
// first two components count.
inline constexpr int kOwnMajorVersion = 1;
inline constexpr int kOwnMinorVersion = 13;

// Tries of the start sequence, and its pause before a failure is shown.
inline constexpr int kServerUrlTries = 4;
inline constexpr int kMinVersionTries = 3;
inline constexpr int kStartFailurePauseMs = 1000;
// Requests of the reachability probe against the video site (count + 1 are made).
inline constexpr int kVideoSiteProbeCount = 2;
// The setting that names the video site's home page for the probe; empty: no probe.
inline constexpr char kVideoSiteSetting[] = "video_site_address";

// How WM_START_FAILED carries its message box: lParam is the message number, wParam one of
// these.
inline constexpr uintptr_t kStartFailedUnlessClosing = 0;
inline constexpr uintptr_t kStartFailedAlways = 1;

// Expected size of the newer installer, for the progress display only.
inline constexpr int32_t kNewerInstallerSizeHint = 2300000;

// Failed checks of the installer's own files (steps -3 and -1) are retried this often, each
// after this pause, before the run is cancelled.
inline constexpr int kMaxVerificationRetries = 2;
inline constexpr uint32_t kVerificationRetryPauseMs = 2000;

// A run follows at most this many redirects (`replacedBy`) and nests at most this many
// included configurations below its own. Loops are caught by their own rules; these bound a
// chain of distinct GM ids that a broken or hostile server could make as long as it likes,
// each link costing two downloads and a signature check. No offer has needed more than one or
// two levels.
inline constexpr int kMaxRedirects = 8;
inline constexpr size_t kMaxIncludeDepth = 8;

// A run list with more installable files (`execute` or `executeSteps`) than this is refused.
inline constexpr int kMaxInstallableFiles = 10;

// Cancel reason of a temporary server error.
inline constexpr int kReasonTemporaryServerError = 162;

// String resources.
inline constexpr int kIdsDownloadingLatestVersion = 141;
inline constexpr int kIdsInternalConfigurationError = 144;
inline constexpr int kIdsFailedToDownload = 148;
inline constexpr int kIdsOsTooOld = 164;
inline constexpr int kIdsTooManyInstallableFiles = 188;
inline constexpr int kIdsProductOffline = 203;

// Tracked actions.
inline constexpr char kActionGmIdFail[] = "GmIdFail";
inline constexpr char kActionServerPrefixFail[] = "ServerPrefixFail";
inline constexpr char kActionMinVersionFail[] = "MinVersionFail";
inline constexpr char kActionStartDownloadNewInstaller[] = "StartDownloadNewInstaller";
inline constexpr char kActionDownloadNewInstallerFinished[] = "DownloadNewInstallerFinished";
inline constexpr char kActionStartNewInstaller[] = "StartNewInstaller";
inline constexpr char kActionFileLockUnknownProblem[] = "FileLockUnknownProblem";
inline constexpr char kActionXmlParsingError[] = "XmlParsingError";
inline constexpr char kActionConfigurationVerified[] = "ConfigurationVerified";
inline constexpr char kActionConfigurationWrongGmId[] = "ConfigurationWrongGmId";
// A GM id named by a configuration (`replacedBy`, an include) that cannot name a working
// folder; followed by nothing (the GM id itself may hold anything).
inline constexpr char kActionConfigurationBadGmId[] = "ConfigurationBadGmId";
inline constexpr char kActionGmFirstStart[] = "GmFirstStart";
inline constexpr char kActionGmFirstStartIncluded[] = "GmFirstStartIncluded";
inline constexpr char kActionReplacedByGm[] = "ReplacedByGm";  // + the GM id
inline constexpr char kActionRedirectStart[] = "RedirectStart";
inline constexpr char kActionRedirectedIncludeStart[] = "RedirectedIncludeStart";
// More redirects than kMaxRedirects; followed by the GM id that would have come next.
inline constexpr char kActionTooManyRedirectsGm[] = "TooManyRedirectsGm";
inline constexpr char kActionInfiniteRecursionGm[] = "InfiniteRecursionGm";  // + the GM id
// An include nested deeper than kMaxIncludeDepth, skipped; followed by the GM id.
inline constexpr char kActionIncludeTooDeepGm[] = "IncludeTooDeepGm";
inline constexpr char kActionIncludeGm[] = "IncludeGm";  // + the GM id
inline constexpr char kActionIncludedStart[] = "IncludedStart";
inline constexpr char kActionGmIncluded[] = "GmIncluded";
inline constexpr char kActionCancelWrongOsVersion[] = "CancelWrongOsVersion";
inline constexpr char kActionCancelIsOffline[] = "CancelIsOffline";

// The newer installer's command line; the GM id follows.
inline constexpr char kNewerInstallerArguments[] = "-RESTART -GMID=";
// Its run list entry accepts any exit code.
inline constexpr char kNewerInstallerSuccessCodes[] = "-1";

}  // namespace velm

#endif  // VELM_APP_FLOW_CONSTANTS_H_
