/*
 * Implements the stateless rules of the installation walk: which files are due, whether a plain
 * run is wanted, the product step's feature lists, the restart and last-step checks, the failure
 * text ids, the choice of the sampled log, the prerequisites progress interval and the finish and
 * error page links. Callers pass in the file entry, the page's answer and any measured values, and
 * act on the result themselves.
 */
#include "app/install_steps.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/controller_constants.h"
#include "config/value_syntax.h"

namespace velm {
namespace {

// The components whose flag a plain run checks, with their index in the page's selections
// (the extra label designer is not among them).
struct PlainRunComponent {
  // Member pointer to one FileEntry flag; when the file has that flag set, the plain run also
  // needs the page selection at index.
  bool FileEntry::*flag;
  size_t index;
};
// Index 3 is left out, so that selection never gates a plain run.
constexpr std::array<PlainRunComponent, 7> kPlainRunComponents{{
    {&FileEntry::themePack, 0},
    {&FileEntry::themePack2, 1},
    {&FileEntry::themePack3, 2},
    {&FileEntry::audioEditor, 4},
    {&FileEntry::audioMixer, 5},
    {&FileEntry::pcTuner, 6},
    {&FileEntry::isPanoViewer, 7},
}};

constexpr char kFinishPagePath[] = "/link.php?to=153998094&gm=";
constexpr char kErrorPagePath[] = "/link.php?to=153998414&gm=";

std::string Join(const std::vector<std::string>& names) {
  std::string joined;
  // Names are joined with commas and no blanks; an empty list gives an empty string.
  for (const std::string& name : names)
    joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// The link's start: origin, path, GM id and the choice suffix.
std::string LinkStart(const PageLinkValues& v, const char* path) {
  std::string link = v.origin + path + v.gm_id;
  // If either value is present, both are appended with dashes, so choice "c3" with no case name
  // gives "-c3-".
  if (!v.choice.empty() || !v.case_name.empty())
    link += "-" + v.choice + "-" + v.case_name;
  return link + "&pi=" + v.pi + "&si=" + std::to_string(v.offer_number);
}

std::string DriveKeys(const PageLinkValues& v) {
  return "&odc=" + std::to_string(v.optical_drive_count) +
         "&bod=" + std::to_string(v.best_optical_drive_kind);
}

}  // namespace

bool InstallationDue(const FileEntry& file, const PlanInputs& in) {
  if (file.eula || !FileSelected(file, in))
    return false;
  // Outside the none and interactive run modes every selected file is due; in those two modes only
  // an immediate one is due.
  return (in.run_mode != kRunModeNone && in.run_mode != kRunModeInteractive) || file.immediate;
}

bool PlainRunWanted(const FileEntry& file, const PageAnswer& page) {
  // Offer files use the user's acceptance in place of execute. Each component flag the file has
  // then also requires that component's selection, so a file with two flags needs both.
  bool wanted = file.offerName.empty() ? file.execute : page.offer_accepted;
  for (const PlainRunComponent& c : kPlainRunComponents) {
    if (file.*c.flag)
      wanted = wanted && page.selections.components[c.index];
  }
  return wanted;
}

FeatureLists ProductFeatureLists(std::string_view apps_inside,
                                 const std::set<std::string>& features_off) {
  std::vector<std::string> add;
  std::vector<std::string> not_selected;
  for (const std::string& name : SplitList(apps_inside, ",; ")) {
    (features_off.count(name) ? not_selected : add).push_back(name);
  }
  FeatureLists lists;
  if (not_selected.empty())
    return lists;  // everything kept: the set-up's default set
  lists.to_add = Join(add);
  lists.not_selected = Join(not_selected);
  // The switched-off names are split again from the joined text and tracked last first: with
  // "a,b,c" and a and c switched off, the actions are Skipped-c, then Skipped-a.
  std::vector<std::string> parts = SplitList(lists.not_selected, ", ;.");
  for (auto it = parts.rbegin(); it != parts.rend(); ++it)
    lists.skipped.push_back("Skipped-" + *it);
  return lists;
}

bool RestartNeeded(int sub_step,
                   const FileEntry& file,
                   uint32_t exit_code,
                   bool reboot_needed_value) {
  // Only the file's last run reads its restart list, and an empty list never asks for a restart.
  if (sub_step == kSubStepFinal)
    return !file.restartCodes.empty() && IsCodeInList(exit_code, file.restartCodes);
  // The reboot value counts only after the prerequisites; the extraction and product sub-steps
  // always return false.
  return sub_step == kSubStepPrerequisites && reboot_needed_value;
}

bool IsLastProductStep(int sub_step, bool last_file, const FileEntry& file) {
  // A file with no final run ends with its product step, whether or not it is the last file.
  return (last_file && sub_step == kSubStepFinal) || (sub_step == kSubStepProduct && !file.execute);
}

int FailureTextId(int32_t exit_code) {
  // Codes 100 and 1632 share one text; any code not listed, negative ones included, falls to 159.
  switch (exit_code) {
    case 1603:
      return 186;
    case 100:
    case 1632:
      return 187;
    case 1602:
      return 185;
    default:
      return 159;
  }
}

int SampleCountdown(int stepwise_files, int64_t now_seconds) {
  // With zero or one stepwise file, the first one is always sampled.
  if (stepwise_files < 2)
    return 0;
  // For example, three files at second 12346 give 1, the second file.
  return static_cast<int>(now_seconds % stepwise_files);
}

uint32_t PrerequisitesIntervalMs(const int64_t* extraction_seconds,
                                 const std::string* marker_line) {
  if (extraction_seconds)
    return static_cast<uint32_t>(std::clamp<int64_t>(*extraction_seconds * 100, 0, UINT32_MAX));
  const int64_t interval = marker_line ? ReadLeadingDigits(*marker_line) : 60000;
  // The number at the start of the marker line is held to 1000..200000, so "20" gives 1000 and
  // "999999" gives 200000.
  return static_cast<uint32_t>(std::clamp<int64_t>(interval, 1000, 200000));
}

std::string FinishPageLink(const PageLinkValues& values) {
  // The finish link always carries the download-only key, as 0 or 1.
  return LinkStart(values, kFinishPagePath) +
         (values.download_only ? "&onlydownload=1" : "&onlydownload=0") + DriveKeys(values);
}

std::string ErrorPageLink(const PageLinkValues& values) {
  return LinkStart(values, kErrorPagePath) + DriveKeys(values);
}

}  // namespace velm
