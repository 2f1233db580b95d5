#ifndef VELM_PLATFORM_FAKE_FAKE_CLOCK_H_
#define VELM_PLATFORM_FAKE_FAKE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/message_loop.h"

namespace velm {

// A clock that moves only when the test advances it. Threads waiting on it (a message loop, an
// InterruptibleSleeper) wake when an advance reaches their deadline. Thread-safe.
class FakeClock : public Clock {
 public:
  std::chrono::milliseconds Now() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return now_;
  }

  void Advance(std::chrono::milliseconds delta) {
    std::vector<Waiter*> to_wake;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      now_ += delta;
      to_wake.assign(waiters_.begin(), waiters_.end());
      ++notifying_;
    }
    // A waiter holds its own mutex from its deadline check until its condition variable
    // releases it, so taking that mutex here cannot slip between the two: no wake-up is lost.
    // Waiters cannot leave while notifying_ is set, so the pointers stay valid.
    for (Waiter* waiter : to_wake) {
      std::lock_guard<std::mutex> guard(*waiter->mutex);
      waiter->cv->notify_all();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    --notifying_;
    changed_.notify_all();
  }

  void WaitUntil(std::condition_variable& cv,
                 std::unique_lock<std::mutex>& lock,
                 std::chrono::milliseconds deadline) const override {
    Waiter waiter{&cv, lock.mutex()};
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (now_ >= deadline)
        return;
      waiters_.insert(&waiter);
      changed_.notify_all();
    }
    cv.wait(lock);
    lock.unlock();
    {
      std::unique_lock<std::mutex> guard(mutex_);
      changed_.wait(guard, [&] { return notifying_ == 0; });
      waiters_.erase(&waiter);
    }
    lock.lock();
  }

  // Blocks until at least `count` threads wait on this clock (for example a worker inside a
  // pause), so that a test advances the clock only once the wait has begun. False after
  // `timeout` of real time.
  bool WaitForWaiters(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return waiters_.size() >= count; });
  }

 private:
  struct Waiter {
    std::condition_variable* cv;
    std::mutex* mutex;
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::chrono::milliseconds now_{0};
  mutable std::set<Waiter*> waiters_;
  int notifying_ = 0;
};

// A Sleeper whose waits return at once: it records each requested duration and, when given a
// clock, advances that clock by it. A pending stop request ends waits as the real one does.
class FakeSleeper : public Sleeper {
 public:
  explicit FakeSleeper(FakeClock* clock = nullptr) : clock_(clock) {}

  bool SleepFor(std::chrono::milliseconds duration) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      sleeps_.push_back(duration);
      if (stop_requested_)
        return false;
    }
    if (clock_)
      clock_->Advance(duration);
    return true;
  }
  void RequestStop() override {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_requested_ = true;
  }
  void Reset() override {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_requested_ = false;
  }
  bool stop_requested() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return stop_requested_;
  }

  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sleeps_;
  }

 private:
  FakeClock* const clock_;
  mutable std::mutex mutex_;
  bool stop_requested_ = false;
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Moves `clock` forward by `delta` the way real time passes for `loop`: each timer fires at its
// own due time in turn, and what is posted meanwhile is dispatched in between. Call on the
// loop's owner thread, also from inside a handler (a nested dispatch).
inline void AdvanceAndRun(MessageLoop& loop, FakeClock& clock, std::chrono::milliseconds delta) {
  const std::chrono::milliseconds end = clock.Now() + delta;
  loop.RunUntilIdle();
  while (true) {
    std::optional<std::chrono::milliseconds> next = loop.NextTimerDue();
    if (!next || *next > end)
      break;
    if (*next > clock.Now())
      clock.Advance(*next - clock.Now());
    // Nothing dispatched although a timer is due: a pending quit holds the loop.
    if (loop.RunUntilIdle() == 0)
      break;
  }
  if (end > clock.Now())
    clock.Advance(end - clock.Now());
  loop.RunUntilIdle();
}

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_FAKE_CLOCK_H_
