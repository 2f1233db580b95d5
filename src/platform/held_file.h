#ifndef VELM_PLATFORM_HELD_FILE_H_
#define VELM_PLATFORM_HELD_FILE_H_

#include <memory>
#include <string>

#include "platform/status.h"

namespace velm {

// A file kept open for reading from its check until its installation. On Linux it is an open
// descriptor with a shared advisory lock (flock): the checked content's inode stays pinned
// (a writer that replaces the file by rename leaves this one untouched), and a cooperating
// writer that asks for an exclusive lock is refused. A writer that ignores advisory locks can
// still change the bytes in place; the system has no mandatory share modes to stop it.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  virtual const std::string& path() const = 0;
};

// Opens `path` for reading and takes the shared lock; an error names the failing call.
StatusOr<std::unique_ptr<HeldFile>> HoldFileForReading(const std::string& path);

}  // namespace velm

#endif  // VELM_PLATFORM_HELD_FILE_H_
