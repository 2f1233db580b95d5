/*
 * Reads SQLite files written by other programs through a read-only, immutable connection, answers
 * statements with rows of typed values, and also opens writable scratch databases. OpenReadOnly
 * builds a percent-encoded file URI, turns off risky library features on the connection, and hands
 * the handle to SqliteDatabase, which owns it until destroyed. Each Query resets the failure state
 * and sets a deadline. The progress handler checks that deadline and the owner's cancel callback
 * and records why it stopped a statement. Classify then turns the library's result code, together
 * with that reason, into the DatabaseFailure that failure() reports until the next Query.
 */
#include "platform/linux/sqlite_database_reader.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <utility>

#include "platform/platform_factory.h"

namespace velm {
namespace {

// The progress handler runs after about this many virtual machine steps: often enough that a
// time limit is kept to a few milliseconds, rarely enough to cost nothing measurable.
constexpr int kProgressSteps = 1000;
// Text and blob values longer than this are refused by the library itself, so that a crafted
// file cannot make one value fill the memory.
constexpr int kMaxValueBytes = 1 << 20;

// With a handle, this is its last error message; without one, it is the library's generic text for
// the code. The numeric code is appended either way.
std::string ErrorText(sqlite3* db, int code) {
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return text + " (SQLite code " + std::to_string(code) + ")";
}

class SqliteDatabase : public ReadOnlyDatabase {
 public:
  // Takes ownership of db and passes this as the progress handler's argument. The settings are
  // read from limits_ after it has been filled.
  SqliteDatabase(sqlite3* db, DatabaseLimits limits) : db_(db), limits_(std::move(limits)) {
    sqlite3_busy_timeout(db_, static_cast<int>(limits_.busy_timeout.count()));
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_progress_handler(db_, kProgressSteps, &SqliteDatabase::Progress, this);
  }
  // close_v2 defers the close while statements remain unfinalized; Query finalizes every statement
  // it prepares on each path before returning.
  ~SqliteDatabase() override { sqlite3_close_v2(db_); }

  // Runs only the first statement in sql and collects its rows; tail marks the rest, which is
  // never executed. Every error return goes through Fail, so failure() names the cause of this
  // call's error; on success it stays kNone.
  StatusOr<std::vector<DatabaseRow>> Query(std::string_view sql) override {
    failure_ = DatabaseFailure::kNone;
    stop_reason_ = DatabaseFailure::kNone;
    // The deadline is set before preparing, so prepare time counts too. A zero statement_time puts
    // the deadline at now, so the first progress call, after about kProgressSteps steps, stops the
    // statement with kTimeLimit.
    deadline_ = std::chrono::steady_clock::now() + limits_.statement_time;
    // The library takes the statement length as an int.
    if (sql.size() > INT_MAX)
      return Fail(DatabaseFailure::kStatement, "statement too long");
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
    if (code != SQLITE_OK)
      return Fail(Classify(code), ErrorText(db_, code));
    // Prepare succeeds without a statement when the text holds only whitespace or comments.
    if (statement == nullptr)
      return Fail(DatabaseFailure::kStatement, "empty statement");
    // The connection is read-only anyway; refusing writing statements here says so plainly
    // instead of failing deep inside the library.
    if (!sqlite3_stmt_readonly(statement)) {
      sqlite3_finalize(statement);
      return Fail(DatabaseFailure::kStatement, "the statement would change the database");
    }
    std::vector<DatabaseRow> rows;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      // The check comes before storing, so exactly max_rows rows succeed and the next one fails.
      // With max_rows 10, the 11th SQLITE_ROW returns kTooManyRows.
      if (rows.size() >= limits_.max_rows) {
        sqlite3_finalize(statement);
        return Fail(DatabaseFailure::kTooManyRows,
                    "more than " + std::to_string(limits_.max_rows) + " rows");
      }
      rows.push_back(ReadRow(statement));
    }
    // The message is taken before finalize, so it describes the failing step.
    const std::string error = code == SQLITE_DONE ? std::string() : ErrorText(db_, code);
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE)
      return Fail(Classify(code), error);
    return rows;
  }

  DatabaseFailure failure() const override { return failure_; }

 private:
  // A nonzero return makes the running step fail with SQLITE_INTERRUPT, and stop_reason_ tells
  // Classify which limit caused it. Cancel is checked first, so when both limits apply the cause
  // is kCancelled.
  static int Progress(void* self_pointer) {
    auto* self = static_cast<SqliteDatabase*>(self_pointer);
    if (self->limits_.cancelled && self->limits_.cancelled()) {
      self->stop_reason_ = DatabaseFailure::kCancelled;
      return 1;
    }
    if (std::chrono::steady_clock::now() >= self->deadline_) {
      self->stop_reason_ = DatabaseFailure::kTimeLimit;
      return 1;
    }
    return 0;
  }

  // Converts each column by its stored type; the remaining type, NULL, becomes nullptr. Text and
  // blob pointers are fetched before their byte counts, the order the library asks for, so the
  // count matches the returned form.
  static DatabaseRow ReadRow(sqlite3_stmt* statement) {
    DatabaseRow row;
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i) {
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(statement, i)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(statement, i));
          break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
          const int bytes = sqlite3_column_bytes(statement, i);
          row.emplace_back(text != nullptr ? std::string(text, bytes) : std::string());
          break;
        }
        case SQLITE_BLOB: {
          const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, i));
          const int bytes = sqlite3_column_bytes(statement, i);
          row.emplace_back(blob != nullptr ? std::string(blob, bytes) : std::string());
          break;
        }
        default:
          row.emplace_back(nullptr);
      }
    }
    return row;
  }

  DatabaseFailure Classify(int code) const {
    // Masking keeps the primary code of an extended one. For example, SQLITE_IOERR_READ, 266,
    // becomes 10, SQLITE_IOERR, which maps to kCannotOpen.
    switch (code & 0xFF) {
      case SQLITE_INTERRUPT:
        // An interrupt that the progress handler did not cause is reported as a cancel.
        return stop_reason_ != DatabaseFailure::kNone ? stop_reason_ : DatabaseFailure::kCancelled;
      case SQLITE_NOTADB:
        return DatabaseFailure::kNotADatabase;
      case SQLITE_CORRUPT:
        return DatabaseFailure::kCorrupt;
      case SQLITE_CANTOPEN:
      case SQLITE_IOERR:
      case SQLITE_PERM:
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        return DatabaseFailure::kCannotOpen;
      default:
        return DatabaseFailure::kStatement;
    }
  }

  // Records the failure kind for failure() and returns the message as an error Status, which the
  // callers return as their StatusOr.
  Status Fail(DatabaseFailure failure, const std::string& message) {
    failure_ = failure;
    return Status::Error(message);
  }

  sqlite3* const db_;
  const DatabaseLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  DatabaseFailure failure_ = DatabaseFailure::kNone;
  // Set only by Progress and reset at the start of each Query, so a stop from an earlier statement
  // is never reported again.
  DatabaseFailure stop_reason_ = DatabaseFailure::kNone;
};

class SqliteScratchDatabase : public ScratchDatabase {
 public:
  explicit SqliteScratchDatabase(sqlite3* db) : db_(db) {}
  ~SqliteScratchDatabase() override { sqlite3_close_v2(db_); }

  // sqlite3_exec runs every statement in the text in order and stops at the first error. The
  // string copy supplies the terminating zero it needs, and the library-allocated message is freed
  // once copied.
  Status Execute(std::string_view sql) override {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK)
      return Status::Ok();
    std::string text = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    return Status::Error(text);
  }

 private:
  sqlite3* const db_;
};

}  // namespace

// For example, path "a #b" with query "mode=ro" gives "file:a%20%23b?mode=ro". Each byte outside
// the set becomes "%" followed by two uppercase hex digits, taken from its high and low four bits.
std::string SqliteFileUri(const std::string& path, const std::string& query) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kDigits[c >> 4]);
      uri.push_back(kDigits[c & 0xF]);
    }
  }
  return query.empty() ? uri : uri + "?" + query;
}

StatusOr<std::unique_ptr<ReadOnlyDatabase>> SqliteDatabaseReader::OpenReadOnly(
    const std::string& path,
    DatabaseLimits limits) {
  // immutable=1: the file is taken as unchanging, so no lock is taken and no journal or
  // write-ahead log is looked at; a database its owner holds locked is read as it stands.
  const std::string uri = SqliteFileUri(path, "mode=ro&immutable=1");
  // The library can return a handle even when opening fails, so it is closed on that path; closing
  // a null handle does nothing.
  sqlite3* db = nullptr;
  const int code =
      sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (code != SQLITE_OK) {
    const std::string error = ErrorText(db, code);
    sqlite3_close_v2(db);
    return Status::Error("cannot open the database " + path + ": " + error);
  }
  // The file comes from another program and may be crafted: no extension loading, the library's
  // defensive mode, and no functions with side effects called from the file's own schema
  // (views, triggers, defaults).
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // From here on SqliteDatabase owns the handle and closes it when destroyed.
  return std::unique_ptr<ReadOnlyDatabase>(std::make_unique<SqliteDatabase>(db, std::move(limits)));
}

std::unique_ptr<DatabaseReader> CreateDatabaseReader() {
  return std::make_unique<SqliteDatabaseReader>();
}

// Takes a plain path, not a URI, opens it read-write and creates it when absent; no limits or
// progress handler are set on this connection.
StatusOr<std::unique_ptr<ScratchDatabase>> OpenScratchDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  const int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code != SQLITE_OK) {
    const std::string error = ErrorText(db, code);
    sqlite3_close_v2(db);
    return Status::Error("cannot open " + path + ": " + error);
  }
  return std::unique_ptr<ScratchDatabase>(std::make_unique<SqliteScratchDatabase>(db));
}

}  // namespace velm
