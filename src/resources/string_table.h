/*
 * Declares the lookup of English texts by resource number and names each number as a constant in
 * the ids namespace, so callers write ids::kCancel instead of 146. Each constant has to match a
 * key of the map in string_table.cc; a number named here but absent there makes EnglishString
 * return the empty text. The named numbers run from 139 to 212 and from 240 to 258, and nothing in
 * between is named.
 */
#ifndef VELM_RESOURCES_STRING_TABLE_H_
#define VELM_RESOURCES_STRING_TABLE_H_

#include <string>
#include <vector>

namespace velm {

// The English text of string resource `id`; empty when there is no such resource. Shown texts go
// through the translating loader of i18n/localization.h instead.
const std::string& EnglishString(int id);

// Every string resource number, ascending.
const std::vector<int>& StringResourceIds();

// The default question of the cancel dialog: a text of the dictionary without a string resource.
inline constexpr char kTextCancelQuestion[] = "Are you sure you want to cancel the installation?";

// String resource numbers. The texts are in string_table.cc; resources 139 to 211 are the
// English keys of the dictionary (resources/translations/dictionary.tsv): a text changed here
// must change there too, or the dictionary tool refuses to build.
namespace ids {
// 139 opens the dictionary range; the constants from here to 211 are consecutive, one for each map
// entry.
inline constexpr int kAppTitle = 139;
inline constexpr int kCheckingLatestVersion = 140;
inline constexpr int kDownloadingLatestVersion = 141;
inline constexpr int kDownloadingProduct = 142;
inline constexpr int kInstallingProduct = 143;
inline constexpr int kInternalConfigurationError = 144;
inline constexpr int kCancelInstallationCaption = 145;
inline constexpr int kCancel = 146;
inline constexpr int kReallyCancel = 147;
inline constexpr int kDownloadFailed = 148;
inline constexpr int kPreparingInstallation = 149;
inline constexpr int kInstalledSuccessfully = 150;
inline constexpr int kCanceled = 151;
inline constexpr int kCanceling = 152;
inline constexpr int kSaveProgress = 153;
inline constexpr int kYes = 154;
inline constexpr int kNo = 155;
inline constexpr int kVerificationErrorTitle = 156;
inline constexpr int kVerificationErrorText = 157;
inline constexpr int kKeepDownloadedFiles = 158;
inline constexpr int kInstallationFailedTryLater = 159;
inline constexpr int kOk = 160;
inline constexpr int kInstallationFailedTitle = 161;
inline constexpr int kTemporaryServerError = 162;
inline constexpr int kProductNotAvailable = 163;
inline constexpr int kOperatingSystemTooOld = 164;
inline constexpr int kTotalDownloadSize = 165;
inline constexpr int kNotEnoughSpace = 166;
// The texts of 167 to 170 and of 174 contain sample figures such as 0.0 KB/S; as dictionary keys
// their wording must stay exactly as it is in the dictionary.
inline constexpr int kSpeedKilobytes = 167;
inline constexpr int kMinutesRemaining = 168;
inline constexpr int kHoursRemaining = 169;
inline constexpr int kLessThanAMinuteRemaining = 170;
inline constexpr int kReconnecting = 171;
// Its text puts two placeholders, [APP_NAME] and [DOWNLOAD_STATUS], together in one line.
inline constexpr int kHeaderWithStatus = 172;
inline constexpr int kFilesLocked = 173;
inline constexpr int kSpeedMegabytes = 174;
inline constexpr int kRestartQuestion = 175;
inline constexpr int kRestartNow = 176;
inline constexpr int kRestartLater = 177;
inline constexpr int kRestartRequired = 178;
inline constexpr int kRunAgainAfterRestart = 179;
inline constexpr int kRestartQuestionLastStep = 180;
inline constexpr int kPageInstallProduct = 181;
inline constexpr int kFinishingInstallation = 182;
inline constexpr int kInstallingPrerequisites = 183;
inline constexpr int kWaitingForInstallationStep = 184;
inline constexpr int kInstallationCancelled = 185;
inline constexpr int kInstallationFailedGeneral = 186;
inline constexpr int kInstallationFailedTempSpace = 187;
inline constexpr int kTooManyInstallableFiles = 188;
// The text of 189 contains inline tags (<b>, <a>, <br>); they belong to the dictionary key as
// well, so any edit to them must be made in both places.
inline constexpr int kPageLicense = 189;
inline constexpr int kPageInstall = 190;
inline constexpr int kPageDownload = 191;
inline constexpr int kInstallTo = 192;
inline constexpr int kPageDownloadTo = 193;
inline constexpr int kPageBrowse = 194;
inline constexpr int kPageDesktopShortcut = 195;
inline constexpr int kPageMonthlyUpdateCheck = 196;
inline constexpr int kPageOpenFilesWithProduct = 197;
inline constexpr int kUntrustworthyFile = 198;
inline constexpr int kSignatureNotVerified = 199;
inline constexpr int kAnotherInstallation = 200;
inline constexpr int kBrowserTooOld = 201;
inline constexpr int kContinueAfterRestart = 202;
inline constexpr int kProductOffline = 203;
inline constexpr int kHashAlgorithmError = 204;
inline constexpr int kRenameTargetExistsRenameYourself = 205;
inline constexpr int kRenameFailedRenameYourself = 206;
inline constexpr int kVerifyingAndRenaming = 207;
inline constexpr int kExtractingSetup = 208;
inline constexpr int kRenameTargetExistsReplace = 209;
inline constexpr int kRenameFailedDeleteAndRetry = 210;
inline constexpr int kSkipWaitingForOptionalPackage = 211;
// 212 lies just beyond the dictionary range that ends at 211, so it is an English-only resource,
// as are 240 to 258.
inline constexpr int kPossibleCauses = 212;
// Hints of the installer-log analysis that are loaded as string resources.
inline constexpr int kHintNoCauseFound = 240;
// The hint numbers follow on one by one from 240; 213 to 239 stay unassigned.
inline constexpr int kHintForeignComponents = 241;
inline constexpr int kHintPreviousInstallationIncomplete = 242;
inline constexpr int kHintFileCannotBeOpened = 243;
inline constexpr int kHintFirewallException = 244;
inline constexpr int kHintPendingReboot = 245;
inline constexpr int kHintRegistryValue = 246;
inline constexpr int kHintFileInUse = 247;
inline constexpr int kHintInstallerState = 248;
inline constexpr int kHintVariableWithBlank = 249;
inline constexpr int kHintForeignProperties = 250;
inline constexpr int kHintLogFile = 251;
inline constexpr int kHintSourceMissing = 252;
inline constexpr int kHintCannotWriteInstallationData = 253;
inline constexpr int kHintContactSupport = 254;
inline constexpr int kHintCannotWritePath = 255;
// 256 is numbered among the hints even though its text is a question rather than a hint.
inline constexpr int kProductImprovementQuestion = 256;
// 257 and 258 are two separate hints about the characters allowed in the user name.
inline constexpr int kHintUserNameCharacters = 257;
inline constexpr int kHintUserNameAdvice = 258;
}  // namespace ids

}  // namespace velm

#endif  // VELM_RESOURCES_STRING_TABLE_H_
