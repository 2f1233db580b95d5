// velm-diag download against every switch of the fault server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "integrity/md5_list.h"
#include "support/fault_http_server.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FaultHttpServer;
using testing::FaultRule;
using ::testing::Not;
using testing::ReadFile;
using testing::WriteFile;

// The exit status of one velm-diag run and its stdout split into lines.
struct Result {
  int exit_code;
  std::vector<std::string> lines;
};

// Runs velm-diag with `args` (no quoting needed for the values used here).
Result RunDiag(const std::string& args) {
  // Stderr is dropped, so the lines hold only what the command prints on stdout: messages, actions
  // and results.
  const std::string command = std::string(VELM_DIAG) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output.append(buffer, n);
  const int status = pclose(pipe);
  // A run ended by a signal rather than exit gets -1, so it never matches an expected 0 or 1.
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  size_t start = 0;
  // Only text ended by a newline becomes a line; a last fragment without one is dropped.
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    result.lines.push_back(output.substr(start, end - start));
  return result;
}

// Deterministic test bytes. Because 4096 is a multiple of 256, i*7 alone would make every
// 4096-byte block identical; the i/4093 term shifts the pattern so blocks differ. For example,
// byte 4093 is (28651 + 1) & 0xFF = 236 rather than 235.
std::string Content(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  return content;
}

class DownloadCommandTest : public ::testing::Test {
 protected:
  // Serves `content` as /f.bin with its digest list in blocks of 4096 bytes.
  void Serve(const std::string& content) {
    server_.SetFile("/f.bin", content);
    // The digest list is computed from a file, so the content is written to the temp folder first;
    // the result is dereferenced without a check.
    WriteFile(dir_.Child("list-source"), content);
    server_.SetFile("/f.md5list",
                    FormatMd5List(4096, *ComputeBlockDigests(dir_.Child("list-source"), 4096)));
  }

  FaultHttpServer server_;
  testing::ScopedTempDir dir_;
  // Points the tool's settings at a file in the temp folder that the test never writes.
  testing::ScopedEnv settings_{"VELM_SETTINGS", dir_.Child("none.conf").c_str()};
  testing::ScopedEnv no_proxy_{"http_proxy", nullptr};
  std::string target_ = dir_.Child("f.bin");
};

TEST_F(DownloadCommandTest, PrintsMessagesAndActionsInOrder) {
  const std::string content = Content(1200000);
  server_.SetFile("/f.bin", content);
  // No digest list is served here, and --size with the full length marks it as the file's exact
  // size.
  Result run = RunDiag("download " + server_.Url("/f.bin") + " " + target_ + " --size 1200000");
  EXPECT_EQ(run.exit_code, 0);
  // The full sequence must match in order, interleaving tracked actions with window messages as
  // the worker produced them.
  EXPECT_THAT(run.lines, ElementsAre("ACTION StartFileDownload", "WM_DL_DATA_STARTED 0 0",
                                     "ACTION FileFinished20Percent", "ACTION FileFinished50Percent",
                                     "ACTION FileFinished80Percent", "WM_DL_PROGRESS 0 1200000",
                                     "WM_DL_FILE_COMPLETE 0 0", "ACTION FileDownloadFinished",
                                     "WM_DL_FINISHED 0 0"));
  EXPECT_EQ(ReadFile(target_), content);
}

// Each switch of the fault server ends in the right message and exit code; a transfer that
// completes leaves exactly the server's bytes.
TEST_F(DownloadCommandTest, SurvivesEveryFaultSwitch) {
  const std::string content = Content(1200000);
  Serve(content);
  server_.SetFile("/moved.bin", content);
  // One fault case: the server rule, extra options, a prefix of the file written before the run,
  // and lines that must appear among the output.
  const struct {
    const char* name;
    FaultRule rule;
    std::string options;
    size_t partial;  // bytes of the file present before the run
    int exit_code;
    std::vector<std::string> expected;  // lines that must appear
  } kCases[] = {
      {"404", {.status = 404}, "", 0, 1, {"ACTION FileNotFound", "WM_SHOW_ERROR_TEXT 0 2"}},
      {"503", {.status = 503}, "", 0, 1, {"WM_SHOW_ERROR_TEXT 0 162", "WM_SHOW_ERROR_TEXT 0 0"}},
      {"redirect", {.status = 302, .location = "/moved.bin"}, "", 0, 0, {"WM_DL_FINISHED 0 0"}},
      {"error page with status 200",
       {.status = 200, .body = "<html>busy</html>"},
       "--size 1200000",
       0,
       1,
       {"ACTION FileServerOtherError", "WM_SHOW_ERROR_TEXT 0 162"}},
      {"range ignored",
       {.ignore_range = true},
       "--resume --size 1200000",
       500000,
       0,
       {"ACTION FileResumeError"}},
      {"206 without Content-Range",
       {.omit_content_range = true},
       "--resume --size 1200000",
       500000,
       0,
       {"ACTION FileResumeError"}},
      {"connection cut", {.cut_after = 400000}, "--resume", 0, 0, {"WM_DL_RETRYING 0 0"}},
      {"nothing ever arrives",
       {.cut_after = 0},
       "--resume",
       0,
       1,
       {"ACTION FileProblemWithConnection", "WM_SHOW_ERROR_TEXT 0 0"}},
      {"stall",
       {.stall = true, .stall_after = 100000},
       "--no-response-ms 300",
       0,
       1,
       {"WM_DL_DATA_STARTED 0 0", "WM_TIMER 100 0", "ACTION FileDownloadCanceled"}},
      {"slow", {.bytes_per_second = 2000000}, "", 0, 0, {"WM_DL_FINISHED 0 0"}},
      {"HEAD refused, repair",
       {.refuse_head = true},
       "--repair --size 1200000",
       1200000,
       0,
       {"ACTION RepairMd5ListDownloaded", "ACTION RepairedBlocks0", "WM_DL_FINISHED 0 0"}},
  };
  // Each case resets the rule and the target file, so no case sees what an earlier one left
  // behind.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.SetRule("/f.bin", c.rule);
    std::remove(target_.c_str());
    if (c.partial > 0)
      WriteFile(target_, content.substr(0, c.partial));
    Result run =
        RunDiag("download " + server_.Url("/f.bin") + " " + target_ + " --pause-ms 1 " + c.options);
    EXPECT_EQ(run.exit_code, c.exit_code);
    for (const std::string& line : c.expected)
      EXPECT_THAT(run.lines, Contains(line));
    // A successful case must leave the server's exact bytes and must never have shown error text
    // on the way.
    if (c.exit_code == 0) {
      EXPECT_EQ(ReadFile(target_), content);
      EXPECT_THAT(run.lines, Not(Contains(::testing::StartsWith("WM_SHOW_ERROR_TEXT"))));
    }
  }
}

TEST_F(DownloadCommandTest, RepairFetchesOnlyTheDamagedBlock) {
  // Ten blocks of 4096 bytes, matching the block size of the served digest list.
  const std::string content = Content(10 * 4096);
  Serve(content);
  std::string damaged = content;
  // Flips one bit of byte 3 of block 4, so exactly one block's digest differs from the list.
  damaged[4 * 4096 + 3] = static_cast<char>(damaged[4 * 4096 + 3] ^ 1);
  WriteFile(target_, damaged);

  Result run = RunDiag("download " + server_.Url("/f.bin") + " " + target_ + " --repair");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.lines, Contains("ACTION RepairedBlocks1"));
  EXPECT_EQ(ReadFile(target_), content);
  // Exactly one request carrying a Range header shows that only the damaged block was fetched
  // again.
  size_t ranges = 0;
  for (const auto& request : server_.requests())
    ranges += request.headers.count("range");
  EXPECT_EQ(ranges, 1u);
}

}  // namespace
}  // namespace velm
