/*
 * Checks UnattendedPageAnswer. It refuses without an explicit licence acceptance and builds a full
 * install answer with components and features turned off. Each bad setting is rejected on its own,
 * and a download answer is accepted once its folder is set.
 */
#include "app/scripted_page.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(ScriptedPageTest, AnswersFromTheSettings) {
  Settings settings;
  // Never an acceptance on the user's behalf without the explicit setting.
  StatusOr<PageAnswer> refused = UnattendedPageAnswer(settings);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), kUnattendedEulaText);

  settings.Set("unattended_accept_eula", "true");
  settings.Set("unattended_accept_offer", "true");
  // Names are matched ignoring case, so themepack2 and PanoViewer set indexes 1 and 7 of the
  // components array.
  settings.Set("unattended_components", "themepack2, PanoViewer");
  settings.Set("unattended_features_off", "shortcuts");
  settings.Set("unattended_target_folder", "/opt/velm");
  StatusOr<PageAnswer> answer = UnattendedPageAnswer(settings);
  ASSERT_TRUE(answer.ok()) << answer.status().message();
  EXPECT_TRUE(answer->eula_accepted && answer->offer_accepted);
  EXPECT_EQ(answer->target_folder, "/opt/velm");
  EXPECT_TRUE(answer->download_folder.empty());
  EXPECT_EQ(answer->selections.components,
            (std::array<bool, 8>{false, true, false, false, false, false, false, true}));
  EXPECT_TRUE(answer->selections.no_shortcut);
  EXPECT_FALSE(answer->selections.no_file_assoc);

  const struct {
    const char* key;
    const char* value;
  } kBad[] = {{"unattended_components", "Toaster"},
              {"unattended_features_off", "everything"},
              {"unattended_action", "later"},
              {"unattended_action", "download"}};  // without a download folder
  // Each bad value goes into a copy of settings that are otherwise valid, so each failure can only
  // come from that one key.
  for (const auto& bad : kBad) {
    Settings wrong = settings;
    wrong.Set(bad.key, bad.value);
    EXPECT_FALSE(UnattendedPageAnswer(wrong).ok()) << bad.key << " = " << bad.value;
  }
  // The same download action rejected above is accepted once the download folder is set.
  settings.Set("unattended_action", "download");
  settings.Set("unattended_download_folder", "/srv/velm");
  answer = UnattendedPageAnswer(settings);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->download_folder, "/srv/velm");
  EXPECT_TRUE(answer->selections.download_only);
}

}  // namespace
}  // namespace velm
