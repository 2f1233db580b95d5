#include "app/scripted_prompts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_clock.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

using ::testing::ElementsAre;

TEST(ScriptedPromptsTest, MessageBoxAnswersAndCarefulDefaults) {
  struct Case {
    unsigned style;
    const char* answer;  // nullptr: the script has run out
    int expected;
  };
  const Case cases[] = {
      {kMbRetryCancel | kMbIconInformation, "retry", kIdRetry},
      {kMbRetryCancel, " Retry ", kIdRetry},
      {kMbRetryCancel, "yes", kIdCancel},  // not a button of the box: default
      {kMbRetryCancel, nullptr, kIdCancel},
      {kMbYesNo | kMbIconQuestion | kMbTopmost, "yes", kIdYes},
      {kMbYesNo, nullptr, kIdNo},
      {kMbOk, nullptr, kIdOk},
      {kMbOkCancel, nullptr, kIdCancel},
      {kMbAbortRetryIgnore, "ignore", kIdIgnore},
      {kMbAbortRetryIgnore, nullptr, kIdAbort},
      {kMbYesNoCancel, "no", kIdNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "(none)");
    FakeClock clock;
    MessageLoop loop(&clock);
    ScriptedPrompts prompts(&loop);
    if (c.answer)
      prompts.Queue(c.answer);
    EXPECT_EQ(prompts.ShowMessageBox({"text", "caption", c.style}), c.expected);
  }
}

TEST(ScriptedPromptsTest, ChoiceAnswersRespectHiddenControls) {
  const ChoiceRequest full{"Cancel installation", "Really?", "keep", "Yes", "No", "restart"};
  // The common ending's dialog: no first button.
  const ChoiceRequest no_button1{"Velm Installation", "Failed", "keep", "", "OK", "restart"};
  // Both boxes hidden: the presets come back unchanged.
  ChoiceRequest no_boxes{"Velm Installation", "No space", "", "", "OK", ""};
  no_boxes.keep_box_checked = true;
  no_boxes.restart_box_checked = false;

  struct Case {
    const ChoiceRequest* request;
    const char* answer;
    ChoiceResult expected;
  };
  const Case cases[] = {
      {&full, "yes+keep+restart", {1, true, true}},
      {&full, "yes", {1, false, false}},
      {&full, "no+restart", {2, false, true}},
      {&full, nullptr, {2, true, true}},          // default: second button, boxes as preset
      {&full, "yes+sometimes", {2, true, true}},  // not understood: default
      {&no_button1, "yes", {2, true, true}},      // a hidden button is no answer
      {&no_button1, "no+keep", {2, true, false}},
      {&no_boxes, "no+keep", {2, true, false}},  // a hidden box cannot be ticked
      {&no_boxes, "no", {2, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "(none)");
    FakeClock clock;
    MessageLoop loop(&clock);
    ScriptedPrompts prompts(&loop);
    if (c.answer)
      prompts.Queue(c.answer);
    const ChoiceResult result = prompts.ShowChoice(*c.request);
    EXPECT_EQ(result.answer, c.expected.answer);
    EXPECT_EQ(result.keep_box_checked, c.expected.keep_box_checked);
    EXPECT_EQ(result.restart_box_checked, c.expected.restart_box_checked);
  }
}

// The unattended run's answers come from the settings, in turn; a folder answer keeps its
// path's letter case; once used up, the folder chooser cancels.
TEST(ScriptedPromptsTest, SettingsAnswersAreUsedInTurnAndLogged) {
  FakeClock clock;
  MessageLoop loop(&clock);
  ScriptedPrompts prompts(&loop, {"folder:/home/Ann/Velm Files", "cancel", "retry"});
  EXPECT_EQ(prompts.ChooseFolder({"Choose", "/home/ann", false}), "/home/Ann/Velm Files");
  EXPECT_EQ(prompts.ChooseFolder({"Choose", "/home/ann", false}), std::nullopt);
  EXPECT_EQ(prompts.ShowMessageBox({"Another installation", "Velm Installation", kMbRetryCancel}),
            kIdRetry);
  EXPECT_EQ(prompts.ChooseFolder({"Choose", "/home/ann", false}), std::nullopt);
  EXPECT_THAT(prompts.shown(), ElementsAre("folder: Choose: /home/ann", "folder: Choose: /home/ann",
                                           "box: Velm Installation: Another installation",
                                           "folder: Choose: /home/ann"));
}

// While a prompt is open its loop keeps dispatching: messages that waited and those posted
// meanwhile run before it closes, and timers fire on the fake clock.
TEST(ScriptedPromptsTest, PromptRunsANestedLoopWhileOpen) {
  FakeClock clock;
  MessageLoop loop(&clock);
  ScriptedPrompts prompts(&loop);
  std::vector<std::string> seen;
  bool open = false;
  Window window(loop, [&](uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
    seen.push_back((open ? "open " : "closed ") + std::to_string(message) + ":" +
                   std::to_string(wparam));
    return 0;
  });
  window.Post(WM_USER, 1, 0);
  prompts.Queue("ok", [&] {
    window.Post(WM_USER, 2, 0);
    window.SetTimer(104, 1000);
    AdvanceAndRun(loop, clock, std::chrono::milliseconds(1000));
    window.KillTimer(104);
  });
  open = true;
  EXPECT_EQ(prompts.ShowMessageBox({"t", "c", kMbOk}), kIdOk);
  open = false;
  EXPECT_THAT(
      seen, ElementsAre("open 1024:1", "open 1024:2", "open " + std::to_string(WM_TIMER) + ":104"));
}

// A quit met while the prompt is open is left for the outer loop.
TEST(ScriptedPromptsTest, QuitDuringThePromptReachesTheOuterLoop) {
  FakeClock clock;
  MessageLoop loop(&clock);
  ScriptedPrompts prompts(&loop);
  prompts.Queue("yes", [&] {
    loop.PostQuitMessage(4);
    loop.RunUntilIdle();
  });
  EXPECT_EQ(prompts.ShowMessageBox({"t", "c", kMbYesNo}), kIdYes);
  EXPECT_EQ(loop.Run(), 4);
}

}  // namespace
}  // namespace velm
