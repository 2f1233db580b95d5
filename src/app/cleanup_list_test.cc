/*
 * Checks CleanupList in a temporary folder. Adding a path twice lists it once, and an empty folder
 * in the file list and a never-created path are both handled. A set keep_progress deletes nothing,
 * while a cleared one removes the listed file, the empty folder and the tree.
 */
#include "app/cleanup_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velm {
namespace {
namespace fs = std::filesystem;

TEST(CleanupListTest, DeletesFilesAndTreesUnlessProgressIsKept) {
  testing::ScopedTempDir dir;
  testing::WriteFile(dir.Child("work/version.txt"), "1");
  testing::WriteFile(dir.Child("work/Files/a.bin"), "a");
  testing::WriteFile(dir.Child("work/Files/sub/b.bin"), "b");
  fs::create_directories(dir.Child("empty"));

  CleanupList list;
  list.AddFile(dir.Child("work/version.txt"));
  list.AddFile(dir.Child("work/version.txt"));   // listed once
  list.AddFile(dir.Child("empty"));              // an empty folder in the file list
  list.AddFile(dir.Child("never-created.txt"));  // missing paths are skipped
  list.AddFolder(dir.Child("work/Files"));
  // Three, not four: the second add of version.txt was dropped, while the missing path is still
  // listed.
  EXPECT_EQ(list.files.size(), 3u);

  list.keep_progress = 1;
  list.DeleteAll();
  EXPECT_TRUE(fs::exists(dir.Child("work/version.txt")));
  EXPECT_TRUE(fs::exists(dir.Child("work/Files/sub/b.bin")));

  list.keep_progress = 0;
  list.DeleteAll();
  EXPECT_FALSE(fs::exists(dir.Child("work/version.txt")));
  EXPECT_FALSE(fs::exists(dir.Child("empty")));
  EXPECT_FALSE(fs::exists(dir.Child("work/Files")));
  // Only work/Files was listed as a tree, so its parent survives.
  EXPECT_TRUE(fs::exists(dir.Child("work")));
}

}  // namespace
}  // namespace velm
