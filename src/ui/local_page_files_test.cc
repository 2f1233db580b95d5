#include "ui/local_page_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/path.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using testing::ReadFile;
using testing::ScopedTempDir;

std::string Contents(const LocalPageFile& file) {
  return std::string(reinterpret_cast<const char*>(file.bytes), file.size);
}

const LocalPageFile& File(const std::string& relative_path) {
  for (const LocalPageFile& file : LocalPageFileList()) {
    if (relative_path == file.relative_path)
      return file;
  }
  ADD_FAILURE() << "no page file " << relative_path;
  static const LocalPageFile kNone{"", nullptr, 0};
  return kNone;
}

std::string OnDisk(const std::string& folder, const std::string& relative_path) {
  return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(relative_path));
}

// The plan writes every embedded file once, in the list's order, each after its folder.
TEST(LocalPageFilesTest, PlanWritesEveryFileOnceInOrderAfterItsFolder) {
  std::vector<std::string> written;
  std::set<std::string> folders = {""};
  for (const LocalPageStep& step : LocalPageWritePlan()) {
    std::string path = step.relative_path;
    std::string parent = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/'));
    if (step.kind == LocalPageStep::kCreateFolder) {
      // Only "includes" is made with its parents (the page folder itself).
      if (path != "includes") {
        EXPECT_TRUE(folders.count(parent)) << path;
      }
      folders.insert(path);
    } else {
      EXPECT_TRUE(folders.count(parent)) << path << " is written before its folder exists";
      written.push_back(path);
    }
  }
  std::vector<std::string> listed;
  for (const LocalPageFile& file : LocalPageFileList())
    listed.push_back(file.relative_path);
  EXPECT_EQ(written, listed);
  EXPECT_EQ(listed.size(), 17u);
}

TEST(LocalPageFilesTest, WritesEveryFileAndOverwritesOnTheSecondRun) {
  ScopedTempDir temp;
  // The page folder and its parent do not exist yet.
  std::string folder = JoinPath(temp.path(), "app", "htmliam");
  ASSERT_TRUE(WriteLocalPageFiles(folder).ok());
  // A changed file (longer than the page's) is cut back to the page's bytes on the next run.
  testing::WriteFile(OnDisk(folder, "includes/velm_stub.css"),
                     std::string(File("includes/velm_stub.css").size + 100, 'x'));
  Status again = WriteLocalPageFiles(folder);
  ASSERT_TRUE(again.ok()) << again.message();
  for (const LocalPageFile& file : LocalPageFileList())
    EXPECT_EQ(ReadFile(OnDisk(folder, file.relative_path)), Contents(file)) << file.relative_path;
  EXPECT_EQ(ReadFile(OnDisk(folder, "index.html")).substr(0, 3), "\xEF\xBB\xBF");
}

// Every address the page's documents and style sheets name locally is a file of the page.
TEST(LocalPageFilesTest, EveryLocalReferenceIsAPageFile) {
  struct Case {
    const char* document;
    const char* base;  // folder the document's addresses are relative to
    const char* pattern;
  };
  const Case cases[] = {
      {"index.html", "", R"re((?:href|src|background)="([^"#:]+)")re"},
      {"Eula_Velm_en-US.htm", "", R"re((?:href|src)="([^"#:]+)")re"},
      {"includes/bootstrap/css/bootstrap.min.css", "includes/bootstrap/css/",
       R"re(url\(([^)?#'"]+)[?#)])re"},
  };
  for (const Case& c : cases) {
    std::string text = Contents(File(c.document));
    std::regex reference(c.pattern);
    int found = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
      std::string path =
          std::filesystem::path(std::string(c.base) + (*it)[1].str()).lexically_normal().string();
      EXPECT_NE(File(path).bytes, nullptr) << c.document << " names " << path;
      ++found;
    }
    EXPECT_GT(found, 0) << c.document;
  }
}

TEST(LocalPageFilesTest, StopsAtTheFirstPathThatCannotBeWritten) {
  ScopedTempDir temp;
  // A folder where index.html belongs: the EULA page before it stays, nothing after it is made.
  std::filesystem::create_directories(PathFromUtf8(JoinPath(temp.path(), "index.html", "x")));
  Status status = WriteLocalPageFiles(temp.path());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("index.html"), std::string::npos) << status.message();
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(OnDisk(temp.path(), "Eula_Velm_en-US.htm"))));
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(OnDisk(temp.path(), "stub_background.jpg"))));

  // A file where the "includes" folder belongs stops the write before any file.
  ScopedTempDir other;
  testing::WriteFile(other.Child("includes"), "in the way");
  status = WriteLocalPageFiles(other.path());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("includes"), std::string::npos) << status.message();
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(other.Child("index.html"))));
}

TEST(LocalPageFilesTest, DeletesTheFilesKeepsTheFoldersAndNamesWhatWasMissing) {
  ScopedTempDir temp;
  ASSERT_TRUE(WriteLocalPageFiles(temp.path()).ok());
  std::filesystem::remove(PathFromUtf8(OnDisk(temp.path(), "includes/bootstrap/js/npm.js")));
  Status status = DeleteLocalPageFiles(temp.path());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("npm.js"), std::string::npos) << status.message();
  EXPECT_EQ(status.message().find("index.html"), std::string::npos) << status.message();
  for (const LocalPageFile& file : LocalPageFileList())
    EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(OnDisk(temp.path(), file.relative_path))));
  EXPECT_TRUE(
      std::filesystem::is_directory(PathFromUtf8(OnDisk(temp.path(), "includes/respond/1.4.2"))));

  ASSERT_TRUE(WriteLocalPageFiles(temp.path()).ok());
  EXPECT_TRUE(DeleteLocalPageFiles(temp.path()).ok());
}

}  // namespace
}  // namespace velm
