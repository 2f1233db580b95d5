/*
 * Builds small SQLite files with OpenScratchDatabase and checks the reader against them. The tests
 * check that typed values come back, writing statements are refused, a locked file is read without
 * waiting, and each kind of bad file or exceeded limit gives its own DatabaseFailure. Each test
 * has its own temporary folder in temp_, and reader_ comes from the platform factory.
 */
#include "platform/linux/sqlite_database_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform_factory.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

class DatabaseReaderTest : public ::testing::Test {
 protected:
  // A database of `rows` rows (values 1..rows) in the table t.
  std::string MakeDatabase(const std::string& name, int rows) {
    // Folders inside name, such as "a #b?c%41/", are created first, since the scratch open creates
    // the file but not its folders.
    const std::string path = temp_.Child(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    StatusOr<std::unique_ptr<ScratchDatabase>> db = OpenScratchDatabase(path);
    EXPECT_TRUE(db.ok()) << db.status().message();
    // The recursive query makes rows with i from 1 to rows: n = i, x = i / 2.0, s = 'row ' || i
    // and b NULL. Row 3 therefore holds 3, 1.5, "row 3" and NULL.
    EXPECT_TRUE((*db)
                    ->Execute("CREATE TABLE t(n INTEGER, x REAL, s TEXT, b BLOB);"
                              "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                              "WHERE i < " +
                              std::to_string(rows) +
                              ") INSERT INTO t SELECT i, i / 2.0, 'row ' || i, NULL FROM c;")
                    .ok());
    return path;
  }

  StatusOr<std::unique_ptr<ReadOnlyDatabase>> Open(const std::string& path,
                                                   DatabaseLimits limits = {}) {
    return reader_->OpenReadOnly(path, std::move(limits));
  }

  testing::ScopedTempDir temp_;
  std::unique_ptr<DatabaseReader> reader_ = CreateDatabaseReader();
};

TEST_F(DatabaseReaderTest, ReadsWithoutChangingOrWaiting) {
  // Characters that mean something in a URI stay part of the path.
  const std::string path = MakeDatabase("a #b?c%41/library.db", 3);
  StatusOr<std::unique_ptr<ReadOnlyDatabase>> db = Open(path);
  ASSERT_TRUE(db.ok()) << db.status().message();
  // Under ORDER BY n, index 2 is row 3; the blob column, NULL in every row, comes back as nullptr.
  StatusOr<std::vector<DatabaseRow>> rows = (*db)->Query("SELECT n, x, s, b FROM t ORDER BY n");
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ(std::get<int64_t>((*rows)[2][0]), 3);
  EXPECT_EQ(std::get<double>((*rows)[2][1]), 1.5);
  EXPECT_EQ(std::get<std::string>((*rows)[2][2]), "row 3");
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>((*rows)[2][3]));

  // DELETE prepares, but it is not read-only, so Query refuses it before stepping and reports
  // kStatement.
  EXPECT_FALSE((*db)->Query("DELETE FROM t").ok());
  EXPECT_EQ((*db)->failure(), DatabaseFailure::kStatement);
  EXPECT_FALSE((*db)->Query("CREATE TABLE u(a)").ok());

  // The owner holds the file locked in the middle of a change: the reader neither waits nor
  // fails, and sees what stands on disk.
  StatusOr<std::unique_ptr<ScratchDatabase>> owner = OpenScratchDatabase(path);
  ASSERT_TRUE(owner.ok());
  // BEGIN EXCLUSIVE holds the lock for as long as owner lives, and row 4 stays uncommitted for the
  // rest of the test.
  ASSERT_TRUE(
      (*owner)->Execute("BEGIN EXCLUSIVE; INSERT INTO t VALUES (4, 2, 'row 4', x'00');").ok());
  StatusOr<std::unique_ptr<ReadOnlyDatabase>> second = Open(path);
  ASSERT_TRUE(second.ok());
  rows = (*second)->Query("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(rows.ok()) << rows.status().message();
  // The count is 3, not 4, because the uncommitted fourth row is not seen.
  EXPECT_EQ(std::get<int64_t>((*rows)[0][0]), 3);
}

TEST_F(DatabaseReaderTest, BadFilesAndBoundsFailWithTheirReason) {
  const std::string good = MakeDatabase("good.db", 2000);
  const std::string garbage = temp_.Child("garbage.db");
  // 8192 copies of one byte carry no SQLite header.
  testing::WriteFile(garbage, std::string(8192, '\x5A'));
  // A real header over pages of noise: the file opens, its tables do not read.
  const std::string corrupt = MakeDatabase("corrupt.db", 2000);
  {
    std::fstream file(corrupt, std::ios::in | std::ios::out | std::ios::binary);
    // Writing from offset 4096 onward leaves the start of the file, with its header, in place.
    file.seekp(4096);
    const std::string noise(16384, '\xA7');
    file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  bool cancel = false;
  const std::string endless =
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT MAX(i) FROM c";

  struct Case {
    const char* what;
    std::string path;
    std::string sql;
    DatabaseLimits limits;
    DatabaseFailure failure;
  };
  DatabaseLimits no_time;
  no_time.statement_time = std::chrono::milliseconds(0);
  DatabaseLimits cancelled;
  // The lambda reads cancel by reference, so it sees the value set just before the loop, not the
  // false it had when the table was built.
  cancelled.cancelled = [&cancel] { return cancel; };
  DatabaseLimits few_rows;
  few_rows.max_rows = 10;
  // Each case expects one failure kind. endless never finishes on its own, so only the time limit
  // or the cancel can stop it. 2000 rows exceed the limit of 10, and the missing table makes
  // prepare fail with a plain statement error.
  const Case kCases[] = {
      {"missing file", temp_.Child("missing.db"), "SELECT 1", {}, DatabaseFailure::kCannotOpen},
      {"not a database (or encrypted)",
       garbage,
       "SELECT * FROM t",
       {},
       DatabaseFailure::kNotADatabase},
      {"damaged pages", corrupt, "SELECT SUM(n) FROM t", {}, DatabaseFailure::kCorrupt},
      {"another schema", good, "SELECT title FROM media_items", {}, DatabaseFailure::kStatement},
      {"statement time", good, endless, no_time, DatabaseFailure::kTimeLimit},
      {"owner's cancel", good, endless, cancelled, DatabaseFailure::kCancelled},
      {"too many rows", good, "SELECT n FROM t", few_rows, DatabaseFailure::kTooManyRows},
  };
  cancel = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    StatusOr<std::unique_ptr<ReadOnlyDatabase>> db = Open(c.path, c.limits);
    // Only a failure at open ends a case early, and that is accepted only for kCannotOpen. The
    // missing file is refused at this point because a read-only open does not create it.
    if (!db.ok()) {
      EXPECT_EQ(c.failure, DatabaseFailure::kCannotOpen) << db.status().message();
      continue;
    }
    StatusOr<std::vector<DatabaseRow>> rows = (*db)->Query(c.sql);
    EXPECT_FALSE(rows.ok());
    // failure() is read right after this Query, because each Query resets it.
    EXPECT_EQ((*db)->failure(), c.failure) << rows.status().message();
  }
}

}  // namespace
}  // namespace velm
