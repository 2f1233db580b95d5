#include "install/install_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "install/install_test_support.h"
#include "install/package_installer.h"
#include "integrity/signature_gate.h"
#include "integrity/signature_verifier.h"
#include "platform/authenticode/openssl_trust_verifier.h"
#include "platform/fake/fake_trust_verifier.h"
#include "platform/fake/recording_message_target.h"
#include "platform/message_loop.h"
#include "platform/platform_factory.h"
#include "platform/window_messages.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// A set-up whose exit codes a test chooses: the only way to see 1618, which an exit status of
// eight bits cannot carry. Thread-safe.
class ScriptedProcessRunner : public ProcessRunner {
 public:
  explicit ScriptedProcessRunner(std::deque<int32_t> codes) : codes_(std::move(codes)) {}
  ProcessStartResult Start(const ProcessStartInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    starts.push_back(info.arguments);
    const int32_t code = codes_.size() > 1 ? codes_.front() : codes_.back();
    if (codes_.size() > 1)
      codes_.pop_front();
    ProcessStartResult result;
    result.process = std::make_unique<Ended>(code);
    return result;
  }
  std::vector<std::string> starts;

 private:
  class Ended : public ChildProcess {
   public:
    explicit Ended(int32_t code) : code_(code) {}
    int64_t id() const override { return 1; }
    StatusOr<int32_t> WaitForExit() override { return code_; }

   private:
    int32_t code_;
  };
  std::mutex mutex_;
  std::deque<int32_t> codes_;
};

// Set-ups run through the real process runner; they are signed in the eyes of a fake trust
// check: the stand-in set-up is an ELF program, which carries no Authenticode signature.
class InstallManagerTest : public InstallManagerTestBase {
 protected:
  InstallManagerTest() : runner_(CreateProcessRunner("")) {
    fake_trust_.signers = {{"Velm AG", "DigiCert High Assurance Code Signing CA-1"}};
  }

  InstallManagerServices Services(ProcessRunner* runner = nullptr) {
    return InstallManagerTestBase::Services(runner ? runner : runner_.get(), &verifier_);
  }

  // The stand-in set-up as "<folder>/setup.exe", with its exit codes.
  std::string Setup(const std::string& folder, const std::string& exit_codes = "") {
    const std::string dir = root_.Child(folder);
    fs::create_directories(dir);
    const std::string setup = dir + "/setup.exe";
    fs::copy_file(VELM_SETUP_PROBE, setup, fs::copy_options::overwrite_existing);
    if (!exit_codes.empty())
      testing::WriteFile(dir + "/exit_codes.txt", exit_codes);
    return setup;
  }

  // The starts recorded by the stand-in in `folder`: each "begin" line split at tabs, and the
  // "end" lines as {"end"}.
  std::vector<std::vector<std::string>> Runs(const std::string& folder) {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(root_.Child(folder) + "/runs.txt");
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');)
        fields.push_back(field);
      runs.push_back(fields);
    }
    return runs;
  }

  // The extra parameters handed to the tracker since the last action.
  std::string PendingExtra() {
    tracker_.TrackAction("", "probe", "");
    return tracker_.actions().back().extra;
  }

  std::unique_ptr<ProcessRunner> runner_;
  FakeTrustVerifier fake_trust_;
  SignatureVerifier verifier_{VerifierEnvironment(&fake_trust_)};
};

TEST(InstallCommandLineTest, StepsGetTheirCommandLines) {
  EXPECT_EQ(ExtractCommandLine("/tmp/VelmStubInstaller/"),
            "/q /u /UFPATH=\"/tmp/VelmStubInstaller/\"");
  EXPECT_EQ(PrerequisitesCommandLine(), "/s /v\"/qn VELM.SKIP_INSTALL=1\"");

  struct Case {
    ProductChoices choices;
    std::string features;
    std::string line;
  };
  const std::string no_stats = " VELM.SENDUSAGESTATISTICS.3A1C07F4_D2E6_4B95_8F13_C6B0294E7A5D=#0";
  const Case cases[] = {
      {{},
       "",
       "/s /v\"/qn VELM.IS_EULA_ACCEPTED=0 VELM.INSTALL_DESKTOPSHORTCUT=0 VELM.INSTALL_EXTENSIONS=0"
       " VELM.UPDATE_CHECK_INTERVAL=0 VELM.UPDATE_CHECK_INTERVAL_AI=0" +
           no_stats + " \""},
      {{true, true, true, true, true, "C:\\Program Files\\Velm"},
       "Core,Extras",
       "/s /v\"/qn VELM.IS_EULA_ACCEPTED=1 VELM.INSTALL_DESKTOPSHORTCUT=1 VELM.INSTALL_EXTENSIONS=1"
       " VELM.UPDATE_CHECK_INTERVAL=604800000 VELM.UPDATE_CHECK_INTERVAL_AI=604800000"
       " ADDLOCAL=Core,Extras INSTALLDIR=\\\"C:\\Program Files\\Velm\\\" \""},
      {{true, false, true, false, true, ""},
       "",
       "/s /v\"/qn VELM.IS_EULA_ACCEPTED=1 VELM.INSTALL_DESKTOPSHORTCUT=0 VELM.INSTALL_EXTENSIONS=1"
       " VELM.UPDATE_CHECK_INTERVAL=0 VELM.UPDATE_CHECK_INTERVAL_AI=0 \""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProductCommandLine(c.choices, c.features), c.line);
}

// Requests that start no thread: a missing file, an unknown type, a refused signature, a
// refused version (result code 219).
TEST_F(InstallManagerTest, RefusedRequestsPostOnlyTheirFailure) {
  const std::string setup = Setup("downloads");
  const std::string old_setup = root_.Child("downloads/old.exe");
  fs::copy_file(std::string(VELM_VERSION_FIXTURES) + "/version_1.13.5.0.exe", old_setup);
  struct Case {
    const char* name;
    std::optional<INSTALL_TYPE> type;  // none: InstallGM
    std::string file;
    uint32_t trust;
    std::vector<std::string> messages;
    int result_code;
  };
  const Case cases[] = {
      {"missing",
       std::nullopt,
       root_.Child("downloads/none.exe"),
       kTrustOk,
       {Posted(WM_INSTALL_FAILED, 0, 0)},
       0},
      {"missing step",
       INSTALL_TYPE_PRODUCT,
       root_.Child("downloads/none.exe"),
       kTrustOk,
       {Posted(WM_INSTALL_FAILED, 2, 0)},
       0},
      {"folder",
       std::nullopt,
       root_.Child("downloads"),
       kTrustOk,
       {Posted(WM_INSTALL_FAILED, 0, 0)},
       0},
      {"unknown type",
       static_cast<INSTALL_TYPE>(7),
       setup,
       kTrustOk,
       {Posted(WM_INSTALL_FAILED, 7, 0)},
       kExitCodeSignerChecked},
      {"unsigned",
       std::nullopt,
       setup,
       kTrustErrorNoSignature,
       {Posted(WM_SIGNATURE_FAILED, 0, 0)},
       static_cast<int>(kTrustErrorNoSignature)},
      {"old version",
       std::nullopt,
       old_setup,
       kTrustOk,
       {Posted(WM_INSTALL_FAILED, 3, 0)},
       kExitCodeFileVersionRejected},
      {"old version extracted",
       INSTALL_TYPE_EXTRACT,
       old_setup,
       kTrustOk,
       {Posted(WM_INSTALL_FAILED, 0, 0)},
       kExitCodeFileVersionRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    result_code_ = 0;
    fake_trust_.result = c.trust;
    auto target = std::make_shared<RecordingMessageTarget>();
    {
      CInstallManager manager(Services());
      if (c.type)
        manager.InstallGMByStep(*c.type, Request(c.file, target));
      else
        manager.InstallGM(Request(c.file, target));
    }
    EXPECT_EQ(Messages(*target), c.messages);
    EXPECT_EQ(result_code_, c.result_code);
  }
  EXPECT_TRUE(Runs("downloads").empty());
}

// The extraction empties its folder first; when the folder cannot be made below the temp
// folder, the temp folder itself is never emptied in its place.
TEST_F(InstallManagerTest, ExtractionNeverEmptiesTheTempFolder) {
  const std::string setup = Setup("downloads");
  testing::WriteFile(root_.Child("tmp/keep.txt"), "user's file");
  testing::WriteFile(root_.Child("tmp/VelmStubInstaller"), "a file where the folder belongs");
  auto target = std::make_shared<RecordingMessageTarget>();
  CInstallManager manager(Services());
  manager.InstallGMByStep(INSTALL_TYPE_EXTRACT, Request(setup, target));
  manager.StopAndWait();
  EXPECT_EQ(Messages(*target), std::vector<std::string>{Posted(WM_SHOW_ERROR_TEXT, 0, 173)});
  EXPECT_TRUE(fs::exists(root_.Child("tmp/keep.txt")));
  EXPECT_TRUE(Runs("downloads").empty());
}

// A set-up runs through the real process runner in its own folder with the configuration's
// arguments split by the Windows rules; its exit code comes back as the finish message and as
// "&retc=".
TEST_F(InstallManagerTest, RunsASetUpAndPostsItsExitCode) {
  const std::string setup = Setup("downloads", "7");
  auto target = std::make_shared<RecordingMessageTarget>();
  CInstallManager manager(Services());
  InstallRequest request = Request(setup, target);
  request.command_line = "/S \"a b\" c\\\\\"d\"";
  manager.InstallGM(request);
  manager.StopAndWait();

  EXPECT_EQ(Messages(*target), std::vector<std::string>{Posted(WM_INSTALL_FINISHED, 3, 7)});
  EXPECT_EQ(manager.exit_code(), 7);
  const auto runs = Runs("downloads");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0],
            (std::vector<std::string>{"begin", root_.Child("downloads"), "/S", "a b", "c\\d"}));
  EXPECT_EQ(PendingExtra(), "&retc=7");
}

// The extraction unpacks into the emptied extract folder; a failing quiet extraction runs once
// more without "/q " and only its second result is posted. The prerequisites step sets
// ControlNeeded for the set-up, clears RebootNeeded, and ControlNeeded is gone afterwards.
TEST_F(InstallManagerTest, StepwiseSetUpRunsItsSteps) {
  const std::string setup = Setup("downloads", "5 0 0");
  const std::string extract = root_.Child("tmp/VelmStubInstaller/");
  testing::WriteFile(extract + "left_over.txt", "old");
  auto target = std::make_shared<RecordingMessageTarget>();
  CInstallManager manager(Services());

  manager.InstallGMByStep(INSTALL_TYPE_EXTRACT, Request(setup, target));
  manager.StopAndWait();
  EXPECT_EQ(manager.extract_folder(), extract);
  EXPECT_EQ(Messages(*target), std::vector<std::string>{Posted(WM_INSTALL_FINISHED, 0, 0)});
  EXPECT_TRUE(fs::exists(extract + "unpacked.txt"));
  EXPECT_FALSE(fs::exists(extract + "left_over.txt"));
  auto runs = Runs("downloads");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"begin", root_.Child("downloads"), "/q", "/u",
                                               "/UFPATH=" + extract}));
  EXPECT_EQ(runs[2], (std::vector<std::string>{"begin", root_.Child("downloads"), "/u",
                                               "/UFPATH=" + extract}));

  ASSERT_TRUE(registry_->CreateKey(RegistryRoot::kLocalMachine, kRebootKey).ok());
  ASSERT_TRUE(
      registry_->SetDword(RegistryRoot::kLocalMachine, kRebootKey, kRebootNeededValue, 1).ok());
  const std::string unpacked = Setup("tmp/VelmStubInstaller");
  testing::WriteFile(root_.Child("tmp/VelmStubInstaller/hold.txt"), "");
  manager.InstallGMByStep(INSTALL_TYPE_PREREQUISITES, Request(unpacked, target));
  // While the set-up runs, it can see the switch.
  for (int i = 0; i < 2000 && Runs("tmp/VelmStubInstaller").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(
      registry_->GetDword(RegistryRoot::kLocalMachine, kThirdPartyControlKey, kControlNeededValue)
          .ok());
  EXPECT_FALSE(registry_->ValueExists(RegistryRoot::kLocalMachine, kRebootKey, kRebootNeededValue));
  fs::remove(root_.Child("tmp/VelmStubInstaller/hold.txt"));
  manager.StopAndWait();
  EXPECT_FALSE(registry_->ValueExists(RegistryRoot::kLocalMachine, kThirdPartyControlKey,
                                      kControlNeededValue));
  EXPECT_EQ(Messages(*target).back(), Posted(WM_INSTALL_FINISHED, 1, 0));
  runs = Runs("tmp/VelmStubInstaller");
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0], (std::vector<std::string>{"begin", root_.Child("tmp/VelmStubInstaller"), "/s",
                                               "/v/qn VELM.SKIP_INSTALL=1"}));
}

// A package whose name ends in upper-case ".MSI" goes to the package installer: a real signed
// package, checked by the real Authenticode verification, installed into the given folder.
TEST_F(InstallManagerTest, UpperCaseMsiGoesToThePackageInstaller) {
  OpenSslTrustVerifier trust(std::string(VELM_AUTHENTICODE_FIXTURES) + "/roots.pem");
  SignatureVerifier verifier(VerifierEnvironment(&trust));
  InstallManagerServices services = Services();
  services.verifier = &verifier;
  const std::string package = root_.Child("downloads/VELMFIXTURE.MSI");
  fs::copy_file(std::string(VELM_AUTHENTICODE_FIXTURES) + "/msi_velm.msi", package);
  const std::string target_folder = root_.Child("home/Velm Fixture");
  auto target = std::make_shared<RecordingMessageTarget>();
  CInstallManager manager(services);
  InstallRequest request = Request(package, target);
  request.command_line = "INSTALLDIR=\"" + target_folder + "\"";
  manager.InstallGM(request);
  manager.StopAndWait();

  EXPECT_EQ(Messages(*target), std::vector<std::string>{Posted(WM_INSTALL_FINISHED, 3, 0)});
  EXPECT_TRUE(fs::exists(target_folder + "/payload.txt"));
  EXPECT_FALSE(installer_.last_log_path().empty());
}

// Another installation: the busy lock held elsewhere, or a set-up that ends with 1618. The
// question is sent to a real window on this thread; Retry (0) tries again, Cancel (1) gives up.
TEST_F(InstallManagerTest, AsksWhileAnotherInstallationRuns) {
  struct Case {
    const char* name;
    bool lock_held;
    std::deque<int32_t> codes;
    intptr_t answer;
    int questions;
    std::string result;
    std::vector<std::string> actions;
    size_t starts;
  };
  const Case cases[] = {
      {"lock, retry",
       true,
       {0},
       0,
       1,
       Posted(WM_INSTALL_FINISHED, 3, 0),
       {"AnotherInstallRetry"},
       1},
      {"lock, cancel", true, {0}, 1, 1, Posted(WM_INSTALL_FAILED, 3, 0), {"AnotherInstallFail"}, 0},
      {"1618, retry",
       false,
       {1618, 0},
       0,
       1,
       Posted(WM_INSTALL_FINISHED, 3, 0),
       {"AnotherInstall1618Retry"},
       2},
      {"1618, cancel",
       false,
       {1618},
       1,
       1,
       Posted(WM_INSTALL_FINISHED, 3, 1618),
       {"AnotherInstall1618Fail"},
       1},
  };
  const std::string setup = Setup("downloads");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedProcessRunner runner(c.codes);
    std::unique_ptr<NamedMutex> busy = mutexes_->Create(kMsiExecuteMutexName);
    if (c.lock_held) {
      ASSERT_TRUE(busy->Wait(std::chrono::milliseconds(0)));
    }
    MessageLoop loop;
    int questions = 0;
    std::vector<std::string> results;
    Window window(loop, [&](uint32_t message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
      if (message == WM_ASK_ANOTHER_INSTALL) {
        ++questions;
        busy->Release();  // the other installation ends while the user reads the question
        return c.answer;
      }
      results.push_back(Posted(message, wparam, lparam));
      loop.PostQuitMessage(0);
      return 0;
    });
    const size_t tracked_before = tracker_.actions().size();
    CInstallManager manager(Services(&runner));
    manager.InstallGM(Request(setup, window.SharedTarget()));
    loop.Run();
    manager.StopAndWait();

    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(results, std::vector<std::string>{c.result});
    std::vector<std::string> actions;
    const std::vector<RecordingActionTracker::Action> tracked = tracker_.actions();
    for (size_t i = tracked_before; i < tracked.size(); ++i) {
      if (tracked[i].action.rfind("Another", 0) == 0)
        actions.push_back(tracked[i].action);
    }
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(runner.starts.size(), c.starts);
  }
}

// Shut-down while the thread waits for the answer: the UI thread cannot answer while it waits,
// so the question is withdrawn, the thread gives up, and the late question is answered without
// asking.
TEST_F(InstallManagerTest, StopWithdrawsAnOpenQuestion) {
  const std::string setup = Setup("downloads");
  std::unique_ptr<NamedMutex> busy = mutexes_->Create(kMsiExecuteMutexName);
  ASSERT_TRUE(busy->Wait(std::chrono::milliseconds(0)));
  MessageLoop loop;
  CInstallManager manager(Services());
  int asked = 0;
  std::vector<std::string> results;
  Window window(loop, [&](uint32_t message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (message != WM_ASK_ANOTHER_INSTALL) {
      results.push_back(Posted(message, wparam, lparam));
      return 0;
    }
    if (!manager.IsQuestionOpen())
      return 1;
    ++asked;
    return 0;
  });
  manager.InstallGM(Request(setup, window.SharedTarget()));
  for (int i = 0; i < 2000 && !manager.IsQuestionOpen(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(manager.IsQuestionOpen());
  manager.StopAndWait();
  EXPECT_FALSE(manager.IsQuestionOpen());
  loop.RunUntilIdle();

  EXPECT_EQ(asked, 0);
  EXPECT_EQ(results, std::vector<std::string>{Posted(WM_INSTALL_FAILED, 3, 0)});
  EXPECT_TRUE(Runs("downloads").empty());
}

// A second request waits for the first run to end: the two set-ups never overlap. In
// do-not-wait mode the thread reports -1 at once and leaves the set-up running.
TEST_F(InstallManagerTest, OneInstallationThreadAtATime) {
  const std::string setup = Setup("downloads", "3 4");
  const std::string hold = root_.Child("downloads/hold.txt");
  testing::WriteFile(hold, "");
  auto target = std::make_shared<RecordingMessageTarget>();
  CInstallManager manager(Services());
  manager.InstallGM(Request(setup, target));
  std::atomic<bool> second_started{false};
  std::thread release([&] {
    for (int i = 0; i < 2000 && Runs("downloads").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_started.load());
    fs::remove(hold);
  });
  manager.InstallGM(Request(setup, target));
  second_started = true;
  manager.StopAndWait();
  release.join();
  EXPECT_EQ(Messages(*target), (std::vector<std::string>{Posted(WM_INSTALL_FINISHED, 3, 3),
                                                         Posted(WM_INSTALL_FINISHED, 3, 4)}));
  auto runs = Runs("downloads");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1], std::vector<std::string>{"end"});
  EXPECT_EQ(runs[2][0], "begin");

  testing::WriteFile(hold, "");
  InstallRequest detached = Request(setup, target);
  detached.do_not_wait = true;
  manager.InstallGM(detached);
  manager.StopAndWait();
  EXPECT_EQ(Messages(*target).back(), Posted(WM_INSTALL_FINISHED, 3, -1));
  // Each request's signature check is tracked, and takes the previous run's parameter along.
  EXPECT_EQ(PendingExtra(), "&retc=-1");
  fs::remove(hold);
}

}  // namespace
}  // namespace velm
