#ifndef VELM_APP_CLEANUP_LIST_H_
#define VELM_APP_CLEANUP_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace velm {

// What the run deletes when it ends: files (or empty folders) and folders deleted with their
// content, unless the keep-progress flag is set. Owned by the application object and changed
// only on the main thread.
struct CleanupList {
  uint32_t keep_progress = 0;
  std::vector<std::string> files;
  std::vector<std::string> folders;

  void AddFile(const std::string& path);
  void AddFolder(const std::string& path);

  // Deletes every listed path, files first. A path that cannot be deleted is logged and the
  // rest still goes. Does nothing when keep_progress is set.
  void DeleteAll() const;
};

}  // namespace velm

#endif  // VELM_APP_CLEANUP_LIST_H_
