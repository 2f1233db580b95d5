/*
 * Tests MediaLibrarySource against real database files built in a temporary folder. The fixture
 * makes libraries from the repository schema, or foreign databases from raw SQL, and collects with
 * a fixed clock and a shared stop flag. One test checks the figures, also while another connection
 * holds an exclusive transaction; the other walks files that cannot be read, missing paths and a
 * stop request.
 */
#include "media/media_library_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform_factory.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

// 2026-12-13 12:00:00 UTC.
constexpr int64_t kNow = 1797163200;
constexpr int64_t kDay = 86400;
// Enough rows that reading them takes many steps of the database engine.
constexpr char kManySongs[] =
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
    "INSERT INTO media_items (kind, title) SELECT 'audio', 'song ' || i FROM c;";

class MediaLibrarySourceTest : public ::testing::Test {
 protected:
  // A database made from the schema in the repository, then `sql`.
  std::string MakeLibrary(const std::string& name, const std::string& sql) {
    const std::string path = temp_.Child(name);
    StatusOr<std::unique_ptr<ScratchDatabase>> db = OpenScratchDatabase(path);
    EXPECT_TRUE(db.ok()) << db.status().message();
    const Status schema = (*db)->Execute(testing::ReadFile(VELM_MEDIA_LIBRARY_SCHEMA));
    EXPECT_TRUE(schema.ok()) << schema.message();
    const Status rows = (*db)->Execute(sql);
    EXPECT_TRUE(rows.ok()) << rows.message();
    return path;
  }

  // A database of other programs' making.
  std::string MakeDatabase(const std::string& name, const std::string& sql) {
    const std::string path = temp_.Child(name);
    StatusOr<std::unique_ptr<ScratchDatabase>> db = OpenScratchDatabase(path);
    EXPECT_TRUE(db.ok() && (*db)->Execute(sql).ok());
    return path;
  }

  MediaSourceReport Collect(const std::string& path) {
    MediaLibrarySource source(path, reader_.get(), [] { return kNow; });
    return source.Collect(stop_);
  }

  // A played value of 0 writes NULL for last_played_at, so the item has no play time; every path
  // embeds the title, which the figures must never show.
  static std::string Row(const char* kind, const char* title, int play_count, int64_t played) {
    return std::string(
               "INSERT INTO media_items (kind, title, path, added_at, play_count, "
               "last_played_at) VALUES ('") +
           kind + "', '" + title + "', '/home/alice/Music/" + title + "', 1600000000, " +
           std::to_string(play_count) + ", " + (played ? std::to_string(played) : "NULL") + ");";
  }

  testing::ScopedTempDir temp_;
  std::unique_ptr<DatabaseReader> reader_ = CreateDatabaseReader();
  std::atomic<bool> stop_{false};
};

TEST_F(MediaLibrarySourceTest, CountsPlaysAndRecencyPerKind) {
  const std::string path = MakeLibrary(
      "library.db", Row("audio", "Secret Song", 5, kNow - kDay) + Row("audio", "Unplayed", 0, 0) +
                        Row("audio", "Old Song", 2, kNow - 40 * kDay) +
                        Row("video", "Holiday Film", 7, kNow - 29 * kDay) +
                        // A play "in the future" (a wrong clock) is no recent activity.
                        Row("picture", "Beach", 1, kNow + 5 * kDay) +
                        // The file's columns take any type: a text count counts as nothing.
                        "INSERT INTO media_items (kind, play_count, last_played_at) "
                        "VALUES ('picture', 'many', 'yesterday');");
  // Audio has three items, plays 5 + 0 + 2 = 7, and only Secret Song falls within 30 days;
  // picture's future play and text values both count 0, giving plays 1 and recent 0. The newest
  // usable play is kNow minus one day, 2026-12-12, since the future one lies after now.
  const std::string expected =
      "\"audio\":{\"items\":3,\"plays\":7,\"playedLast30Days\":1},"
      "\"video\":{\"items\":1,\"plays\":7,\"playedLast30Days\":1},"
      "\"picture\":{\"items\":2,\"plays\":1,\"playedLast30Days\":0},"
      "\"itemsPlayedLast30Days\":2,\"newestActivity\":\"2026-12-12\"";

  MediaSourceReport report = Collect(path);
  EXPECT_TRUE(report.present);
  EXPECT_EQ(report.state, MediaSourceState::kReady);
  EXPECT_EQ(report.members, expected);

  // The library holds its database locked in the middle of a change: the figures are read as
  // they stand on disk, without waiting.
  StatusOr<std::unique_ptr<ScratchDatabase>> owner = OpenScratchDatabase(path);
  ASSERT_TRUE(owner.ok());
  // The transaction stays open while Collect runs and its row is uncommitted, so the expected
  // figures are unchanged.
  ASSERT_TRUE((*owner)->Execute("BEGIN EXCLUSIVE;" + Row("video", "New", 1, kNow)).ok());
  report = Collect(path);
  EXPECT_EQ(report.state, MediaSourceState::kReady);
  EXPECT_EQ(report.members, expected);

  // An empty library has figures too.
  report = Collect(MakeLibrary("empty.db", ""));
  EXPECT_EQ(report.members,
            "\"audio\":{\"items\":0,\"plays\":0,\"playedLast30Days\":0},"
            "\"video\":{\"items\":0,\"plays\":0,\"playedLast30Days\":0},"
            "\"picture\":{\"items\":0,\"plays\":0,\"playedLast30Days\":0},"
            "\"itemsPlayedLast30Days\":0,\"newestActivity\":null");
}

TEST_F(MediaLibrarySourceTest, FilesItCannotReadGiveAnErrorWord) {
  const std::string corrupt = MakeLibrary("corrupt.db", kManySongs);
  {
    std::fstream file(corrupt, std::ios::in | std::ios::out | std::ios::binary);
    // Noise replaces pages after the first 4096 bytes, so opening succeeds and the failure comes
    // from reading, which gives "corrupt" rather than "unreadable".
    file.seekp(4096);
    const std::string noise(32768, '\xA7');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  const std::string garbage = temp_.Child("encrypted.db");
  // The file begins with the database header text followed by filler, so opening succeeds but it
  // reads as "notADatabase".
  testing::WriteFile(garbage, "SQLite format 3" + std::string(4096, '\x13'));
  std::filesystem::create_directories(temp_.Child("folder.db"));

  struct Case {
    const char* what;
    std::string path;
    const char* error;
  };
  // MakeDatabase files keep user_version 0 unless the SQL sets it; in the version-only file the
  // version matches, but the missing media_items table makes the aggregate query fail, which is
  // reported as "schema" too.
  const Case kCases[] = {
      {"another program's database",
       MakeDatabase("other.db", "CREATE TABLE songs (title TEXT, plays INTEGER)"), "schema"},
      {"the right version without the table",
       MakeDatabase("version_only.db", "PRAGMA user_version = 1"), "schema"},
      {"a newer schema version", MakeLibrary("newer.db", "PRAGMA user_version = 2"), "schema"},
      {"encrypted or not a database", garbage, "notADatabase"},
      {"damaged pages", corrupt, "corrupt"},
      {"a folder", temp_.Child("folder.db"), "unreadable"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const MediaSourceReport report = Collect(c.path);
    EXPECT_TRUE(report.present);
    EXPECT_EQ(report.state, MediaSourceState::kError);
    EXPECT_EQ(report.error, c.error);
    EXPECT_EQ(report.members, "");
  }

  // No file: the source is not on this machine.
  EXPECT_FALSE(Collect(temp_.Child("missing.db")).present);
  // An empty path counts as missing before any file check.
  EXPECT_FALSE(Collect("").present);

  // A stop request ends the reading.
  stop_ = true;
  // The flag is set before Collect starts, and kManySongs gives the reader enough work that its
  // cancel check is reached.
  const MediaSourceReport stopped = Collect(MakeLibrary("stopped.db", kManySongs));
  EXPECT_EQ(stopped.state, MediaSourceState::kError);
  EXPECT_EQ(stopped.error, "stopped");
}

}  // namespace
}  // namespace velm
