// Whole runs of the installer program against the demo tree's second offer, "velmtools": a
// signed Windows set-up built with mingw-w64 that installs in steps (unpack, prerequisites,
// product) through the Windows-program runner, here Wine.
//
// A fresh Wine prefix takes several seconds to start, so the whole program is one ctest test
// (labels "e2e" and "wine") whose runs share one prefix in a temporary folder, made by the
// environment. Without Wine, or without the offer (a build without mingw-w64 leaves it out),
// every test skips and says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/whole_run_fixture.h"
#include "support/temp_dir.h"
#include "support/wine.h"

extern char** environ;

namespace velm {
namespace {

using ::testing::IsSupersetOf;

const std::string kToolsSetup = kTree + "/stubinfo/velmtools/files/VelmDemoToolsSetup.exe";

// Runs `argv` with this process's environment and returns its exit status.
int RunHere(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return -1;
  return WaitFor(pid, limit);
}

// One Wine prefix for the whole program, made by a first run of the demo's set-up without
// arguments (it answers "invalid command line", 1639, whose low eight bits Wine returns).
// offer_missing() says why there is no offer to run, skip_reason() why Wine cannot run it.
class WineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!fs::is_regular_file(kToolsSetup)) {
      offer_missing_ =
          "the demo offer was built without mingw-w64 (x86_64-w64-mingw32-gcc-posix), so it "
          "has no offer velmtools; scripts/setup.sh installs it";
      skip_reason_ = offer_missing_;
      return;
    }
    prefix_ = std::make_unique<testing::ScopedWinePrefix>();
    skip_reason_ = prefix_->reason();
    if (!skip_reason_.empty())
      return;
    const int code = RunHere({wine(), kToolsSetup}, std::chrono::seconds(120));
    if (code != 1639 % 256) {
      skip_reason_ = "Wine (" + wine() + ") cannot run a Windows program on this machine: exit " +
                     std::to_string(code);
    }
  }

  void TearDown() override { prefix_.reset(); }

  const std::string& wine() const { return prefix_->wine(); }
  const std::string& offer_missing() const { return offer_missing_; }
  const std::string& skip_reason() const { return skip_reason_; }
  std::string Prefix() const { return prefix_->path(); }
  // What the installer's environment needs to use the prefix.
  const std::vector<std::string>& environment() const { return prefix_->environment(); }

 private:
  std::unique_ptr<testing::ScopedWinePrefix> prefix_;
  std::string offer_missing_;
  std::string skip_reason_;
};

WineEnvironment* const wine_environment =
    static_cast<WineEnvironment*>(::testing::AddGlobalTestEnvironment(new WineEnvironment));

// The user's machine; the licence is accepted and the product goes into a folder of the
// user's home. WithWine() makes Wine its Windows-program runner.
class WindowsSetupRunTest : public NginxRunTest {
 protected:
  void SetUp() override {
    if (!wine_environment->offer_missing().empty())
      GTEST_SKIP() << wine_environment->offer_missing();
    WriteSettings(nginx_.Address(), "unattended_target_folder = " + Folder() + "\n");
  }
  // False when the test is to skip (the reason is given).
  bool WithWine() {
    if (!wine_environment->skip_reason().empty())
      return false;
    extra_environment_ = wine_environment->environment();
    WriteSettings(nginx_.Address(), "windows_program_runner = " + wine_environment->wine() +
                                        "\nunattended_target_folder = " + Folder() + "\n");
    return true;
  }
  std::string Folder() const { return Product("Velm Demo Tools"); }
  std::string Runtime() const {
    return wine_environment->Prefix() + "/drive_c/ProgramData/Velm/Demo Tools Runtime/velmrt.txt";
  }
};

// The set-up is unpacked into the extract folder, installs its runtime, then the product into
// the chosen folder with the page's choices, each step a run of its own through Wine; the run
// succeeds, and the unpacked files are gone afterwards.
TEST_F(WindowsSetupRunTest, StepwiseSetUpInstallsThroughWine) {
  if (!WithWine())
    GTEST_SKIP() << wine_environment->skip_reason();
  const int code = WaitFor(StartInstaller("velmtools"), std::chrono::seconds(120));
  EXPECT_EQ(code, 0) << Log();

  EXPECT_EQ(testing::ReadFile(Folder() + "/velm-tools.txt"), "Velm Demo Tools 2.1\r\n");
  EXPECT_TRUE(fs::is_regular_file(Folder() + "/readme.txt"));
  // The unattended answers: licence accepted, every switch left on, consent given.
  EXPECT_EQ(testing::ReadFile(Folder() + "/settings.ini"),
            "[Velm Demo Tools]\r\nDesktopShortcut=1\r\nFileAssociations=1\r\n"
            "UpdateCheckInterval=604800000\r\nSendUsageStatistics=1\r\n");
  EXPECT_TRUE(fs::is_regular_file(Runtime()));
  EXPECT_FALSE(fs::exists(dir_.Child("tmp/VelmStubInstaller/VelmTools")));

  // The steps in their order, each reported once.
  std::vector<std::string> steps;
  for (const std::string& action : Actions()) {
    if (action.rfind("File", 0) == 0 || action == "GmInstallationSucceeded")
      steps.push_back(action);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"FileExtractionFinished", "FilePrereqsFinished",
                                             "FileInstallFinished", "GmInstallationSucceeded"}))
      << Log();
  EXPECT_THAT(Actions(), IsSupersetOf({"Start", "ConfigurationVerified", "VerificationSucceeded"}));

  EXPECT_EQ(LogCount("File version: 2.1.0.0"), 1) << Log();
  EXPECT_EQ(LogCount("Install file=> "), 3);
  EXPECT_EQ(LogCount("VelmDemoToolsSetup.exe /q /u /UFPATH=\"" + dir_.Child("tmp") +
                     "/VelmStubInstaller/\""),
            1);
  EXPECT_EQ(LogCount("VelmTools/Setup.exe /s /v\"/qn VELM.SKIP_INSTALL=1\""), 1);
  EXPECT_EQ(LogCount("VelmTools/Setup.exe /s /v\"/qn VELM.IS_EULA_ACCEPTED=1 "), 1);
  EXPECT_EQ(LogCount("INSTALLDIR=\\\"" + Folder() + "\\\" \""), 1);
  EXPECT_EQ(LogCount("InstallThreadProc: GM install successfully, return code: 0"), 3);
}

// A run that resumes after the prerequisites step: its marker is there, so the set-up is
// unpacked again and that step skipped, but the runtime is gone from the prefix. The set-up's
// product step fails with 1603, which Wine hands on cut to its low eight bits; the run ends with
// that code and installs nothing.
TEST_F(WindowsSetupRunTest, AFailingStepEndsTheRunWithItsExitCode) {
  if (!WithWine())
    GTEST_SKIP() << wine_environment->skip_reason();
  fs::remove(Runtime());
  testing::WriteFile(WorkingFolder("velmtools") + "/Files/VelmDemoToolsSetup.exe.installed2.txt",
                     "");
  const int code = WaitFor(StartInstaller("velmtools"), std::chrono::seconds(120));
  EXPECT_EQ(code, 1603 % 256) << Log();
  EXPECT_EQ(LogCount("Install file=> "), 2) << Log();
  EXPECT_EQ(LogCount("VELM.SKIP_INSTALL=1"), 0);
  EXPECT_EQ(LogCount("InstallThreadProc: GM install finished, return code: 67"), 1);
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_FALSE(fs::exists(Runtime()));
  const std::vector<std::string> actions = Actions();
  EXPECT_THAT(actions, IsSupersetOf({"FileExtractionFinished", "InstallationFailed"}));
  for (const char* action :
       {"FilePrereqsFinished", "FileInstallFinished", "GmInstallationSucceeded"})
    EXPECT_THAT(actions, ::testing::Not(::testing::Contains(action)));
}

// The same offer on a machine without a Windows-program runner: the set-up never starts, the
// log names the setting, and nothing is installed.
TEST_F(WindowsSetupRunTest, WithoutARunnerTheSetUpNeverStarts) {
  const int code = WaitFor(StartInstaller("velmtools"), std::chrono::seconds(120));
  EXPECT_NE(code, 0) << Log();
  EXPECT_EQ(LogCount(" - Cannot start the Windows program " + WorkingFolder("velmtools") +
                     "/Files/VelmDemoToolsSetup.exe: the setting "
                     "windows_program_runner"),
            1)
      << Log();
  EXPECT_EQ(LogCount("InstallThreadProc: GM install"), 0);
  EXPECT_FALSE(fs::exists(Folder()));
  EXPECT_FALSE(fs::exists(dir_.Child("tmp/VelmStubInstaller/VelmTools")));
  EXPECT_THAT(Actions(), IsSupersetOf({"VerificationSucceeded", "InstallationFailed"}));
  EXPECT_THAT(Actions(), ::testing::Not(::testing::Contains("FileExtractionFinished")));
}

}  // namespace
}  // namespace velm
