#include "analysis/analysis_messages.h"

#include <gtest/gtest.h>

#include "analysis/analysis_message_table.h"

namespace velm {
namespace {

std::string TestStrings(int id) {
  if (id == 161)
    return "[APP_NAME]: Installation failed";
  return "";
}

TEST(AnalysisMessagesTest, PicksTheColumnOfTheLanguageCodeWithEnglishAsFallback) {
  const std::string english = CAnalysisMessages("ENU", TestStrings).Load(222);
  EXPECT_EQ(english, "Is this information helpful for you?");
  EXPECT_EQ(CAnalysisMessages("", TestStrings).Load(222), english);
  EXPECT_EQ(CAnalysisMessages("XYZ", TestStrings).Load(222), english);
  // ENG (English, United Kingdom) has no column of its own.
  EXPECT_EQ(CAnalysisMessages("ENG", TestStrings).Load(222), english);

  const std::string german = CAnalysisMessages("deu", TestStrings).Load(222);
  EXPECT_EQ(german, CAnalysisMessages("DEU", TestStrings).Load(222));
  EXPECT_NE(german, english);
  EXPECT_NE(CAnalysisMessages("JPN", TestStrings).Load(222), german);
}

TEST(AnalysisMessagesTest, OtherNumbersComeFromTheLocalizedStrings) {
  const CAnalysisMessages messages("DEU", TestStrings);
  std::string text = "stale";
  messages.Load(161, &text);
  EXPECT_EQ(text, "Velm Installation: Installation failed");
  messages.Load(999, &text);  // no such string
  EXPECT_EQ(text, "");
  EXPECT_EQ(AnalysisTableText(212, "DEU"), "");
  EXPECT_EQ(AnalysisTableText(254, "DEU"), "");
}

TEST(AnalysisMessagesTest, EveryLanguageHasItsOwnTextsForTheTable) {
  // A column copied from English would pass the build's placeholder check; catch it here.
  using namespace analysis_table;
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
