/*
 * Tests RegisterRestartEntry against a file-backed registry store in a temporary folder whose base
 * folder path holds a blank. The first test checks the copy's bytes and permissions, the exact
 * RunOnce command line, the tracked actions and the autostart entry made from the value. Other
 * tests cover running from the copy, each failure's tracked action with no files left behind, and
 * refused GM ids. The last runs a sequence of full app start-ups in which each start consumes its
 * own GM id's entry.
 */
#include "app/restart_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/app_constants.h"
#include "app/stub_installer_app.h"
#include "app/working_folder.h"
#include "platform/fake/fake_browser_engine.h"
#include "platform/fake/fake_system_info.h"
#include "platform/platform_factory.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class RestartEntryTest : public ::testing::Test {
 protected:
  // Each test starts with a program file in a Downloads folder and an existing, empty base folder.
  RestartEntryTest() {
    testing::WriteFile(program_, "program bytes");
    fs::create_directories(base_);
  }

  RestartEntryRequest Request(const std::string& gm_id) {
    return RestartEntryRequest{base_, program_, gm_id, "16.1"};
  }
  std::optional<std::string> Entry(const std::string& gm_id) {
    StatusOr<std::string> value =
        registry_.GetString(RegistryRoot::kCurrentUser, kRunOnceKey, RestartEntryName(gm_id));
    if (!value.ok())
      return std::nullopt;
    return *value;
  }

  testing::ScopedTempDir dir_;
  // A blank in the folder, as in many home folders: the command line must still hold together.
  const std::string base_ = dir_.Child("app data/Velm/VelmInstaller");
  const std::string program_ = dir_.Child("Downloads/VelmInstaller");
  const std::string copy_ = base_ + "/VelmInstallation";
  // The store keeps its values under the registry folder and writes the autostart entries made
  // from RunOnce values to the autostart folder.
  std::unique_ptr<RegistryStore> owned_registry_ =
      CreateRegistryStore(dir_.Child("registry"), dir_.Child("autostart"));
  RegistryStore& registry_ = *owned_registry_;
  RecordingActionTracker tracker_;
};

TEST_F(RestartEntryTest, CopiesTheProgramAndWritesTheEntryOfTheGmId) {
  // An old value for the same GM id must be replaced, not kept beside the new one.
  ASSERT_TRUE(registry_.CreateKey(RegistryRoot::kCurrentUser, kRunOnceKey).ok());
  ASSERT_TRUE(
      registry_
          .SetString(RegistryRoot::kCurrentUser, kRunOnceKey, "Velm Stub Installer Offer1", "old")
          .ok());
  ASSERT_TRUE(RegisterRestartEntry(&registry_, &tracker_, Request("Offer1")));

  EXPECT_EQ(testing::ReadFile(copy_), "program bytes");
  EXPECT_NE(fs::status(copy_).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Entry("Offer1"), "\"" + copy_ + "\" -RESTART -GMID=Offer1");
  ASSERT_EQ(tracker_.actions().size(), 1u);
  EXPECT_EQ(tracker_.actions()[0].action, "RestartPlanned");
  EXPECT_EQ(tracker_.actions()[0].gm_id, "Offer1");
  EXPECT_EQ(tracker_.actions()[0].downloaded_version, "16.1");
  // Nothing but the copy is left in the base folder.
  std::vector<std::string> names;
  // Also shows that the temporary file was renamed into place rather than left behind.
  for (const fs::directory_entry& entry : fs::directory_iterator(base_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("VelmInstallation"));

  // The login start made of the entry runs the copy with the GM id as separate arguments.
  std::string autostart;
  // Keeps the text of the last file read; a single autostart entry is expected.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Child("autostart"))) {
    autostart = testing::ReadFile(entry.path().string());
  }
  EXPECT_THAT(autostart, HasSubstr("Exec=\"" + copy_ + "\" \"-RESTART\" \"-GMID=Offer1\"\n"));
}

TEST_F(RestartEntryTest, RunningFromTheCopyWritesOnlyTheEntry) {
  // The program runs from the copy itself, so IsSameFile matches and the copy's bytes stay
  // untouched.
  testing::WriteFile(copy_, "the copy");
  ASSERT_TRUE(RegisterRestartEntry(&registry_, &tracker_,
                                   RestartEntryRequest{base_, copy_, "Offer 2", ""}));
  EXPECT_EQ(testing::ReadFile(copy_), "the copy");
  EXPECT_EQ(Entry("Offer 2"), "\"" + copy_ + "\" -RESTART -GMID=\"Offer 2\"");
  EXPECT_THAT(tracker_.action_names(), ElementsAre("RestartPlanned"));
}

TEST_F(RestartEntryTest, FailuresAreTrackedAndLeaveNoHalfCopy) {
  // The program cannot be read.
  RestartEntryRequest missing_program = Request("Offer1");
  // The temporary is created before the program is opened, so this case also shows the temporary
  // is removed again.
  missing_program.module_path = dir_.Child("gone");
  EXPECT_FALSE(RegisterRestartEntry(&registry_, &tracker_, missing_program));
  // The copy cannot be made: the base folder is gone.
  RestartEntryRequest no_base = Request("Offer1");
  // Creating the temporary in a missing folder fails before the program is read.
  no_base.base_folder = dir_.Child("no such folder");
  EXPECT_FALSE(RegisterRestartEntry(&registry_, &tracker_, no_base));
  EXPECT_THAT(tracker_.action_names(),
              ElementsAre("RestartPlanningFailure2", "RestartPlanningFailure1"));
  EXPECT_FALSE(Entry("Offer1").has_value());
  // Written this way so that a failure prints "files left" rather than a bare false.
  EXPECT_THAT(fs::is_empty(base_) ? std::string() : "files left", IsEmpty());

  // The value cannot be written (a damaged store refuses writes): after a copy, and without one.
  testing::WriteFile(dir_.Child("registry/HKEY_CURRENT_USER.reg"), "damaged");
  EXPECT_FALSE(RegisterRestartEntry(&registry_, &tracker_, Request("Offer1")));
  EXPECT_FALSE(
      RegisterRestartEntry(&registry_, &tracker_, RestartEntryRequest{base_, copy_, "Offer1", ""}));
  EXPECT_THAT(tracker_.action_names(),
              ElementsAre("RestartPlanningFailure2", "RestartPlanningFailure1",
                          "RestartPlanningFailure3", "RestartPlanningFail4"));
}

TEST_F(RestartEntryTest, GmIdsThatCannotBeRestartedAreRefused) {
  // The first three ids are refused by the GM id check before any tracking. Only the one with a
  // quote reaches the command line and is tracked.
  for (const char* gm_id : {"", ".", "a/b", "a\"b"}) {
    EXPECT_FALSE(RegisterRestartEntry(&registry_, &tracker_, Request(gm_id))) << gm_id;
    EXPECT_FALSE(Entry(gm_id).has_value()) << gm_id;
  }
  // A quote survives the folder rules but not a command line: counted as a failed value.
  EXPECT_THAT(tracker_.action_names(), ElementsAre("RestartPlanningFailure3"));
}

// Start-up with only the main window's end scripted: the window registers the restart entry as
// the controller does when it goes away with the restart-entry flag set.
class ScriptedWindowHooks : public StartupHooks {
 public:
  void TrackAction(const std::string&, const std::string&, const std::string&) override {}
  void FlushTracker() override {}
  bool TrackerWantsConsent() override { return false; }
  void SetTrackingConsent(bool) override {}
  int ShowMessageBox(const std::string&, unsigned) override { return 1; }
  std::string LoadText(int) override { return ""; }
  Status WriteLocalPageFiles(const std::string&) override { return Status::Ok(); }
  void DeleteLocalPageFiles(const std::string&) override {}
  void SelectInterfaceLanguage(std::optional<uint16_t>) override {}
  void RunMainWindow(CStubInstallerApp& app) override {
    if (main_window)
      main_window(app);
  }
  std::function<void(CStubInstallerApp&)> main_window;
};

TEST_F(RestartEntryTest, EachGmIdsEntryIsConsumedByTheNextStartOfThatGmId) {
  // Points the data folder into the temporary folder, so the app's base folder is
  // dir_/data/Velm/VelmInstaller, as the last check confirms.
  testing::ScopedEnv data_home("XDG_DATA_HOME", dir_.Child("data").c_str());
  std::unique_ptr<KnownFolders> owned_folders = CreateKnownFolders();
  std::unique_ptr<NamedMutexFactory> owned_mutexes = CreateNamedMutexFactory(dir_.Child("locks"));
  KnownFolders& known_folders = *owned_folders;
  NamedMutexFactory& mutexes = *owned_mutexes;
  FakeSystemInfo system;
  system.module_path = program_;
  FakeBrowserEngineProbe engine;
  ScriptedWindowHooks hooks;
  // Each call builds a fresh app over the same registry, mutexes and folders, so only the store
  // carries state from one start to the next.
  auto start = [&](const std::string& gm_id, bool register_restart) {
    hooks.main_window = [&](CStubInstallerApp& app) {
      if (!register_restart)
        return;
      WorkingFolders folders(app.platform().folders);
      RegisterRestartEntry(app.platform().registry, &tracker_,
                           {*folders.BaseFolder(), app.run().module_path, app.run().gm_id, ""});
    };
    CStubInstallerApp app(PlatformServices{&known_folders, &registry_, &mutexes, &system}, &engine,
                          &hooks);
    // Keeps the wait for another running instance short.
    app.set_instance_wait(std::chrono::milliseconds(50));
    // Start-up consumes this GM id's entry. Offer2 still has an entry after its second start,
    // which shows the consumption comes before the window registers a new one.
    app.InitInstance({"-GMID=" + gm_id});
  };

  start("Offer1", true);
  start("Offer2", true);
  EXPECT_TRUE(Entry("Offer1").has_value());
  EXPECT_TRUE(Entry("Offer2").has_value());
  // The next start of Offer1 consumes its entry whether or not it registers a new one.
  start("Offer1", false);
  EXPECT_FALSE(Entry("Offer1").has_value());
  EXPECT_TRUE(Entry("Offer2").has_value());
  start("Offer2", true);
  EXPECT_EQ(Entry("Offer2"), "\"" + dir_.Child("data/Velm/VelmInstaller/VelmInstallation") +
                                 "\" -RESTART -GMID=Offer2");
  // Starts one, two and four registered an entry; the third only consumed one.
  EXPECT_THAT(tracker_.action_names(),
              ElementsAre("RestartPlanned", "RestartPlanned", "RestartPlanned"));
}

}  // namespace
}  // namespace velm
