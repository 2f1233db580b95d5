/*
 * Checks that codes 0 to 255 pass through unchanged and every other code gets the one out-of-range
 * status. Also checks that the log text keeps the full 32-bit code.
 */
#include "app/exit_status.h"

#include <gtest/gtest.h>

#include <climits>

#include "app/app_constants.h"

namespace velm {
namespace {

TEST(ExitStatusTest, CodesThatFitPassAndOthersGetTheOneFailureStatus) {
  struct Case {
    int code;
    int status;
  };
  // The rows sit on both sides of the 0..255 bounds and include negatives, the int extremes and
  // codes whose low 8 bits alone would read as 0 or another small status.
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {kExitStartup, 201},
      {kExitSetupVersionRefused, 219},
      {kExitEulaNotAccepted, 220},
      {255, 255},
      {256, kExitStatusCodeOutOfRange},   // would be 0, success
      {1603, kExitStatusCodeOutOfRange},  // would be 67
      {3010, kExitStatusCodeOutOfRange},
      {static_cast<int>(0x800B0100u), kExitStatusCodeOutOfRange},  // would be 0
      {-1, kExitStatusCodeOutOfRange},
      {INT_MIN, kExitStatusCodeOutOfRange},
      {INT_MAX, kExitStatusCodeOutOfRange},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToProcessExitStatus(c.code), c.status) << c.code;
}

TEST(ExitStatusTest, TheLogKeepsTheWholeCode) {
  EXPECT_EQ(DescribeExitCode(1603), "1603 (0x00000643)");
  EXPECT_EQ(DescribeExitCode(static_cast<int>(0x800B0100u)), "-2146762496 (0x800b0100)");
}

}  // namespace
}  // namespace velm
