#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(WindowsCommandLineTest, SplitsAsTheCRuntime) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"/q /u", {"/q", "/u"}},
      {"a\t b  c ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"ab\"c d\"e", {"abc de"}},
      // Backslashes are literal unless they stand before a quote.
      {"C:\\Program Files\\x", {"C:\\Program", "Files\\x"}},
      {"\"C:\\Program Files\\\\\" next", {"C:\\Program Files\\", "next"}},
      {"a\\\\\\\"b", {"a\\\"b"}},          // 3 backslashes + quote: one backslash, literal quote
      {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},  // 4 backslashes + quote: two, quote opens
      {"a\\\\b", {"a\\\\b"}},
      {"\\\"", {"\""}},
      // Two quotes inside quotes give one and quoting goes on.
      {"\"a\"\"b c\"", {"a\"b c"}},
      {"\"a \"\"\" b", {"a \"", "b"}},
      // An unbalanced quote runs to the end.
      {"a \"b c", {"a", "b c"}},
      {"\"", {""}},
      // The /v form of the stepwise set-up's product step.
      {"/s /v\"/qn VELM.IS_EULA_ACCEPTED=1 INSTALLDIR=\\\"C:\\Velm Dir\\\" \"",
       {"/s", "/v/qn VELM.IS_EULA_ACCEPTED=1 INSTALLDIR=\"C:\\Velm Dir\" "}},
      {"/q /u /UFPATH=\"/tmp/Velm Stub/\"", {"/q", "/u", "/UFPATH=/tmp/Velm Stub/"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << c.line;
  }
}

TEST(WindowsCommandLineTest, QuotingRoundTrips) {
  for (const char* arg : {"", "plain", "two words", "tab\there", "q\"uote", "end\\", "dir with\\",
                          "a\\\"b", "\\\\server\\share\\x y\\\\", "\"", "\\"}) {
    const std::string line = "first " + QuoteWindowsArgument(arg) + " last";
    EXPECT_EQ(SplitWindowsCommandLine(line), (std::vector<std::string>{"first", arg, "last"}))
        << line;
  }
}

}  // namespace
}  // namespace velm
