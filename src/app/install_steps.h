#ifndef VELM_APP_INSTALL_STEPS_H_
#define VELM_APP_INSTALL_STEPS_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/download_plan.h"
#include "config/file_entry.h"

namespace velm {

// The rules of the installation's walk over the run's files, kept apart from the flow that
// acts on them. A step is file index × 4 + sub-step: 0 extraction, 1 prerequisites, 2 product,
// 3 the file's last (or only) run.
inline constexpr int kInstallStepsPerFile = 4;
inline constexpr int kSubStepExtract = 0;
inline constexpr int kSubStepPrerequisites = 1;
inline constexpr int kSubStepProduct = 2;
inline constexpr int kSubStepFinal = 3;

// Whether the installation deals with a file: not the licence entry, chosen on the page (run
// mode 2), and while the page is still open (run modes 0 and 1) only an immediate file.
bool InstallationDue(const FileEntry& file, const PlanInputs& in);

// Whether a file without steps is run: `execute`, or for an offer the user's acceptance; a
// file of an optional component only when the user selected it.
bool PlainRunWanted(const FileEntry& file, const PageAnswer& page);

// The product step's features from `appsInside` (names split at ",", ";" and blanks): those
// the user kept go to `to_add`, the others to `not_selected` (both joined with ","). When none
// was switched off both are empty, so the set-up installs its default set. `skipped` are the
// actions tracked for the switched-off names, in the order they are tracked.
struct FeatureLists {
  std::string to_add;
  std::string not_selected;
  std::vector<std::string> skipped;
};
FeatureLists ProductFeatureLists(std::string_view apps_inside,
                                 const std::set<std::string>& features_off);

// The run after sub-step `sub_step` asks for a restart: the file's last run ended with one of
// its restart codes, or the prerequisites left the "RebootNeeded" value set.
bool RestartNeeded(int sub_step,
                   const FileEntry& file,
                   uint32_t exit_code,
                   bool reboot_needed_value);

// This run is the product step that ends the whole installation.
bool IsLastProductStep(int sub_step, bool last_file, const FileEntry& file);

// The failure dialog's text for an exit code: 185 cancelled, 187 no temporary space, 186 the
// package failed, 159 anything else.
int FailureTextId(int32_t exit_code);

// Which stepwise file's log is sampled: 0 (the first) with fewer than two, else the time in
// seconds modulo their count.
int SampleCountdown(int stepwise_files, int64_t now_seconds);

// The prerequisites step's progress interval in ms: the extraction's seconds × 100, or, when
// this process did not extract, the first line of the extraction marker (60000 when there is
// none) clamped to 1000..200000.
uint32_t PrerequisitesIntervalMs(const int64_t* extraction_seconds, const std::string* marker_line);

// The values the finish and error page links carry.
struct PageLinkValues {
  std::string origin;  // scheme and host of the link redirect
  std::string gm_id;
  std::string choice;
  std::string case_name;
  std::string pi;
  int offer_number = 0;  // 0 when no offer was accepted
  bool download_only = false;
  int optical_drive_count = 0;
  int best_optical_drive_kind = 0;
};
// The finish page's link, or the error page's (which has no download-only key).
std::string FinishPageLink(const PageLinkValues& values);
std::string ErrorPageLink(const PageLinkValues& values);

}  // namespace velm

#endif  // VELM_APP_INSTALL_STEPS_H_
