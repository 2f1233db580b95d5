/*
 * Exercises interface-language selection end to end against the program's own dictionary resource:
 * which language is requested, whether the switch or its fallback takes effect, what the Current*
 * queries then report, and what the loader returns. The fixture selects through
 * SelectInterfaceLanguage with a fixed user LANGID and resets the process-wide localization, since
 * that state outlives each call.
 */
#include "i18n/localization.h"

#include <gtest/gtest.h>

#include "platform/platform_factory.h"
#include "resources/module_resources.h"
#include "resources/string_table.h"

namespace velm {
namespace {

class LocalizationTest : public ::testing::Test {
 protected:
  // The reset runs in the destructor body, before code_pages_ is destroyed, so the process-wide
  // object never outlives the converter it points to.
  ~LocalizationTest() override { ResetLocalization(); }

  LanguageSelection Select(uint16_t user_lang_id,
                           std::optional<uint16_t> test = std::nullopt,
                           ResourceFinder find = FindModuleResource) {
    // The locale lives only for this call; SelectInterfaceLanguage reads its LANGID once and does
    // not keep the pointer.
    FixedUserLocale user(user_lang_id);
    return SelectInterfaceLanguage({&user, code_pages_.get(), std::move(find)}, test);
  }

  std::unique_ptr<CodePageConverter> code_pages_ = CreateCodePageConverter();
};

TEST_F(LocalizationTest, SelectsTheLanguageAndItsTexts) {
  struct Case {
    uint16_t user;
    std::optional<uint16_t> test;
    const char* requested;  // code of the language asked for first
    bool switched;
    const char* culture;  // in force afterwards
    const char* code;
    const char* cancel;  // resource 146 in that language
  };
  // Spanish reports ESN although its texts sit in the ESP column, because the switch records the
  // language asked for; Catalan reaches es-ES through its own fallback culture, and a test
  // language that parses to 0 ends in en-US.
  const Case cases[] = {
      {0x0407, {}, "DEU", true, "de-DE", "DEU", "Abbrechen"},
      {0x0C07, {}, "DEU", true, "de-DE", "DEU", "Abbrechen"},     // German (Austria)
      {0x080A, {}, "ESM", false, "es-ES", "ESN", "Cancelar"},     // no column: fallback ESN=ESP
      {0x0809, {}, "ENG", false, "en-US", "ENU", "Cancel"},       // no column: fallback en-US
      {0x0403, {}, "CAT", false, "es-ES", "ESN", "Cancelar"},     // Catalan
      {0x0407, 1041, "JPN", true, "ja-JP", "JPN", "キャンセル"},  // the test language wins
      {0x0407, TestLanguageToLangId("abc"), "", false, "en-US", "ENU", "Cancel"},
      {0x0416, {}, "PTB", true, "pt-BR", "PTB", nullptr},
  };
  for (const Case& c : cases) {
    LanguageSelection selection = Select(c.user, c.test);
    EXPECT_EQ(LanguageCode(selection.requested), c.requested) << std::hex << c.user;
    EXPECT_EQ(selection.switched, c.switched) << std::hex << c.user;
    EXPECT_EQ(CurrentCultureName(), c.culture) << std::hex << c.user;
    EXPECT_EQ(CurrentLanguageCode(), c.code) << std::hex << c.user;
    EXPECT_EQ(CurrentLangId(), LangIdOf(FromCulture(c.culture))) << std::hex << c.user;
    if (c.cancel) {
      EXPECT_EQ(LoadLocalizedString(ids::kCancel), c.cancel) << std::hex << c.user;
    }
    // Each case has to start without a localization, since the fixture resets only at the end of
    // the test.
    ResetLocalization();
  }
}

TEST_F(LocalizationTest, LoaderTranslatesResourcesAndFixedTexts) {
  Select(0x0407);
  EXPECT_EQ(LoadLocalizedString(ids::kInstallTo), "Installieren nach:");
  EXPECT_EQ(LoadLocalizedString(ids::kCheckingLatestVersion),
            "[APP_NAME] sucht nach der neuesten Version.");
  EXPECT_EQ(LoadLocalizedStringWithAppName(ids::kCheckingLatestVersion),
            "Velm Installation sucht nach der neuesten Version.");
  EXPECT_EQ(TranslateText(kTextCancelQuestion),
            "Sind Sie sicher, dass Sie die Installation abbrechen möchten?");
  // Found either directly or through the lookup without "&".
  EXPECT_EQ(TranslateText("&Cancel"), "Abbrechen");
  // A text the dictionary lacks comes back unchanged.
  EXPECT_EQ(TranslateText("setup.exe"), "setup.exe");
  // Resources outside the dictionary stay English; unknown ones are empty.
  EXPECT_EQ(LoadLocalizedString(ids::kPossibleCauses), EnglishString(ids::kPossibleCauses));
  // An unknown resource id yields an empty text.
  EXPECT_EQ(LoadLocalizedString(999), "");
  // ESN is available through the ESP column, ENG has no column, and kNoLanguage is always
  // available.
  EXPECT_TRUE(IsLanguageAvailable(FromCode("ESN")));
  EXPECT_FALSE(IsLanguageAvailable(FromCode("ENG")));
  EXPECT_TRUE(IsLanguageAvailable(kNoLanguage));
}

TEST_F(LocalizationTest, WithoutAUsableDictionaryEverythingStaysEnglish) {
  // The upper-case type name relies on type names comparing without regard to case; cut to its
  // first 500 bytes, the resource cannot be loaded completely.
  const std::string damaged =
      std::string(*FindModuleResource("DICTIONARY", kDictionaryResourceId)).substr(0, 500);
  const ResourceFinder finders[] = {
      [](std::string_view, int) { return std::optional<std::string_view>(); },
      [&](std::string_view, int) { return std::optional<std::string_view>(damaged); },
  };
  for (const ResourceFinder& find : finders) {
    LanguageSelection selection = Select(0x0407, std::nullopt, find);
    EXPECT_FALSE(selection.switched);
    EXPECT_FALSE(selection.fallback_switched);
    EXPECT_EQ(CurrentLanguage(), kInvalidLanguage);
    EXPECT_EQ(CurrentCultureName(), "");
    EXPECT_EQ(CurrentLanguageCode(), "");
    EXPECT_EQ(LoadLocalizedString(ids::kCancel), "Cancel");
    // rfind from position 0 only checks that the text starts with the application name.
    EXPECT_EQ(LoadLocalizedStringWithAppName(ids::kFilesLocked).rfind("Velm Installation can't", 0),
              0u);
    ResetLocalization();
  }
}

TEST_F(LocalizationTest, BeforeSelectionTextsAreEnglish) {
  EXPECT_EQ(CurrentLocalizationKind(), LocalizationKind::kNone);
  EXPECT_EQ(CurrentLanguage(), kInvalidLanguage);
  EXPECT_EQ(LoadLocalizedString(ids::kCancel), "Cancel");
}

// The dictionary the program carries: 80 texts (resources 139 to 211, of which 144 and 188 share
// one text, the hints 255, 257 and 258 that the analysis table does not hold, the product
// improvement question 256, the cancel question, the empty text, "_" and "x"), each in the 23
// languages.
TEST_F(LocalizationTest, EmbeddedDictionaryCoversEveryResourceInEveryLanguage) {
  CMergedLocalizationDictionary merged;
  // Loaded directly, without a language switch, so every column can be inspected.
  ASSERT_TRUE(merged.Load(*FindModuleResource("Dictionary", kDictionaryResourceId)).ok());
  ASSERT_EQ(merged.entries().size(), 80u);
  for (const auto& [english, languages] : merged.entries()) {
    EXPECT_EQ(languages.size(), 23u) << english;
  }
  EXPECT_EQ(merged.entries().count(kTextCancelQuestion), 1u);
  // Every resource from 139 to 211 must have an entry, while 212 must not.
  for (int id = 139; id <= 211; ++id) {
    EXPECT_EQ(merged.entries().count(EnglishString(id)), 1u) << id;
  }
  for (int id = 255; id <= 258; ++id) {
    EXPECT_EQ(merged.entries().count(EnglishString(id)), 1u) << id;
  }
  EXPECT_EQ(merged.entries().count(EnglishString(212)), 0u);
}

}  // namespace
}  // namespace velm
