/*
 * Checks four things about BasicStartupHooks. Tracking calls reach the tracker passed to the
 * constructor. Consent is asked only while the tracker is selected and has no answer yet. The
 * local page files are written and then removed. The "front_end = gtk" setting decides whether the
 * window front end runs.
 */
#include "app/basic_startup_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_constants.h"
#include "app/stub_installer_app.h"
#include "platform/path.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

TEST(BasicStartupHooksTest, TrackingGoesToTheApplicationsTracker) {
  RecordingActionTracker tracker;
  // With null settings the built-in defaults apply. The recording tracker stores each action with
  // its three strings and counts flushes, so one flush gives a count of exactly 1.
  BasicStartupHooks hooks({}, nullptr, &tracker);
  hooks.TrackAction("CancelIeVersion", "demo", "16.0");
  hooks.FlushTracker();
  ASSERT_EQ(tracker.actions().size(), 1u);
  EXPECT_EQ(tracker.actions()[0].gm_id, "demo");
  EXPECT_EQ(tracker.actions()[0].action, "CancelIeVersion");
  EXPECT_EQ(tracker.actions()[0].downloaded_version, "16.0");
  EXPECT_EQ(tracker.flushes(), 1);
}

TEST(BasicStartupHooksTest, ConsentIsAskedOnlyOfSelectedRunsWithoutAnAnswer) {
  RecordingActionTracker tracker;
  BasicStartupHooks hooks({}, nullptr, &tracker);
  EXPECT_FALSE(hooks.TrackerWantsConsent());  // not selected for detailed reporting
  tracker.set_selected(true);
  EXPECT_TRUE(hooks.TrackerWantsConsent());
  hooks.SetTrackingConsent(true);
  EXPECT_TRUE(tracker.HasUserAgreed());
  // Once an answer is given, the tracker no longer wants consent.
  EXPECT_FALSE(hooks.TrackerWantsConsent());

  RecordingActionTracker refusing;
  refusing.set_selected(true);
  BasicStartupHooks refusing_hooks({}, nullptr, &refusing);
  // A refusal is also an answer: tracking stays disallowed and consent is not asked again.
  refusing_hooks.SetTrackingConsent(false);
  EXPECT_FALSE(refusing.IsTrackingAllowed());
  EXPECT_FALSE(refusing_hooks.TrackerWantsConsent());
}

// Start-up writes the local page and the end of the run removes its files; a page folder that
// cannot be made is an error for start-up to report.
TEST(BasicStartupHooksTest, WritesAndDeletesTheLocalPage) {
  testing::ScopedTempDir temp;
  BasicStartupHooks hooks;
  std::string folder = temp.Child("htmliam");
  ASSERT_TRUE(hooks.WriteLocalPageFiles(folder).ok());
  std::filesystem::path index = PathFromUtf8(JoinPath(folder, "index.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(index));
  hooks.DeleteLocalPageFiles(folder);
  EXPECT_FALSE(std::filesystem::exists(index));

  // A plain file sits where the folder would be made, so creating the page folder fails and
  // WriteLocalPageFiles returns a non-ok status.
  testing::WriteFile(temp.Child("blocked"), "a file where the folder belongs");
  EXPECT_FALSE(hooks.WriteLocalPageFiles(temp.Child("blocked")).ok());
}

// A window front end that records whether it ran.
class FakeWindowFrontEnd : public WindowFrontEnd {
 public:
  // The fake always fills in the reason; the test below looks for it in standard error when
  // `display` is false.
  bool CanShowWindow(std::string* why) override {
    *why = "no display";
    return display;
  }
  // The fake only records that it ran and the address it was handed for the prompts in use; it
  // shows nothing.
  void RunMainWindow(CStubInstallerApp&, const FlowServices&, Prompts** in_use) override {
    ran = true;
    prompts_in_use = in_use;
  }
  bool display = false;
  bool ran = false;
  Prompts** prompts_in_use = nullptr;
};

// "front_end = gtk" shows the window when it can; without a display nothing of the run happens
// and start-up's exit code stays.
TEST(BasicStartupHooksTest, FrontEndSettingChoosesTheWindow) {
  struct Case {
    const char* front_end;
    bool display;
    bool window_runs;
  } cases[] = {{"gtk", true, true}, {"gtk", false, false}};
  for (const Case& c : cases) {
    Settings settings;
    settings.Set("front_end", c.front_end);
    BasicStartupHooks hooks({}, &settings);
    FakeWindowFrontEnd window;
    window.display = c.display;
    hooks.set_window_front_end(&window);
    CStubInstallerApp app(PlatformServices{}, nullptr, &hooks);
    // The exit code is preset so that a run without a window can be seen to leave it unchanged.
    app.run().exit_code = kExitStartup;
    ::testing::internal::CaptureStderr();
    hooks.RunMainWindow(app);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.ran, c.window_runs) << c.front_end << " " << c.display;
    if (std::string(c.front_end) == "gtk" && !c.display) {
      EXPECT_NE(err.find("The window cannot be shown (no display)"), std::string::npos) << err;
      EXPECT_EQ(app.run().exit_code, kExitStartup);
    }
  }
}

}  // namespace
}  // namespace velm
