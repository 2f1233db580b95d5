/*
 * Tests SystemMediaSource on a temporary tree of Music, Videos and Pictures with known file sizes,
 * a link loop and a link to a file. The checks cover counts and bytes per kind, removal of folders
 * named twice or nested, absence when no folder exists, and partial results when the walk hits the
 * depth, time or entry bound, is stopped, or meets an unreadable folder.
 */
#include "media/system_media_source.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fake/fake_clock.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace velm {
namespace {

class SystemMediaSourceTest : public ::testing::Test {
 protected:
  SystemMediaSourceTest() {
    testing::WriteFile(Music("a.mp3"), "123");
    // The upper-case extension still counts as audio, so audio is a.mp3 plus b.FLAC, 3 + 5 = 8
    // bytes. notes.txt is not counted.
    testing::WriteFile(Music("album/b.FLAC"), "12345");
    testing::WriteFile(Music("album/notes.txt"), "not media");
    testing::WriteFile(Videos("c.mkv"), "1234567");
    testing::WriteFile(Pictures("d.jpg"), "12345678901");
    // The pictures sit at two depths: d.jpg is 11 bytes, e.png is 13, and together they make 24.
    testing::WriteFile(Pictures("2025/06/14/e.png"), "1234567890123");
    // A link loop and a link to a media file: links are not followed, so neither is counted.
    fs::create_directory_symlink("..", Music("album/loop"));
    fs::create_symlink(Music("a.mp3"), Music("link.mp3"));
  }

  std::string Music(const std::string& name = "") const { return temp_.Child("Music/" + name); }
  std::string Videos(const std::string& name = "") const { return temp_.Child("Videos/" + name); }
  std::string Pictures(const std::string& name = "") const {
    return temp_.Child("Pictures/" + name);
  }

  // A new source is built for each call; every call shares the stop_ flag, which a case may have
  // set.
  MediaSourceReport Collect(std::vector<std::string> folders, MediaWalkLimits limits = {}) {
    SystemMediaSource source(std::move(folders), &clock_, limits);
    return source.Collect(stop_);
  }

  testing::ScopedTempDir temp_;
  FakeClock clock_;
  std::atomic<bool> stop_{false};
};

TEST_F(SystemMediaSourceTest, CountsFilesAndSizesPerKindWithoutFollowingLinks) {
  const std::string all =
      "\"audio\":{\"files\":2,\"bytes\":8},\"video\":{\"files\":1,\"bytes\":7},"
      "\"picture\":{\"files\":2,\"bytes\":24},\"folders\":3,\"unreadableEntries\":0";
  MediaSourceReport report = Collect({Music(), Videos(), Pictures()});
  EXPECT_TRUE(report.present);
  EXPECT_EQ(report.state, MediaSourceState::kReady);
  EXPECT_EQ(report.members, all);

  // A folder named twice, or inside another one, is counted once; missing ones are passed over.
  report = Collect({Music(), Videos(), Pictures(), Music("album"), temp_.Child("Videos/../Videos"),
                    temp_.Child("missing")});
  EXPECT_EQ(report.members, all);

  EXPECT_FALSE(Collect({temp_.Child("missing"), ""}).present);
  EXPECT_FALSE(Collect({}).present);
}

TEST_F(SystemMediaSourceTest, BoundsGivePartialFigures) {
  struct Case {
    const char* what;
    MediaWalkLimits limits;
    bool stop;
    std::string figures;
  };
  // Depth 0 counts only the top-level a.mp3 (3), c.mkv (7) and d.jpg (11). A zero time bound is
  // hit at the very first entry's clock check. The stop flag is read before any entry.
  const Case kCases[] = {
      {"depth",
       {0, 1000, std::chrono::milliseconds(1000)},
       false,
       "\"audio\":{\"files\":1,\"bytes\":3},\"video\":{\"files\":1,\"bytes\":7},"
       "\"picture\":{\"files\":1,\"bytes\":11}"},
      {"time",
       {12, 1000, std::chrono::milliseconds(0)},
       false,
       "\"audio\":{\"files\":0,\"bytes\":0},\"video\":{\"files\":0,\"bytes\":0},"
       "\"picture\":{\"files\":0,\"bytes\":0}"},
      {"stop request",
       {},
       true,
       "\"audio\":{\"files\":0,\"bytes\":0},\"video\":{\"files\":0,\"bytes\":0},"
       "\"picture\":{\"files\":0,\"bytes\":0}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    stop_ = c.stop;
    const MediaSourceReport report = Collect({Music(), Videos(), Pictures()}, c.limits);
    EXPECT_EQ(report.state, MediaSourceState::kPartial);
    // Only the leading per-kind figures are compared, because folders and unreadableEntries follow
    // them.
    EXPECT_EQ(report.members.substr(0, c.figures.size()), c.figures) << report.members;
  }

  // The entry bound, in a folder whose every entry counts (the order of a folder's entries is
  // the file system's).
  stop_ = false;
  for (int i = 0; i < 10; ++i)
    testing::WriteFile(temp_.Child("Many/" + std::to_string(i) + ".ogg"), "1");
  const MediaSourceReport report =
      Collect({temp_.Child("Many")}, {12, 4, std::chrono::milliseconds(1000)});
  EXPECT_EQ(report.state, MediaSourceState::kPartial);
  EXPECT_EQ(report.members.find("\"audio\":{\"files\":4,\"bytes\":4}"), 0u) << report.members;
}

TEST_F(SystemMediaSourceTest, UnreadableFolderGivesPartialFigures) {
  const std::string locked = Music("locked");
  testing::WriteFile(locked + "/f.mp3", "1");
  fs::permissions(locked, fs::perms::none);
  std::error_code error;
  fs::directory_iterator probe(locked, error);
  // A user who can still list the folder without permissions could never get an unreadable entry,
  // so the test is skipped.
  const bool privileged = !error;
  if (privileged) {
    fs::permissions(locked, fs::perms::owner_all);
    GTEST_SKIP() << "this user reads folders without permission (root): no folder is unreadable";
  }
  const MediaSourceReport report = Collect({Music()});
  // Permissions are restored right after the walk, before any expectation runs.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(report.state, MediaSourceState::kPartial);
  // Only a.mp3 and b.FLAC are counted; the locked folder adds one unreadable entry, and its f.mp3
  // is never counted.
  EXPECT_EQ(report.members,
            "\"audio\":{\"files\":2,\"bytes\":8},\"video\":{\"files\":0,\"bytes\":0},"
            "\"picture\":{\"files\":0,\"bytes\":0},\"folders\":1,\"unreadableEntries\":1");
}

}  // namespace
}  // namespace velm
