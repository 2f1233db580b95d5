/*
 * Tests how CVelmIAM_AppInfo_Imp and its arrays are written as JSON, and how QuotePageDataString
 * escapes values. Within an object, string members come first, then numbers, then objects, then
 * arrays. Each group is ordered by UTF-16 code units, and members with empty names are dropped.
 * Arrays write their values without names.
 */
#include "ui/app_info.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(AppInfoTest, StringsComeBeforeNumbersEachSortedByCodeUnits) {
  CVelmIAM_AppInfo_Imp info;
  // Upper-case names sort before lower-case ones because 'C' (0x43) and 'T' (0x54) lie below 'd'
  // (0x64). Both members with empty names are left out of the result.
  info.SetNumber("dpi", 96);
  info.SetNumber("heigth", 311);
  info.SetNumber("TrackingAllowed", 1);
  info.SetNumber("CancelPossible", 1);
  info.SetString("Mode", "Download");
  info.SetNumber("width", -627);
  info.SetString("", "ignored");
  info.SetNumber("", 5);
  EXPECT_EQ(info.ToJSON(),
            "{\"Mode\":\"Download\",\"CancelPossible\":1,\"TrackingAllowed\":1,\"dpi\":96,"
            "\"heigth\":311,\"width\":-627}");
}

TEST(AppInfoTest, StringValuesAreEscapedByUtf16Units) {
  struct Case {
    const char* value;
    const char* json;
  };
  const Case kCases[] = {
      {"", "\"\""},
      {"caf\xC3\xA9", "\"caf\\u00e9\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Temp/x", "\"C:\\\\Temp/x\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"a\x01"
       "b\x1F\x7F",
       "\"a\x01"
       "b\x1F\x7F\""},                             // other control characters unchanged
      {"\xE2\x82\xAC", "\"\\u20ac\""},             // U+20AC
      {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},  // U+1F600 as its surrogate pair
  };
  for (const Case& c : kCases) {
    // The raw value is streamed with each failure, so a mismatch shows which case failed.
    EXPECT_EQ(QuotePageDataString(c.value), c.json) << c.value;
  }
}

TEST(AppInfoTest, ChildrenFollowTheValuesAndArraysWriteBareValues) {
  CVelmIAM_AppInfo_Imp info;
  EXPECT_EQ(info.ToJSON(), "{}");
  CVelmIAM_AppInfo_Array* list = info.AddArray("list");
  EXPECT_EQ(list->ToJSON(), "[]");
  // An object that holds only an array is not written empty.
  EXPECT_EQ(info.ToJSON(), "{\"list\":[]}");
  list->SetString("0", "s");
  list->SetNumber("1", 2);
  list->AddObject("2")->SetNumber("k", 3);
  info.AddObject("empty");
  info.AddObject("child")->SetString("name", "x");
  // A null adopted object is still written, as "gone": null with a space before null, and it sorts
  // among the other objects.
  info.AdoptObject("gone", nullptr);
  info.SetNumber("n", 7);
  info.SetString("a", "b");
  EXPECT_EQ(info.ToJSON(),
            "{\"a\":\"b\",\"n\":7,\"child\":{\"name\":\"x\"},\"empty\":{},\"gone\": null,"
            "\"list\":[\"s\",2,{\"k\":3}]}");
}

TEST(AppInfoTest, NamesAboveUffffSortBeforeTheLastBmpCharacters) {
  // U+FF21 (EF BC A1) is greater than U+1F600 (F0 9F 98 80) in UTF-16, smaller in UTF-8.
  CVelmIAM_AppInfo_Imp info;
  info.SetNumber("\xEF\xBC\xA1", 1);
  info.SetNumber("\xF0\x9F\x98\x80", 2);
  info.SetNumber("z", 3);
  EXPECT_EQ(info.MembersToJSON(), "\"z\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\xA1\":1");
  Utf16CodeUnitLess less;
  // 'Z' (0x5A) is below 'a' (0x61), so the comparison does no case folding.
  EXPECT_TRUE(less("Z", "a"));
  // A name that is a prefix of a longer one sorts first, and equal names are not less, so the
  // order is strict.
  EXPECT_TRUE(less("ab", "abc"));
  EXPECT_FALSE(less("abc", "abc"));
}

}  // namespace
}  // namespace velm
