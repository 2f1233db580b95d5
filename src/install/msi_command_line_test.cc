/*
 * Table-driven checks of ParseMsiCommandLine. The first test gives lines that must parse, each
 * with the exact ordered pairs expected, covering empty input, quoted values with blanks and
 * doubled quotes, empty values and dotted names. The second gives lines that must each be refused.
 */
#include "install/msi_command_line.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(MsiCommandLineTest, ReadsPropertySettings) {
  struct Case {
    const char* line;
    std::vector<MsiProperty> properties;
  };
  const Case cases[] = {
      {"", {}},
      {"  ", {}},
      {"A=1", {{"A", "1"}}},
      {" INSTALLDIR=\"/home/u/My Apps\" ADDLOCAL=Main,Extras ",
       {{"INSTALLDIR", "/home/u/My Apps"}, {"ADDLOCAL", "Main,Extras"}}},
      {"EMPTY= NEXT=x", {{"EMPTY", ""}, {"NEXT", "x"}}},
      {"Q=\"say \"\"hi\"\"\"", {{"Q", "say \"hi\""}}},
      {"VELM.IS_EULA_ACCEPTED=1 VELM.SENDUSAGESTATISTICS.3A1C07F4=#0",
       {{"VELM.IS_EULA_ACCEPTED", "1"}, {"VELM.SENDUSAGESTATISTICS.3A1C07F4", "#0"}}},
      {"Q=\"\"", {{"Q", ""}}},
  };
  for (const Case& c : cases) {
    StatusOr<std::vector<MsiProperty>> parsed = ParseMsiCommandLine(c.line);
    // ASSERT stops at the first failing case, so the next line never dereferences an error result.
    ASSERT_TRUE(parsed.ok()) << c.line << ": " << parsed.status().message();
    EXPECT_EQ(*parsed, c.properties) << c.line;
  }
}

TEST(MsiCommandLineTest, RefusesWhatIsNoSetting) {
  // Each line breaks one rule: "1A=2" and ".A=1" have a bad first name character, "A=x\"y\"" has a
  // quote in a bare value, and "A-B=1" and "A B=1" have a name not followed by "=".
  for (const char* line : {"/qn", "A=1 B", "=1", "1A=2", ".A=1", "A=\"open", "A=\"x\"y", "A=x\"y\"",
                           "A B=1", "A-B=1"}) {
    EXPECT_FALSE(ParseMsiCommandLine(line).ok()) << line;
  }
}

}  // namespace
}  // namespace velm
