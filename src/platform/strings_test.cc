/*
 * Tests the string helpers: ASCII-only case handling, the UTF-8 and UTF-16 round trip and how
 * invalid input is replaced, a table of accepted and rejected integer texts, and the split, trim
 * and replace helpers.
 */
#include "platform/strings.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(StringsTest, CaseInsensitiveHelpers) {
  EXPECT_TRUE(EqualsIgnoreCase("GmId", "GMID"));
  EXPECT_FALSE(EqualsIgnoreCase("GmId", "GMI"));
  EXPECT_TRUE(StartsWithIgnoreCase("test_language=7", "TEST_LANGUAGE"));
  EXPECT_TRUE(EndsWithIgnoreCase("Setup.MSI", ".msi"));
  EXPECT_TRUE(ContainsIgnoreCase("abcDEF", "cd"));
  // The UTF-8 bytes C3 A4 stay as they are; only the ASCII letters are upper-cased.
  EXPECT_EQ(ToUpperAscii("gmid=\xC3\xA4x"), "GMID=\xC3\xA4X");  // non-ASCII bytes untouched
}

TEST(StringsTest, Utf16RoundTripAndInvalidInput) {
  const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, ä, €, 😀
  std::u16string wide = Utf8ToUtf16(text);
  // a, ä and € take one unit each, and the emoji takes a surrogate pair: 1 + 1 + 1 + 2 = 5.
  ASSERT_EQ(wide.size(), 5u);  // the emoji takes two code units
  EXPECT_EQ(wide[1], 0xE4);
  EXPECT_EQ(wide[3], 0xD83D);
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // A lead byte with no following byte runs past the end and becomes one U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xC3"), std::u16string(1, 0xFFFD));          // cut sequence
  // C0 80 gives two replacements: the overlong lead byte is dropped, and then 0x80 stands alone as
  // a continuation byte.
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), std::u16string(2, 0xFFFD));      // overlong form
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(StringsTest, ParseIntegers) {
  struct Case {
    const char* text;
    bool ok;
    long long value;
  };
  // " 1" fails on its leading space; the 20-digit value exceeds the long long range, so strtoll
  // reports ERANGE.
  for (const Case& c : std::initializer_list<Case>{{"42", true, 42},
                                                   {"-7", true, -7},
                                                   {"+3", true, 3},
                                                   {"", false, 0},
                                                   {"-", false, 0},
                                                   {"12a", false, 0},
                                                   {" 1", false, 0},
                                                   {"99999999999999999999", false, 0}}) {
    long long value = 0;
    EXPECT_EQ(ParseInt64(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  int small = 0;
  // 2147483648 is INT_MAX + 1, while -2147483648 is exactly INT_MIN.
  EXPECT_FALSE(ParseInt32("2147483648", &small));
  EXPECT_TRUE(ParseInt32("-2147483648", &small));
}

TEST(StringsTest, SplitTrimReplace) {
  EXPECT_EQ(Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(ReplaceAll("[APP_NAME] - [APP_NAME]", "[APP_NAME]", "V"), "V - V");
}

}  // namespace
}  // namespace velm
