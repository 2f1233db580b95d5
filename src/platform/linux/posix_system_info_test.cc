/*
 * Checks PosixSystemInfo against a fake sysfs and procfs tree for drives, and against the real
 * system for the module path, free space and volumes.
 */
#include "platform/linux/posix_system_info.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velm {
namespace {

TEST(PosixSystemInfoTest, OpticalDrivesCountedWithBestKind) {
  testing::ScopedTempDir root;
  testing::WriteFile(root.Child("sys/block/sr0/device/type"), "5\n");
  testing::WriteFile(root.Child("sys/block/sr1/device/type"), "5\n");
  testing::WriteFile(root.Child("sys/block/sda/device/type"), "0\n");
  // The info lists sr1 before sr0, so its columns mark sr1 as DVD-capable and sr0 as not; sda has
  // type 0 and is not counted.
  testing::WriteFile(root.Child("proc/sys/dev/cdrom/info"),
                     "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
                     "drive name:\t\tsr1\tsr0\nCan read DVD:\t\t1\t0\n");
  PosixSystemInfo info(root.path());
  OpticalDrives drives = info.ScanOpticalDrives();
  EXPECT_EQ(drives.count, 2);
  EXPECT_EQ(drives.best_kind, OpticalDriveKind::kDvd);

  // A root with none of these folders gives zero drives and kNone.
  PosixSystemInfo empty(root.Child("nothing"));
  EXPECT_EQ(empty.ScanOpticalDrives().count, 0);
  EXPECT_EQ(empty.ScanOpticalDrives().best_kind, OpticalDriveKind::kNone);
}

TEST(PosixSystemInfoTest, ModulePathAndFreeSpace) {
  PosixSystemInfo info;
  StatusOr<std::string> path = info.ModulePath();
  ASSERT_TRUE(path.ok());
  // Expects the test binary's name to contain platform_test.
  EXPECT_NE(path->find("platform_test"), std::string::npos);
  testing::ScopedTempDir dir;
  StatusOr<uint64_t> free_bytes = info.FreeBytesAvailable(dir.path());
  ASSERT_TRUE(free_bytes.ok());
  EXPECT_GT(*free_bytes, 0u);
  // statvfs fails on a missing path.
  EXPECT_FALSE(info.FreeBytesAvailable(dir.Child("missing")).ok());
}

// A folder still to be made lies on its nearest existing parent's file system, named by the
// folder that file system is mounted on.
TEST(PosixSystemInfoTest, VolumeOfAFolderAndOfOneStillToBeMade) {
  PosixSystemInfo info;
  testing::ScopedTempDir dir;
  StatusOr<Volume> existing = info.VolumeOf(dir.path());
  StatusOr<Volume> missing = info.VolumeOf(dir.Child("not/yet/made"));
  ASSERT_TRUE(existing.ok());
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*existing, *missing);
  // The mount point must be a prefix of the temporary folder.
  EXPECT_EQ(dir.path().rfind(existing->mount_point, 0), 0u) << existing->mount_point;
  StatusOr<Volume> root = info.VolumeOf("/");
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->mount_point, "/");
}

}  // namespace
}  // namespace velm
