#include "tracking/extra_parameters.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

// Extra parameters wait for the next action; a second value of one key replaces the first.
TEST(ExtraParametersTest, OneValuePerKeyTheNewestWins) {
  const struct {
    const char* held;
    const char* text;
    const char* merged;
  } kCases[] = {
      {"", "&retc=1603", "&retc=1603"},
      {"&retc=1603", "&wterr=0x800b0100", "&retc=1603&wterr=0x800b0100"},
      {"&sperr=a&retc=1", "&retc=2", "&sperr=a&retc=2"},  // replaced where it stood
      {"&rc1=3&ri1=5&rm1=9&ra1=7", "&rc1=1&ri1=2&rm1=2&ra1=2", "&rc1=1&ri1=2&rm1=2&ra1=2"},
      {"&retc=1", "&retc=2&retc=3", "&retc=3"},
      {"&retcode=1", "&retc=2", "&retcode=1&retc=2"},  // keys are whole names
      {"&a=1", "", "&a=1"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MergeExtraParameters(c.held, c.text), c.merged) << c.held << " + " << c.text;
}

}  // namespace
}  // namespace velm
