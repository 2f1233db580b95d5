/*
 * Checks the message lookup from both sides. TestStrings answers only message 161, so table
 * numbers must find their column by code, with case ignored and English for empty or unknown
 * codes. Other numbers must come from the loader with the name filled in. A real interface
 * language set up through the localization layer must reach CurrentAnalysisMessages. The last test
 * checks that every non-English column of the generated table differs from English in each row.
 */
#include "analysis/analysis_messages.h"

#include <gtest/gtest.h>

#include "analysis/analysis_message_table.h"
#include "i18n/localization.h"
#include "platform/platform_factory.h"
#include "platform/strings.h"
#include "platform/user_locale.h"
#include "resources/module_resources.h"
#include "resources/string_table.h"

namespace velm {
namespace {

// Carries the [APP_NAME] placeholder so the replacement can be seen; every other number gives
// empty text.
std::string TestStrings(int id) {
  if (id == 161)
    return "[APP_NAME]: Installation failed";
  return "";
}

TEST(AnalysisMessagesTest, PicksTheColumnOfTheLanguageCodeWithEnglishAsFallback) {
  const std::string english = CAnalysisMessages("ENU", TestStrings).Load(222);
  EXPECT_EQ(english, "Is this information helpful for you?");
  // An empty code becomes ENU in the constructor, so it reaches the English column directly.
  EXPECT_EQ(CAnalysisMessages("", TestStrings).Load(222), english);
  EXPECT_EQ(CAnalysisMessages("XYZ", TestStrings).Load(222), english);
  // ENG (English, United Kingdom) has no column of its own.
  EXPECT_EQ(CAnalysisMessages("ENG", TestStrings).Load(222), english);

  // Lower case must find the same column as upper case, since AnalysisTableText compares with
  // EqualsIgnoreCase.
  const std::string german = CAnalysisMessages("deu", TestStrings).Load(222);
  EXPECT_EQ(german, CAnalysisMessages("DEU", TestStrings).Load(222));
  EXPECT_NE(german, english);
  // A second non-English code must give yet another text, so the lookup is not stuck on one
  // column.
  EXPECT_NE(CAnalysisMessages("JPN", TestStrings).Load(222), german);
}

TEST(AnalysisMessagesTest, OtherNumbersComeFromTheLocalizedStrings) {
  const CAnalysisMessages messages("DEU", TestStrings);
  std::string text = "stale";
  messages.Load(161, &text);
  EXPECT_EQ(text, "Velm Installation: Installation failed");
  // 999 is outside the table and TestStrings has nothing for it; the earlier text must not
  // survive, because Load empties `out` first.
  messages.Load(999, &text);  // no such string
  EXPECT_EQ(text, "");
  // 212 and 254 sit just outside 213 to 253, testing both bounds.
  EXPECT_EQ(AnalysisTableText(212, "DEU"), "");
  EXPECT_EQ(AnalysisTableText(254, "DEU"), "");
}

TEST(AnalysisMessagesTest, FollowsTheInterfaceLanguageOfTheProcess) {
  // Resets the process-wide localization on any exit from the test, so later tests see no language
  // in force.
  struct ResetAtEnd {
    ~ResetAtEnd() { ResetLocalization(); }
  } reset_at_end;
  std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  FixedUserLocale german(0x0407);
  SelectInterfaceLanguage({&german, code_pages.get(), FindModuleResource}, std::nullopt);
  const CAnalysisMessages messages = CurrentAnalysisMessages();

  EXPECT_EQ(messages.language_code(), "DEU");
  EXPECT_EQ(messages.Load(222), AnalysisTableText(222, "DEU"));
  // 151 comes from the dictionary, translated, with the application name filled in.
  const std::string canceled = messages.Load(151);
  // Differing from the English text with the name filled in shows that the dictionary really
  // translated 151.
  EXPECT_NE(canceled, ReplaceAll(EnglishString(151), "[APP_NAME]", "Velm Installation"));
  EXPECT_NE(canceled.find("Velm Installation"), std::string::npos);
  EXPECT_EQ(canceled.find("[APP_NAME]"), std::string::npos);

  // Without a language in force everything is English.
  ResetLocalization();
  EXPECT_EQ(CurrentAnalysisMessages().Load(222), "Is this information helpful for you?");
}

TEST(AnalysisMessagesTest, EveryLanguageHasItsOwnTextsForTheTable) {
  // A column copied from English would pass the build's placeholder check; catch it here.
  using namespace analysis_table;
  // `column + 1 < kLanguageCount` skips the last column, which is English itself.
  for (int column = 0; column + 1 < kLanguageCount; ++column) {
    int same_as_english = 0;
    for (int row = 0; row < kMessageCount; ++row) {
      if (std::string(kTexts[row][column]) == kTexts[row][kLanguageCount - 1])
        ++same_as_english;
    }
    EXPECT_EQ(same_as_english, 0) << kLanguageCodes[column];
  }
}

}  // namespace
}  // namespace velm
