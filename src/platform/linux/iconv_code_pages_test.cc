/*
 * Tests the iconv converter four ways: the table of default ANSI code pages by language id, round
 * trips of short words through each listed code page, replacement of bytes that cannot be decoded,
 * and the error that names a character a code page cannot hold. The converter has no fields, so
 * each test simply builds its own.
 */
#include "platform/linux/iconv_code_pages.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(IconvCodePagesTest, DefaultAnsiCodePageFollowsWindows) {
  struct Case {
    uint16_t lang_id;
    unsigned code_page;
  };
  // The last two cases expect 0 for ids the table does not map, so an unknown language gives 0
  // rather than a failure.
  const Case cases[] = {
      {0x0407, 1252}, {0x0C07, 1252}, {0x0405, 1250}, {0x0419, 1251}, {0x0408, 1253},
      {0x041F, 1254}, {0x040D, 1255}, {0x0401, 1256}, {0x0425, 1257}, {0x041E, 874},
      {0x0411, 932},  {0x0412, 949},  {0x0804, 936},  {0x1004, 936},  {0x0404, 950},
      {0x0C04, 950},  {0x1404, 950},  {0x041A, 1250}, {0x0C1A, 1251}, {0x0439, 0},
      {0x0000, 0},
  };
  IconvCodePages code_pages;
  for (const Case& c : cases) {
    // The id is streamed in hex on failure so the broken case can be found.
    EXPECT_EQ(code_pages.DefaultAnsiCodePage(c.lang_id), c.code_page) << std::hex << c.lang_id;
  }
}

TEST(IconvCodePagesTest, RoundTripsEachCodePageOfTheDictionary) {
  struct Case {
    unsigned code_page;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {1252, "Größe",
       "Gr\xF6\xDF"
       "e"},
      {1250, "Zrušit", "Zru\x9Ait"},
      {1251, "Отмена", "\xCE\xF2\xEC\xE5\xED\xE0"},
      {1253, "Άκυρο", "\xA2\xEA\xF5\xF1\xEF"},
      {1254, "İptal", "\xDDptal"},
      {874, "ยกเลิก", "\xC2\xA1\xE0\xC5\xD4\xA1"},
      {932, "取消", "\x8E\xE6\x8F\xC1"},
      {936, "取消", "\xC8\xA1\xCF\xFB"},
      {949, "취소", "\xC3\xEB\xBC\xD2"},
      {950, "取消", "\xA8\xFA\xAE\xF8"},
  };
  IconvCodePages code_pages;
  for (const Case& c : cases) {
    // Each case is checked both ways, UTF-8 to bytes and the expected bytes back to the same
    // UTF-8, so a converter right in only one direction still fails.
    StatusOr<std::string> bytes = code_pages.FromUtf8(c.utf8, c.code_page);
    ASSERT_TRUE(bytes.ok()) << c.code_page << ": " << bytes.status().message();
    EXPECT_EQ(*bytes, c.bytes) << c.code_page;
    StatusOr<std::string> text = code_pages.ToUtf8(c.bytes, c.code_page);
    ASSERT_TRUE(text.ok()) << c.code_page;
    EXPECT_EQ(*text, c.utf8) << c.code_page;
  }
}

TEST(IconvCodePagesTest, InvalidBytesBecomeReplacementCharacters) {
  IconvCodePages code_pages;
  // 0x81 is undefined in code page 1252; the text around it survives.
  EXPECT_EQ(*code_pages.ToUtf8("a\x81"
                               "b",
                               1252),
            "a\xEF\xBF\xBD"
            "b");
  // A lead byte of Shift-JIS cut off by the end of the text.
  EXPECT_EQ(*code_pages.ToUtf8("ab\x8E", 932), "ab\xEF\xBF\xBD");
  // Code page 0 is the system code page.
  EXPECT_EQ(*code_pages.ToUtf8("\xE9", kCodePageSystemAnsi), "é");
  // An unknown code page number is an error, unlike bad bytes in a known one, which are replaced.
  EXPECT_FALSE(code_pages.ToUtf8("x", 12345).ok());
}

TEST(IconvCodePagesTest, UnrepresentableCharacterIsNamed) {
  IconvCodePages code_pages;
  StatusOr<std::string> bytes = code_pages.FromUtf8("ok Ж", 1252);
  ASSERT_FALSE(bytes.ok());
  // The offset counts UTF-8 bytes of the input: "ok " is three bytes, so the character starts at
  // byte 3.
  EXPECT_EQ(bytes.status().message(), "U+0416 at byte 3 cannot be written in code page 1252");
}

}  // namespace
}  // namespace velm
