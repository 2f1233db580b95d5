/*
 * Answers platform questions from Linux files and calls: the running binary's path, the optical
 * drives, the free space under a path and the volume a path lies on. Only the optical-drive scan
 * reads under sys_root_, so tests can hand it a fake tree; the other methods use the real file
 * system.
 */
#include "platform/linux/posix_system_info.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace fs = std::filesystem;

PosixSystemInfo::PosixSystemInfo(std::string sys_root) : sys_root_(std::move(sys_root)) {}

StatusOr<std::string> PosixSystemInfo::ModulePath() {
  char buffer[4096];
  // readlink adds no terminator, so one byte is kept free for it; on failure the status carries
  // only the errno number.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return Status::Error(std::to_string(errno));
  buffer[n] = '\0';
  return std::string(buffer);
}

OpticalDrives PosixSystemInfo::ScanOpticalDrives() {
  OpticalDrives drives;
  // /proc/sys/dev/cdrom/info lists every drive name with a column per capability.
  std::map<std::string, bool> dvd;
  {
    std::ifstream info(JoinPath(sys_root_, "proc/sys/dev/cdrom/info"));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(info, line)) {
      // Lines without a colon, such as the header and blank lines, are skipped.
      size_t colon = line.find(':');
      if (colon == std::string::npos)
        continue;
      std::string label = Trim(line.substr(0, colon));
      std::istringstream fields(line.substr(colon + 1));
      std::vector<std::string> values;
      for (std::string v; fields >> v;)
        values.push_back(v);
      // The names row must come before the DVD row: columns are matched to names by position, and
      // a DVD row seen first finds no names.
      if (label == "drive name")
        names = values;
      if (label == "Can read DVD") {
        for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
          dvd[names[i]] = values[i] == "1";
        }
      }
    }
  }
  std::error_code ec;
  // A missing or unreadable sys/block ends the scan with no drives rather than an error.
  for (fs::directory_iterator it(JoinPath(sys_root_, "sys/block"), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::ifstream type_file(JoinPath(it->path().string(), "device/type"));
    int type = -1;
    if (!(type_file >> type) || type != 5)
      continue;  // 5: CD/DVD device
    ++drives.count;
    // operator[] yields false for a drive absent from the cdrom info, so such a drive counts as a
    // CD.
    OpticalDriveKind kind = dvd[name] ? OpticalDriveKind::kDvd : OpticalDriveKind::kCd;
    // Keeps the highest kind by the enum's order.
    if (kind > drives.best_kind)
      drives.best_kind = kind;
  }
  return drives;
}

StatusOr<uint64_t> PosixSystemInfo::FreeBytesAvailable(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) {
    return Status::Error("Cannot read the free space of " + path + ": " + std::strerror(errno));
  }
  // Example: 1000 available blocks of 4096 bytes give 4,096,000 bytes.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

StatusOr<Volume> PosixSystemInfo::VolumeOf(const std::string& path) {
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(path), ec);
  if (ec)
    return Status::Error("Cannot resolve " + path + ": " + ec.message());
  // Normalizing drops "." and ".." so that parent_path below climbs real folders.
  folder = folder.lexically_normal();
  struct stat st {};
  // A folder that is still to be made lands on the file system of its nearest existing parent.
  while (::stat(folder.c_str(), &st) != 0) {
    // Only the root has no relative path; if even it cannot be stat'ed, the call fails.
    if (!folder.has_relative_path())
      return Status::Error("Cannot read the file system of " + path + ": " + std::strerror(errno));
    folder = folder.parent_path();
  }
  Volume volume{static_cast<uint64_t>(st.st_dev), folder.string()};
  // The mount point is the topmost parent on the same device.
  while (folder.has_relative_path()) {
    const fs::path parent = folder.parent_path();
    struct stat parent_st {};
    if (::stat(parent.c_str(), &parent_st) != 0 || parent_st.st_dev != st.st_dev)
      break;
    folder = parent;
  }
  volume.mount_point = folder.string();
  return volume;
}

}  // namespace velm
