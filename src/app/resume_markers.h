#ifndef VELM_APP_RESUME_MARKERS_H_
#define VELM_APP_RESUME_MARKERS_H_

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/cleanup_list.h"
#include "platform/status.h"

// The marker files through which a later run of the same GM id resumes: what a run chose, which
// version it downloaded, what the user confirmed on the page. Every function takes the working
// folder (or, for the offer-answer markers, the base folder) and plain values. Markers are best
// effort: a failed read or write is logged here and the run goes on; writers also return the
// failure for the few callers that must react to it. A marker whose content this program would
// not have written (lines too long, binary bytes, a file above kMaxMarkerFileBytes) is logged
// and left out of account, never half used.
//
// Threading: none of these functions keeps state; the controller calls them on the main thread.
namespace velm {

// The empty markers and the text markers of the working folder.
enum class Marker {
  kDownloadComplete = 0,    // "DownloadComplete.txt": every data file of the run is present
  kChoice = 1,              // "choice.txt"
  kVersion = 2,             // "version.txt"
  kSelected = 3,            // "Selected.txt"
  kSetupIn = 4,             // "SetupIn.txt": the target folder chosen on the page
  kEulaAccepted = 5,        // "EulaAccepted.txt": the user confirmed the page
  kProductImprovement = 6,  // "ProductImprovement.txt": the user gave the tracking consent
};

std::string MarkerPath(const std::string& working_folder, Marker marker);
bool MarkerExists(const std::string& working_folder, Marker marker);

// Creates the marker empty (an existing one is truncated). The path is put on `cleanup` first
// when it is given, so a marker half made is still deleted at the end of the run.
Status CreateEmptyMarker(const std::string& working_folder, Marker marker, CleanupList* cleanup);
// The same for any empty marker file, such as the installed-file markers below.
Status CreateEmptyMarkerFile(const std::string& path, CleanupList* cleanup);
// Deletes the marker when it exists; a failure is logged.
void DeleteMarker(const std::string& working_folder, Marker marker);

// "choice.txt": the configuration's choice and case and the application's choice and case.
// Each line is used only when it has at most 10 characters and passes the selection-name rule
// (letters, digits, "-" and "."); a line that does not is absent here.
struct SavedChoice {
  std::optional<std::string> xml_choice;
  std::optional<std::string> xml_case;
  std::optional<std::string> app_choice;
  std::optional<std::string> app_case;
  bool operator==(const SavedChoice&) const = default;
};
// Nothing when the file cannot be opened or read (absent, not a file, above
// kMaxMarkerFileBytes): the first start of this GM id. Logs each value found
// ("Found previous xml choice:", ...), so the caller only applies them.
std::optional<SavedChoice> ReadChoiceMarker(const std::string& working_folder);
// Writes the four values, each followed by a line feed (created anew).
Status WriteChoiceMarker(const std::string& working_folder,
                         const std::string& xml_choice,
                         const std::string& xml_case,
                         const std::string& app_choice,
                         const std::string& app_case);

// "version.txt": the download version, under the same line rule as "choice.txt". Reading puts
// the file on `cleanup` (when given) whether or not it exists: a run that reads it owns it.
std::optional<std::string> ReadVersionMarker(const std::string& working_folder,
                                             CleanupList* cleanup);
Status WriteVersionMarker(const std::string& working_folder, const std::string& version);

// "SetupIn.txt": the target folder chosen on the page. Reading gives an error when the file
// exists but cannot be read (the caller shows kSetupInReadErrorText), nothing when it is
// absent or holds no folder that may be restored (empty, over 259 characters, "c:\windows",
// control characters or bytes that are not UTF-8), else the folder.
StatusOr<std::optional<std::string>> ReadSetupInMarker(const std::string& working_folder);
// Writes the folder as one line (created anew), after putting the file on `cleanup` when
// given. A folder with a line break is refused: it could not be read back as one line.
Status WriteSetupInMarker(const std::string& working_folder,
                          const std::string& target_folder,
                          CleanupList* cleanup);

// The page's choices as "Selected.txt" keeps them. Reading gives what the file names; a line
// the file does not hold leaves its value false (the caller selects or turns off only what
// was saved).
struct PageSelections {
  bool download_only = false;
  // By the page's component index: ThemePack1, ThemePack2, ThemePack3, ExtraLabelDesigner,
  // AudioEditor, AudioMixer, PcTuner, PanoViewer.
  std::array<bool, 8> components{};
  bool optional_offer = false;
  // The application feature keys ("labeldesignerApp", "dupfinderApp", ...) the user turned
  // off. Only the eleven features with an exclusion line are kept.
  std::set<std::string> features_off;
  bool no_monthly_check = false;
  bool no_shortcut = false;
  bool no_file_assoc = false;
  bool operator==(const PageSelections&) const = default;
};
// Writes "Selected.txt" (created anew; lines ended by carriage return and line feed) from the
// page's current choices. An error is logged as "Writing SetupIn location: ..." and the file
// skipped.
Status SaveCommonData(const std::string& working_folder, const PageSelections& selections);
// Nothing when the file is absent or cannot be read. Lines compare ignoring letter case.
std::optional<PageSelections> ReadSelectedMarker(const std::string& working_folder);

// The offer-answer marker in the base folder: the offer's answer token + ".offer_declined.txt".
// A token that is empty or could leave the base folder names no marker.
std::optional<std::string> OfferDeclinedMarkerPath(const std::string& base_folder,
                                                   std::string_view answer_token);
// Creates the marker empty; an unusable token is an error.
Status WriteOfferDeclinedMarker(const std::string& base_folder, std::string_view answer_token);
// Whether the user declined the offer in an earlier run.
bool IsOfferDeclined(const std::string& base_folder, std::string_view answer_token);

// Markers of an installed data file, in "Files" of the working folder, after the file's name.
enum class InstalledMarker {
  kInstalled = 0,      // ".installed.txt": the file is installed
  kPrerequisites = 1,  // ".installed2.txt": its prerequisites step is done
  kProduct = 2,        // ".installed3.txt": its product step is done
};
std::string InstalledMarkerPath(const std::string& working_folder,
                                std::string_view file_name,
                                InstalledMarker marker);

// The newer installer's local names in the working folder.
std::string NewerInstallerPath(const std::string& working_folder);
std::string NewerInstallerDigestPath(const std::string& working_folder);

}  // namespace velm

#endif  // VELM_APP_RESUME_MARKERS_H_
