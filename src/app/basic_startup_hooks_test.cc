#include "app/basic_startup_hooks.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velm
