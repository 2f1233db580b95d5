/*
 * Table tests for the pure text rules of the download engine: the digest-list address, strict
 * reading of Content-Range and Content-Length, block size validity, digest line matching and the
 * no-response periods. Each case goes through the rule and is compared with its expected result,
 * with the case's input printed on a failure.
 */
#include "download/download_rules.h"

#include <gtest/gtest.h>

#include "platform/window_messages.h"

namespace velm {
namespace {

// Only the path's last "." is cut: "data.tar.gz" keeps "data.tar", and in "/a.b/setup" the cut
// falls inside the directory name, because that "." is the last one in the path.
TEST(DownloadRulesTest, DigestListAddressNeverCutsInsideTheHost) {
  const struct {
    const char* url;
    const char* list;
  } kCases[] = {
      {"http://dl.velm.example/files/setup.exe", "http://dl.velm.example/files/setup.md5list"},
      {"http://dl.velm.example/files/data.tar.gz", "http://dl.velm.example/files/data.tar.md5list"},
      // No "." in the path: appended, not cut at the host's last ".".
      {"http://dl.velm.example/files/setup", "http://dl.velm.example/files/setup.md5list"},
      {"http://dl.velm.example", "http://dl.velm.example.md5list"},
      {"http://dl.velm.example/a.b/setup", "http://dl.velm.example/a.md5list"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Md5ListUrlFor(c.url), c.list) << c.url;
}

// The cases cover blanks around the text, values beyond 32 bits (5000000000), a missing
// "/COMPLETE", LAST below FIRST, COMPLETE not above LAST (199 against 150), a sign, another unit
// and a non-digit inside a number.
TEST(DownloadRulesTest, ContentRangeIsReadStrictly) {
  const struct {
    const char* text;
    bool ok;
    int64_t first, last, complete;  // complete -1: "*"
  } kCases[] = {
      {"bytes 100-199/1000", true, 100, 199, 1000},
      {"bytes 0-4095/*", true, 0, 4095, -1},
      {"  bytes 5000000000-5000000009/5000000010 ", true, 5000000000, 5000000009, 5000000010},
      {"bytes 100-199", false},
      {"bytes 199-100/1000", false},
      {"bytes 100-199/150", false},
      {"bytes -5-199/1000", false},
      {"items 100-199/1000", false},
      {"bytes 100-1x9/1000", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    std::optional<ContentRange> range = ParseContentRange(c.text);
    ASSERT_EQ(range.has_value(), c.ok) << c.text;
    if (!range)
      continue;
    EXPECT_EQ(range->first, c.first) << c.text;
    EXPECT_EQ(range->last, c.last) << c.text;
    EXPECT_EQ(range->complete_length.value_or(-1), c.complete) << c.text;
  }
  // Surrounding blanks are accepted, while a sign, trailing letters or a 20-digit value above 63
  // bits give none.
  EXPECT_EQ(ParseContentLength(" 1234 "), 1234);
  EXPECT_FALSE(ParseContentLength("-1"));
  EXPECT_FALSE(ParseContentLength("12ab"));
  EXPECT_FALSE(ParseContentLength("99999999999999999999"));
}

// Each case is the first line alone; "4096abc" and "-4096" show that the line must hold only the
// number.
TEST(DownloadRulesTest, BlockSizeValidity) {
  const struct {
    const char* first_line;
    bool valid;
  } kCases[] = {
      {"1000", false},       // not a multiple of 4096
      {"4096", true},        //
      {"99999744", true},    // 24414 * 4096
      {"100003840", false},  // 24415 * 4096, above 100000000
      {"0", false},         {"-4096", false}, {"4096abc", false}, {"garbage", false},
  };
  for (const auto& c : kCases) {
    // The appended "\r\n" makes the case a complete first line.
    BlockDigestList list = ParseBlockDigestList(std::string(c.first_line) + "\r\n");
    EXPECT_EQ(list.block_size_valid, c.valid) << c.first_line;
  }
}

// The text holds three digest lines: the upper-case form of `a` (block 0), "not a digest" (block
// 1) and `b` (block 2); "\n\r\n" and "\n\n" give empty lines that are skipped, and a lone "\r"
// also ends a line.
TEST(DownloadRulesTest, DigestLinesMatchWithoutRegardToCaseAndMissingLinesNeverMatch) {
  const std::string a = "0123456789abcdef0123456789abcdef";
  const std::string b = "fedcba9876543210fedcba9876543210";
  // Mixed line ends and empty lines between digests; a garbage line keeps its place.
  BlockDigestList list = ParseBlockDigestList(
      "4096\r\n0123456789ABCDEF0123456789ABCDEF\n\r\nnot a digest\r" + b + "\n\n");
  ASSERT_TRUE(list.block_size_valid);
  EXPECT_EQ(list.block_size, 4096);
  ASSERT_EQ(list.digests.size(), 3u);
  // Block 0 matches although its line is upper-case and the computed digest lower-case.
  EXPECT_TRUE(list.Matches(0, a));
  // The garbage line keeps block 1's place, so block 2 still finds `b`.
  EXPECT_FALSE(list.Matches(1, a));
  EXPECT_TRUE(list.Matches(2, b));
  // Index 3 is past the three lines, so it can never match.
  EXPECT_FALSE(list.Matches(3, b));  // no line for block 3
  // The configuration's list arrives with every blank and tab removed.
  EXPECT_EQ(RemoveBlanksAndTabs("\t  4096\r\n    " + a + " \t"), "4096\r\n" + a);
}

// 90 s before the first data and again from it, 180 s from each progress report; the other
// messages leave the timer alone.
TEST(DownloadRulesTest, NoResponsePeriods) {
  const struct {
    uint32_t message;
    std::optional<uint32_t> period;
  } kCases[] = {
      {WM_DL_DATA_STARTED, 90000u},   {WM_DL_PROGRESS, 180000u},
      {WM_DL_RETRYING, std::nullopt}, {WM_DL_FILE_COMPLETE, std::nullopt},
      {WM_DL_FINISHED, std::nullopt}, {WM_TIMER, std::nullopt},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(NoResponsePeriodAfter(c.message), c.period) << c.message;
}

}  // namespace
}  // namespace velm
