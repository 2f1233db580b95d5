#ifndef VELM_PLATFORM_DATABASE_READER_H_
#define VELM_PLATFORM_DATABASE_READER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/status.h"

// Reading other programs' database files (SQLite) without ever changing or locking them.
namespace velm {

// One column value of a result row.
using DatabaseValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
using DatabaseRow = std::vector<DatabaseValue>;

// Why a database could not be read; stable numbers, add at the end.
enum class DatabaseFailure {
  kNone = 0,
  kCannotOpen = 1,    // missing or unreadable file
  kNotADatabase = 2,  // not a database at all, or encrypted
  kCorrupt = 3,       // a database whose pages do not hold together
  kTimeLimit = 4,     // the statement ran longer than its time limit
  kCancelled = 5,     // the owner asked to stop
  kStatement = 6,     // the statement does not fit the file (another schema) or is refused
  kTooManyRows = 7,   // more rows than the caller accepts
};

// Bounds every statement of one connection.
struct DatabaseLimits {
  // How long a statement may wait for another program's lock before it fails.
  std::chrono::milliseconds busy_timeout{200};
  // How long one statement may run, measured by the steady clock while it runs.
  std::chrono::milliseconds statement_time{2000};
  // The most rows one statement may return.
  size_t max_rows = 1000;
  // Asked while a statement runs; true stops it (kCancelled). May be empty.
  std::function<bool()> cancelled;
};

// One read-only connection. Not thread-safe: one thread uses it (a worker, never the UI thread,
// since a statement can run for up to its time limit).
class ReadOnlyDatabase {
 public:
  virtual ~ReadOnlyDatabase() = default;

  // Runs one statement that changes nothing (statements that would write are refused) and
  // returns its rows. On failure, failure() tells why.
  virtual StatusOr<std::vector<DatabaseRow>> Query(std::string_view sql) = 0;
  // The reason of the last failed Query; kNone after a success.
  virtual DatabaseFailure failure() const = 0;
};

class DatabaseReader {
 public:
  virtual ~DatabaseReader() = default;

  // Opens the file for reading only, as an unchanging file: the reader takes no lock, writes
  // no journal and never waits for another program, so a database held open (even locked) by
  // its owner is read as it stands on disk. Thread-safe.
  virtual StatusOr<std::unique_ptr<ReadOnlyDatabase>> OpenReadOnly(const std::string& path,
                                                                   DatabaseLimits limits) = 0;
};

// Creates and fills database files: for tests, fuzz seeds and tools, never the installer.
class ScratchDatabase {
 public:
  virtual ~ScratchDatabase() = default;
  // Runs one or more statements separated by ";".
  virtual Status Execute(std::string_view sql) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_DATABASE_READER_H_
