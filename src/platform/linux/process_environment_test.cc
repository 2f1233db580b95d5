/*
 * Checks that ReadProcessEnvironment keeps everything after the first "=" in the value, and that
 * the test's variable appears exactly once.
 */
#include <gtest/gtest.h>

#include "platform/environment.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

TEST(ProcessEnvironmentTest, SplitsAtTheFirstEqualsSign) {
  testing::ScopedEnv env("VELM_ENV_TEST", "a=b c");
  int found = 0;
  for (const auto& [name, value] : ReadProcessEnvironment()) {
    if (name == "VELM_ENV_TEST") {
      EXPECT_EQ(value, "a=b c");
      ++found;
    }
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace velm
