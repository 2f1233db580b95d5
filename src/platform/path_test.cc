#include "platform/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_util.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

// Names the narrow code page of a Windows machine could not hold, and on Linux bytes that are
// not UTF-8 at all, as a folder name may be.
const char* const kNames[] = {
    "plain.txt",
    "Gr\xC3\xBC\xC3\x9F"
    "e.txt",                         // German
    "\xE6\x97\xA5\xE6\x9C\xAC.txt",  // Japanese
    "\xF0\x9F\x93\xA6 box.txt",      // outside the basic plane
#ifndef _WIN32
    "broken-\xFF\xFE.txt",
#endif
};

TEST(PathTest, Utf8TextsRoundTripThroughTheFileSystem) {
  testing::ScopedTempDir temp;
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const std::string path = JoinPath(temp.path(), name);
    EXPECT_EQ(PathToUtf8(PathFromUtf8(path)), path);
    ASSERT_TRUE(WriteFileAtomically(path, name).ok());
    EXPECT_TRUE(std::filesystem::is_regular_file(PathFromUtf8(path)));
    StatusOr<std::string> content = ReadFileToString(path);
    ASSERT_TRUE(content.ok()) << content.status().message();
    EXPECT_EQ(*content, name);
  }
  // The names the system lists come back as the same UTF-8 texts.
  StatusOr<std::vector<FolderEntry>> entries = ListFolder(temp.path());
  ASSERT_TRUE(entries.ok()) << entries.status().message();
  std::vector<std::string> listed;
  for (const FolderEntry& entry : *entries)
    listed.push_back(entry.name);
  for (const char* name : kNames) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
  }
  EXPECT_TRUE(DeleteTree(temp.path()).ok());
}

TEST(PathTest, JoinsAndSplitsWithOneSeparator) {
  const std::string sep(1, kPathSeparator);
  EXPECT_EQ(JoinPath("a", "b"), "a" + sep + "b");
  EXPECT_EQ(JoinPath("a" + sep, sep + "b"), "a" + sep + "b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath("a", "b", "c"), "a" + sep + "b" + sep + "c");
  EXPECT_EQ(ParentFolder("a" + sep + "b"), "a");
  EXPECT_EQ(ParentFolder("b"), "");
  EXPECT_EQ(FileNameOf("a" + sep + "b"), "b");
  EXPECT_EQ(FileNameOf("b"), "b");
}

}  // namespace
}  // namespace velm
