#ifndef VELM_APP_PROGRESS_TEXT_H_
#define VELM_APP_PROGRESS_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>

// The texts and values of the controller's progress displays, as pure functions of the byte
// counters and the messages in the interface language: the page's progress value, and the
// header's title line that rotates through download speed, remaining time and remaining size.
// Nothing here reads a clock or touches a window; the display takes the values from here.
namespace velm {

// The messages the rotation fills in, in the interface language.
struct RateMessages {
  std::string kilobytes_per_second;  // message 167, "0.0 KB/S"
  std::string minutes_remaining;     // message 168, "0 minutes remaining"
  std::string hours_remaining;       // message 169, "0.0 hours remaining"
  std::string megabytes_per_second;  // message 174, "0.0 MB/s"
};

// Two samples of the run's download: the bytes at the previous sample and now, and the
// seconds between them.
struct RateSample {
  int64_t total_bytes = 0;
  int64_t current_bytes = 0;
  int64_t last_bytes = 0;
  int64_t elapsed_seconds = 0;
};

// The three texts of the rotation; an empty text is passed over.
struct RateTexts {
  std::string speed;
  std::string remaining_time;
  std::string remaining_size;
};

// The rotation's texts for `sample`. Below 1000 bytes a minute only the speed is shown; the
// remaining time includes two minutes for the checks after the download, in minutes up to
// 4200 s of download left and in hours (one decimal) beyond. Empty when no time has passed
// since the previous sample, so that the texts shown stay as they are.
std::optional<RateTexts> FormatRateTexts(const RateSample& sample, const RateMessages& messages);

// Puts `value`, written with one decimal, in place of the message's "0.0" (else ".0"). A
// message without a decimal point uses a decimal comma: the value is written with "," and
// replaces "0,0" (else ",0", else "0"). A message with none of these is returned as it is.
std::string InsertOneDecimal(const std::string& message, double value);
// Puts `value` in place of the message's first "0".
std::string InsertWholeNumber(const std::string& message, int64_t value);

// Which entries of the rotation the configuration asks for.
struct RotationFlags {
  bool download_speed = false;
  bool remaining_time = false;
  bool remaining_size = false;
};

// One tick of the rotation. Index 0 shows the plain title; 1, 2 and 3 show the speed, the
// remaining time and the remaining size.
struct RotationStep {
  int index = 0;
  std::string status;  // empty: the plain title
};

// The entry after `index`: the next one that is asked for and has a text, or the plain title
// (index 0) after the last.
RotationStep NextRotation(int index, const RotationFlags& flags, const RateTexts& texts);

// The header's title: `app_title` alone for an empty status, else `pattern` (message 172,
// "[APP_NAME] - [DOWNLOAD_STATUS]") with both filled in.
std::string DownloadStatusTitle(const std::string& pattern,
                                const std::string& app_title,
                                const std::string& status);

// The page's progress value while downloading: 1 + 94 × current ÷ total, truncated, within
// 0 to 95; nullopt while the total is not known.
std::optional<int> DownloadProgressPercent(int64_t current_bytes, int64_t total_bytes);
// The progress value while verifying data files: 95 + 5 × (verified + current) ÷ total, or
// 95 + 5 × current ÷ the file's size while the total is not known; within 95 to 100.
int VerificationProgressPercent(int64_t verified_bytes,
                                int64_t current_bytes,
                                int64_t total_bytes,
                                int64_t file_size);

}  // namespace velm

#endif  // VELM_APP_PROGRESS_TEXT_H_
