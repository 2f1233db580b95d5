#ifndef VELM_APP_MARKER_CONSTANTS_H_
#define VELM_APP_MARKER_CONSTANTS_H_

#include <cstddef>

// Fixed names and texts of the working folders, the marker files and the restart entry. A text
// here is written once and referenced. The RunOnce key and the restart entry's value prefix
// live in app_constants.h, beside the start-up code that consumes the entry.
namespace velm {

// The executable's file name ending: Windows programs end in ".exe", Linux programs have none.
#ifdef _WIN32
inline constexpr char kExecutableSuffix[] = ".exe";
#else
inline constexpr char kExecutableSuffix[] = "";
#endif

// The base folder below the user's roaming application data folder, one part at a time.
inline constexpr char kBaseFolderVendor[] = "Velm";
inline constexpr char kBaseFolderProduct[] = "VelmInstaller";
// The working folder's sub-folder for the data files and their digest files.
inline constexpr char kFilesFolder[] = "Files";

// Files of the working folder.
inline constexpr char kNewerInstallerBaseName[] = "VelmInstaller";  // + kExecutableSuffix
inline constexpr char kNewerInstallerDigestFile[] = "VelmInstaller.md5";
inline constexpr char kDownloadCompleteFile[] = "DownloadComplete.txt";
inline constexpr char kChoiceFile[] = "choice.txt";
inline constexpr char kVersionFile[] = "version.txt";
inline constexpr char kSelectedFile[] = "Selected.txt";
inline constexpr char kSetupInFile[] = "SetupIn.txt";
inline constexpr char kEulaAcceptedFile[] = "EulaAccepted.txt";
inline constexpr char kProductImprovementFile[] = "ProductImprovement.txt";
// Endings of the installed-file markers in "Files", after the data file's name.
inline constexpr char kInstalledSuffix[] = ".installed.txt";
inline constexpr char kPrerequisitesInstalledSuffix[] = ".installed2.txt";
inline constexpr char kProductInstalledSuffix[] = ".installed3.txt";

// Files of the base folder: the offer-answer marker ends the offer's answer token, and the copy
// of the running program that the restart entry starts.
inline constexpr char kOfferDeclinedSuffix[] = ".offer_declined.txt";
inline constexpr char kRestartCopyBaseName[] = "VelmInstallation";  // + kExecutableSuffix
// The restart entry's command line after the copy's path; the GM id follows.
inline constexpr char kRestartArguments[] = " -RESTART -GMID=";
// The copy goes in blocks of this size.
inline constexpr size_t kRestartCopyBlockBytes = 4096;

// Marker files hold a few short lines. A larger file is not one this program wrote, so it is
// not read at all.
inline constexpr size_t kMaxMarkerFileBytes = 64 * 1024;
// The longest target folder "SetupIn.txt" may restore, in UTF-16 units.
inline constexpr size_t kMaxSetupInLength = 259;
// A target folder never restored, compared ignoring letter case.
inline constexpr char kRefusedSetupInFolder[] = "c:\\windows";

// Lines of "Selected.txt".
inline constexpr char kSelectedDownload[] = "Download";
inline constexpr char kSelectedInstall[] = "Install";
inline constexpr char kSelectedOptionalOffer[] = "OptionalOffer";
inline constexpr char kSelectedNoMonthlyCheck[] = "NoMonthlyCheck";
inline constexpr char kSelectedNoShortcut[] = "NoShortcut";
inline constexpr char kSelectedNoFileAssoc[] = "NoFileAssoc";

// Texts the user sees; the controller shows them through its error prompt.
inline constexpr char kNoAppDataFolderText[] = "Couldn't get appdata folder";
inline constexpr char kSetupInReadErrorText[] = "Couldn't read setup location";
inline constexpr char kSetupInWriteErrorText[] =
    "Couldn't save setup location, please free files and try again";

// Log texts of the marker readers and writers, followed by the error's text.
inline constexpr char kLogReadingChoice[] = "Reading choice: Caught CFileException-> ";
inline constexpr char kLogSavingChoice[] = "Saving choice: Caught CFileException-> ";
inline constexpr char kLogReadingVersion[] = "Reading version: Caught CFileException-> ";
inline constexpr char kLogSavingVersion[] = "Saving version: Caught CFileException-> ";
inline constexpr char kLogWritingSelected[] = "Writing SetupIn location: Caught CFileException->";
inline constexpr char kLogFoundXmlChoice[] = "Found previous xml choice:";
inline constexpr char kLogFoundXmlCase[] = "Found previous xml case:";
inline constexpr char kLogFoundChoice[] = "Found previous choice:";
inline constexpr char kLogFoundCase[] = "Found previous case:";
inline constexpr char kLogFoundVersion[] = "Found previously downloaded version:";

// Tracked actions of the restart entry's registration.
inline constexpr char kActionRestartPlanned[] = "RestartPlanned";
inline constexpr char kActionRestartCopyTargetFailed[] = "RestartPlanningFailure1";
inline constexpr char kActionRestartCopySourceFailed[] = "RestartPlanningFailure2";
inline constexpr char kActionRestartValueFailedAfterCopy[] = "RestartPlanningFailure3";
inline constexpr char kActionRestartValueFailedNoCopy[] = "RestartPlanningFail4";

}  // namespace velm

#endif  // VELM_APP_MARKER_CONSTANTS_H_
