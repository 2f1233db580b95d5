#include "app/progress_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/strings.h"

namespace velm {
namespace {

constexpr int64_t kBytesPerMegabyte = 1000000;
// At or above this many kilobytes a minute (1001 KB/s) the speed is shown in MB/s.
constexpr int64_t kMegabyteSpeedFromKilobytesPerMinute = 60060;
// Time for the checks after the download, added to the estimate.
constexpr int64_t kCheckAllowanceSeconds = 120;
// Up to this many seconds of download left the time is shown in minutes.
constexpr int64_t kMinutesUpToSeconds = 4200;

// Replaces the first of `candidates` found in `message` by `value`; false when none is there.
bool ReplaceFirstOf(std::string* message,
                    std::initializer_list<const char*> candidates,
                    const std::string& value) {
  for (const char* candidate : candidates) {
    const size_t at = message->find(candidate);
    if (at != std::string::npos) {
      message->replace(at, std::char_traits<char>::length(candidate), value);
      return true;
    }
  }
  return false;
}

// a × b ÷ c, truncated, for 0 ≤ a ≤ c and small b, without overflowing a × b.
int64_t ScaleDown(int64_t a, int64_t b, int64_t c) {
  return (a / c) * b + ((a % c) * b) / c;
}

}  // namespace

std::string InsertOneDecimal(const std::string& message, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%0.1f", value);
  std::string written = buffer;
  std::string out = message;
  if (ReplaceFirstOf(&out, {"0.0", ".0"}, written))
    return out;
  std::replace(written.begin(), written.end(), '.', ',');
  ReplaceFirstOf(&out, {"0,0", ",0", "0"}, written);
  return out;
}

std::string InsertWholeNumber(const std::string& message, int64_t value) {
  std::string out = message;
  ReplaceFirstOf(&out, {"0"}, std::to_string(value));
  return out;
}

std::optional<RateTexts> FormatRateTexts(const RateSample& sample, const RateMessages& messages) {
  if (sample.elapsed_seconds <= 0)
    return std::nullopt;
  // Counters that went back (a file started over) show no speed rather than a negative one.
  const int64_t gained = std::max<int64_t>(sample.current_bytes - sample.last_bytes, 0);
  const int64_t per_minute = gained * 60 / sample.elapsed_seconds;
  RateTexts texts;
  if (per_minute <= 999) {
    texts.speed = InsertOneDecimal(messages.kilobytes_per_second, per_minute / 1000.0 / 60.0);
    return texts;
  }
  if (sample.total_bytes > kBytesPerMegabyte) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lld/%lld MB",
                  static_cast<long long>(sample.current_bytes / kBytesPerMegabyte),
                  static_cast<long long>(sample.total_bytes / kBytesPerMegabyte));
    texts.remaining_size = buffer;
  }
  // The estimate decides between minutes and hours; the allowance for the checks is shown in
  // either.
  const int64_t left = std::max<int64_t>(sample.total_bytes - sample.current_bytes, 0);
  const int64_t estimate = left * sample.elapsed_seconds / gained;
  const int64_t seconds = estimate + kCheckAllowanceSeconds;
  if (estimate > kMinutesUpToSeconds) {
    texts.remaining_time = InsertOneDecimal(messages.hours_remaining, seconds / 3600.0);
  } else {
    texts.remaining_time = InsertWholeNumber(messages.minutes_remaining, seconds / 60);
  }
  if (per_minute / 1000 >= kMegabyteSpeedFromKilobytesPerMinute) {
    texts.speed = InsertOneDecimal(messages.megabytes_per_second, per_minute / 1000000.0 / 60.0);
  } else {
    texts.speed = InsertOneDecimal(messages.kilobytes_per_second, per_minute / 1000.0 / 60.0);
  }
  return texts;
}

RotationStep NextRotation(int index, const RotationFlags& flags, const RateTexts& texts) {
  const struct {
    bool asked;
    const std::string& text;
  } entries[] = {{flags.download_speed, texts.speed},
                 {flags.remaining_time, texts.remaining_time},
                 {flags.remaining_size, texts.remaining_size}};
  for (int next = std::max(index, 0) + 1; next <= 3; ++next) {
    const auto& entry = entries[next - 1];
    if (entry.asked && !entry.text.empty())
      return {next, entry.text};
  }
  return {0, std::string()};
}

std::string DownloadStatusTitle(const std::string& pattern,
                                const std::string& app_title,
                                const std::string& status) {
  if (status.empty())
    return app_title;
  return ReplaceAll(ReplaceAll(pattern, "[APP_NAME]", app_title), "[DOWNLOAD_STATUS]", status);
}

std::optional<int> DownloadProgressPercent(int64_t current_bytes, int64_t total_bytes) {
  if (total_bytes <= 0)
    return std::nullopt;
  const int64_t current = std::clamp<int64_t>(current_bytes, 0, total_bytes);
  return static_cast<int>(std::min<int64_t>(1 + ScaleDown(current, 94, total_bytes), 95));
}

int VerificationProgressPercent(int64_t verified_bytes,
                                int64_t current_bytes,
                                int64_t total_bytes,
                                int64_t file_size) {
  int64_t done = current_bytes;
  int64_t whole = file_size;
  if (total_bytes > 0) {
    done = verified_bytes + current_bytes;
    whole = total_bytes;
  }
  if (whole <= 0)
    return 95;
  return static_cast<int>(95 + ScaleDown(std::clamp<int64_t>(done, 0, whole), 5, whole));
}

}  // namespace velm
