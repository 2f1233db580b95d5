#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/platform_factory.h"
#include "platform/strings.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::tm Date(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return tm;
}

TEST(LogFileNameTest, JoinsTempPrefixDateAndSuffix) {
  EXPECT_EQ(Log::FileName("/tmp/", "Velm_StubInstaller_", Date(2026, 3, 7)),
            "/tmp/Velm_StubInstaller_20260307.log");
  // An unusable temp folder leaves a bare name, relative to the current folder.
  EXPECT_EQ(Log::FileName("", "Velm_StubInstaller_", Date(2026, 12, 31)),
            "Velm_StubInstaller_20261231.log");
}

// The back end is configured once per process, so one test walks the whole life of the log:
// an existing file of the same day is appended to, lines come from several threads, and the
// header, footer and closing line are written in the documented layout.
TEST(LogTest, AppendsHeaderLinesAndFooterFromManyThreads) {
  testing::ScopedTempDir temp;
  const std::string expected_file = temp.Child("Velm_StubInstaller_20261213.log");
  testing::WriteFile(expected_file, "earlier run\n");

  std::unique_ptr<LogBackend> backend = CreateLogBackend();
  Log::Install(
      {backend.get(), [&] { return temp.path() + "/"; }, [] { return Date(2026, 12, 13); }});
  Log::Open("StubInstaller", "Velm_StubInstaller_");
  Log::LogHeader();
  VLOG_INFO("Umlaut \xC3\xA4 and number " << 42);
  VLOG_ERROR("a failure");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        VLOG_INFO("thread " << t << " line " << i);
    });
  }
  for (std::thread& th : threads)
    th.join();
  Log::LogFooter();
  Log::Shutdown();

  const std::string content = testing::ReadFile(expected_file);
  std::vector<std::string> lines = Split(content, '\n');
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "earlier run");
  EXPECT_THAT(lines[1],
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} "
                           "- === Started logging of StubInstaller ==="));
  EXPECT_THAT(lines[2], HasSubstr(" - Umlaut \xC3\xA4 and number 42"));
  EXPECT_THAT(lines[3], HasSubstr(" - a failure"));
  int thread_lines = 0;
  for (const std::string& line : lines) {
    if (line.find(" - thread ") != std::string::npos)
      ++thread_lines;
  }
  EXPECT_EQ(thread_lines, 200);
  // The last record is the line of two tabs after the footer; the file ends with a line end.
  ASSERT_EQ(lines.back(), "");
  EXPECT_THAT(lines[lines.size() - 3], HasSubstr(" - === Stopped logging of StubInstaller ==="));
  EXPECT_THAT(lines[lines.size() - 2], MatchesRegex(".* - \t\t"));

  // After shutdown nothing is written and nothing fails.
  VLOG_INFO("after shutdown");
  EXPECT_EQ(testing::ReadFile(expected_file), content);
}

}  // namespace
}  // namespace velm
