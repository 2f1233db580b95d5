#ifndef VELM_APP_FILE_LOCKS_H_
#define VELM_APP_FILE_LOCKS_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/held_file.h"
#include "platform/status.h"

namespace velm {

// The lock list: the completed files held open (platform/held_file.h) from their check until
// the installation, so that what is installed is what was checked. UI thread only.
class FileLocks {
 public:
  // Holds `path` (a file already held is held once).
  Status Hold(const std::string& path);
  // Closes every held file: before files are fetched again, and at the end.
  void ReleaseAll() { held_.clear(); }
  size_t size() const { return held_.size(); }

 private:
  std::vector<std::unique_ptr<HeldFile>> held_;
};

}  // namespace velm

#endif  // VELM_APP_FILE_LOCKS_H_
