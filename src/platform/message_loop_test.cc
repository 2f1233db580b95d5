#include "platform/message_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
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

// The plain driver, and a count of the wake-ups, by which a test sees that a worker's send has
// reached the queue.
class WakeCountingDriver : public LoopDriver {
 public:
  explicit WakeCountingDriver(Clock* clock) : inner_(CreatePlainLoopDriver(clock)) {}
  void Wait(std::optional<milliseconds> deadline) override { inner_->Wait(deadline); }
  void Wake() override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++wakes_;
    }
    woken_.notify_all();
    inner_->Wake();
  }
  bool WaitForWakes(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return woken_.wait_for(lock, std::chrono::seconds(10), [&] { return wakes_ >= count; });
  }

 private:
  std::unique_ptr<LoopDriver> inner_;
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

// A worker blocked in Send is released with 0 when the window goes without answering it (or,
// when the window is already gone, gets 0 at once): it never hangs.
TEST(MessageLoopTest, SendToAWindowThatGoesIsAnsweredZero) {
  auto driver = std::make_unique<WakeCountingDriver>(SystemClock());
  WakeCountingDriver* wakes = driver.get();
  MessageLoop loop(SystemClock(), std::move(driver));
  Window window(loop, [](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 7; });
  std::atomic<intptr_t> answer{-1};
  std::thread worker([&] { answer = window.Send(WM_USER, 0, 0); });
  // The send is queued (its wake-up arrived) and nothing answers it: the worker is blocked.
  EXPECT_TRUE(wakes->WaitForWakes(1));
  EXPECT_EQ(answer, -1);
  window.Destroy();
  worker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(window.Send(WM_USER, 0, 0), 0);
}

// The owner waits for a worker that sends before it ends: the wait answers the send (on the
// owner thread) and nothing else. The posted message and the due timer wait for the loop. On
// failure the wait gives up after 10 s instead of hanging, and the loop releases the worker.
TEST(MessageLoopTest, WaitForAnEventAnswersSendsOnly) {
  FakeClock clock;
  MessageLoop loop(&clock);
  const std::thread::id owner = std::this_thread::get_id();
  std::vector<std::string> seen;
  bool sent_on_owner = false;
  Window window(loop, [&](uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
    seen.push_back(std::to_string(message) + ":" + std::to_string(wparam));
    if (message == WM_DL_FILE_COMPLETE)
      sent_on_owner = std::this_thread::get_id() == owner;
    return 5;
  });
  window.Post(WM_USER, 1, 0);
  window.SetTimer(3, 100);
  clock.Advance(milliseconds(100));
  WaitableEvent ended;
  std::atomic<intptr_t> answer{-1};
  std::thread worker([&] {
    answer = window.Send(WM_DL_FILE_COMPLETE, 2, 0);
    ended.Signal();
  });
  const bool signaled =
      ended.Wait(SystemClock(), SystemClock()->Now() + std::chrono::milliseconds(10000));
  loop.RunUntilIdle();
  worker.join();
  EXPECT_TRUE(signaled);
  EXPECT_TRUE(sent_on_owner);
  EXPECT_EQ(answer, 5);
  EXPECT_THAT(seen, ElementsAre(std::to_string(WM_DL_FILE_COMPLETE) + ":2",
                                std::to_string(WM_USER) + ":1", Timer(3)));

  // A signalled event is not waited for; an event never signalled ends the wait at its
  // deadline, measured on the given clock.
  EXPECT_TRUE(ended.Wait(&clock, clock.Now()));
  ended.Reset();
  std::atomic<bool> wait_began{false};
  std::thread advancer([&] {
    wait_began = clock.WaitForWaiters(1);
    clock.Advance(milliseconds(3000));
  });
  EXPECT_FALSE(ended.Wait(&clock, clock.Now() + milliseconds(3000)));
  advancer.join();
  EXPECT_TRUE(wait_began);
}

// A worker's SendUnlessStopped gives up when its owner stops it: a message still queued is
// never handled, and the owner may even stop the worker from inside the handler of that very
// message and then wait for the worker's end, which a plain Send would never reach.
TEST(MessageLoopTest, SendUnlessStoppedEndsAtTheStopRequest) {
  auto driver = std::make_unique<WakeCountingDriver>(SystemClock());
  WakeCountingDriver* wakes = driver.get();
  MessageLoop loop(SystemClock(), std::move(driver));
  std::stop_source stop;
  WaitableEvent worker_ended;
  bool ended_before_handler_returned = false;
  std::vector<uintptr_t> handled;
  Window window(loop, [&](uint32_t, uintptr_t wparam, intptr_t) -> intptr_t {
    handled.push_back(wparam);
    if (wparam == 2) {
      stop.request_stop();
      ended_before_handler_returned =
          worker_ended.Wait(SystemClock(), SystemClock()->Now() + milliseconds(10000));
    }
    return 9;
  });
  std::atomic<intptr_t> answer{-1};

  // Stopped while queued; the owner's wait that follows the stop does not handle it either.
  std::thread queued([&] {
    answer = window.SendUnlessStopped(WM_USER, 1, 0, stop.get_token());
    worker_ended.Signal();
  });
  EXPECT_TRUE(wakes->WaitForWakes(1));
  stop.request_stop();
  EXPECT_TRUE(worker_ended.Wait(SystemClock(), SystemClock()->Now() + milliseconds(10000)));
  queued.join();
  loop.RunUntilIdle();
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(handled.empty());
  // Once stopped, it does not send at all.
  EXPECT_EQ(window.SendUnlessStopped(WM_USER, 1, 0, stop.get_token()), 0);

  // Stopped from inside the handler.
  stop = std::stop_source();
  worker_ended.Reset();
  answer = -1;
  std::thread inside([&] {
    answer = window.SendUnlessStopped(WM_USER, 2, 0, stop.get_token());
    worker_ended.Signal();
  });
  EXPECT_TRUE(loop.RunUntil([&] { return !handled.empty(); }));
  inside.join();
  EXPECT_TRUE(ended_before_handler_returned);
  EXPECT_EQ(answer, 0);

  // Not stopped: an ordinary send.
  stop = std::stop_source();
  std::thread plain([&] { answer = window.SendUnlessStopped(WM_USER, 3, 0, stop.get_token()); });
  EXPECT_TRUE(loop.RunUntil([&] { return handled.size() == 2; }));
  plain.join();
  EXPECT_EQ(answer, 9);
  EXPECT_THAT(handled, ElementsAre(2u, 3u));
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
  // The advancer records what it saw and advances in any case, so that a failure shows here
  // instead of leaving the loop waiting.
  std::atomic<bool> first_wait{false}, second_wait{false};
  std::thread advancer([&] {
    first_wait = clock.WaitForWaiters(1);
    clock.Advance(milliseconds(999));
    second_wait = clock.WaitForWaiters(1);
    clock.Advance(milliseconds(1));
  });
  EXPECT_TRUE(loop.RunUntil([&] { return fired; }));
  advancer.join();
  EXPECT_TRUE(first_wait);
  EXPECT_TRUE(second_wait);
  EXPECT_EQ(clock.Now(), milliseconds(1000));
}

TEST(SleeperTest, WaitEndsWhenTimeRunsOutOrAtAStopRequest) {
  FakeClock clock;
  InterruptibleSleeper sleeper(&clock);
  std::atomic<int> result{-1};

  std::thread full([&] { result = sleeper.SleepFor(milliseconds(7000)); });
  EXPECT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(milliseconds(6999));
  EXPECT_TRUE(clock.WaitForWaiters(1));
  EXPECT_EQ(result, -1);
  clock.Advance(milliseconds(1));
  full.join();
  EXPECT_EQ(result, 1);

  std::thread stopped([&] { result = sleeper.SleepFor(milliseconds(4000)); });
  EXPECT_TRUE(clock.WaitForWaiters(1));
  sleeper.RequestStop();
  stopped.join();
  EXPECT_EQ(result, 0);
  // The request stays until Reset: a later wait ends at once.
  EXPECT_FALSE(sleeper.SleepFor(milliseconds(4000)));
  sleeper.Reset();
  std::thread again([&] { result = sleeper.SleepFor(milliseconds(10)); });
  EXPECT_TRUE(clock.WaitForWaiters(1));
  clock.Advance(milliseconds(10));
  again.join();
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace velm
