/*
 * Turns declared file sizes, bytes already on disk and the file system of each folder into a need
 * per file system, then finds the first file system whose free bytes fall short. PlanSpace sums
 * the selected files, enters each sum into a DriveTable keyed by device id, takes off what is
 * already present and raises the download or cache entry to the transfer's peak. FindShortage
 * checks those entries in table order against a map of free bytes. Nothing here reads the disk.
 */
#include "app/space_plan.h"

#include <algorithm>
#include <limits>

#include "log/log.h"

namespace velm {
namespace {

// Decimal megabytes, so the logged MB figures match the MB counts in the messages.
constexpr int64_t kBytesPerMb = 1000000;
// A folder whose file system cannot be told is checked on a file system of its own, for which
// no free space is ever known.
constexpr uint64_t kUnknownDevice = std::numeric_limits<uint64_t>::max();

// Truncates, e.g. 1999999 bytes logs as 1.
int64_t Mb(int64_t bytes) {
  return bytes / kBytesPerMb;
}

// One entry per device id, in the order first seen; needs entered for folders on the same device
// add up in one entry.
class DriveTable {
 public:
  // Adds `bytes` to the entry of `volume` (made when missing).
  void Add(const std::optional<Volume>& volume, int64_t bytes) {
    // Negative sizes count as zero.
    Entry(volume).need += static_cast<uint64_t>(std::max<int64_t>(bytes, 0));
  }
  // Floors at zero instead of wrapping the unsigned need.
  void Subtract(const std::optional<Volume>& volume, int64_t bytes) {
    uint64_t& need = Entry(volume).need;
    need -= std::min(need, static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
  }
  // Keeps the larger value; it never lowers a need.
  void RaiseTo(const std::optional<Volume>& volume, int64_t bytes) {
    uint64_t& need = Entry(volume).need;
    need = std::max(need, static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
  }
  std::vector<DriveNeed> Take() { return std::move(drives_); }

 private:
  DriveNeed& Entry(const std::optional<Volume>& volume) {
    // Every unknown volume maps to the same key, so all needs with no known file system merge into
    // one entry.
    const Volume key = volume.value_or(Volume{kUnknownDevice, "(unknown file system)"});
    for (DriveNeed& drive : drives_) {
      if (drive.volume.device == key.device)
        return drive;
    }
    drives_.push_back({key, 0});
    return drives_.back();
  }

  std::vector<DriveNeed> drives_;
};

}  // namespace

bool IsSelectedForRun(const FileEntry& file, int run_mode, const std::array<uint32_t, 9>& flags) {
  if (file.eula)
    return false;
  // Mode 2 filters by the page's flags; mode 3 skips this and takes every non-eula file.
  if (run_mode == 2) {
    if (!file.offerName.empty() && flags[0] == 0)
      return false;
    const bool marks[8] = {
        file.themePack,   file.themePack2, file.themePack3, file.extraLabelDesigner,
        file.audioEditor, file.audioMixer, file.pcTuner,    file.isPanoViewer};
    for (size_t i = 0; i < 8; ++i) {
      if (marks[i] && flags[i + 1] == 0)
        return false;
    }
  }
  return run_mode == 2 || run_mode == 3 || file.immediate;
}

SpacePlan PlanSpace(const std::vector<SpaceFile>& files, const SpaceVolumes& volumes) {
  SpacePlan plan;
  VLOG_INFO("Calculating needed size, based on currently set preferences");
  int64_t target_total = 0;
  int64_t program_files_total = 0;
  int64_t windows_total = 0;
  int64_t temp_need = 0;
  for (const SpaceFile& file : files) {
    VLOG_INFO((file.selected ? "File is selected for download: "
                             : "File is not selected for download at the moment: ")
              << file.name << ", " << Mb(file.size) << "MB, target folder: "
              << Mb(file.target_folder_size) << "MB, temp: " << Mb(file.temp_size)
              << "MB, programfiles: " << Mb(file.program_files_size)
              << "MB, windows folder: " << Mb(file.windows_folder_size) << "MB");
    if (!file.selected)
      continue;
    plan.download_total += file.size;
    target_total += file.target_folder_size;
    // A file that declares no install size anywhere is counted on the target with its download
    // size.
    if (file.target_folder_size == 0 && file.program_files_size == 0 &&
        file.windows_folder_size == 0) {
      target_total += file.size;
    }
    program_files_total += file.program_files_size;
    windows_total += file.windows_folder_size;
    // A set-up unpacks into the temp folder one at a time: the largest one counts.
    temp_need = std::max(temp_need, file.temp_size);
  }
  VLOG_INFO("Total download size, based on currently set preferences: " << Mb(plan.download_total));
  VLOG_INFO("Total target folder size, based on currently set preferences: " << Mb(target_total));
  VLOG_INFO("Total temp files size, based on currently set preferences: " << Mb(temp_need));
  VLOG_INFO("Total program files folder size, based on currently set preferences: "
            << Mb(program_files_total));
  VLOG_INFO("Total windows folder size, based on currently set preferences: " << Mb(windows_total));

  DriveTable table;
  // A folder whose volume is unknown still adds its need here, to the unknown entry; a zero need
  // still creates that entry.
  table.Add(volumes.temp, temp_need);
  table.Add(volumes.program_files, program_files_total);
  table.Add(volumes.windows, windows_total);
  // An empty target text means no target folder yet, so nothing is added for it.
  if (volumes.target)
    table.Add(volumes.target, target_total);
  table.Add(volumes.download, plan.download_total);

  int64_t earlier_parts = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const SpaceFile& file = files[i];
    if (!file.selected) {
      VLOG_INFO("File " << i << " hasn't been selected for download");
      continue;
    }
    int64_t remaining = file.size;
    // A local file longer than the configured size counts for nothing and the file downloads from
    // the start.
    if (file.local_length && *file.local_length <= file.size) {
      const int64_t present = *file.local_length;
      remaining -= present;
      table.Subtract(volumes.download, present);
      plan.download_total -= present;
      plan.present.push_back(i);
      VLOG_INFO("File " << i << " already present, size=" << present
                        << " config size=" << file.size);
    } else {
      VLOG_INFO("File " << i << " to be downloaded from the beginning, config size=" << file.size);
    }
    // The file in progress may need 2.2 times its remaining bytes while the earlier parts stay on
    // disk. For parts of 100 and 50 MB this gives 220, then 100 + 110 = 210, so the peak is 220.
    const auto peak = static_cast<int64_t>(static_cast<double>(earlier_parts) +
                                           2.2 * static_cast<double>(remaining));
    plan.peak_need = std::max(plan.peak_need, peak);
    plan.largest_part = std::max(plan.largest_part, remaining);
    earlier_parts += remaining;
  }
  VLOG_INFO(
      "Total download size, based on currently set preferences under consideration of "
      "already downloaded parts: "
      << Mb(plan.download_total));
  VLOG_INFO(
      "Total needed maximum size in a single drive during download (if inet files in "
      "same drive as download):"
      << Mb(plan.peak_need));
  VLOG_INFO(
      "Maximum downloaded part size (if inet files are in a different drive than "
      "download): "
      << Mb(plan.largest_part));

  // With the cache unknown or on the download's device, the download entry rises from its total to
  // the peak: one 100 MB file needs 220 MB. Otherwise the cache's device only has to hold the
  // largest part.
  if (!volumes.cache || (volumes.download && volumes.cache->device == volumes.download->device)) {
    table.RaiseTo(volumes.download, plan.peak_need);
  } else {
    table.RaiseTo(volumes.cache, plan.largest_part);
  }
  plan.drives = table.Take();
  return plan;
}

std::optional<DriveShortage> FindShortage(const std::vector<DriveNeed>& drives,
                                          const std::map<uint64_t, uint64_t>& free_bytes) {
  for (const DriveNeed& drive : drives) {
    const auto it = free_bytes.find(drive.volume.device);
    // A device missing from the map counts as having no free bytes.
    const uint64_t available = it == free_bytes.end() ? 0 : it->second;
    // The need is rounded to the nearest MB here; the free space is truncated.
    VLOG_INFO("Calculated needed space in drive "
              << drive.volume.mount_point << ": " << (drive.need + 500000) / 1000000
              << "MB, available: " << available / 1000000 << "MB");
    if (available >= drive.need)
      continue;
    // missing_mb truncates: a 220 MB need with 100000001 free bytes misses 119999999 bytes, which
    // gives 119.
    return DriveShortage{drive.volume, drive.need, available,
                         static_cast<int>((drive.need - available) / 1000000)};
  }
  return std::nullopt;
}

}  // namespace velm
