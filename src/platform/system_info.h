#ifndef VELM_PLATFORM_SYSTEM_INFO_H_
#define VELM_PLATFORM_SYSTEM_INFO_H_

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace velm {

enum class OpticalDriveKind {
  kNone = 0,
  kCd = 1,
  kDvd = 2,
};

struct OpticalDrives {
  int count = 0;
  OpticalDriveKind best_kind = OpticalDriveKind::kNone;
};

// A file system as the space check tells them apart: what Windows calls a drive. On Linux
// the device id of the file system and the folder it is mounted on, which is what the user is
// shown where a drive would be named.
struct Volume {
  uint64_t device = 0;
  std::string mount_point;
  bool operator==(const Volume&) const = default;
};

// Facts about the machine that start-up and the space check need. Thread-safe.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Full path of the running executable.
  virtual StatusOr<std::string> ModulePath() = 0;
  // Optical drives of the machine; errors count as no drive.
  virtual OpticalDrives ScanOpticalDrives() = 0;
  // Bytes the current user may still write on the file system holding `path`.
  virtual StatusOr<uint64_t> FreeBytesAvailable(const std::string& path) = 0;
  // The file system that holds `path`, or that would hold it: a path that does not exist yet
  // is answered for its nearest existing parent folder.
  virtual StatusOr<Volume> VolumeOf(const std::string& path) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_SYSTEM_INFO_H_
