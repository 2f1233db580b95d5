#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velm {
namespace {
namespace fs = std::filesystem;

TEST(FileUtilTest, DeletePathClearsReadOnlyAndRefusesFullFolder) {
  testing::ScopedTempDir dir;
  const std::string file = dir.Child("ro.txt");
  testing::WriteFile(file, "x");
  fs::permissions(file, fs::perms::owner_read);
  EXPECT_TRUE(DeletePath(file).ok());
  EXPECT_FALSE(fs::exists(file));

  testing::WriteFile(dir.Child("full/inner.txt"), "x");
  EXPECT_FALSE(DeletePath(dir.Child("full")).ok());  // only empty folders
  EXPECT_TRUE(fs::exists(dir.Child("full/inner.txt")));
  EXPECT_FALSE(DeletePath(dir.Child("missing")).ok());
}

TEST(FileUtilTest, DeleteTreeRemovesNestedReadOnlyContent) {
  testing::ScopedTempDir dir;
  testing::WriteFile(dir.Child("tree/a.txt"), "a");
  testing::WriteFile(dir.Child("tree/sub/b.txt"), "b");
  fs::permissions(dir.Child("tree/sub/b.txt"), fs::perms::owner_read);
  fs::permissions(dir.Child("tree/sub"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(DeleteTree(dir.Child("tree")).ok());
  EXPECT_FALSE(fs::exists(dir.Child("tree")));
}

TEST(FileUtilTest, AtomicWriteReplacesWholeFile) {
  testing::ScopedTempDir dir;
  const std::string file = dir.Child("f");
  ASSERT_TRUE(WriteFileAtomically(file, "first version").ok());
  ASSERT_TRUE(WriteFileAtomically(file, "2").ok());
  EXPECT_EQ(*ReadFileToString(file), "2");
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  EXPECT_FALSE(WriteFileAtomically(dir.Child("no/such/folder/f"), "x").ok());
}

}  // namespace
}  // namespace velm
