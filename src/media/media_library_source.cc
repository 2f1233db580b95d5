/*
 * Reads usage figures from the media library database as aggregates and writes them as JSON
 * members of a source report. Collect checks the path, opens the file read-only with time, row and
 * stop limits, and checks the schema version. It then runs one grouped query per kind and one for
 * the newest play. Each failing step returns an error report whose word comes from FailureWord,
 * and the helpers turn database values into bounded integers and seconds into UTC dates.
 */
#include "media/media_library_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "log/log.h"
#include "media/media_constants.h"

namespace velm {
namespace {

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
// Times outside 1970 .. 9999 are damaged values, not activity.
constexpr int64_t kLatestUsableTime = 253402300799;

const char* FailureWord(DatabaseFailure failure) {
  switch (failure) {
    case DatabaseFailure::kCannotOpen:
      return "unreadable";
    case DatabaseFailure::kNotADatabase:
      return "notADatabase";
    case DatabaseFailure::kCorrupt:
      return "corrupt";
    case DatabaseFailure::kTimeLimit:
      return "timeLimit";
    case DatabaseFailure::kCancelled:
      return "stopped";
    case DatabaseFailure::kNone:
    case DatabaseFailure::kStatement:
    case DatabaseFailure::kTooManyRows:
      break;
  }
  // kNone, kStatement and kTooManyRows, and any value not listed, fall through to "schema".
  return "schema";
}

int64_t IntegerOf(const DatabaseValue& value) {
  if (const auto* number = std::get_if<int64_t>(&value))
    return *number;
  // TOTAL() answers a floating-point sum so that it cannot overflow; keep it in range.
  if (const auto* real = std::get_if<double>(&value)) {
    // The negated test also sends NaN and negative sums to 0, and sums from 9e18 up are capped, so
    // the cast cannot overflow int64_t.
    if (!(*real > 0))
      return 0;
    return *real >= 9.0e18 ? int64_t{9000000000000000000} : static_cast<int64_t>(*real);
  }
  return 0;
}

std::string DateOf(int64_t seconds) {
  // Division truncates, so 1797076800 seconds gives day 20799, printed as 2026-12-12; the
  // newest-play query passes only non-negative seconds.
  const std::chrono::sys_days day{std::chrono::days(seconds / kSecondsPerDay)};
  const std::chrono::year_month_day date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Only the word reaches the report; the path and detail go to the log alone, and members stay
// empty.
MediaSourceReport Error(const std::string& path,
                        const std::string& word,
                        const std::string& detail) {
  VLOG_ERROR("Media usage: the media library " << path << " cannot be read (" << word
                                               << "): " << detail);
  MediaSourceReport report;
  report.present = true;
  report.state = MediaSourceState::kError;
  report.error = word;
  return report;
}

}  // namespace

MediaLibrarySource::MediaLibrarySource(std::string database_path,
                                       DatabaseReader* reader,
                                       std::function<int64_t()> now_seconds)
    : database_path_(std::move(database_path)),
      reader_(reader),
      now_seconds_(std::move(now_seconds)) {}

const char* MediaLibrarySource::name() const {
  return kMediaLibrarySourceName;
}

const char* MediaLibrarySource::kind() const {
  return kMediaLibrarySourceKind;
}

MediaSourceReport MediaLibrarySource::Collect(const std::atomic<bool>& stop) {
  std::error_code error;
  // An empty path or a missing file gives a default report, which is not present, so the source is
  // left out instead of failing; an error inside exists() also makes it answer false and lands
  // here.
  if (database_path_.empty() || !std::filesystem::exists(database_path_, error)) {
    VLOG_INFO("Media usage: no media library database at " << database_path_);
    return MediaSourceReport();
  }
  // A folder, or a path whose status cannot be read, is "unreadable" without being opened.
  if (!std::filesystem::is_regular_file(database_path_, error))
    return Error(database_path_, "unreadable", "not a file");

  DatabaseLimits limits;
  limits.busy_timeout = kMediaLibraryBusyTimeout;
  limits.statement_time = kMediaLibraryStatementTime;
  // Each query returns at most three rows, so 16 leaves room.
  limits.max_rows = 16;
  // The reader polls this, so a stop request can end a running statement; the resulting kCancelled
  // failure is reported as "stopped".
  limits.cancelled = [&stop] { return stop.load(); };
  StatusOr<std::unique_ptr<ReadOnlyDatabase>> db = reader_->OpenReadOnly(database_path_, limits);
  if (!db.ok())
    return Error(database_path_, "unreadable", db.status().message());

  StatusOr<std::vector<DatabaseRow>> version = (*db)->Query("PRAGMA user_version");
  if (!version.ok())
    return Error(database_path_, FailureWord((*db)->failure()), version.status().message());
  // No row, or an empty one, gives -1, which cannot equal the expected version and so reports
  // "schema".
  const int64_t found_version =
      version->size() == 1 && !(*version)[0].empty() ? IntegerOf((*version)[0][0]) : -1;
  if (found_version != kMediaLibrarySchemaVersion) {
    return Error(database_path_, "schema",
                 "schema version " + std::to_string(found_version) + ", expected " +
                     std::to_string(kMediaLibrarySchemaVersion));
  }

  // Only aggregates leave the database: the statements name no column that holds a title, a
  // path or a person. Values of the wrong type (the file's columns accept any) count as 0.
  const int64_t now = now_seconds_();
  // With now at 1797163200, since is 1794571200; the upper bound keeps plays stamped after now,
  // from a wrong clock, out of the recent count.
  const int64_t since = now - kRecentPlayDays * kSecondsPerDay;
  const std::string recent =
      "typeof(last_played_at) = 'integer' AND last_played_at >= " + std::to_string(since) +
      " AND last_played_at <= " + std::to_string(now);
  StatusOr<std::vector<DatabaseRow>> kinds = (*db)->Query(
      "SELECT kind, COUNT(*), TOTAL(CASE WHEN typeof(play_count) = 'integer' AND play_count > 0 "
      "THEN play_count ELSE 0 END), SUM(CASE WHEN " +
      recent +
      " THEN 1 ELSE 0 END) FROM media_items WHERE kind IN ('audio', 'video', 'picture') "
      "GROUP BY kind");
  if (!kinds.ok())
    return Error(database_path_, FailureWord((*db)->failure()), kinds.status().message());
  // Capping at kLatestUsableTime and requiring >= 0 keeps the maximum within the years DateOf
  // prints with four digits.
  StatusOr<std::vector<DatabaseRow>> newest = (*db)->Query(
      "SELECT MAX(last_played_at) FROM media_items WHERE typeof(last_played_at) = 'integer' AND "
      "last_played_at >= 0 AND last_played_at <= " +
      std::to_string(std::min(now, kLatestUsableTime)));
  if (!newest.ok())
    return Error(database_path_, FailureWord((*db)->failure()), newest.status().message());

  MediaSourceReport report;
  report.present = true;
  report.state = MediaSourceState::kReady;
  int64_t recent_total = 0;
  // Every kind in kMediaKinds gets figures even without a row, so absent kinds read as zeros; rows
  // that are not four values wide are skipped.
  for (const char* kind : kMediaKinds) {
    int64_t items = 0, plays = 0, played_recently = 0;
    for (const DatabaseRow& row : *kinds) {
      const auto* row_kind = row.size() == 4 ? std::get_if<std::string>(&row[0]) : nullptr;
      if (row_kind != nullptr && *row_kind == kind) {
        items = IntegerOf(row[1]);
        plays = IntegerOf(row[2]);
        played_recently = IntegerOf(row[3]);
      }
    }
    recent_total += played_recently;
    std::string figures;
    AppendJsonMember(&figures, "items", items);
    AppendJsonMember(&figures, "plays", plays);
    AppendJsonMember(&figures, "playedLast30Days", played_recently);
    AppendJsonRawMember(&report.members, kind, "{" + figures + "}");
  }
  AppendJsonMember(&report.members, "itemsPlayedLast30Days", recent_total);
  // MAX over no matching rows gives NULL, not an integer, so a library with no usable play time
  // writes null.
  const auto* newest_time = newest->size() == 1 && !(*newest)[0].empty()
                                ? std::get_if<int64_t>(&(*newest)[0][0])
                                : nullptr;
  if (newest_time != nullptr)
    AppendJsonMember(&report.members, "newestActivity", DateOf(*newest_time));
  else
    AppendJsonRawMember(&report.members, "newestActivity", "null");
  VLOG_INFO("Media usage: read the media library " << database_path_);
  return report;
}

}  // namespace velm
