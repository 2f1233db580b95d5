#ifndef VELM_UI_PAGE_CONSTANTS_H_
#define VELM_UI_PAGE_CONSTANTS_H_

#include <cstdint>

// Fixed names and numbers of the page contract: what a page (the local one or the remote one)
// and the installer agree on. Values never change.
namespace velm {

// Results of a page command. The page script names them Err_MESSAGE_OK,
// Err_MESSAGE_UNDEFINED_ERROR, Err_MESSAGE_UNKNOWN and Err_MESSAGE_WRONG_PARAMETER.
enum PageMessageResult : uint32_t {
  kMessageOk = 0,              // done; for "IsModified": the data is modified
  kMessageUndefinedError = 1,  // for "IsModified": not modified; "CheckOutOfSpace": too little
  kMessageUnknown = 2,
  kMessageWrongParameter = 3,  // defined for the page; never returned
};

// The page data's "Mode".
enum PageMode : int32_t {
  kPageModeInitial = 0,
  kPageModeDownload = 1,
  kPageModeLicense = 2,  // "DownloadOnly" when the page asked only to download
  kPageModeInstallation = 3,
  kPageModeDialog = 4,
  kPageModeUnknown = 5,
  kPageModeInstallationFinished = 6,
  kPageModeInstallationFailed = 7,
  kPageModeCheckLocalOrWeb = 8,
  kPageModeDownloadFinished = 9,
};

// Values of the page data's "DialogResult" that the page sets.
inline constexpr int kDialogResultNone = 0;
inline constexpr int kDialogResultOk = 1;
inline constexpr int kDialogResultCancel = 2;
inline constexpr int kDialogResultGoBack = 4;

// Names of the page hosts; they come back with every report of the host.
inline constexpr char kRemotePageWindowName[] = "Stub";
inline constexpr char kLocalPageWindowName[] = "StubLocal";
inline constexpr char kFullScreenWindowName[] = "IAM_FULLSCREEN_WINDOW_NAME";
inline constexpr char kDefaultWindowName[] = "IAM_DEFAULT_WINDOW_NAME";

// Page loads of addresses holding this are the page's own tracking requests, not the page.
inline constexpr char kPageTrackingAddressPart[] = "stuptr.php";

// The interface version the host reports in JS_ToJSON.
inline constexpr char kPageInterfaceVersion[] = "1.10";

// The kill switch: while this per-user value holds the GUID below, no page host is created.
// Reading (the host) and writing (JS_SetProperty) use these same texts.
inline constexpr char kKillSwitchKey[] = "Software\\Velm\\Shared\\VelmIAM";
inline constexpr char kKillSwitchValueName[] = "KSWITCH_1.10";
inline constexpr char kKillSwitchGuid[] = "{6E0B3F52-94A1-4C7D-B8E2-1F5A07C93D46}";
// The command passed to the data object after a kill-switch request.
inline constexpr char kSetKillSwitchMessage[] = "IAM_SET_KSWITCH";

// Title of the download folder chooser (the set-up folder chooser uses string resource 192).
inline constexpr char kDownloadFolderChooserTitle[] = "Download in";
inline constexpr int kIdsInstallTo = 192;

}  // namespace velm

#endif  // VELM_UI_PAGE_CONSTANTS_H_
