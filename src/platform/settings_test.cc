/*
 * Checks Settings loading. Text from a file overrides the built-in default, and each rejected line
 * yields a diagnostic that names the file and line. LoadDeploymentSettings prefers the file named
 * by kSettingsEnvVar over velm.conf in the given folder, and keeps the defaults when the named
 * file is missing.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velm {
namespace {

TEST(SettingsTest, DefaultsThenFileValuesWithDiagnostics) {
  Settings settings;
  EXPECT_EQ(settings.Get("front_end"), "gtk");
  std::vector<std::string> diagnostics;
  settings.LoadText("# comment\n\n  front_end =  unattended  \nno equals sign\nmystery = 1\n = x\n",
                    "f.conf", &diagnostics);
  EXPECT_EQ(settings.Get("front_end"), "unattended");
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0], "f.conf:4: malformed line (expected key = value), ignored");
  EXPECT_EQ(diagnostics[1], "f.conf:5: unknown key \"mystery\", ignored");
  EXPECT_EQ(diagnostics[2], "f.conf:6: malformed line (empty key), ignored");
}

TEST(SettingsTest, EnvironmentVariableWinsOverFileBesideExecutable) {
  testing::ScopedTempDir dir;
  testing::WriteFile(dir.Child("velm.conf"), "front_end = beside\n");
  testing::WriteFile(dir.Child("other.conf"), "front_end = named\n");
  std::vector<std::string> diagnostics;
  {
    testing::ScopedEnv env(kSettingsEnvVar, nullptr);
    EXPECT_EQ(LoadDeploymentSettings(dir.path(), &diagnostics).Get("front_end"), "beside");
  }
  {
    testing::ScopedEnv env(kSettingsEnvVar, dir.Child("other.conf").c_str());
    Settings s = LoadDeploymentSettings(dir.path(), &diagnostics);
    EXPECT_EQ(s.Get("front_end"), "named");
    EXPECT_EQ(s.origin(), dir.Child("other.conf"));
  }
  {
    testing::ScopedEnv env(kSettingsEnvVar, dir.Child("missing.conf").c_str());
    EXPECT_EQ(LoadDeploymentSettings(dir.path(), &diagnostics).Get("front_end"), "gtk");
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_NE(diagnostics.back().find("missing.conf"), std::string::npos);
  }
  // All three loads share one vector. Only the missing file adds a diagnostic, and the two
  // successful loads add none.
  EXPECT_TRUE(diagnostics.size() == 1u);
}

}  // namespace
}  // namespace velm
