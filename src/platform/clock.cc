/*
 * Supplies the process's steady clock and an interruptible sleep over any Clock. SteadyClock's Now
 * and WaitUntil both use steady_clock time, so a deadline computed from Now is the exact time
 * point waited for. InterruptibleSleeper guards its stop flag with one mutex: RequestStop sets it
 * and wakes waiters, Reset clears it.
 */
#include "platform/clock.h"

namespace velm {
namespace {

class SteadyClock : public Clock {
 public:
  std::chrono::milliseconds Now() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void WaitUntil(std::condition_variable& cv,
                 std::unique_lock<std::mutex>& lock,
                 std::chrono::milliseconds deadline) const override {
    cv.wait_until(lock, std::chrono::steady_clock::time_point(deadline));
  }
};

}  // namespace

Clock* SystemClock() {
  // A function-local static is initialised once even under concurrent first calls, so every caller
  // shares one clock.
  static SteadyClock clock;
  return &clock;
}

std::tm LocalTimeOf(std::time_t time) {
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &time);
#else
  localtime_r(&time, &parts);
#endif
  return parts;
}

InterruptibleSleeper::InterruptibleSleeper(Clock* clock) : clock_(clock) {}

bool InterruptibleSleeper::SleepFor(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::chrono::milliseconds deadline = clock_->Now() + duration;
  // Looping covers spurious and early wakeups; a stop already pending skips the wait and returns
  // false at once.
  while (!stop_requested_ && clock_->Now() < deadline) {
    clock_->WaitUntil(stop_, lock, deadline);
  }
  return !stop_requested_;
}

void InterruptibleSleeper::RequestStop() {
  std::lock_guard<std::mutex> guard(mutex_);
  stop_requested_ = true;
  stop_.notify_all();
}

void InterruptibleSleeper::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  stop_requested_ = false;
}

bool InterruptibleSleeper::stop_requested() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return stop_requested_;
}

}  // namespace velm
