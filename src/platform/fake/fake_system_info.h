#ifndef VELM_PLATFORM_FAKE_FAKE_SYSTEM_INFO_H_
#define VELM_PLATFORM_FAKE_FAKE_SYSTEM_INFO_H_

#include <map>

#include "platform/system_info.h"

namespace velm {

// Machine facts set by the test.
class FakeSystemInfo : public SystemInfo {
 public:
  StatusOr<std::string> ModulePath() override {
    if (module_path.empty())
      return Status::Error("5");
    return module_path;
  }
  OpticalDrives ScanOpticalDrives() override { return drives; }
  StatusOr<uint64_t> FreeBytesAvailable(const std::string& path) override {
    auto it = free_bytes.find(path);
    if (it == free_bytes.end())
      return Status::Error("no free space known for " + path);
    return it->second;
  }

  std::string module_path;
  OpticalDrives drives;
  std::map<std::string, uint64_t> free_bytes;
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_FAKE_SYSTEM_INFO_H_
