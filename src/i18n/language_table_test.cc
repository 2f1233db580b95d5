/*
 * Checks the language table's fixed row order, the lookups from a LANGID, a three-letter code and
 * a culture name, the fallback chain, the empty answers outside the table, and how a command-line
 * test language becomes a LANGID.
 */
#include "i18n/language_table.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(LanguageTableTest, RowsKeepTheirOrder) {
  // The lookups return row indices (FromCode("ESN") is 32 and rows[32].code is "ESN"), so
  // inserting or reordering rows changes every LanguageValue.
  ASSERT_EQ(LanguageTableSize(), 73);
  const LanguageRow* rows = LanguageTable();
  EXPECT_STREQ(rows[0].culture, "en-US");
  EXPECT_STREQ(rows[32].code, "ESN");
  EXPECT_STREQ(rows[33].culture, "es-ES_tradnl");
  EXPECT_STREQ(rows[52].code, "CAT");
  EXPECT_STREQ(rows[72].culture, "ms-MY");
  for (int i = 0; i < LanguageTableSize(); ++i) {
    // Only row 52 (CAT) carries its own fallback culture, which the FallbackLanguage test expects
    // to lead to es-ES.
    EXPECT_EQ(rows[i].fallback_culture != nullptr, i == 52) << i;
  }
}

TEST(LanguageTableTest, FromLangId) {
  struct Case {
    uint16_t lang_id;
    bool fallback;
    LanguageValue expected;
  };
  // With `fallback` false an unlisted sub-language gives -1; with it true the first row of the
  // same primary language is taken, and row 0 when that language has no row at all.
  const Case cases[] = {
      {0x0407, false, 7},  {0x0407, true, 7},    // German
      {0x0C07, false, -1}, {0x0C07, true, 7},    // German (Austria): the first German row
      {0x080A, true, 44},                        // Spanish (Mexico) has its own row
      {0x1809, true, 0},                         // English (Ireland): the first English row
      {0x0C04, true, 17},  {0x1804, true, 15},   // Chinese: own row, else the first Chinese row
      {0x0443, true, 0},   {0x0443, false, -1},  // no Uzbek row at all: en-US
      {0x0000, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromLangId(c.lang_id, c.fallback), c.expected) << std::hex << c.lang_id;
  }
}

TEST(LanguageTableTest, FromCodeAndFromCulture) {
  // Codes match without regard to case and only at exactly three characters; the empty code is
  // kNoLanguage, but three zero bytes are an invalid language.
  EXPECT_EQ(FromCode(""), kNoLanguage);
  EXPECT_EQ(FromCode("deu"), 7);
  EXPECT_EQ(FromCode("ESN"), 32);
  EXPECT_EQ(FromCode("DE"), kInvalidLanguage);
  EXPECT_EQ(FromCode("DEUT"), kInvalidLanguage);
  EXPECT_EQ(FromCode(std::string("\0\0\0", 3)), kInvalidLanguage);

  EXPECT_EQ(FromCulture(""), kNoLanguage);
  // Culture names also ignore case but must match a row exactly, so "de" and "de-AT" find nothing.
  EXPECT_EQ(FromCulture("DE-de"), 7);
  EXPECT_EQ(FromCulture("es-ES_tradnl"), 33);
  EXPECT_EQ(FromCulture("es-ES"), 32);
  EXPECT_EQ(FromCulture("de"), kInvalidLanguage);
  EXPECT_EQ(FromCulture("en-US-and-much-more-"), kInvalidLanguage);  // 20 characters
  EXPECT_EQ(FromCulture("de-AT"), kInvalidLanguage);
}

TEST(LanguageTableTest, FallbackLanguage) {
  struct Case {
    const char* culture;
    const char* fallback;
  };
  const Case cases[] = {
      {"ca-ES", "es-ES"},         // the one row with its own fallback culture
      {"es-MX", "es-ES"},         // first Spanish row, another sub-language
      {"es-ES_tradnl", "es-ES"},  //
      {"es-ES", "en-US"},         // the first row of its language is itself
      {"en-GB", "en-US"},         //
      {"de-DE", "en-US"},         //
      {"zh-HK", "zh-TW"},         //
      {"uk-UK", "en-US"},         //
      {"ar-EG", "ar-SA"},         //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CultureName(FallbackLanguage(FromCulture(c.culture))), c.fallback) << c.culture;
  }
  EXPECT_EQ(FallbackLanguage(kInvalidLanguage), 0);
  EXPECT_EQ(FallbackLanguage(kNoLanguage), 0);
}

TEST(LanguageTableTest, ColumnsOfSpecialValuesAreEmpty) {
  // 73 is one past the last row, so it and 1000 behave like the special values.
  for (LanguageValue value : {kInvalidLanguage, kNoLanguage, 73, 1000}) {
    EXPECT_EQ(CultureName(value), "") << value;
    EXPECT_EQ(LanguageCode(value), "") << value;
    EXPECT_EQ(LangIdOf(value), 0) << value;
  }
  EXPECT_EQ(LangIdOf(FromCode("PTB")), 0x0416);
}

TEST(LanguageTableTest, TestLanguageConvertsLikeTheCLibrary) {
  struct Case {
    const char* text;
    uint16_t lang_id;
  };
  // The cases expect leading spaces, a sign and trailing text to be handled, and the value cut to
  // 16 bits: 70000 - 65536 = 4464, and -1 becomes 0xFFFF.
  const Case cases[] = {
      {"1041", 1041},  {"abc", 0},     {"", 0},         {" 1031x", 1031},
      {"+3082", 3082}, {"-1", 0xFFFF}, {"70000", 4464}, {"99999999999", 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestLanguageToLangId(c.text), c.lang_id) << c.text;
  }
}

}  // namespace
}  // namespace velm
