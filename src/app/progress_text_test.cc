/*
 * Checks the pure progress-text functions against tables: the rate texts on both sides of each
 * threshold of FormatRateTexts, number insertion into point-decimal and comma-decimal messages,
 * the rotation's skipping and wrap-around, and the download and verification percentages at their
 * bounds. Each row carries its inputs and expected output, and the loops attach the row's name or
 * inputs to any failure.
 */
#include "app/progress_text.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

// In RateMessages order: KB/s, minutes, hours and MB/s, each with the placeholder zeros that the
// insert functions replace.
const RateMessages kEnglish = {"0.0 KB/S", "0 minutes remaining", "0.0 hours remaining",
                               "0.0 MB/s"};

TEST(ProgressTextTest, RateTexts) {
  struct Case {
    const char* name;
    RateSample sample;  // total, current, last, elapsed seconds
    const char* speed;
    const char* time;
    const char* size;
  };
  // In the first row, 30,000,000 bytes in 20 s is 90,000,000 a minute, at or above the MB/s
  // threshold, so 1.5 MB/s; the 900,000,000 bytes left take 600 s, and with 120 s for the checks
  // that is 12 minutes.
  const Case cases[] = {
      // 600 s left plus two minutes for the checks.
      {"1.5 MB/s",
       {1000000000, 100000000, 70000000, 20},
       "1.5 MB/s",
       "12 minutes remaining",
       "100/1000 MB"},
      {"500 KB/s",
       {1000000000, 100000000, 90000000, 20},
       "500.0 KB/S",
       "32 minutes remaining",
       "100/1000 MB"},
      // Up to 4200 s of download left the time is in minutes, the checks included.
      {"4200 s left",
       {1000000000, 580000000, 579000000, 10},
       "100.0 KB/S",
       "72 minutes remaining",
       "580/1000 MB"},
      {"4201 s left",
       {1000000000, 579900000, 578900000, 10},
       "100.0 KB/S",
       "1.2 hours remaining",
       "579/1000 MB"},
      // A download of at most 1 MB has no size text.
      {"1 MB in all", {1000000, 600000, 0, 60}, "10.0 KB/S", "2 minutes remaining", ""},
      {"just over 1 MB", {1000001, 600000, 0, 60}, "10.0 KB/S", "2 minutes remaining", "0/1 MB"},
      // From 60060 KB a minute the speed is in MB/s.
      {"60060 KB a minute",
       {10000000000, 60060000, 0, 60},
       "1.0 MB/s",
       "2.8 hours remaining",
       "60/10000 MB"},
      {"just below",
       {10000000000, 60059999, 0, 60},
       "1001.0 KB/S",
       "2.8 hours remaining",
       "60/10000 MB"},
      // At most 999 bytes a minute: only the speed.
      {"999 bytes a minute", {1000000000, 999, 0, 60}, "0.0 KB/S", "", ""},
      {"counters went back", {1000000000, 100, 5000, 60}, "0.0 KB/S", "", ""},
  };
  // In the 4200 s row, 1,000,000 bytes in 10 s leave 420,000,000 bytes for 4200 s, not above the
  // limit, so (4200 + 120) ÷ 60 = 72 minutes. With 100,000 more bytes left it is 4201 s, and 4321
  // ÷ 3600 is shown as 1.2 hours.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RateTexts> texts = FormatRateTexts(c.sample, kEnglish);
    // Every row has more than zero elapsed seconds, so each must yield texts.
    ASSERT_TRUE(texts.has_value());
    // In the row just below the threshold, 60,059,999 bytes a minute is 60,059 thousand, under
    // 60,060, so KB/s is used; 60,059,999 ÷ 60,000 is printed with one decimal as 1001.0.
    EXPECT_EQ(texts->speed, c.speed);
    EXPECT_EQ(texts->remaining_time, c.time);
    EXPECT_EQ(texts->remaining_size, c.size);
  }
  // No time since the last sample: the texts stay as they are.
  EXPECT_FALSE(FormatRateTexts({1000, 500, 0, 0}, kEnglish).has_value());
}

TEST(ProgressTextTest, NumberFormatting) {
  struct Case {
    const char* message;
    double value;
    const char* expected;
  };
  // A message without "0.0" or ".0" takes the comma path: "0 KB/s" gets "1,5" in place of its "0",
  // while "KB/s" has no zero at all and comes back unchanged.
  const Case cases[] = {
      {"0.0 KB/S", 500, "500.0 KB/S"},
      {"0.0 MB/s, 0.0", 1.5, "1.5 MB/s, 0.0"},  // the first only
      {"Speed .0 KB/S", 12.3, "Speed 12.3 KB/S"},
      // Without a decimal point the message uses a decimal comma.
      {"0,0 Stunden verbleibend", 2.3, "2,3 Stunden verbleibend"},
      {"noch ,0 Stunden", 2.3, "noch 2,3 Stunden"},
      {"0 KB/s", 1.5, "1,5 KB/s"},
      {"KB/s", 1.5, "KB/s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InsertOneDecimal(c.message, c.value), c.expected) << c.message;

  EXPECT_EQ(InsertWholeNumber("0 minutes remaining", 72), "72 minutes remaining");
  EXPECT_EQ(InsertWholeNumber("Noch 0 Minuten", 5), "Noch 5 Minuten");
  // With no zero in the message, it is returned unchanged.
  EXPECT_EQ(InsertWholeNumber("minutes", 5), "minutes");
}

TEST(ProgressTextTest, RotationPassesOverWhatDoesNotApply) {
  const RateTexts all = {"1.5 MB/s", "12 minutes remaining", "100/1000 MB"};
  const RateTexts no_speed = {"", "12 minutes remaining", "100/1000 MB"};
  const RotationFlags every = {true, true, true};
  const RotationFlags none = {false, false, false};
  const RotationFlags size_only = {false, false, true};
  struct Case {
    int index;
    RotationFlags flags;
    const RateTexts& texts;
    int next;
    const char* status;
  };
  // Index 3 wraps to the plain title; with no flags or no texts the rotation stays at 0, and an
  // empty speed is passed over straight to the remaining time.
  const Case cases[] = {
      {0, every, all, 1, "1.5 MB/s"},
      {1, every, all, 2, "12 minutes remaining"},
      {2, every, all, 3, "100/1000 MB"},
      {3, every, all, 0, ""},
      {0, every, no_speed, 2, "12 minutes remaining"},
      {0, none, all, 0, ""},
      {3, none, all, 0, ""},
      {0, size_only, all, 3, "100/1000 MB"},
      {3, size_only, all, 0, ""},
      {0, size_only, RateTexts{}, 0, ""},
  };
  for (const Case& c : cases) {
    const RotationStep step = NextRotation(c.index, c.flags, c.texts);
    EXPECT_EQ(step.index, c.next) << c.index << " " << c.status;
    EXPECT_EQ(step.status, c.status) << c.index;
  }

  const std::string pattern = "[APP_NAME] - [DOWNLOAD_STATUS]";
  EXPECT_EQ(DownloadStatusTitle(pattern, "Velm Installation", "Reconnecting"),
            "Velm Installation - Reconnecting");
  // An empty status gives the bare application title, not the pattern with an empty slot.
  EXPECT_EQ(DownloadStatusTitle(pattern, "Velm Installation", ""), "Velm Installation");
}

TEST(ProgressTextTest, ProgressValues) {
  EXPECT_FALSE(DownloadProgressPercent(10, 0).has_value());
  // With a total of 1000, a count of 999 gives 1 + 94 × 999 ÷ 1000 = 94 after truncation; 1000 and
  // above are clamped to 95, and a negative count is clamped to 0 and gives 1.
  const std::pair<int64_t, int> downloads[] = {{0, 1},     {500, 48},  {999, 94},
                                               {1000, 95}, {2000, 95}, {-5, 1}};
  for (const auto& [current, percent] : downloads)
    EXPECT_EQ(DownloadProgressPercent(current, 1000), percent) << current;
  // Totals far beyond any download do not overflow.
  EXPECT_EQ(DownloadProgressPercent(500000000000000, 1000000000000000), 48);

  struct Verification {
    int64_t verified, current, total, file_size;
    int percent;
  };
  // 400 verified plus 100 current of 1000 gives 95 + 2.5, truncated to 97, and 1400 is clamped to
  // the total and gives 100. With no total the file's size is used instead: 50 of 100 gives 97,
  // and a size of 0 gives 95.
  const Verification checks[] = {
      {0, 0, 1000, 10, 95},      {400, 100, 1000, 10, 97}, {900, 100, 1000, 10, 100},
      {900, 500, 1000, 10, 100}, {0, 50, 0, 100, 97},      {0, 50, 0, 0, 95},
  };
  for (const Verification& c : checks) {
    EXPECT_EQ(VerificationProgressPercent(c.verified, c.current, c.total, c.file_size), c.percent)
        << c.verified << " " << c.current << " " << c.total << " " << c.file_size;
  }
}

}  // namespace
}  // namespace velm
