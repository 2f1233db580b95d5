/*
 * Drives the cancel prompts, progress display and space check through a full CStubInstallerDlg. It
 * uses a fake clock, a message loop and scripted prompts, with folders and the registry under a
 * temporary directory. Each MakeDialog builds a fresh RunFlow through the parts factory, so a test
 * reaches the run configuration through flow_ after creating the dialog. Scripted answers are
 * queued before the message that opens a prompt. Run advances the fake clock so that timers and
 * deferred reports fire at exact times. prompts_.shown() and the tracked actions accumulate over a
 * whole test.
 */
#include "app/cancel_prompts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/app_constants.h"
#include "app/controller_parts.h"
#include "app/prompt_texts.h"
#include "app/recording_startup_hooks.h"
#include "app/restart_entry.h"
#include "app/resume_markers.h"
#include "app/run_flow.h"
#include "app/scripted_prompts.h"
#include "app/stub_installer_app.h"
#include "app/stub_installer_dlg.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_system_info.h"
#include "platform/message_box.h"
#include "platform/platform_factory.h"
#include "platform/window_messages.h"
#include "support/temp_dir.h"

// The controller with this build's cancel prompts and progress display, on a fake clock and
// scripted prompts.
namespace velm {
namespace {

using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::IsEmpty;

// Only the roaming application data folder resolves, to `data_home`, and the temp path is that
// folder with a trailing slash, so every run file lands under the test's temporary directory.
class DataHomeFolders : public KnownFolders {
 public:
  explicit DataHomeFolders(std::string data_home) : data_home_(std::move(data_home)) {}
  std::string TempPath() const override { return data_home_ + "/"; }
  std::optional<std::string> Get(KnownFolder folder) const override {
    if (folder == KnownFolder::kRoamingAppData)
      return data_home_;
    return std::nullopt;
  }

 private:
  std::string data_home_;
};

// Page hosts that decide nothing, so that the window stays open for the test.
class QuietPageHosts : public PageHosts {
 public:
  void CreatePageHosts() override {}
  bool OnReloadOnlinePage(bool) override { return false; }
};

class CancelPromptsTest : public ::testing::Test {
 protected:
  // app_ is declared after folders_, registry_ and hooks_, so Platform() and the hooks pointer see
  // members that are already constructed.
  CancelPromptsTest() : app_(Platform(), nullptr, &hooks_) {}

  PlatformServices Platform() {
    PlatformServices platform;
    platform.folders = &folders_;
    platform.registry = registry_.get();
    return platform;
  }

  std::unique_ptr<CStubInstallerDlg> MakeDialog() {
    DialogEnvironment environment{&app_, &loop_, &prompts_, &screen_, &view_, &pages_, {}};
    // Runs when the dialog assembles its parts. It replaces flow_ and wires the cancel prompts,
    // progress display and space check to that same flow, with page hosts that never close the
    // window.
    environment.make_parts = [this](RunContext& run) {
      services_.clock = &clock_;
      services_.platform.folders = &folders_;
      services_.platform.system = &system_;
      flow_ = std::make_shared<RunFlow>(run, services_);
      ControllerParts parts = MakeControllerParts(run);
      parts.page_hosts = std::make_unique<QuietPageHosts>();
      parts.cancel = MakeCancelPrompts(run, flow_);
      parts.progress = MakeProgressDisplay(run, flow_);
      parts.space = MakeSpaceCheck(run, flow_);
      return parts;
    };
    auto dialog = std::make_unique<CStubInstallerDlg>(environment);
    dialog->Create();
    dialog->StopCheckingAnimation();
    Run();
    return dialog;
  }
  // Moves the fake clock forward by `ms` milliseconds and runs the loop; with 0 it handles only
  // what is already due.
  void Run(int ms = 0) { AdvanceAndRun(loop_, clock_, milliseconds(ms)); }
  const std::vector<std::string>& tracked() const { return hooks_.tracked; }

  velm::testing::ScopedTempDir dir_;
  DataHomeFolders folders_{dir_.Child("data")};
  std::unique_ptr<RegistryStore> registry_ =
      CreateRegistryStore(dir_.Child("registry"), dir_.Child("autostart"));
  FakeClock clock_;
  MessageLoop loop_{&clock_};
  ScriptedPrompts prompts_{&loop_};
  FixedScreenFacts screen_{96, 96, {{0, 0, 1920, 1080}}};
  HeadlessWindowView view_{{0, 0, 1000, 800}, {16, 39}, true};
  RememberingPages pages_;
  RecordingStartupHooks hooks_;
  CStubInstallerApp app_;
  FakeSystemInfo system_;
  FlowServices services_;
  std::shared_ptr<RunFlow> flow_;
};

TEST(ErrorReportTest, ReasonsChooseTheirMessageAndAction) {
  struct Case {
    int reason;
    int step;
    bool crypto;
    ErrorReport expected;
  };
  // Reason 2 is the missing file: product-not-available at the configuration step only, and a
  // server error at any later step, the hash download included.
  const Case cases[] = {
      {2, kStepConfiguration, false, {"CancelProductNotAvailable", 163}},
      {2, kStepFirstDataFile, false, {"CancelTemporaryServerError", 162}},
      {2, kStepConfigurationHash, false, {"CancelTemporaryServerError", 162}},
      {163, 4, false, {"CancelProductNotAvailable", 163}},
      {162, 4, true, {"CancelHashAlgorithmError", 204}},
      {173, 4, false, {"CancelFileLocked", 173}},
      {148, 4, false, {"CancelDownloadFailed", 148}},
      {0, kStepConfiguration, false, {"CancelDownloadFailed", 148}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseErrorReport(c.reason, c.step, c.crypto), c.expected)
        << c.reason << " at " << c.step;
  }
  // 'c' is above 64 and is upper-cased; 0 names no letter, so the folder text is used.
  EXPECT_EQ(NotEnoughSpaceDriveText('c', "/home"), "C:");
  EXPECT_EQ(NotEnoughSpaceDriveText(0, "/home"), "/home");
}

TEST_F(CancelPromptsTest, CancelDuringTheConfigurationDownloadClosesWithoutTheChoice) {
  auto dialog = MakeDialog();
  // The configuration step comes before the first data file, so cancel closes without a choice and
  // tracks CancelWithCleanup.
  dialog->SetStep(kStepConfiguration);
  dialog->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
  Run();
  EXPECT_THAT(prompts_.shown(), IsEmpty());
  EXPECT_TRUE(dialog->ended());
  EXPECT_EQ(app_.run().exit_code, kExitUserCancelled);
  EXPECT_THAT(tracked(), Contains("CancelWithCleanup"));
}

TEST_F(CancelPromptsTest, WorkerErrorWaitsBehindTheChoiceAndIsHandledOneSecondLater) {
  auto dialog = MakeDialog();
  dialog->SetStep(kStepFirstDataFile);
  // The scripted "no" declines the choice. While it is open, a missing-file report is posted and 5
  // s pass, but the report waits behind the open prompt.
  prompts_.Queue("no", [&] {
    dialog->target()->Post(WM_SHOW_ERROR_TEXT, 0, kReasonFileNotFound);
    Run(5000);
  });
  dialog->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
  Run();
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(tracked(), Contains("ContinueInstall"));
  // The deferred report is handled one second after the choice closes: at 999 ms there is still
  // one prompt, and at 1000 ms the second appears.
  Run(999);
  EXPECT_EQ(prompts_.shown().size(), 1u);
  // The error's choice takes the script's default: its only button, both boxes as preset.
  Run(1);
  ASSERT_EQ(prompts_.shown().size(), 2u);
  EXPECT_THAT(prompts_.shown()[1], ::testing::HasSubstr("text 162"));
  EXPECT_THAT(tracked(), Contains("CancelTemporaryServerError"));
  EXPECT_THAT(tracked(), Contains("CancelDownloadFailedSaveProgress"));
  // The exit code for a worker report is set by the controller before the prompt.
  EXPECT_EQ(app_.run().exit_code, kExitWorkerCancel);
  Run();
  EXPECT_TRUE(dialog->ended());
}

TEST_F(CancelPromptsTest, TheTwoBoxesDecideWhatTheRunLeavesBehind) {
  const auto folder = std::filesystem::path(dir_.Child("run"));
  std::filesystem::create_directories(folder);
  app_.run().gm_id = "Offer1";
  app_.run().module_path = (folder / "VelmInstallation").string();
  std::ofstream(app_.run().module_path) << "program";
  {
    auto dialog = MakeDialog();
    dialog->SetStep(kStepFirstDataFile);
    // Yes with both boxes checked keeps progress and asks for the restart entry, so no final
    // message follows.
    prompts_.Queue("yes+keep+restart");
    dialog->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
    Run();
    EXPECT_TRUE(dialog->ended());
    EXPECT_EQ(app_.run().cleanup.keep_progress, 1u);
    EXPECT_TRUE(app_.run().restart_entry_requested);
    EXPECT_THAT(tracked(), Contains("CancelSaveProgress"));
    // Progress kept: no final message.
    EXPECT_EQ(prompts_.shown().size(), 1u);
  }
  // The window's end registered the restart entry.
  EXPECT_TRUE(
      registry_->ValueExists(RegistryRoot::kCurrentUser, kRunOnceKey, RestartEntryName("Offer1")));
  // prompts_ is not cleared, so the count below includes the first block's prompt.
  hooks_.tracked.clear();
  const std::string file = (folder / "data.bin").string();
  std::ofstream(file) << "partial";
  app_.run().cleanup.AddFile(file);
  {
    auto dialog = MakeDialog();
    dialog->SetStep(kStepFirstDataFile);
    // A plain yes leaves both boxes clear: cleanup is tracked and message 151 follows the choice.
    prompts_.Queue("yes");
    dialog->target()->Post(WM_COMMAND, IDC_BTN_CANCEL, 0);
    Run();
    EXPECT_TRUE(dialog->ended());
    EXPECT_EQ(app_.run().cleanup.keep_progress, 0u);
    EXPECT_FALSE(app_.run().restart_entry_requested);
    EXPECT_THAT(tracked(), Contains("CancelWithCleanup"));
    // The final message 151 follows only without kept progress.
    ASSERT_EQ(prompts_.shown().size(), 3u);
    EXPECT_THAT(prompts_.shown()[2], ::testing::HasSubstr("text 151"));
  }
  // With keep_progress at 0, the cleanup list removes the registered partial file.
  app_.run().cleanup.DeleteAll();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CancelPromptsTest, NotEnoughSpaceFromTheDownloadEndsTheRunFromThePageOnlyInforms) {
  auto dialog = MakeDialog();
  dialog->SetStep(kStepFirstDataFile);
  hooks_.texts[166] = "needs [SIZE] MB in [DRIVE].";
  hooks_.texts[165] = "Total [SIZE] MB.";
  flow_->configuration.totalDownloadSize = 250000000;
  // The page's check only informs, so the window neither ends nor starts closing.
  InformNotEnoughSpace(*dialog, NotEnoughSpaceText(*dialog, "/home", 12, 250000000));
  Run();
  EXPECT_FALSE(dialog->ended());
  EXPECT_FALSE(dialog->closing());
  EXPECT_THAT(tracked(), Contains("NotEnoughSpace"));
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0],
              ::testing::HasSubstr("needs 12 MB in /home.\r\n\r\nTotal 250 MB."));

  // The download's own report names drive 'd', shown as "D:", and ends the run; the scripted
  // default keeps the preset keep-progress box, hence the SaveProgress suffix.
  dialog->target()->Post(WM_DL_NO_SPACE, 'd', 30);
  Run();
  EXPECT_TRUE(dialog->ended());
  EXPECT_EQ(app_.run().exit_code, kExitNoSpace);
  EXPECT_THAT(prompts_.shown()[1], ::testing::HasSubstr("needs 30 MB in D:."));
  EXPECT_THAT(tracked(), Contains("CancelNotEnoughSpaceSaveProgress"));
}

// The page's space request on one file system that holds every folder of the run: 100 MB to
// download need 220 MB there (the transfer writes into the download folder itself).
TEST_F(CancelPromptsTest, PageSpaceRequestAnswersOneWhenSpaceIsMissing) {
  auto dialog = MakeDialog();
  app_.run().gm_id = "Offer1";
  // Every folder of the run lies under dir_, on one volume whose mount point is dir_ itself, so
  // the text names that path.
  system_.volumes[dir_.path()] = Volume{7, dir_.path()};
  FileEntry file;
  file.name = "data.bin";
  file.size = 100000000;
  flow_->configuration.files = {file};
  dialog->SetRunMode(kRunModeAutomatic);
  dialog->SetStep(kStepFirstDataFile);

  // Exactly 220 MB free is enough: the request answers 0 and shows no prompt.
  system_.free_bytes[dir_.path()] = 220000000;
  EXPECT_EQ(dialog->WindowProc(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0), 0);
  EXPECT_THAT(tracked(), Contains("DriveSpacePassed"));
  EXPECT_THAT(prompts_.shown(), IsEmpty());

  hooks_.texts[166] = "needs [SIZE] MB in [DRIVE].";
  // This is 2 MB short of 220 MB, so the request answers 1 and the text names 2 MB.
  system_.free_bytes[dir_.path()] = 218000000;
  EXPECT_EQ(dialog->WindowProc(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0), 1);
  EXPECT_THAT(tracked(), Contains("DriveSpaceMissing"));
  ASSERT_EQ(prompts_.shown().size(), 1u);
  EXPECT_THAT(prompts_.shown()[0], ::testing::HasSubstr("needs 2 MB in " + dir_.path() + "."));
  Run();
  EXPECT_FALSE(dialog->ended());

  // A run whose downloads were complete before is not checked again.
  auto working = flow_->WorkingFolder();
  ASSERT_TRUE(working.ok());
  // With the download-complete marker in the working folder, the check answers 0 even though no
  // free-space figure is known.
  ASSERT_TRUE(CreateEmptyMarker(working.value(), Marker::kDownloadComplete, nullptr).ok());
  system_.free_bytes.clear();
  EXPECT_EQ(dialog->WindowProc(WM_PAGE_CHECK_OUT_OF_SPACE, 0, 0), 0);
}

// The header's rotation on timer 103: speed, remaining time, remaining size, then the plain
// title. A download of 1 GB at 1.5 MB/s.
TEST_F(CancelPromptsTest, ProgressTextsRotateOnTheProgressTextTimer) {
  struct Case {
    const char* name;
    std::map<int, std::string> texts;
    std::vector<std::string> titles;
  };
  // The second case supplies texts 174 and 168; the speed then follows the comma of text 174 and
  // the remaining time the wording of text 168.
  const Case cases[] = {
      {"english",
       {},
       {"Velm Installation - 1.5 MB/s", "Velm Installation - 12 minutes remaining",
        "Velm Installation - 60/1000 MB", "Velm Installation"}},
      {"decimal comma",
       {{174, "0,0 MB/s"}, {168, "noch 0 Minuten"}},
       {"Velm Installation - 1,5 MB/s", "Velm Installation - noch 12 Minuten",
        "Velm Installation - 60/1000 MB", "Velm Installation"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [id, text] : c.texts)
      hooks_.texts[id] = text;
    auto dialog = MakeDialog();
    FileEntry file;
    file.name = "data.bin";
    file.size = 1000000000;
    flow_->configuration.files = {file};
    dialog->SetRunMode(kRunModeAutomatic);
    dialog->SetStep(kStepFirstDataFile);
    dialog->target()->Post(WM_DL_DATA_STARTED, 0, 0);
    dialog->target()->Post(WM_DL_PROGRESS, 0, 30000000);
    // The first timer tick only takes a sample, so the title stays plain. 30 of 1000 MB gives 1 +
    // 94 * 30 / 1000 = 3 in integer arithmetic.
    Run(10000);  // the first tick takes the first sample
    EXPECT_EQ(view_.title(), "Velm Installation");
    EXPECT_EQ(pages_.progress_percent, 1 + 94 * 30 / 1000);
    dialog->target()->Post(WM_DL_PROGRESS, 0, 60000000);
    std::vector<std::string> titles;
    // After 60 MB, each 20 s tick shows the next text of the rotation, ending with the plain
    // title.
    for (int tick = 0; tick < 4; ++tick) {
      Run(20000);
      titles.push_back(view_.title());
    }
    EXPECT_EQ(titles, c.titles);
    // The taskbar value follows the page's percent.
    EXPECT_EQ(view_.taskbar_value(), pages_.progress_percent);
  }
}

}  // namespace
}  // namespace velm
