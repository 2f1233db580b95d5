/*
 * Decides each data step of a run from the run list and a PlanInputs alone. PlanDownloadStep
 * applies its skip rules in a fixed order: range, duplicate, licence, run mode, offer, component,
 * and for digest steps whether the configuration already supplies the digest. It then picks the
 * address and local name. The path helpers, FileSelected and the component table are shared with
 * the orchestration, which acts on the resulting StepPlan. Disk access happens only through the
 * working_folder callback of the inputs.
 */
#include "app/download_plan.h"

#include <array>

#include "app/controller_constants.h"
#include "app/marker_constants.h"
#include "integrity/md5_helper.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

// The optional components in the order in which they are tested, with their tracked names.
struct Component {
  // A component's position in kComponents is also its index in page.selections.components.
  bool FileEntry::*flag;
  const char* start;
  const char* skipped;
  const char* separator;  // between the name and the file index
};
// Order matters: in PlanDownloadStep the first flag a file has picks its tracked name. For
// example, file 5 with themePack2 selected is tracked as "DownloadStartThemePack2-5", and with
// audioEditor as "DownloadStartAudioEditor5".
constexpr std::array<Component, 8> kComponents{{
    {&FileEntry::themePack, "DownloadStartThemePack", "DownloadSkippedThemePack", "-"},
    {&FileEntry::themePack2, "DownloadStartThemePack2", "DownloadSkippedThemePack2", "-"},
    {&FileEntry::themePack3, "DownloadStartThemePack3", "DownloadSkippedThemePack3", "-"},
    {&FileEntry::extraLabelDesigner, "DownloadStartExtraLabeler", "DownloadSkippedExtraLabeler",
     ""},
    {&FileEntry::audioEditor, "DownloadStartAudioEditor", "DownloadSkippedAudioEditor", ""},
    {&FileEntry::audioMixer, "DownloadStartAudioMixer", "DownloadSkippedAudioMixer", ""},
    {&FileEntry::pcTuner, "DownloadStartPcTuner", "DownloadSkippedPcTuner", ""},
    {&FileEntry::isPanoViewer, "DownloadStartPanoViewer", "DownloadSkippedPanoViewer", ""},
}};

constexpr char kActionDuplicateSkipped[] = "FileDuplicateFileSkipped";
constexpr char kActionOfferSkipped[] = "DownloadSkippedOptionalOffer";
constexpr char kActionOfferStart[] = "DownloadStartOptionalOffer";
constexpr char kPartialSuffix[] = ".partial";

// A skip carries a reason for the log and, optionally, an action to track.
StepPlan Skip(std::string why, std::string track = {}) {
  StepPlan plan;
  plan.skip = true;
  plan.why = std::move(why);
  plan.track = std::move(track);
  return plan;
}

}  // namespace

std::string DigestFileName(const std::string& name) {
  return Md5FileNameFor(name);
}

std::string FileGmId(const FileEntry& file, const std::string& current_gm_id) {
  return file.owningGmId.empty() ? current_gm_id : file.owningGmId;
}

// A chosen download folder holds the file flat, with ".partial" added. Otherwise it goes into
// Files of its owning GM id's working folder.
std::string DataFileLocalPath(const FileEntry& file, const PlanInputs& in) {
  if (!in.page.download_folder.empty())
    return JoinPath(in.page.download_folder, file.name + kPartialSuffix);
  return JoinPath(in.working_folder(FileGmId(file, in.current_gm_id)), kFilesFolder, file.name);
}

// Digest files never go to the chosen download folder.
std::string DigestFileLocalPath(const FileEntry& file, const PlanInputs& in) {
  return JoinPath(in.working_folder(FileGmId(file, in.current_gm_id)), kFilesFolder,
                  DigestFileName(file.name));
}

bool FileSelected(const FileEntry& file, const PlanInputs& in) {
  // Only a confirmed run filters. A file is dropped for a declined offer or for any component flag
  // it has that is not selected.
  if (in.run_mode != kRunModeConfirmed)
    return true;
  if (!file.offerName.empty() && !in.page.offer_accepted)
    return false;
  for (size_t c = 0; c < kComponents.size(); ++c) {
    if (file.*kComponents[c].flag && !in.page.selections.components[c])
      return false;
  }
  return true;
}

StepPlan PlanDownloadStep(const std::vector<FileEntry>& files, int step, const PlanInputs& in) {
  const size_t i = static_cast<size_t>(step / 2);
  // The step < 0 test is needed because integer division truncates toward zero: step -1 gives i =
  // 0, which would otherwise pick file 0.
  if (step < 0 || i >= files.size())
    return Skip("no such file");
  const FileEntry& file = files[i];
  const bool even = step % 2 == 0;
  // A later file with the same name, compared without case, is skipped. The skip is tracked only
  // on its even step, so it is counted once per file.
  for (size_t earlier = 0; earlier < i; ++earlier) {
    if (EqualsIgnoreCase(files[earlier].name, file.name))
      return Skip("a duplicate of file " + std::to_string(earlier),
                  even ? kActionDuplicateSkipped : "");
  }
  if (file.eula)
    return Skip("the licence is never downloaded");
  // Before the page's answer, only immediate files are fetched.
  if (in.run_mode == kRunModeInteractive && !file.immediate)
    return Skip("waits for the page's answer");

  std::string track;
  if (in.run_mode == kRunModeConfirmed) {
    if (!file.offerName.empty()) {
      const bool declined = !in.page.offer_accepted;
      // The tracked offer action ends with the file's offerId.
      track = (declined ? kActionOfferSkipped : kActionOfferStart) + std::to_string(file.offerId);
      if (declined)
        return Skip("the offer was declined", even ? track : "");
    }
    for (size_t c = 0; c < kComponents.size(); ++c) {
      const Component& component = kComponents[c];
      if (!(file.*component.flag))
        continue;
      const bool selected = in.page.selections.components[c];
      track = std::string(selected ? component.start : component.skipped) + component.separator +
              std::to_string(i);
      if (!selected)
        return Skip("its component is not selected", even ? track : "");
      break;
    }
  }

  StepPlan plan;
  const std::string gm = FileGmId(file, in.current_gm_id);
  // A digest step fetches from the server's stubinfo path only when the configuration gives the
  // file neither a download id, an md5, an external URL nor a special URL.
  if (!even) {
    if (!file.downloadId.empty() || !file.md5.empty() || !file.externalUrl.empty() ||
        !file.specialUrl.empty()) {
      return Skip("no digest file: its address or digest comes from the configuration");
    }
    plan.digest = true;
    plan.url = in.server_prefix + "/stubinfo/" + gm + "/files/" +
               DigestFileName(file.remoteFileName.empty() ? file.name : file.remoteFileName);
    plan.local_path = DigestFileLocalPath(file, in);
    return plan;
  }
  plan.track = track;
  // The address is chosen in this order: download id, then partner page, then external URL, then
  // the server's stubinfo path under the remote name or the file's own name.
  if (!file.downloadId.empty()) {
    plan.url = in.download_page(file.downloadId);
  } else if (!file.specialUrl.empty()) {
    plan.url = in.partner_page(file.specialUrl);
  } else if (!file.externalUrl.empty()) {
    plan.url = file.externalUrl;
  } else {
    plan.url = in.server_prefix + "/stubinfo/" + gm + "/files/" +
               (file.remoteFileName.empty() ? file.name : file.remoteFileName);
  }
  plan.local_path = DataFileLocalPath(file, in);
  return plan;
}

Status CheckDownloadFolderName(const std::string& folder) {
  if (folder.empty() || folder[0] != '/')
    return Status::Error("it is not an absolute path");
  // Empty parts, such as those from "//" or a trailing "/", are dropped before the system folders
  // are matched.
  const std::vector<std::string> parts = Split(folder.substr(1), '/');
  for (const std::string& part : parts) {
    if (part == "." || part == "..")
      return Status::Error("it holds \".\" or \"..\"");
  }
  std::vector<std::string> named;
  for (const std::string& part : parts) {
    if (!part.empty())
      named.push_back(part);
  }
  if (named.empty())
    return Status::Error("it is the root folder");
  static constexpr const char* kSystemFolders[] = {"bin",   "boot", "dev", "etc",  "lib", "lib32",
                                                   "lib64", "proc", "run", "sbin", "sys", "usr"};
  for (const char* system : kSystemFolders) {
    if (named[0] == system)
      return Status::Error("it is inside the system folder /" + named[0]);
  }
  // Under /var only /var/tmp is allowed: "/var/tmp/x" passes, "/var/cache" is refused.
  if (named[0] == "var" && !(named.size() >= 2 && named[1] == "tmp"))
    return Status::Error("it is inside the system folder /var");
  return Status::Ok();
}

bool LockedAfterDownload(const FileEntry& file) {
  // The name suffixes are compared without case.
  return file.execute || file.executeSteps || EndsWithIgnoreCase(file.name, ".cab") ||
         EndsWithIgnoreCase(file.name, ".mst");
}

}  // namespace velm
