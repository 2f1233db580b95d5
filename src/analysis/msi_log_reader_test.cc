/*
 * Tests the log reader by feeding byte strings through istringstream and a throwing stream buffer.
 * Each encoding case runs at two chunk sizes so that lines, UTF-16 units and UTF-8 sequences also
 * fall across refills. Overlong lines are checked in UTF-16 and UTF-8, and the error test checks
 * that lines read before a failure are kept while the error ends reading.
 */
#include "analysis/msi_log_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "platform/strings.h"

namespace velm {
namespace {

std::string Utf16Le(std::u16string_view text, bool bom) {
  std::string bytes = bom ? "\xFF\xFE" : "";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// Besides collecting lines, checks that reading ended without error and that line_number() equals
// the number of lines returned.
std::vector<std::u16string> ReadAll(const std::string& bytes, size_t chunk_size) {
  std::istringstream in(bytes);
  CMsiLogReader reader(&in, chunk_size);
  std::vector<std::u16string> lines;
  std::u16string line;
  while (reader.ReadLine(&line))
    lines.push_back(line);
  EXPECT_TRUE(reader.status().ok());
  EXPECT_EQ(reader.line_number(), static_cast<int64_t>(lines.size()));
  return lines;
}

TEST(MsiLogReaderTest, DecodesEachEncodingIntoLines) {
  const std::u16string kBadSurrogate = {0xD800, u'x'};
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> lines;
  } kCases[] = {
      {"UTF-16LE with mark keeps the carriage return",
       Utf16Le(u"a\r\n\r\nb\u00e4\r\n", true),
       {u"a\r", u"\r", u"b\u00e4\r"}},
      {"UTF-16LE without mark", Utf16Le(u"ab\ncd", false), {u"ab", u"cd"}},
      {"UTF-16BE with mark",
       std::string("\xFE\xFF\x00"
                   "a\x00\n\x00"
                   "b",
                   8),
       {u"a", u"b"}},
      {"invalid UTF-16 passes unchanged, a lone last byte is dropped",
       Utf16Le(kBadSurrogate, true) + "z",
       {kBadSurrogate}},
      {"UTF-8 with mark",
       "\xEF\xBB\xBF"
       "J\xC3\xB6rg\n",
       {u"J\u00f6rg"}},
      {"8-bit: UTF-8 lines and ANSI lines side by side",
       "J\xC3\xB6rg\nJ\xF6rg \x80\n\nend",
       {u"J\u00f6rg", u"J\u00f6rg \u20ac", u"", u"end"}},
      {"empty file", "", {}},
  };
  for (const auto& c : kCases) {
    // A 4-byte chunk refills after nearly every unit and makes detection wait for a third byte;
    // 65536 holds each case in one read.
    for (size_t chunk : {4u, 65536u}) {
      EXPECT_EQ(ReadAll(c.bytes, chunk), c.lines) << c.name << ", chunk " << chunk;
    }
  }
}

TEST(MsiLogReaderTest, KeepsTheStartOfOverlongLinesAndGoesOn) {
  const std::u16string long_line(CMsiLogReader::kMaxLineUnits + 1000, u'a');
  for (const std::string& bytes :
       {Utf16Le(long_line + u"\nnext", true), Utf16ToUtf8(long_line) + "\nnext"}) {
    const std::vector<std::u16string> lines = ReadAll(bytes, 4096);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), CMsiLogReader::kMaxLineUnits);
    EXPECT_EQ(lines[1], u"next");
  }
}

// A stream that delivers some bytes and then fails, as a file on a vanished drive does.
class FailingBuf : public std::streambuf {
 public:
  // setg exposes every byte as the get area, so underflow runs only once they are all used.
  explicit FailingBuf(std::string bytes) : bytes_(std::move(bytes)) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

 protected:
  // istream catches the throw and sets badbit, which the reader sees as bad().
  int_type underflow() override { throw std::runtime_error("device gone"); }

 private:
  std::string bytes_;
};

TEST(MsiLogReaderTest, ReportsAReadErrorAfterTheLinesBeforeIt) {
  FailingBuf buf(Utf16Le(u"first\r\nsecond", true));
  std::istream in(&buf);
  CMsiLogReader reader(&in, 8);
  std::u16string line;
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, u"first\r");
  // "second" has no line feed before the failure, so the refill that reports the error ends the
  // call and that line is never returned.
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_FALSE(reader.status().ok());
  EXPECT_EQ(reader.line_number(), 1);
}

}  // namespace
}  // namespace velm
