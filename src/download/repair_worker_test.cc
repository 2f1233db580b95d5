#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "download/download_manager2.h"
#include "download/download_test_fixture.h"
#include "integrity/md5_list.h"
#include "platform/strings.h"
#include "support/nginx_server.h"

namespace velm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FaultRule;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::WriteFile;

constexpr int64_t kBlock = 4096;

std::string Range(int64_t block, int64_t total) {
  const int64_t last = std::min((block + 1) * kBlock, total) - 1;
  return "bytes=" + std::to_string(block * kBlock) + "-" + std::to_string(last);
}

// `text` with one byte changed.
std::string Damaged(std::string text, size_t at) {
  if (at < text.size())
    text[at] = static_cast<char>(text[at] ^ 0x5A);
  return text;
}

class RepairWorkerTest : public DownloadFixture {
 protected:
  // Serves `content` as /f.bin with its digest list (blocks of 4096 bytes) as /f.md5list.
  std::string Serve(size_t size) {
    const std::string content = TestContent(size);
    server_.SetFile("/f.bin", content);
    server_.SetFile("/f.md5list", ListFor(content, kBlock));
    return content;
  }
  std::string ListFor(const std::string& content, int64_t block_size) {
    WriteFile(dir_.Child("list-source"), content);
    return FormatMd5List(block_size, *ComputeBlockDigests(dir_.Child("list-source"), block_size));
  }
  DownloadRequest RepairRequest(int32_t size) {
    DownloadRequest request = Request("/f.bin", size, /*resume=*/true);
    request.block_repair = 1;
    request.exact_size = true;
    return request;
  }
};

// The present file is compared block by block; only blocks that differ, are missing or have no
// usable digest line are fetched, each with its own range.
TEST_F(RepairWorkerTest, FetchesOnlyTheBlocksThatDoNotMatch) {
  const size_t size = 10 * kBlock + 1000;  // 11 blocks, the last one short
  const struct {
    const char* name;
    std::function<std::string(std::string)> local;
    std::function<std::string(std::string)> list;
    std::vector<int64_t> fetched;
  } kCases[] = {
      {"identical file", [](std::string c) { return c; }, [](std::string l) { return l; }, {}},
      {"upper-case digests",
       [](std::string c) { return c; },
       [](std::string l) { return ToUpperAscii(l); },
       {}},
      {"short file gets its tail",
       [](std::string c) { return c.substr(0, 3 * kBlock + 100); },
       [](std::string l) { return l; },
       {3, 4, 5, 6, 7, 8, 9, 10}},
      {"damaged block in the middle",
       [](std::string c) { return Damaged(c, 5 * kBlock + 17); },
       [](std::string l) { return l; },
       {5}},
      {"garbage line and list two lines short",
       [](std::string c) { return c; },
       [](std::string l) {
         std::vector<std::string> lines = Split(l, '\n');
         lines[3] = "garbage\r";  // block 2
         std::string text;
         for (size_t i = 0; i + 3 < lines.size(); ++i)  // without blocks 9 and 10
           text += lines[i] + "\n";
         return text;
       },
       {2, 9, 10}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string content = Serve(size);
    server_.SetFile("/f.md5list", c.list(ListFor(content, kBlock)));
    WriteFile(Local(), c.local(content));
    server_.ClearRequests();
    ResetRecords();

    ASSERT_EQ(Run(RepairRequest(static_cast<int32_t>(size))), 1);
    EXPECT_EQ(ReadFile(Local()), content);
    std::vector<std::string> ranges;
    for (int64_t block : c.fetched)
      ranges.push_back(Range(block, static_cast<int64_t>(size)));
    EXPECT_THAT(Ranges("/f.bin"), ElementsAreArray(ranges));
    EXPECT_THAT(Actions(),
                ElementsAre("RepairMd5ListDownloaded",
                            "RepairedBlocks" + std::to_string(c.fetched.size()), "RepairFinished"));
    const std::vector<std::string> events = EventsWithoutProgress();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "WM_DL_FILE_COMPLETE 0 0 (sent)");
    EXPECT_EQ(events.back(), "WM_DL_FINISHED 0 0");
  }
}

TEST_F(RepairWorkerTest, ReportsAtMostTwentyRepairedBlocks) {
  const std::string content = Serve(30 * kBlock);
  WriteFile(Local(), std::string(content.size(), '\0'));
  ASSERT_EQ(Run(RepairRequest(static_cast<int32_t>(content.size()))), 1);
  EXPECT_EQ(Ranges("/f.bin").size(), 30u);
  EXPECT_THAT(Actions(), Contains("RepairedBlocks20"));
  EXPECT_EQ(ReadFile(Local()), content);
}

// Without a usable list, or when the file cannot be repaired, the local file goes and the whole
// file is fetched by a plain transfer.
TEST_F(RepairWorkerTest, FallsBackToAPlainTransfer) {
  const size_t size = 3 * kBlock;
  const struct {
    const char* name;
    std::string first_line;  // of the served list; empty: none served
    std::string local;
    FaultRule rule;
    const char* action;
  } kCases[] = {
      {"no list", "", "x", {}, "RepairMd5ListMissing"},
      {"block size 1000", "1000", "x", {}, "RepairMd5ListError"},
      {"block size 100003840", "100003840", "x", {}, "RepairMd5ListError"},
      {"local file longer than the server's",
       "4096",
       std::string(size + 1, 'x'),
       {},
       "RepairFileLengthError"},
      {"ranges refused on every attempt", "4096", "x", {.ignore_range = true}, "RepairServerError"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string content = Serve(size);
    if (c.first_line.empty()) {
      server_.SetRule("/f.md5list", {.status = 404});
    } else {
      std::string list = ListFor(content, kBlock);
      server_.SetFile("/f.md5list", c.first_line + list.substr(list.find('\r')));
      server_.SetRule("/f.md5list", {});
    }
    server_.SetRule("/f.bin", c.rule);
    WriteFile(Local(), c.local);
    server_.ClearRequests();
    ResetRecords();

    ASSERT_EQ(Run(RepairRequest(static_cast<int32_t>(size))), 1);
    EXPECT_EQ(ReadFile(Local()), content);
    EXPECT_THAT(Actions(), Contains(c.action));
    // The plain transfer starts from nothing: the last request has no range.
    ASSERT_FALSE(Ranges("/f.bin").empty());
    EXPECT_EQ(Ranges("/f.bin").back(), "");
  }
}

// Block sizes at the edge of the valid range are accepted: one block of 99999744 bytes covers
// the whole file.
TEST_F(RepairWorkerTest, LargestValidBlockSizeIsAccepted) {
  const std::string content = Serve(3 * kBlock);
  server_.SetFile("/f.md5list", ListFor(content, 99999744));
  WriteFile(Local(), content);
  ASSERT_EQ(Run(RepairRequest(static_cast<int32_t>(content.size()))), 1);
  EXPECT_THAT(Ranges("/f.bin"), IsEmpty());
  EXPECT_THAT(Actions(),
              ElementsAre("RepairMd5ListDownloaded", "RepairedBlocks0", "RepairFinished"));
}

// The list comes from the configuration when the server has none (blanks and tabs removed),
// and is never fetched for an address that names the download page.
TEST_F(RepairWorkerTest, ListFromTheConfiguration) {
  const std::string content = Serve(4 * kBlock);
  server_.SetFile("/download.php", content);
  const std::string damaged = Damaged(content, kBlock + 1);
  WriteFile(Local(), damaged);
  std::string indented;
  for (const std::string& line : Split(ListFor(content, kBlock), '\n'))
    indented += "\t  " + line + "\n";

  DownloadRequest request = RepairRequest(static_cast<int32_t>(content.size()));
  request.url = server_.Url("/download.php?id=7");
  request.md5list = indented;
  ASSERT_EQ(Run(request), 1);
  EXPECT_EQ(ReadFile(Local()), content);
  for (const auto& r : server_.requests())
    EXPECT_THAT(r.path, Not(::testing::HasSubstr("md5list")));
  EXPECT_THAT(Ranges("/download.php"), ElementsAre(Range(1, content.size())));
  EXPECT_THAT(Actions(), ElementsAre("RepairMd5ListFromXml", "RepairMd5ListDownloaded",
                                     "RepairedBlocks1", "RepairFinished"));
}

// An answer with another range than the block asked for is never written; after the fifth
// attempt the repair gives up and the file keeps its bytes.
TEST_F(RepairWorkerTest, WrongRangeAnswersFailTheRepair) {
  const std::string content = Serve(3 * kBlock);
  server_.SetRule("/f.bin", {.headers = {{"Content-Range", "bytes 0-4095/12288"}}});
  const std::string damaged = Damaged(content, 2 * kBlock + 5);
  WriteFile(Local(), damaged);
  EXPECT_EQ(Run(RepairRequest(static_cast<int32_t>(content.size()))), 0);
  EXPECT_EQ(ReadFile(Local()), damaged);
  EXPECT_EQ(Ranges("/f.bin").size(), 5u);
  EXPECT_EQ(LastAction(), "RepairFailed");
  EXPECT_EQ(LastEvent(), "WM_SHOW_ERROR_TEXT 0 0");
}

// A local file that can be neither read nor written (another program holds it) is the locked
// file of a repair: each attempt fetches the first block, cannot open the file for it and
// reports "RepairCantOpen"; the last attempt shows message 173 before the repair gives up. The
// file keeps its bytes.
TEST_F(RepairWorkerTest, UnreadableFileIsReportedLocked) {
  const std::string content = Serve(3 * kBlock);
  const std::string damaged = Damaged(content, 5);
  WriteFile(Local(), damaged);
  std::filesystem::permissions(Local(), std::filesystem::perms::none);
  if (std::ifstream(Local()).is_open())
    GTEST_SKIP() << "this user reads files without permission (the superuser)";
  const int result = Run(RepairRequest(static_cast<int32_t>(content.size())));
  std::filesystem::permissions(
      Local(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(Local()), damaged);
  EXPECT_EQ(CountAction("RepairCantOpen"), 5u);
  EXPECT_THAT(Actions(), Not(Contains("Md5ProblemWithFile")));
  EXPECT_EQ(LastAction(), "RepairFailed");
  EXPECT_THAT(EventsWithoutProgress(),
              ElementsAreArray({"WM_DL_RETRYING 0 0", "WM_DL_RETRYING 0 0", "WM_DL_RETRYING 0 0",
                                "WM_DL_RETRYING 0 0", "WM_SHOW_ERROR_TEXT 0 173",
                                "WM_SHOW_ERROR_TEXT 0 0"}));
}

// An https address: the list is never fetched. Without a list in the configuration the file is
// fetched whole; with one, every attempt fails ("RepairErrorUrlNotHttp") and the repair fails.
TEST_F(RepairWorkerTest, HttpsAddressWithoutAList) {
  const std::string cert = dir_.Child("dl.pem"), key = dir_.Child("dl.key");
  testing::MakeSelfSignedCertificate("dl.velm.example", cert, key);
  testing::NginxServer nginx({cert, key});
  const std::string content = TestContent(3 * kBlock);
  nginx.WriteFile("/f.bin", content);
  nginx.WriteFile("/f.md5list", ListFor(content, kBlock));
  std::unique_ptr<HttpClient> https_client =
      CreateHttpClient({"", {"dl.velm.example:443:" + nginx.Address()}, {cert}});
  DownloadEnvironment environment = Environment();
  environment.http = https_client.get();
  manager_ = std::make_unique<CDownloadManager2>(environment);

  for (bool list_in_configuration : {false, true}) {
    SCOPED_TRACE(list_in_configuration);
    WriteFile(Local(), "x");
    ResetRecords();
    DownloadRequest request = RepairRequest(static_cast<int32_t>(content.size()));
    request.url = "https://dl.velm.example/f.bin";
    if (list_in_configuration)
      request.md5list = ListFor(content, kBlock);
    const int result = Run(request);
    EXPECT_EQ(nginx.AccessLog().find("md5list"), std::string::npos);
    if (list_in_configuration) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(CountAction("RepairErrorUrlNotHttp"), 5u);
      EXPECT_EQ(LastAction(), "RepairFailed");
      EXPECT_THAT(EventsWithoutProgress(), Contains("WM_DL_ATTEMPT_FAILED 0 0"));
      EXPECT_EQ(ReadFile(Local()), "x");
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_THAT(Actions(), Contains("RepairMd5ListMissing"));
      EXPECT_EQ(ReadFile(Local()), content);
    }
  }
}

}  // namespace
}  // namespace velm
