/*
 * Tests CStubInstallerApp's start-up and shut-down. Each app is built on real registry,
 * known-folder and named-mutex stores rooted in a temporary directory, a fake system info and
 * browser engine probe, and RecordingHooks. RecordingHooks records tracking calls, message boxes
 * and page-folder writes and deletes, and runs a test-supplied main window. Each test drives
 * InitInstance or Run with a command line. It then inspects the run values, the hooks' record, the
 * registry values and whether the per-GM-id mutex is still held. A separate test checks the order
 * in which RegistryBrowserEngineProbe reads the browser version values.
 */
#include "app/stub_installer_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app/app_constants.h"
#include "app/gm_id.h"
#include "media/fake/gated_media_source.h"
#include "platform/fake/fake_browser_engine.h"
#include "platform/fake/fake_system_info.h"
#include "platform/message_box.h"
#include "platform/platform_factory.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The RunOnce key holding restart entries; the full start-up test puts two values under it to see
// that only the current GM id's value is removed.
constexpr char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Records what start-up asked of the subsystems around it.
class RecordingHooks : public StartupHooks {
 public:
  // Each call is flattened into "action(gm_id,third)", so tests compare whole sequences with
  // ElementsAre, for example "Start(g,)" when the third part is empty.
  void TrackAction(const std::string& action,
                   const std::string& gm_id,
                   const std::string& third) override {
    tracked.push_back(action + "(" + gm_id + "," + third + ")");
  }
  void FlushTracker() override { ++flushes; }
  bool TrackerWantsConsent() override { return wants_consent; }
  void SetTrackingConsent(bool agreed) override { consent = agreed ? 1 : 0; }
  // Keeps the text and style of every box and answers with box_answer, so a test picks what the
  // user clicked.
  int ShowMessageBox(const std::string& text, unsigned style) override {
    boxes.push_back(text);
    last_style = style;
    return box_answer;
  }
  // Only kIdsFilesLocked returns real text with an [APP_NAME] placeholder; every other id returns
  // "text <id>". The unwritable-page test expects "Velm Installation can't access", which shows
  // the app replaces the placeholder.
  std::string LoadText(int id) override {
    return id == kIdsFilesLocked ? "[APP_NAME] can't access" : "text " + std::to_string(id);
  }
  // Returns page_write_result; the full start-up test shows the default-constructed Status lets
  // start-up go on to the window.
  Status WriteLocalPageFiles(const std::string& folder) override {
    page_folder = folder;
    return page_write_result;
  }
  void DeleteLocalPageFiles(const std::string& folder) override { deleted_page_folder = folder; }
  void SelectInterfaceLanguage(std::optional<uint16_t> test_language) override {
    language_selected = true;
    this->test_language = test_language;
  }
  // Counts windows and runs main_window while the app still holds its mutex and page files, so
  // tests put their mid-run checks there.
  void RunMainWindow(CStubInstallerApp& app) override {
    ++windows;
    if (main_window)
      main_window(app);
  }

  std::vector<std::string> tracked;
  std::vector<std::string> boxes;
  unsigned last_style = 0;
  int flushes = 0;
  bool wants_consent = false;
  // Stays -1 until SetTrackingConsent is called, which tells "never asked" apart from a no.
  int consent = -1;
  int box_answer = kIdOk;
  std::string page_folder, deleted_page_folder;
  Status page_write_result;
  bool language_selected = false;
  std::optional<uint16_t> test_language;
  int windows = 0;
  std::function<void(CStubInstallerApp&)> main_window;
};

class StubInstallerAppTest : public ::testing::Test {
 protected:
  // Writes a module file at the fake module path, because the embedded GM id is read from that
  // file's bytes.
  StubInstallerAppTest() {
    system_.module_path = dir_.Child("bin/VelmInstaller");
    testing::WriteFile(system_.module_path, "program");
  }

  PlatformServices Services() {
    return PlatformServices{&folders_, &registry_, &mutexes_, &system_};
  }

  // Shortens the instance wait to 50 ms, so the test where another holder owns the GM id's mutex
  // gives up quickly.
  std::unique_ptr<CStubInstallerApp> MakeApp() {
    auto app = std::make_unique<CStubInstallerApp>(Services(), &engine_, &hooks_);
    app->set_instance_wait(std::chrono::milliseconds(50));
    return app;
  }

  testing::ScopedTempDir dir_;
  // Members initialise in declaration order, so dir_ exists before the stores built from its
  // children; the references below only alias these owned objects.
  std::unique_ptr<KnownFolders> owned_folders_ = CreateKnownFolders();
  std::unique_ptr<RegistryStore> owned_registry_ =
      CreateRegistryStore(dir_.Child("registry"), dir_.Child("autostart"));
  std::unique_ptr<NamedMutexFactory> owned_mutexes_ = CreateNamedMutexFactory(dir_.Child("locks"));
  KnownFolders& folders_ = *owned_folders_;
  RegistryStore& registry_ = *owned_registry_;
  NamedMutexFactory& mutexes_ = *owned_mutexes_;
  FakeSystemInfo system_;
  FakeBrowserEngineProbe engine_;
  RecordingHooks hooks_;
};

TEST_F(StubInstallerAppTest, FullStartUpRunsTheWindowAndCleansUp) {
  // The module now carries the embedded id "embedded", but the command line's -GMID must override
  // it.
  testing::WriteFile(system_.module_path, *EmbedGmId("program", "embedded"));
  ASSERT_TRUE(registry_.CreateKey(RegistryRoot::kCurrentUser, kRunOnce).ok());
  ASSERT_TRUE(registry_
                  .SetString(RegistryRoot::kCurrentUser, kRunOnce, "Velm Stub Installer Offer1",
                             "x -RESTART -GMID=Offer1")
                  .ok());
  ASSERT_TRUE(
      registry_.SetString(RegistryRoot::kCurrentUser, kRunOnce, "Velm Stub Installer Other", "y")
          .ok());
  system_.drives = {2, OpticalDriveKind::kDvd};
  const std::string leftover = dir_.Child("work/version.txt");
  testing::WriteFile(leftover, "1");
  bool mutex_held_during_window = false;
  // Runs mid-start-up: it checks that the mutex named after the GM id is held, and queues a file
  // for the run's cleanup so the test can see cleanup happen.
  hooks_.main_window = [&](CStubInstallerApp& app) {
    mutex_held_during_window = mutexes_.Create("VelmStubInstallerGmOffer1")->IsHeldElsewhere();
    app.run().cleanup.AddFile(leftover);
    app.run().exit_code = 0;
  };

  auto app = MakeApp();
  // InitInstance returns false even after a complete run.
  EXPECT_FALSE(app->InitInstance({"-GMID=Offer1", "/TEST_LANGUAGE=1031"}));
  const RunValues& run = app->run();
  EXPECT_EQ(run.gm_id, "Offer1");  // the command line wins over the embedded id
  EXPECT_EQ(run.own_version, "1.13.0.1");
  EXPECT_EQ(run.executable_folder, dir_.Child("bin"));
  EXPECT_EQ(run.optical_drive_count, 2);
  EXPECT_EQ(run.best_optical_drive_kind, 2);
  EXPECT_EQ(run.browser_engine_major_version, 11);
  EXPECT_EQ(hooks_.windows, 1);
  EXPECT_TRUE(mutex_held_during_window);
  EXPECT_EQ(hooks_.test_language, std::optional<uint16_t>(1031));
  EXPECT_EQ(hooks_.page_folder, dir_.Child("bin/htmliam"));
  EXPECT_EQ(hooks_.deleted_page_folder, hooks_.page_folder);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  // Only this GM id's restart entry is consumed.
  EXPECT_FALSE(
      registry_.ValueExists(RegistryRoot::kCurrentUser, kRunOnce, "Velm Stub Installer Offer1"));
  EXPECT_TRUE(
      registry_.ValueExists(RegistryRoot::kCurrentUser, kRunOnce, "Velm Stub Installer Other"));
  // After InitInstance returns, the mutex is released and can be taken again.
  EXPECT_FALSE(mutexes_.Create("VelmStubInstallerGmOffer1")->IsHeldElsewhere());
  EXPECT_TRUE(hooks_.tracked.empty());
  EXPECT_EQ(app->ExitInstance(), 0);
}

// The test language converts like atoi: text without digits is language 0 (no row, so English),
// not "no test language" (which would keep the user's language).
TEST_F(StubInstallerAppTest, TestLanguageWithoutDigitsIsLanguageZero) {
  auto app = MakeApp();
  app->InitInstance({"-GMID=Offer1", "-TEST_LANGUAGE=abc"});
  // "abc" gives language 0, not an empty optional.
  EXPECT_EQ(hooks_.test_language, std::optional<uint16_t>(0));
}

TEST_F(StubInstallerAppTest, GmIdFromExecutableAndValidation) {
  struct Case {
    std::vector<std::string> args;
    std::string embedded;
    std::string expected;
  };
  // Each row gives the command line, the id embedded in the module and the GM id expected; an
  // invalid id on either path leaves the id empty.
  const Case cases[] = {
      {{}, "embedded", "embedded"},
      {{}, "", ""},
      {{"-GMID=" + std::string(31, 'a')}, "embedded", ""},  // too long: empty, file not read
      {{"-GMID=../x"}, "", ""},
      {{}, "a..b", ""},
  };
  for (const Case& c : cases) {
    // An embedded id sits between the start and end markers and is followed by ten NUL bytes; an
    // empty embedded value writes a module with no markers at all.
    testing::WriteFile(system_.module_path,
                       c.embedded.empty() ? "program"
                                          : "p" + EmbeddedGmIdStartMarker() + c.embedded +
                                                EmbeddedGmIdEndMarker() + std::string(10, '\0'));
    auto app = MakeApp();
    app->InitInstance(c.args);
    EXPECT_EQ(app->run().gm_id, c.expected) << c.embedded;
  }
}

TEST_F(StubInstallerAppTest, OldOrMissingBrowserEngineStopsStartUp) {
  // Empty, below-9 and non-numeric versions all stop start-up with text 201 and exit code 201.
  for (const char* version : {"", "7.0.6000", "8", "x.0"}) {
    // Assigning in place clears the record while keeping the address the app holds for hooks_.
    hooks_ = RecordingHooks();
    engine_.version = version;
    auto app = MakeApp();
    app->InitInstance({"-GMID=g"});
    EXPECT_EQ(hooks_.windows, 0) << version;
    EXPECT_THAT(hooks_.boxes, ElementsAre("text 201")) << version;
    EXPECT_THAT(hooks_.tracked, ElementsAre("Start(g,)", "CancelIeVersion(g,)"));
    EXPECT_EQ(app->run().exit_code, 201);
  }
}

TEST_F(StubInstallerAppTest, SecondInstanceOfSameGmIdGivesUpSilently) {
  // A zero wait takes the mutex at once, so it is held elsewhere while the app starts.
  auto holder = mutexes_.Create("VelmStubInstallerGmbusy");
  ASSERT_TRUE(holder->Wait(std::chrono::milliseconds(0)));
  auto app = MakeApp();
  app->InitInstance({"-GMID=busy"});
  EXPECT_EQ(hooks_.windows, 0);
  EXPECT_TRUE(hooks_.boxes.empty());
  EXPECT_THAT(hooks_.tracked, ElementsAre("Start(busy,)", "CancelAnotherInstallerRunning(busy,)"));
  EXPECT_EQ(app->run().exit_code, 201);

  // Another GM id is not held up.
  hooks_ = RecordingHooks();
  // Uses a different mutex name, so the first holder does not block it and the window runs.
  auto other = MakeApp();
  other->InitInstance({"-GMID=free"});
  EXPECT_EQ(hooks_.windows, 1);
}

TEST_F(StubInstallerAppTest, UnwritablePageFilesShowMessageAndSkipTheWindow) {
  // A failed page write ends start-up before language selection and the window, yet the page
  // folder is still deleted and the mutex released.
  hooks_.page_write_result = Status::Error("disk full");
  auto app = MakeApp();
  app->InitInstance({"-GMID=g"});
  EXPECT_EQ(hooks_.windows, 0);
  EXPECT_FALSE(hooks_.language_selected);
  EXPECT_THAT(hooks_.boxes, ElementsAre("Velm Installation can't access"));
  EXPECT_EQ(hooks_.deleted_page_folder, hooks_.page_folder);
  EXPECT_FALSE(mutexes_.Create("VelmStubInstallerGmg")->IsHeldElsewhere());
}

TEST_F(StubInstallerAppTest, ExceptionInTheWindowIsTrackedAndPassedOn) {
  // The downloaded version set before the throw shows up as the third part of the UnknownException
  // action.
  hooks_.main_window = [](CStubInstallerApp& app) {
    app.run().downloaded_version = "7";
    throw std::runtime_error("boom");
  };
  auto app = MakeApp();
  EXPECT_THROW(app->InitInstance({"-GMID=g"}), std::runtime_error);
  EXPECT_THAT(hooks_.tracked, ElementsAre("UnknownException(g,7)"));
  EXPECT_GE(hooks_.flushes, 1);
  EXPECT_EQ(hooks_.deleted_page_folder, hooks_.page_folder);
  EXPECT_FALSE(mutexes_.Create("VelmStubInstallerGmg")->IsHeldElsewhere());
}

// Run is what main calls: whatever the window throws, the process still ends through
// ExitInstance with the run's exit code, all 32 bits of it.
TEST_F(StubInstallerAppTest, RunEndsThroughExitInstanceWhateverTheWindowThrows) {
  // Throwing a non-standard type checks that Run catches anything and still returns the exit code
  // set before the throw.
  hooks_.main_window = [](CStubInstallerApp& app) {
    app.run().exit_code = 1603;
    throw 42;
  };
  auto app = MakeApp();
  // 1603 does not fit in a byte, which checks that the full int is returned.
  EXPECT_EQ(app->Run({"-GMID=g"}), 1603);
  EXPECT_THAT(hooks_.tracked, ElementsAre("UnknownException(g,)"));
  EXPECT_EQ(hooks_.deleted_page_folder, hooks_.page_folder);
  EXPECT_FALSE(mutexes_.Create("VelmStubInstallerGmg")->IsHeldElsewhere());
}

TEST_F(StubInstallerAppTest, ProductImprovementQuestion) {
  auto app = MakeApp();
  app->ShowTrackingDialogIfNeeded();
  EXPECT_TRUE(hooks_.boxes.empty());  // not wanted: not asked

  // Yes must record consent 1 and use a topmost yes/no question box; No must then record 0.
  hooks_.wants_consent = true;
  hooks_.box_answer = kIdYes;
  app->ShowTrackingDialogIfNeeded();
  EXPECT_EQ(hooks_.consent, 1);
  EXPECT_EQ(hooks_.last_style, unsigned{kMbYesNo | kMbIconQuestion | kMbTopmost});
  hooks_.box_answer = kIdNo;
  app->ShowTrackingDialogIfNeeded();
  EXPECT_EQ(hooks_.consent, 0);
}

// The media figures for the pages: collected on the worker only with the user's consent (the
// tracker's record) or the deployment's permission; without either the pages get an empty list.
TEST_F(StubInstallerAppTest, MediaUsageCollectedOnlyWithConsent) {
  for (const bool allowed_by_deployment : {false, true}) {
    SCOPED_TRACE(allowed_by_deployment ? "allowed by the deployment" : "consent only");
    auto app = MakeApp();
    auto tracker = std::make_unique<RecordingActionTracker>();
    RecordingActionTracker* recorded = tracker.get();
    app->set_tracker(std::move(tracker));
    // The gate reports when the source is entered and holds it there until Open, so the test can
    // see whether and when collection started.
    auto gate = std::make_shared<GatedMediaSource::Gate>();
    std::vector<std::unique_ptr<MediaSource>> sources;
    sources.push_back(std::make_unique<GatedMediaSource>(gate));
    app->set_media_usage(std::make_unique<MediaUsageCollector>(
        std::move(sources), allowed_by_deployment, app->MediaConsent(), SystemClock()));

    std::vector<std::string> answers;
    // With deployment permission, collection is already running before the first answer. Without
    // it, nothing is entered until the user agrees, and the next SourceListJSON call starts it.
    hooks_.main_window = [&](CStubInstallerApp& a) {
      if (allowed_by_deployment) {
        // Started before the window, on its own thread: the answer does not wait for it.
        EXPECT_TRUE(gate->WaitEntered());
      }
      answers.push_back(a.media_usage()->SourceListJSON());
      if (!allowed_by_deployment) {
        std::lock_guard<std::mutex> lock(gate->mutex);
        EXPECT_FALSE(gate->entered) << "collected without consent";
      }
      // The user agrees on the page: the next answer starts the collection.
      recorded->SetUserAgreed(true);
      answers.push_back(a.media_usage()->SourceListJSON());
      EXPECT_TRUE(gate->WaitEntered());
      gate->Open();
    };
    // Both loops end with the gate opened inside the window, so the worker can finish before
    // ExitInstance.
    EXPECT_FALSE(app->InitInstance({"-GMID=g"}));
    if (allowed_by_deployment) {
      EXPECT_THAT(answers, ElementsAre(R"({"state":"pending"})", R"({"state":"pending"})"));
    } else {
      EXPECT_THAT(answers, ElementsAre("[]", R"({"state":"pending"})"));
    }
    app->ExitInstance();
  }
}

TEST(RegistryBrowserEngineProbeTest, ReadsServiceVersionThenVersion) {
  testing::ScopedTempDir dir;
  std::unique_ptr<RegistryStore> owned_registry = CreateRegistryStore(dir.Child("r"), "");
  RegistryStore& registry = *owned_registry;
  RegistryBrowserEngineProbe probe(&registry);
  // Without the key the error names the failed open. With the key but no values it names the
  // missing value. svcVersion, once present, is preferred over Version.
  EXPECT_THAT(probe.VersionText().status().message(), HasSubstr("Could not open registry"));
  const char kKey[] = "Software\\Microsoft\\Internet Explorer";
  ASSERT_TRUE(registry.CreateKey(RegistryRoot::kLocalMachine, kKey).ok());
  EXPECT_THAT(probe.VersionText().status().message(), HasSubstr("Could not read Internet Version"));
  ASSERT_TRUE(registry.SetString(RegistryRoot::kLocalMachine, kKey, "Version", "9.11.1").ok());
  EXPECT_EQ(*probe.VersionText(), "9.11.1");
  ASSERT_TRUE(registry.SetString(RegistryRoot::kLocalMachine, kKey, "svcVersion", "11.0.1").ok());
  EXPECT_EQ(*probe.VersionText(), "11.0.1");
}

}  // namespace
}  // namespace velm
