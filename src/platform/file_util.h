#ifndef VELM_PLATFORM_FILE_UTIL_H_
#define VELM_PLATFORM_FILE_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace velm {

// Makes the file or folder writable again (the read-only attribute cleared).
Status ClearAttributes(const std::string& path);

// Clears the attributes, then removes the path as an (empty) folder if it is one, else as a file.
Status DeletePath(const std::string& path);

// Removes a folder with everything below it: files first, then sub-folders, then the folder.
// Keeps going after a failure and reports the first one.
Status DeleteTree(const std::string& path);

// Reads a whole file; an error names the file.
StatusOr<std::string> ReadFileToString(const std::string& path);

// Writes a file through a temporary name in the same folder and a rename, so a reader sees the
// old or the new content, never a mix. The folder must exist.
Status WriteFileAtomically(const std::string& path, const std::string& content);

// One entry of a folder listing.
struct FolderEntry {
  std::string name;  // without the folder
  bool is_folder = false;
  // Last write time; only the order matters (a larger value is later).
  int64_t last_write_time = 0;
};

// The entries of `folder` (not its sub-folders) in the order the file system lists them.
StatusOr<std::vector<FolderEntry>> ListFolder(const std::string& folder);

}  // namespace velm

#endif  // VELM_PLATFORM_FILE_UTIL_H_
