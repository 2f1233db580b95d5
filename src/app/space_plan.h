#ifndef VELM_APP_SPACE_PLAN_H_
#define VELM_APP_SPACE_PLAN_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/file_entry.h"
#include "platform/system_info.h"

// The disk space rule as plain data: from the sizes the configuration declares for the
// selected files, the bytes already downloaded and the file system of each folder the run
// writes to, the need per file system; from the need and the free bytes, the first shortage.
// Nothing here touches the disk; the space check gathers the facts and acts on the result.
namespace velm {

// Whether a file of the run list is selected for this run: never an `eula` file; in run mode 2
// an offer only with the offer flag (`flags[0]`) and an optional component only with its flag
// (`flags[1..8]`, in the page's component order); in run modes 0 and 1 only `immediate` files.
// The downloads and the verification select by the same rule.
bool IsSelectedForRun(const FileEntry& file, int run_mode, const std::array<uint32_t, 9>& flags);

// One file of the run list as the rule sees it.
struct SpaceFile {
  std::string name;
  bool selected = false;
  int32_t size = 0;  // sign-extended, as the configuration states it
  int64_t temp_size = 0;
  int64_t target_folder_size = 0;
  int64_t program_files_size = 0;
  int64_t windows_folder_size = 0;
  // The length of the local file when it exists.
  std::optional<int64_t> local_length;
};

// The file system each need lands on; nothing where the folder is not used (an empty target
// text) or its file system cannot be told (then the need is checked against a file system of
// its own whose free space is unknown, which counts as none).
struct SpaceVolumes {
  std::optional<Volume> temp;
  std::optional<Volume> program_files;
  std::optional<Volume> windows;
  std::optional<Volume> target;
  std::optional<Volume> download;
  // Where the transfer data arrive while they download; nothing when it cannot be told.
  std::optional<Volume> cache;
};

struct DriveNeed {
  Volume volume;
  uint64_t need = 0;
  bool operator==(const DriveNeed&) const = default;
};

struct SpacePlan {
  // In the order the needs were entered: temp, program files, Windows folder, target, download.
  std::vector<DriveNeed> drives;
  // Indices of the files whose local bytes count as present: the run owns them from now on.
  std::vector<size_t> present;
  int64_t download_total = 0;
  int64_t peak_need = 0;
  int64_t largest_part = 0;
};

// The needs per file system, logging each step as the run's log shows it.
SpacePlan PlanSpace(const std::vector<SpaceFile>& files, const SpaceVolumes& volumes);

struct DriveShortage {
  Volume volume;
  uint64_t need = 0;
  uint64_t available = 0;
  int missing_mb = 0;  // whole millions of bytes missing, truncated
  bool operator==(const DriveShortage&) const = default;
};

// The first file system in `drives` whose need exceeds its free bytes (keyed by device id;
// a device without an entry has none). Logs each file system's need and free space.
std::optional<DriveShortage> FindShortage(const std::vector<DriveNeed>& drives,
                                          const std::map<uint64_t, uint64_t>& free_bytes);

}  // namespace velm

#endif  // VELM_APP_SPACE_PLAN_H_
