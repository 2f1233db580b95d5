/*
 * Adds a file to the lock list, holding each path at most once.
 */
#include "app/file_locks.h"

namespace velm {

Status FileLocks::Hold(const std::string& path) {
  // Paths are matched as exact strings.
  for (const auto& held : held_) {
    if (held->path() == path)
      return Status::Ok();
  }
  StatusOr<std::unique_ptr<HeldFile>> held = HoldFileForReading(path);
  // On failure nothing is added and the open error is returned.
  if (!held.ok())
    return held.status();
  held_.push_back(std::move(*held));
  return Status::Ok();
}

}  // namespace velm
