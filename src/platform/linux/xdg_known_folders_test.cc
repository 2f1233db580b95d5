#include "platform/linux/xdg_known_folders.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velm {
namespace {

TEST(XdgKnownFoldersTest, MediaFoldersFollowUserDirsAndCanBeSwitchedOff) {
  testing::ScopedTempDir temp;
  const std::string home = temp.Child("home");
  testing::ScopedEnv home_env("HOME", home.c_str());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
  // The user's own Music folder; Videos set to the home folder itself, which switches it off;
  // Pictures not named, so the usual name.
  testing::WriteFile(home + "/.config/user-dirs.dirs",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                     "XDG_VIDEOS_DIR=\"$HOME/\"\n");
  XdgKnownFolders folders;
  EXPECT_EQ(folders.Get(KnownFolder::kMusic), home + "/Tunes");
  EXPECT_EQ(folders.Get(KnownFolder::kVideos), std::nullopt);
  EXPECT_EQ(folders.Get(KnownFolder::kPictures), home + "/Pictures");
}

}  // namespace
}  // namespace velm
