// Windows set-ups run for real through Wine: the process runner hands a Windows program and its
// arguments to the Windows-program runner, and the install manager runs a signed set-up through
// it while its signature gate keeps every other set-up from starting. The set-ups are the signed
// fixtures the build made from tests/fixtures/setup/setup_probe_win.c.
//
// A fresh Wine prefix takes several seconds to start, so the whole program is one ctest test
// (label "wine") whose tests share one prefix in a temporary folder, made by the environment.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_manager.h"
#include "install/install_test_support.h"
#include "integrity/signature_verifier.h"
#include "log/log.h"
#include "platform/authenticode/openssl_trust_verifier.h"
#include "platform/fake/recording_log_backend.h"
#include "platform/fake/recording_message_target.h"
#include "platform/platform_factory.h"
#include "platform/process_runner.h"
#include "platform/window_messages.h"
#include "platform/windows_command_line.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return std::string(VELM_AUTHENTICODE_FIXTURES) + "/" + name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Runs `program` with `arguments` through `runner` and returns its exit code, or -1 with the
// cause in `error`.
int RunAndWait(ProcessRunner& runner,
               const std::string& program,
               const std::string& arguments,
               std::string* error) {
  ProcessStartResult started = runner.Start({program, arguments, ""});
  if (!started.ok()) {
    *error = started.message;
    return -1;
  }
  StatusOr<int32_t> code = started.process->WaitForExit();
  if (!code.ok()) {
    *error = code.status().message();
    return -1;
  }
  return *code;
}

// One Wine prefix for the whole program, made by a first run of the unsigned set-up. When Wine
// is missing or cannot run a program here, skip_reason() says why and every test skips.
class WineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The log is kept in memory, for the tests that look for a line.
    log_ = new RecordingLogBackend();
    Log::Install({log_, [] { return std::string(); }, {}});
    Log::Open("WineSetupTest", "unused_");
    prefix_ = std::make_unique<testing::ScopedWinePrefix>();
    skip_reason_ = prefix_->reason();
    if (!skip_reason_.empty())
      return;
    std::unique_ptr<ProcessRunner> runner = CreateProcessRunner(QuoteWindowsArgument(wine()));
    std::string error;
    const int code = RunAndWait(*runner, Fixture("setup64_unsigned.exe"), "/EXIT=5", &error);
    if (code != 5) {
      skip_reason_ = "Wine (" + wine() + ") cannot run a Windows program on this machine: exit " +
                     std::to_string(code) + " " + error;
    }
  }

  void TearDown() override { prefix_.reset(); }

  const std::string& wine() const { return prefix_->wine(); }
  const std::string& skip_reason() const { return skip_reason_; }
  RecordingLogBackend& log() { return *log_; }

 private:
  RecordingLogBackend* log_ = nullptr;  // kept for the life of the process, as the log needs
  std::unique_ptr<testing::ScopedWinePrefix> prefix_;
  std::string skip_reason_;
};

WineEnvironment* const wine_environment =
    static_cast<WineEnvironment*>(::testing::AddGlobalTestEnvironment(new WineEnvironment));

#define SKIP_WITHOUT_WINE()                            \
  do {                                                 \
    if (!wine_environment->skip_reason().empty())      \
      GTEST_SKIP() << wine_environment->skip_reason(); \
  } while (false)

std::unique_ptr<ProcessRunner> WineRunner() {
  return CreateProcessRunner(QuoteWindowsArgument(wine_environment->wine()));
}

// The set-up gets its arguments as the Windows rules split them, on their way through the
// runner's command line and the program's own start-up code; its exit code comes back.
TEST(WineProcessRunnerTest, RunsASetUpWithWindowsArgumentsAndReturnsItsExitCode) {
  SKIP_WITHOUT_WINE();
  testing::ScopedTempDir dir;
  const std::string marker = dir.Child("marker dir/marker.txt");
  fs::create_directories(dir.Child("marker dir"));
  std::unique_ptr<ProcessRunner> runner = WineRunner();
  for (int code : {0, 7, 255}) {
    SCOPED_TRACE(code);
    fs::remove(marker);
    const std::string exit_arg = "/EXIT=" + std::to_string(code);
    std::string error;
    EXPECT_EQ(RunAndWait(*runner, Fixture("setup64_velm.exe"),
                         "/MARKER=\"" + marker + "\" " + exit_arg +
                             " /s /v\"/qn INSTALLDIR=\\\"a b\\\" \" c\\\\\"d\" \"unbalanced tail",
                         &error),
              code)
        << error;
    EXPECT_EQ(Lines(testing::ReadFile(marker)),
              (std::vector<std::string>{"/MARKER=" + marker, exit_arg, "/s",
                                        "/v/qn INSTALLDIR=\"a b\" ", "c\\d", "unbalanced tail"}));
  }
}

// The install manager on a user's machine in a temporary folder, with the signature check over
// the fixtures' test root.
class WineInstallManagerTest : public InstallManagerTestBase {
 protected:
  // Runs the fixture `setup` as the downloaded set-up, through `runner`, as one step of `type`
  // (INSTALL_TYPE_SINGLE: InstallGM with `command_line`); returns the messages of the run.
  std::vector<std::string> Install(ProcessRunner* runner,
                                   const std::string& setup,
                                   INSTALL_TYPE type,
                                   const std::string& command_line = "") {
    const std::string file = root_.Child("downloads/setup.exe");
    fs::copy_file(Fixture(setup), file, fs::copy_options::overwrite_existing);
    auto target = std::make_shared<RecordingMessageTarget>();
    InstallRequest request = Request(file, target);
    request.command_line = command_line;
    CInstallManager manager(Services(runner, &verifier_));
    if (type == INSTALL_TYPE_SINGLE)
      manager.InstallGM(request);
    else
      manager.InstallGMByStep(type, request);
    manager.StopAndWait();
    return Messages(*target);
  }

  OpenSslTrustVerifier trust_{Fixture("roots.pem")};
  SignatureVerifier verifier_{VerifierEnvironment(&trust_)};
};

// A signed set-up runs through Wine with the configuration's command line, and its exit code
// finishes the run; the extraction step makes it unpack itself into the extract folder.
TEST_F(WineInstallManagerTest, RunsASignedSetUpThroughWine) {
  SKIP_WITHOUT_WINE();
  std::unique_ptr<ProcessRunner> runner = WineRunner();
  const std::string marker = root_.Child("marker.txt");
  EXPECT_EQ(Install(runner.get(), "setup64_velm.exe", INSTALL_TYPE_SINGLE,
                    "/S /EXIT=7 \"/MARKER=" + marker + "\""),
            std::vector<std::string>{Posted(WM_INSTALL_FINISHED, INSTALL_TYPE_SINGLE, 7)});
  EXPECT_EQ(Lines(testing::ReadFile(marker)),
            (std::vector<std::string>{"/S", "/EXIT=7", "/MARKER=" + marker}));

  EXPECT_EQ(Install(runner.get(), "setup64_velm.exe", INSTALL_TYPE_EXTRACT),
            std::vector<std::string>{Posted(WM_INSTALL_FINISHED, INSTALL_TYPE_EXTRACT, 0)});
  EXPECT_EQ(testing::ReadFile(root_.Child("tmp/VelmStubInstaller/payload.txt")),
            "VELM-SETUP-PAYLOAD\n");
}

// Nothing runs when the gate refuses the set-up, nor when no Windows-program runner is set:
// the marker never appears.
TEST_F(WineInstallManagerTest, RefusedOrUnrunnableSetUpsNeverRun) {
  SKIP_WITHOUT_WINE();
  std::unique_ptr<ProcessRunner> wine = WineRunner();
  std::unique_ptr<ProcessRunner> no_runner = CreateProcessRunner("");
  const std::string marker = root_.Child("marker.txt");
  struct Case {
    const char* setup;
    ProcessRunner* runner;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"setup64_unsigned.exe", wine.get(), {Posted(WM_SIGNATURE_FAILED, 0, 0)}},
      {"setup64_other.exe", wine.get(), {Posted(WM_SIGNATURE_FAILED, 0, 0)}},
      // The start fails as "process not created": the run ends as failed, not finished.
      {"setup64_velm.exe", no_runner.get(), {Posted(WM_INSTALL_FAILED, INSTALL_TYPE_SINGLE, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    wine_environment->log().TakeLines();
    EXPECT_EQ(Install(c.runner, c.setup, INSTALL_TYPE_SINGLE, "\"/MARKER=" + marker + "\""),
              c.messages);
    EXPECT_FALSE(fs::exists(marker));
  }
  // The last case's log names the setting that was missing.
  const std::vector<std::string> lines = wine_environment->log().TakeLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("windows_program_runner") != std::string::npos;
  }));
}

}  // namespace
}  // namespace velm
