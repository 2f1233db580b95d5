#include "platform/message_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_clock.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// A window that records "message:wparam" for every message it gets.
struct RecordingWindow {
  explicit RecordingWindow(MessageLoop& loop, std::function<void(uint32_t, uintptr_t)> also = {})
      : window(loop, [this, also](uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
          seen.push_back(std::to_string(message) + ":" + std::to_string(wparam));
          if (also)
            also(message, wparam);
          return 0;
        }) {}
  std::vector<std::string> seen;
  Window window;
};

std::string Timer(uint32_t id) {
  return std::to_string(WM_TIMER) + ":" + std::to_string(id);
}

TEST(MessageLoopTest, PostedMessagesKeepTheirOrderAcrossWindowsAndThreads) {
  FakeClock clock;
  MessageLoop loop(&clock);
  std::vector<std::pair<int, uintptr_t>> seen;
  Window a(loop, [&](uint32_t, uintptr_t w, intptr_t) -> intptr_t {
    seen.push_back({1, w});
    return 0;
  });
  Window b(loop, [&](uint32_t, uintptr_t w, intptr_t) -> intptr_t {
    seen.push_back({2, w});
    return 0;
  });
  a.Post(WM_USER, 1, 0);
  b.Post(WM_USER, 2, 0);
  a.Post(WM_USER, 3, 0);
  loop.RunUntilIdle();
  EXPECT_THAT(seen, ElementsAre(std::pair{1, 1u}, std::pair{2, 2u}, std::pair{1, 3u}));

  // Each worker's own messages arrive in the order it posted them.
  seen.clear();
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&a, t] {
      for (uintptr_t i = 0; i < 200; ++i)
        a.Post(WM_USER, t * 1000 + i, 0);
    });
  }
  for (std::thread& worker : workers)
    worker.join();
  loop.RunUntilIdle();
  ASSERT_EQ(seen.size(), 600u);
  std::vector<uintptr_t> next(3, 0);
  for (const auto& [window, w] : seen) {
    const uintptr_t t = w / 1000;
    EXPECT_EQ(w % 1000, next[t]++);
  }
}

TEST(MessageLoopTest, DestroyedWindowDropsItsMessagesAndRefusesNewOnes) {
  FakeClock clock;
  MessageLoop loop(&clock);
  RecordingWindow other(loop);
  std::shared_ptr<MessageTarget> target;
  {
    RecordingWindow gone(loop);
    target = gone.window.SharedTarget();
    EXPECT_TRUE(target->Post(WM_USER, 1, 0));
    gone.window.SetTimer(5, 100);
    gone.window.Destroy();
    EXPECT_FALSE(gone.window.IsAlive());
    EXPECT_FALSE(gone.window.Post(WM_USER, 2, 0));
    other.window.Post(WM_USER, 3, 0);
    AdvanceAndRun(loop, clock, milliseconds(500));
    EXPECT_TRUE(gone.seen.empty());
  }
  EXPECT_THAT(other.seen, ElementsAre(std::to_string(WM_USER) + ":3"));
  // The shared target outlives the window and the loop.
  EXPECT_FALSE(target->Post(WM_USER, 4, 0));
  EXPECT_EQ(target->Send(WM_USER, 4, 0), 0);
}

// The worker sends while the owner thread sits in a nested (modal) loop: the send is answered
// by that loop, on the owner thread, and the worker's answer ends the modal loop.
TEST(MessageLoopTest, SendFromWorkerIsAnsweredOnOwnerThreadInsideModalLoop) {
  MessageLoop loop;  // real clock: nothing here waits for a timer
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<bool> handled_on_owner{false};
  std::atomic<intptr_t> answer{0};
  bool prompt_closed = false;
  Window window(loop, [&](uint32_t message, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (message == WM_ASK_ANOTHER_INSTALL) {
      handled_on_owner = std::this_thread::get_id() == owner;
      return static_cast<intptr_t>(wparam) + lparam;
    }
    if (message == WM_USER)
      prompt_closed = true;
    return 0;
  });

  std::thread worker;
  // The "prompt": a modal loop started from inside a handler, as a message box would.
  Window prompt_starter(loop, [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
    worker = std::thread([&] {
      answer = window.Send(WM_ASK_ANOTHER_INSTALL, 40, 2);
      window.Post(WM_USER, 0, 0);
    });
    EXPECT_TRUE(loop.RunUntil([&] { return prompt_closed; }));
    return 0;
  });
  prompt_starter.Post(WM_USER + 1, 0, 0);
  loop.RunUntil([&] { return prompt_closed; });
  worker.join();
  EXPECT_TRUE(handled_on_owner);
  EXPECT_EQ(answer, 42);

  // On the owner thread a send is a direct call, even with no loop running.
  EXPECT_EQ(window.Send(WM_ASK_ANOTHER_INSTALL, 1, 1), 2);
}

// A worker blocked in Send is released with 0 when the window goes without answering it (or,
// when the window is already gone, gets 0 at once): it never hangs.
TEST(MessageLoopTest, SendToAWindowThatGoesIsAnsweredZero) {
  MessageLoop loop;
  Window window(loop, [](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 7; });
  std::atomic<intptr_t> answer{-1};
  std::thread worker([&] { answer = window.Send(WM_USER, 0, 0); });
  window.Destroy();
  worker.join();
  EXPECT_EQ(answer, 0);
}

TEST(MessageLoopTest, TimersOnTheFakeClock) {
  FakeClock clock;
  MessageLoop loop(&clock);
  RecordingWindow* self = nullptr;
  RecordingWindow rec(loop, [&](uint32_t message, uintptr_t id) {
    if (message != WM_TIMER)
      return;
    if (id == 1)
      self->window.KillTimer(1);  // one-shot: kills itself
    if (id == 2)
      self->window.SetTimer(2, 300);  // re-arms itself with a longer period
  });
  self = &rec;

  rec.window.SetTimer(1, 100);
  rec.window.SetTimer(2, 100);
  rec.window.SetTimer(3, 250);
  rec.window.SetTimer(3, 450);  // replaces the first arming of 3
  AdvanceAndRun(loop, clock, milliseconds(99));
  EXPECT_TRUE(rec.seen.empty());
  AdvanceAndRun(loop, clock, milliseconds(1));  // t=100
  EXPECT_THAT(rec.seen, ElementsAre(Timer(1), Timer(2)));
  AdvanceAndRun(loop, clock, milliseconds(800));  // t=900: 2 at 400, 700; 3 at 450, 900
  EXPECT_THAT(rec.seen, ElementsAre(Timer(1), Timer(2), Timer(2), Timer(3), Timer(2), Timer(3)));
  EXPECT_FALSE(rec.window.IsTimerArmed(1));
  EXPECT_TRUE(rec.window.KillTimer(3));
  EXPECT_FALSE(rec.window.KillTimer(3));

  // A late timer fires once, and only after the messages already posted.
  rec.seen.clear();
  clock.Advance(milliseconds(5000));
  rec.window.Post(WM_USER, 9, 0);
  loop.RunUntilIdle();
  EXPECT_THAT(rec.seen, ElementsAre(std::to_string(WM_USER) + ":9", Timer(2)));
}

TEST(MessageLoopTest, QuitInsideNestedWaitEndsItAndThenTheOuterLoop) {
  FakeClock clock;
  MessageLoop loop(&clock);
  std::vector<std::string> events;
  bool nested_result = true;
  Window window(loop, [&](uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
    events.push_back("msg " + std::to_string(wparam));
    if (wparam == 1) {
      loop.PostQuitMessage(3);
      nested_result = loop.RunUntil([] { return false; });
      events.push_back("nested ended");
    }
    (void)message;
    return 0;
  });
  window.Post(WM_USER, 1, 0);
  window.Post(WM_USER, 2, 0);  // posted before the quit is met: still dispatched first
  EXPECT_EQ(loop.Run(), 3);
  EXPECT_FALSE(nested_result);
  EXPECT_THAT(events, ElementsAre("msg 1", "msg 2", "nested ended"));
}

// The plain loop sleeps on its clock; another thread advancing the fake clock wakes it, as a
// real timer expiry would.
TEST(MessageLoopTest, WaitingLoopWakesWhenTheClockReachesATimer) {
  FakeClock clock;
  MessageLoop loop(&clock);
  bool fired = false;
  Window window(loop, [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message == WM_TIMER)
      fired = true;
    return 0;
  });
  window.SetTimer(104, 1000);
  std::thread advancer([&] {
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(milliseconds(999));
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(milliseconds(1));
  });
  EXPECT_TRUE(loop.RunUntil([&] { return fired; }));
  advancer.join();
  EXPECT_EQ(clock.Now(), milliseconds(1000));
}

TEST(SleeperTest, WaitEndsWhenTimeRunsOutOrAtAStopRequest) {
  FakeClock clock;
  InterruptibleSleeper sleeper(&clock);
  std::atomic<int> result{-1};

  std::thread full([&] { result = sleeper.SleepFor(milliseconds(7000)); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(milliseconds(6999));
  ASSERT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(result, -1);
  clock.Advance(milliseconds(1));
  full.join();
  EXPECT_EQ(result, 1);

  std::thread stopped([&] { result = sleeper.SleepFor(milliseconds(4000)); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  sleeper.RequestStop();
  stopped.join();
  EXPECT_EQ(result, 0);
  // The request stays until Reset: a later wait ends at once.
  EXPECT_FALSE(sleeper.SleepFor(milliseconds(4000)));
  sleeper.Reset();
  std::thread again([&] { result = sleeper.SleepFor(milliseconds(10)); });
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(milliseconds(10));
  again.join();
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace velm
