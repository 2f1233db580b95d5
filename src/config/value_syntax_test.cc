/*
 * Table-driven tests that pin down the parsing rules of the configuration value readers: numbers
 * and colours read as scanf would, strict checks for small values, list splitting, selection
 * names, code lists with ranges, version comparisons and the file-name containment check. Each
 * table row runs under SCOPED_TRACE with its input, so a failure names the row that broke.
 */
#include "config/value_syntax.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace velm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Out-of-range numbers saturate instead of wrapping: twenty-three nines give INT64_MAX, and
// "-9223372036854775808" is read exactly as INT64_MIN.
TEST(ValueSyntaxTest, NumbersReadLikeScanf) {
  struct Case {
    const char* text;
    // The field starts at 555 before each read, so a failed read is proven to leave it untouched.
    std::optional<int64_t> value;  // nullopt: no digits, the field keeps its value
  };
  const Case kCases[] = {
      {"12abc", 12},
      {"  \n\t-7", -7},
      {"+42", 42},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"- 5", std::nullopt},
      {"99999999999999999999999", INT64_MAX},
      {"-99999999999999999999999", INT64_MIN},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int64_t value = 555;
    // The return value only tells whether digits were found; the expected value then falls back to
    // the untouched 555.
    EXPECT_EQ(ReadInt64Value(c.text, &value), c.value.has_value());
    EXPECT_EQ(value, c.value.value_or(555));
  }
  // 32-bit fields stop at their own limits.
  int32_t small = 0;
  // The same saturation holds at 32 bits: 3000000000 is above INT32_MAX and clamps to it.
  ASSERT_TRUE(ReadInt32Value("3000000000", &small));
  EXPECT_EQ(small, INT32_MAX);
  ASSERT_TRUE(ReadInt32Value("-3000000000", &small));
  EXPECT_EQ(small, INT32_MIN);
}

TEST(ValueSyntaxTest, SmallValueRules) {
  // Only the word itself counts: leading blanks, "1" and "yes" are all false.
  EXPECT_TRUE(ReadBoolValue("TRUE"));
  EXPECT_FALSE(ReadBoolValue("yes"));
  EXPECT_FALSE(ReadBoolValue("1"));
  EXPECT_FALSE(ReadBoolValue(" true"));

  EXPECT_EQ(ReadLeadingDigits("123x"), 123);
  // Neither a blank nor a sign is skipped here, so both inputs give 0.
  EXPECT_EQ(ReadLeadingDigits(" 123"), 0);
  EXPECT_EQ(ReadLeadingDigits("-5"), 0);

  // Only digits are allowed; four and six digits pass, three and seven fail.
  EXPECT_TRUE(IsPiValue("0042"));
  EXPECT_TRUE(IsPiValue("123456"));
  EXPECT_FALSE(IsPiValue("123"));
  EXPECT_FALSE(IsPiValue("1234567"));
  EXPECT_FALSE(IsPiValue("12345a"));

  EXPECT_EQ(ReadDownloadOrInstallation("download"), 0);
  EXPECT_EQ(ReadDownloadOrInstallation("installation"), 1);
  // Any other spelling, including a different case, gives 2.
  EXPECT_EQ(ReadDownloadOrInstallation("Download"), 2);
}

// Each component is clamped to 0..255 and packed with the first one in the low byte, so
// "300,-5,10" gives 255 | 0 << 8 | 10 << 16 = 655615.
TEST(ValueSyntaxTest, ColoursClampAndStopWhereScanfStops) {
  struct Case {
    const char* text;
    ColorRef value;
  };
  const Case kCases[] = {
      {"300,-5,10", 255 | (0 << 8) | (10 << 16)},
      {"1, 2, 3", 1 | (2 << 8) | (3 << 16)},
      {"1 ,2,3", 1},  // a blank before the comma ends the read
      {"7", 7},
      {"", 0},
      {"a,2,3", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadColourValue(c.text), c.value);
  }
}

// Only the given separator characters split; empty pieces are dropped, but a newline stays inside
// a piece.
TEST(ValueSyntaxTest, SplitListDropsEmptyPiecesButKeepsOtherWhiteSpace) {
  EXPECT_THAT(SplitList("1 2,3", " ,"), ElementsAre("1", "2", "3"));
  EXPECT_THAT(SplitList(" ,a,, b ,", " ,"), ElementsAre("a", "b"));
  EXPECT_THAT(SplitList("a\nb", " ,"), ElementsAre("a\nb"));
  EXPECT_THAT(SplitList(" , ,", " ,"), IsEmpty());
}

TEST(ValueSyntaxTest, SelectionNames) {
  // The empty name is valid; letters, digits, '-' and '.' are allowed, while '_', a blank and
  // bytes outside that set are not.
  EXPECT_TRUE(IsValidSelectionName(""));
  EXPECT_TRUE(IsValidSelectionName("Ab-1.2"));
  EXPECT_FALSE(IsValidSelectionName("a_b"));
  EXPECT_FALSE(IsValidSelectionName("a b"));
  EXPECT_FALSE(IsValidSelectionName("\xC3\xA4"));
  // A usable name may have at most ten characters.
  EXPECT_TRUE(IsUsableSelectionName("abcdefghij"));
  EXPECT_FALSE(IsUsableSelectionName("abcdefghijk"));
}

// Ranges are inclusive and may be open at either end, "-1" reads as 4294967295, and an empty or
// blank list matches only code 0, while ".." matches nothing.
TEST(ValueSyntaxTest, CodeLists) {
  struct Case {
    uint32_t code;
    const char* list;
    bool in_list;
  };
  const Case kCases[] = {
      {3010, "0, 1641..3010", true},
      {1641, "0, 1641..3010", true},
      {1640, "0, 1641..3010", false},
      {5, "", false},
      {0, "", true},
      {0, "   ", true},
      {7, "5..", true},
      {4, "5..", false},
      {4294967295u, "5..", true},
      {3, "..3", true},
      {4, "..3", false},
      {4294967295u, "-1", true},
      {4294967295u, "0..-1", true},
      {12, " 12 ", true},
      {12, ",12,", true},
      {12, "1,,12", true},
      {0, ",", true},  // both commas dropped: an empty list
      {0, "..", false},
      {2, "1,2..4,9", true},
      {9, "1,2..4,9", true},
      {5, "1,2..4,9", false},
      {3, "3abc", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.code) + " in \"" + c.list + "\"");
    EXPECT_EQ(IsCodeInList(c.code, c.list), c.in_list);
  }
}

// The minor part is compared as a number, so "1.013" equals 1.13 while "1.130" is above it; a
// version with no dot is supported for XML but is not at least the stub version.
TEST(ValueSyntaxTest, VersionRules) {
  struct Case {
    const char* version;
    bool xml_supported;
    bool stub_at_least;
  };
  const Case kCases[] = {
      {"1.13", true, true},   {"0.9", true, false}, {"1.14", false, true},   {"2.0", false, true},
      {"5", true, false},     {"", true, false},    {"1.12", true, false},   {"1.013", true, true},
      {"1.130", false, true}, {"x.5", true, false}, {"1.13abc", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(IsXmlVersionSupported(c.version), c.xml_supported);
    EXPECT_EQ(IsStubVersionAtLeast(c.version), c.stub_at_least);
  }
}

TEST(ValueSyntaxTest, ContainedFileNames) {
  // Blanks, several dots and braces are allowed.
  for (const char* safe : {"", "setup.exe", " spaced name ", "a.b.c", "{GUID}-x_1"}) {
    EXPECT_TRUE(IsContainedFileName(safe)) << safe;
  }
  // Path separators of either kind, a ".." sequence anywhere and any colon are refused.
  for (const char* unsafe : {"..", "../x", "a/b", "a\\b", "\\x", "/etc/passwd", "C:x",
                             "C:\\Windows\\x.exe", "file.exe:stream", "x..y"}) {
    EXPECT_FALSE(IsContainedFileName(unsafe)) << unsafe;
  }
}

}  // namespace
}  // namespace velm
