/*
 * Builds a run's file list from its configurations. CarryOverSettings and AddSizeTotals merge one
 * configuration into the run's. WalkConfigurationFiles adds the files JoinsRunList admits and
 * stops at the first include to follow, returning its index and GM id; `from` lets a later call go
 * on past that include. The other helpers count, describe or add to the finished list.
 */
#include "app/run_file_list.h"

#include <algorithm>

#include "app/flow_constants.h"
#include "platform/strings.h"

namespace velm {

// With `own` the run takes the model's settings and starts with no files and zero totals, which
// AddSizeTotals fills in later. Otherwise the model only adds: both launcher flags are ORed, and
// the subfolders and pi are copied only where the run's are empty, so the first configuration that
// sets them wins.
void CarryOverSettings(const CMultiPartConfiguration& model,
                       bool own,
                       CMultiPartConfiguration* run) {
  if (own) {
    run->files.clear();
    run->totalTempSize = 0;
    run->totalDownloadSize = 0;
    run->maxSizeWhileDownloading = 0;
    run->minProgramFilesSize = 0;
    run->totalInstallationSize = 0;
    run->totalTargetSize = 0;
    run->totalWindowsFolderSize = 0;
    run->productName = model.productName;
    run->choice = model.choice;
    run->caseName = model.caseName;
    run->downloadVersion = model.downloadVersion;
    run->rotateRemainingTime = model.rotateRemainingTime;
    run->rotateRemainingSize = model.rotateRemainingSize;
    run->rotateDownloadSpeed = model.rotateDownloadSpeed;
    run->startLauncher = model.startLauncher;
    run->startLauncherAsFallback = model.startLauncherAsFallback;
    run->createLauncherIcon = model.createLauncherIcon;
    run->askForEmail = model.askForEmail;
    run->emailSourceId = model.emailSourceId;
    run->setupSubfolder = model.setupSubfolder;
    run->extractSubfolder = model.extractSubfolder;
    run->pi = model.pi;
    run->silence = model.silence;
    return;
  }
  run->startLauncherAsFallback = run->startLauncherAsFallback || model.startLauncherAsFallback;
  run->createLauncherIcon = run->createLauncherIcon || model.createLauncherIcon;
  if (run->setupSubfolder.empty())
    run->setupSubfolder = model.setupSubfolder;
  if (run->extractSubfolder.empty())
    run->extractSubfolder = model.extractSubfolder;
  if (run->pi.empty())
    run->pi = model.pi;
}

// Sums each total, so each configuration must be added once.
void AddSizeTotals(const CMultiPartConfiguration& model, CMultiPartConfiguration* run) {
  run->totalTempSize += model.totalTempSize;
  run->totalDownloadSize += model.totalDownloadSize;
  run->maxSizeWhileDownloading += model.maxSizeWhileDownloading;
  run->minProgramFilesSize += model.minProgramFilesSize;
  run->totalInstallationSize += model.totalInstallationSize;
  run->totalTargetSize += model.totalTargetSize;
  run->totalWindowsFolderSize += model.totalWindowsFolderSize;
}

// Only download files join, and the list holds at most one eula file and one offer file, the first
// to arrive winning. Given two eula files, the second is refused even if the first came from
// another configuration. An offer file with an answer token is also dropped when that offer was
// declined.
bool JoinsRunList(const FileEntry& file,
                  const std::vector<FileEntry>& run_list,
                  bool offer_declined) {
  if (!file.download)
    return false;
  auto any = [&](auto predicate) {
    return std::any_of(run_list.begin(), run_list.end(), predicate);
  };
  if (file.eula && any([](const FileEntry& f) { return f.download && f.eula; }))
    return false;
  if (!file.offerName.empty()) {
    if (any([](const FileEntry& f) { return f.download && !f.offerName.empty(); }))
      return false;
    if (!file.offerAnswerToken.empty() && offer_declined)
      return false;
  }
  return true;
}

// An include whose GM id is already open (compared ignoring case) or that would go too deep is
// recorded as skipped and the walk goes on. Any other include stops the walk, leaving the later
// files for a later call. Admitted files are copied and stamped with `owner`.
FileWalk WalkConfigurationFiles(const std::vector<FileEntry>& files,
                                size_t from,
                                const std::string& owner,
                                const std::vector<std::string>& open_gm_ids,
                                const std::function<bool(const std::string&)>& offer_declined,
                                std::vector<FileEntry>* run_list) {
  FileWalk walk;
  for (size_t i = from; i < files.size(); ++i) {
    const FileEntry& file = files[i];
    if (file.isInclude) {
      const std::string& gm = file.name;
      const bool open = std::any_of(open_gm_ids.begin(), open_gm_ids.end(),
                                    [&](const std::string& g) { return EqualsIgnoreCase(g, gm); });
      if (open) {
        walk.skipped.push_back(kActionInfiniteRecursionGm + gm);
        continue;
      }
      // The open configurations are the run's own and those included below it.
      if (open_gm_ids.size() > kMaxIncludeDepth) {
        walk.skipped.push_back(kActionIncludeTooDeepGm + gm);
        continue;
      }
      walk.include_index = i;
      walk.include_gm_id = gm;
      return walk;
    }
    // Asked only for offer files with a token; an empty callback means no offer was declined.
    const bool declined = !file.offerName.empty() && !file.offerAnswerToken.empty() &&
                          offer_declined && offer_declined(file.offerAnswerToken);
    if (JoinsRunList(file, *run_list, declined)) {
      run_list->push_back(file);
      run_list->back().owningGmId = owner;
    }
  }
  return walk;
}

// Counts entries with either execute or executeSteps set.
int CountInstallableFiles(const std::vector<FileEntry>& run_list) {
  return static_cast<int>(std::count_if(run_list.begin(), run_list.end(), [](const FileEntry& f) {
    return f.execute || f.executeSteps;
  }));
}

// Any eula entry means the user must answer the page.
bool NeedsPageAnswer(const std::vector<FileEntry>& run_list) {
  return std::any_of(run_list.begin(), run_list.end(), [](const FileEntry& f) { return f.eula; });
}

// The newer installer runs as a single execute with no steps, judged by its own success codes.
FileEntry NewerInstallerEntry(const std::string& file_name, const std::string& owner) {
  FileEntry entry;
  entry.name = file_name;
  entry.remoteFileName = file_name;
  entry.owningGmId = owner;
  entry.execute = true;
  entry.executeSteps = false;
  entry.isInclude = false;
  entry.successCodes = kNewerInstallerSuccessCodes;
  return entry;
}

// The run's GM id, when given, wins over the current one. Either is appended right after the fixed
// arguments.
std::string NewerInstallerCommandLine(const std::optional<std::string>& run_gm_id,
                                      const std::string& current_gm_id) {
  return std::string(kNewerInstallerArguments) + (run_gm_id ? *run_gm_id : current_gm_id);
}

// One line per entry, numbered from 0, with flags in a fixed order, for example "Run file 0:
// \"a.exe\" owner \"g\" size 5 execute".
std::vector<std::string> DescribeRunFileList(const std::vector<FileEntry>& run_list) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < run_list.size(); ++i) {
    const FileEntry& f = run_list[i];
    std::string line = "Run file " + std::to_string(i) + ": \"" + f.name + "\" owner \"" +
                       f.owningGmId + "\" size " + std::to_string(f.size);
    if (f.eula)
      line += " eula";
    if (f.immediate)
      line += " immediate";
    if (f.execute)
      line += " execute";
    if (f.executeSteps)
      line += " executeSteps";
    if (!f.offerName.empty())
      line += " offer \"" + f.offerName + "\"";
    lines.push_back(line);
  }
  return lines;
}

}  // namespace velm
