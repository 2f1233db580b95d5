#ifndef VELM_PLATFORM_LINUX_POSIX_SYSTEM_INFO_H_
#define VELM_PLATFORM_LINUX_POSIX_SYSTEM_INFO_H_

#include "platform/system_info.h"

namespace velm {

// Module path from /proc/self/exe, optical drives from /sys/block (removable SCSI devices of
// type 5) and /proc/sys/dev/cdrom/info (DVD capability), free space from statvfs (f_bavail:
// what the user may write, without the root reserve). `sys_root` lets tests point at a folder
// shaped like "/".
class PosixSystemInfo : public SystemInfo {
 public:
  explicit PosixSystemInfo(std::string sys_root = "/");
  StatusOr<std::string> ModulePath() override;
  OpticalDrives ScanOpticalDrives() override;
  StatusOr<uint64_t> FreeBytesAvailable(const std::string& path) override;
  StatusOr<Volume> VolumeOf(const std::string& path) override;

 private:
  std::string sys_root_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_POSIX_SYSTEM_INFO_H_
