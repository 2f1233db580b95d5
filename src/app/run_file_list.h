#ifndef VELM_APP_RUN_FILE_LIST_H_
#define VELM_APP_RUN_FILE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/file_entry.h"
#include "config/multi_part_configuration.h"

// The run's plan as plain data: which settings the accepted configurations hand to the run and
// which of their files make the run file list, with each file's owning GM id. Computed without
// touching the network or the disk (the offer-answer markers are asked through a callback), so
// that the rules are tested on their own. The controller's configuration acceptance acts on
// the results.
namespace velm {

// The run configuration is a configuration model of its own that no document fills: it takes
// the settings of the run's own configuration (and what included ones add), and its `files`
// are the run file list, the merged files of all of them, each with its owningGmId.
//
// Carries a parsed configuration's settings into the run configuration. The run's own
// configuration (`own` true) resets it first (its file list and totals emptied); an included
// one only adds: the launcher flags by logical or, the folders and `pi` where the run has none
// yet.
void CarryOverSettings(const CMultiPartConfiguration& model,
                       bool own,
                       CMultiPartConfiguration* run);

// Adds the configuration's size totals to the run's.
void AddSizeTotals(const CMultiPartConfiguration& model, CMultiPartConfiguration* run);

// Whether a file that is not an include joins the run list: it must be downloadable; a second
// `eula` file and a second offer (a file with an `offerName`) are left out; an offer that the
// user declined in an earlier run (`offer_declined`) is left out.
bool JoinsRunList(const FileEntry& file,
                  const std::vector<FileEntry>& run_list,
                  bool offer_declined);

// One stretch of a configuration's file list, walked from its resume index.
struct FileWalk {
  // The index of the file that names a configuration to include, where the walk stopped; none
  // when the list was walked to its end.
  std::optional<size_t> include_index;
  std::string include_gm_id;
  // Tracked actions for the includes that were skipped, in order ("InfiniteRecursionGm" + G,
  // "IncludeTooDeepGm" + G).
  std::vector<std::string> skipped;
};

// Walks `files` from `from`: appends each file that joins the run list to `run_list` with
// `owner` as its owning GM id, skips an include whose GM id (ignoring letter case) is one of
// `open_gm_ids` (the parsed configurations still open: including it again would never end) or
// that would nest deeper than kMaxIncludeDepth below the run's own configuration, and stops at
// the first other include. `offer_declined` answers for an `offerAnswerToken`.
FileWalk WalkConfigurationFiles(const std::vector<FileEntry>& files,
                                size_t from,
                                const std::string& owner,
                                const std::vector<std::string>& open_gm_ids,
                                const std::function<bool(const std::string&)>& offer_declined,
                                std::vector<FileEntry>* run_list);

// Files marked `execute` or `executeSteps`.
int CountInstallableFiles(const std::vector<FileEntry>& run_list);
// Whether a file waits for the page's answer (marked `eula`): then the run is interactive.
bool NeedsPageAnswer(const std::vector<FileEntry>& run_list);

// The newer installer as the run list's last entry: executed, any exit code is success.
FileEntry NewerInstallerEntry(const std::string& file_name, const std::string& owner);

// The newer installer's command line: "-RESTART -GMID=" and the GM id of the run's own
// configuration (`run_gm_id`, the first parsed one) when there is one, else the current GM id.
std::string NewerInstallerCommandLine(const std::optional<std::string>& run_gm_id,
                                      const std::string& current_gm_id);

// One log line per file of the run list: index, name, owner, size and what is done with it.
std::vector<std::string> DescribeRunFileList(const std::vector<FileEntry>& run_list);

}  // namespace velm

#endif  // VELM_APP_RUN_FILE_LIST_H_
