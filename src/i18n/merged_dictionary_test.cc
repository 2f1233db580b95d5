#include "i18n/merged_dictionary.h"

#include <gtest/gtest.h>

#include "platform/platform_factory.h"

namespace velm {
namespace {

// A small dictionary as the tool writes it: texts in their languages' code pages.
std::string SmallDictionary() {
  return SerializeMergedDictionary({
      {"Cancel",
       {{"DEU", "Abbrechen"},
        {"ESP", "Cancelar"},
        {"JPN", "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B"},  // キャンセル in code page 932
        {"RUS", "\xCE\xF2\xEC\xE5\xED\xE0"}}},                // Отмена in code page 1251
      {"Install to:", {{"DEU", "Installieren nach:"}, {"FRA", "Install\xE9 dans :"}}},
      {"Broken", {{"DEU", "a\x81z"}, {"QQQ", "unknown code"}, {std::string(3, '\0'), "none"}}},
      {std::string("Cut\0off", 7), {{"DEU", std::string("Abge\0schnitten", 14)}}},
  });
}

TEST(MergedDictionaryTest, LoadsWhatTheWriterWrote) {
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(merged.Load(SmallDictionary()).ok());
  const auto& entries = merged.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.at("Cancel").at(FromCode("ESP")), "Cancelar");
  // Unknown codes and three zero bytes both stand for the invalid language.
  EXPECT_EQ(entries.at("Broken").count(kInvalidLanguage), 1u);
  // A zero byte ends a text.
  EXPECT_EQ(entries.at("Cut").at(FromCode("DEU")), "Abge");
  // Entries are written in byte order of the English text, whatever order they came in.
  const std::string bytes = SmallDictionary();
  EXPECT_LT(bytes.find("Broken"), bytes.find("Cancel"));
}

TEST(MergedDictionaryTest, EveryTruncationAndBadLengthFailsCleanly) {
  const std::string good = SmallDictionary();
  CMergedLocalizationDictionary merged;
  for (size_t length = 0; length < good.size(); ++length) {
    ASSERT_TRUE(merged.Load(good).ok());
    EXPECT_FALSE(merged.Load(good.substr(0, length)).ok()) << length;
    EXPECT_TRUE(merged.entries().empty()) << length;
  }
  // The entry count, an English length and a translation length set to 0xFFFFFFFF: refused
  // before anything of that size is read or allocated.
  for (size_t offset : {size_t{44}, size_t{48}, good.find("Abbrechen") - 4}) {
    std::string damaged = good;
    damaged.replace(offset, 4, "\xFF\xFF\xFF\xFF");
    Status status = merged.Load(damaged);
    EXPECT_FALSE(status.ok()) << offset;
    EXPECT_NE(status.message().find("runs past the end"), std::string::npos) << status.message();
  }
  std::string wrong_magic = good;
  wrong_magic[4] = 'p';
  EXPECT_EQ(merged.Load(wrong_magic).message(), "not a merged dictionary (magic text missing)");
}

TEST(MergedDictionaryTest, HasLanguage) {
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(merged.Load(SmallDictionary()).ok());
  EXPECT_TRUE(merged.HasLanguage(kNoLanguage));
  EXPECT_FALSE(merged.HasLanguage(kInvalidLanguage));
  EXPECT_TRUE(merged.HasLanguage(FromCode("FRA")));
  EXPECT_TRUE(merged.HasLanguage(FromCode("ESN")));  // carried under ESP
  EXPECT_FALSE(merged.HasLanguage(FromCode("ENG")));
}

TEST(LocalizationDictionaryTest, FillConvertsOneColumnFromItsCodePage) {
  std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(merged.Load(SmallDictionary()).ok());
  CLocalizationDictionary dictionary(code_pages.get());

  struct Case {
    const char* code;
    const char* english;
    const char* translated;
    unsigned code_page;
  };
  const Case cases[] = {
      {"DEU", "Install to:", "Installieren nach:", 1252},
      {"DEU", "Broken", "a\xEF\xBF\xBDz", 1252},  // an undefined byte is replaced, not dropped
      {"FRA", "Install to:", "Installé dans :", 1252},
      {"JPN", "Cancel", "キャンセル", 932},
      {"RUS", "Cancel", "Отмена", 1251},
      {"ESN", "Cancel", "Cancelar", 1252},  // modern Spanish reads the ESP column
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(dictionary.Fill(merged, FromCode(c.code))) << c.code;
    EXPECT_EQ(dictionary.code_page(), c.code_page) << c.code;
    EXPECT_EQ(dictionary.Translate(c.english).value_or("(none)"), c.translated) << c.code;
  }
  EXPECT_EQ(LanguageCode(dictionary.language()), "ESP");
}

TEST(LocalizationDictionaryTest, TranslateStripsAmpersandsOnlyWhenNeeded) {
  std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(merged
                  .Load(SerializeMergedDictionary({{"Cancel", {{"DEU", "Abbrechen"}}},
                                                   {"&Cancel", {{"DEU", "Ab&brechen"}}},
                                                   {"Save", {{"DEU", "Speichern"}}}}))
                  .ok());
  CLocalizationDictionary dictionary(code_pages.get());
  ASSERT_TRUE(dictionary.Fill(merged, FromCode("DEU")));
  EXPECT_EQ(dictionary.Translate("&Cancel"), "Ab&brechen");  // found unchanged first
  EXPECT_EQ(dictionary.Translate("&Save"), "Speichern");
  EXPECT_EQ(dictionary.Translate("S&a&ve&"), "Speichern");
  EXPECT_EQ(dictionary.Translate("setup.exe"), std::nullopt);
  EXPECT_EQ(dictionary.Translate("&&"), std::nullopt);
}

TEST(LocalizationDictionaryTest, FillWithoutAColumnFailsEmpty) {
  std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(merged.Load(SmallDictionary()).ok());
  CLocalizationDictionary dictionary(code_pages.get());
  ASSERT_TRUE(dictionary.Fill(merged, FromCode("DEU")));
  EXPECT_FALSE(dictionary.Fill(merged, FromCode("ENG")));
  EXPECT_EQ(dictionary.size(), 0u);
  // No language: nothing to translate, and that is a success.
  EXPECT_TRUE(dictionary.Fill(merged, kNoLanguage));
  EXPECT_EQ(dictionary.Translate("Cancel"), std::nullopt);
}

}  // namespace
}  // namespace velm
