/*
 * Keeps two duplicate-free lists of paths and deletes them on request: every file entry through
 * DeletePath, then every folder entry with its content through DeleteTree. Missing paths are
 * skipped and failures only logged, so one bad path does not stop the rest; a nonzero
 * keep_progress turns deletion off.
 */
#include "app/cleanup_list.h"

#include <algorithm>
#include <filesystem>

#include "log/log.h"
#include "platform/file_util.h"
#include "platform/path.h"

namespace velm {

void CleanupList::AddFile(const std::string& path) {
  if (std::find(files.begin(), files.end(), path) == files.end())
    files.push_back(path);
}

void CleanupList::AddFolder(const std::string& path) {
  if (std::find(folders.begin(), folders.end(), path) == folders.end())
    folders.push_back(path);
}

void CleanupList::DeleteAll() const {
  if (keep_progress != 0)
    return;
  for (const std::string& path : files) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as present; a status
    // error reads as absent and skips the path.
    if (!std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(path), ec)))
      continue;
    Status deleted = DeletePath(path);
    if (!deleted.ok())
      VLOG_ERROR("Cleanup: " << deleted.message());
  }
  for (const std::string& path : folders) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(path), ec)))
      continue;
    Status deleted = DeleteTree(path);
    if (!deleted.ok())
      VLOG_ERROR("Cleanup: " << deleted.message());
  }
}

}  // namespace velm
