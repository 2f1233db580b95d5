#ifndef VELM_PLATFORM_FILE_UTIL_H_
#define VELM_PLATFORM_FILE_UTIL_H_

#include <string>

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

}  // namespace velm

#endif  // VELM_PLATFORM_FILE_UTIL_H_
