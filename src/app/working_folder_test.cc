/*
 * Tests the folder layout inside a temporary directory: XDG_DATA_HOME points into it so that the
 * known folders resolve there, and working folders are then requested for valid and invalid GM
 * ids. A known-folders class that names no folder checks the error for a missing application data
 * folder.
 */
#include "app/working_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/marker_constants.h"
#include "platform/platform_factory.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

class WorkingFolderTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
  // Declared before the known folders, so the variable is set before they are created and queried.
  testing::ScopedEnv data_home_{"XDG_DATA_HOME", dir_.Child("data").c_str()};
  std::unique_ptr<KnownFolders> owned_known_folders_ = CreateKnownFolders();
  KnownFolders& known_folders_ = *owned_known_folders_;
  WorkingFolders folders_{&known_folders_};
};

TEST_F(WorkingFolderTest, BaseFolderIsMadeOnFirstUseAndEachGmIdHasItsOwnFolder) {
  // The roaming application data folder resolves to "data" under the temporary directory.
  const std::string base = dir_.Child("data/Velm/VelmInstaller");
  StatusOr<std::string> first = folders_.WorkingFolder("Offer1");
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_EQ(*first, base + "/Offer1");
  EXPECT_TRUE(std::filesystem::is_directory(base));
  // The working folder itself is made by whoever writes into it first.
  EXPECT_FALSE(std::filesystem::exists(*first));

  EXPECT_EQ(*folders_.WorkingFolder("Offer2"), base + "/Offer2");
  EXPECT_EQ(*folders_.FilesFolder("Offer2"), base + "/Offer2/Files");
  EXPECT_EQ(*folders_.BaseFolder(), base);
}

TEST_F(WorkingFolderTest, RefusesGmIdsThatCannotNameAFolderOfTheirOwn) {
  // Thirty characters is the longest accepted id; thirty-one is refused below.
  const std::string thirty(30, 'a');
  // The embedded NUL case needs the length-taking constructor, or the string would end after "a".
  struct Case {
    std::string gm_id;
    bool accepted;
  } cases[] = {
      {"Offer1", true}, {thirty, true},        {"a.b", true},     {"", false},
      {".", false},     {"..", false},         {"a/../b", false}, {"a/b", false},
      {"a\\b", false},  {thirty + "a", false}, {"a\nb", false},   {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    StatusOr<std::string> folder = folders_.WorkingFolder(c.gm_id);
    EXPECT_EQ(folder.ok(), c.accepted) << "GM id \"" << c.gm_id << "\"";
    EXPECT_EQ(folders_.FilesFolder(c.gm_id).ok(), c.accepted) << "GM id \"" << c.gm_id << "\"";
    if (!c.accepted) {
      EXPECT_THAT(folder.status().message(), ::testing::HasSubstr("cannot name a working folder"));
    }
  }
}

// The system names no application data folder.
class NoAppDataFolders : public KnownFolders {
 public:
  // Get answers nothing for every folder, which WorkingFolders reports with kNoAppDataFolderText.
  std::string TempPath() const override { return "/tmp/"; }
  std::optional<std::string> Get(KnownFolder) const override { return std::nullopt; }
};

TEST(WorkingFolderNoAppDataTest, ReportsTheMissingAppDataFolder) {
  NoAppDataFolders known_folders;
  WorkingFolders folders(&known_folders);
  StatusOr<std::string> folder = folders.WorkingFolder("Offer1");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.status().message(), kNoAppDataFolderText);
}

}  // namespace
}  // namespace velm
