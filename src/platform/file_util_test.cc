/*
 * Tests for the file helpers, each in its own ScopedTempDir. They cover deleting read-only files
 * and folders, atomic replacement and folder listing.
 */
#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "support/temp_dir.h"

namespace velm {
namespace {
namespace fs = std::filesystem;

TEST(FileUtilTest, DeletePathClearsReadOnlyAndRefusesFullFolder) {
  testing::ScopedTempDir dir;
  const std::string file = dir.Child("ro.txt");
  testing::WriteFile(file, "x");
  // Replacing the permissions with owner_read alone makes the file read-only, so the delete
  // succeeds only through ClearAttributes.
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
  // Without owner_write on sub, b.txt cannot be removed until DeleteTree restores write on sub
  // before deleting its entries.
  fs::permissions(dir.Child("tree/sub"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(DeleteTree(dir.Child("tree")).ok());
  EXPECT_FALSE(fs::exists(dir.Child("tree")));
}

TEST(FileUtilTest, AtomicWriteReplacesWholeFile) {
  testing::ScopedTempDir dir;
  const std::string file = dir.Child("f");
  ASSERT_TRUE(WriteFileAtomically(file, "first version").ok());
  // A shorter second content must leave no tail of the first.
  ASSERT_TRUE(WriteFileAtomically(file, "2").ok());
  EXPECT_EQ(*ReadFileToString(file), "2");
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  // The temporary file cannot be created in a folder that does not exist.
  EXPECT_FALSE(WriteFileAtomically(dir.Child("no/such/folder/f"), "x").ok());
}

TEST(FileUtilTest, ListFolderGivesNamesKindsAndWriteOrder) {
  testing::ScopedTempDir dir;
  testing::WriteFile(dir.Child("old.log"), "a");
  testing::WriteFile(dir.Child("new.log"), "b");
  testing::WriteFile(dir.Child("sub/inner.log"), "c");
  const auto now = fs::file_time_type::clock::now();
  // The two files are set an hour apart, so the order of their write times does not depend on how
  // fast the test runs.
  fs::last_write_time(dir.Child("old.log"), now - std::chrono::hours(1));
  fs::last_write_time(dir.Child("new.log"), now);

  StatusOr<std::vector<FolderEntry>> entries = ListFolder(dir.path());
  ASSERT_TRUE(entries.ok()) << entries.status().message();
  std::map<std::string, FolderEntry> by_name;
  for (const FolderEntry& e : *entries)
    by_name[e.name] = e;
  ASSERT_EQ(by_name.size(), 3u);  // the sub-folder's content is not listed
  EXPECT_TRUE(by_name["sub"].is_folder);
  EXPECT_FALSE(by_name["old.log"].is_folder);
  EXPECT_LT(by_name["old.log"].last_write_time, by_name["new.log"].last_write_time);

  // A missing folder fails when the iterator is opened.
  EXPECT_FALSE(ListFolder(dir.Child("missing")).ok());
}

}  // namespace
}  // namespace velm
