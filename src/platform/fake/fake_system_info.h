/*
 * Test double for SystemInfo whose answers come from the public fields a test fills in. An empty
 * module_path, a path absent from free_bytes, or a path that no volumes key starts becomes an
 * error. ScanOpticalDrives returns drives as set.
 */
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

  // The volume of the longest entry of `volumes` that starts `path`.
  StatusOr<Volume> VolumeOf(const std::string& path) override {
    const Volume* best = nullptr;
    size_t best_length = 0;
    // Keys match as plain character prefixes, so "/mnt/a" also starts "/mnt/ab" and an empty key
    // starts every path. Of the matches the longest wins: for "/mnt/a/x" with keys "/" and
    // "/mnt/a", the volume of "/mnt/a" is returned.
    for (const auto& [prefix, volume] : volumes) {
      if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best_length) {
        best = &volume;
        best_length = prefix.size();
      }
    }
    if (!best)
      return Status::Error("no volume known for " + path);
    return *best;
  }

  std::string module_path;
  std::map<std::string, Volume> volumes;
  OpticalDrives drives;
  std::map<std::string, uint64_t> free_bytes;
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_FAKE_SYSTEM_INFO_H_
