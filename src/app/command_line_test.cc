/*
 * Table-tests the command-line parser: each case gives arguments and the GM id, test language and
 * restart flag they must yield, covering prefixes, letter case, blanks after "=", a second "=", a
 * missing value and a near-miss name; a second test checks that unknown arguments reach
 * other_params without their prefix.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(CommandLineTest, OptionsInAnyCaseAndPrefix) {
  struct Case {
    std::vector<std::string> args;
    std::string gm_id;
    std::string test_language;
    bool restart;
  };
  const Case cases[] = {
      {{"-GMID=Offer_A"}, "Offer_A", "", false},
      {{"/gmid=MixedCase"}, "MixedCase", "", false},  // the value keeps its case
      {{"gmid=  spaced"}, "spaced", "", false},       // no prefix, leading blanks dropped
      {{"-GMID=a=b"}, "a=b", "", false},              // only the first "=" separates
      {{"-GMID"}, "", "", false},                     // no "=": no value
      {{"-RESTART", "-GMID=x"}, "x", "", true},
      {{"/restart"}, "", "", true},
      {{"-RESTARTX"}, "", "", false},  // RESTART must match whole
      {{"-test_language=1031"}, "", "1031", false},
      {{"-TEST_LANGUAGE= 3082", "-gmid=z"}, "z", "3082", false},
  };
  for (const Case& c : cases) {
    CStubCommandLineInfo info;
    info.ParseCommandLine(c.args);
    // Each expectation is tagged with the first argument so a failing row can be found in the
    // table.
    EXPECT_EQ(info.gm_id(), c.gm_id) << c.args[0];
    EXPECT_EQ(info.test_language(), c.test_language) << c.args[0];
    EXPECT_EQ(info.restart(), c.restart) << c.args[0];
  }
}

TEST(CommandLineTest, UnknownArgumentsAreLeftToTheFramework) {
  CStubCommandLineInfo info;
  info.ParseCommandLine({"-verbose", "file.txt"});
  EXPECT_EQ(info.other_params(), (std::vector<std::string>{"verbose", "file.txt"}));
  EXPECT_TRUE(info.gm_id().empty());
}

}  // namespace
}  // namespace velm
