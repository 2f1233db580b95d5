#include "app/basic_startup_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {

TEST(BasicStartupHooksTest, TrackingGoesToTheApplicationsTracker) {
  RecordingActionTracker tracker;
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
  EXPECT_FALSE(hooks.TrackerWantsConsent());

  RecordingActionTracker refusing;
  refusing.set_selected(true);
  BasicStartupHooks refusing_hooks({}, nullptr, &refusing);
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

  testing::WriteFile(temp.Child("blocked"), "a file where the folder belongs");
  EXPECT_FALSE(hooks.WriteLocalPageFiles(temp.Child("blocked")).ok());
}

}  // namespace
}  // namespace velm
