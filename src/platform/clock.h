#ifndef VELM_PLATFORM_CLOCK_H_
#define VELM_PLATFORM_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace velm {

// A monotonic clock in milliseconds. The program uses SystemClock(); tests inject a FakeClock
// (platform/fake/fake_clock.h) so that no test waits for a real-sized delay.
//
// Thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since an arbitrary start; only differences mean anything.
  virtual std::chrono::milliseconds Now() const = 0;

  // Waits on `cv` (with `lock` held on entry and on return) until this clock reaches `deadline`,
  // `cv` is notified, or the wait wakes spuriously. Callers re-check their condition in a loop.
  // A fake clock wakes its waiters when a test advances it.
  virtual void WaitUntil(std::condition_variable& cv,
                         std::unique_lock<std::mutex>& lock,
                         std::chrono::milliseconds deadline) const = 0;
};

// The real monotonic clock of the machine; one instance per process.
Clock* SystemClock();

// The local date and time of `time`, broken down; thread-safe (the C library's localtime is
// not, and each system names its safe form differently).
std::tm LocalTimeOf(std::time_t time);

// A wait of N milliseconds that a stop request from another thread ends early: the pauses of
// the workers (the download worker's pause between attempts, the discovery's wait) use it so
// that a cancel never has to wait for the pause to run out.
//
// A stop request ends the wait in progress and every later one until Reset. Thread-safe.
class Sleeper {
 public:
  virtual ~Sleeper() = default;

  // Waits for `duration`. True when the time ran out, false when a stop request ended the wait
  // or was already pending.
  virtual bool SleepFor(std::chrono::milliseconds duration) = 0;
  virtual void RequestStop() = 0;
  // Clears a stop request, so that the next wait runs its full time again.
  virtual void Reset() = 0;
  virtual bool stop_requested() const = 0;
};

// The Sleeper of the program: waits on a clock (the real one unless a test gives its own; on a
// FakeClock a wait ends when the test advances the clock past its end).
class InterruptibleSleeper : public Sleeper {
 public:
  explicit InterruptibleSleeper(Clock* clock = SystemClock());

  bool SleepFor(std::chrono::milliseconds duration) override;
  void RequestStop() override;
  void Reset() override;
  bool stop_requested() const override;

 private:
  Clock* const clock_;
  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stop_requested_ = false;
};

}  // namespace velm

#endif  // VELM_PLATFORM_CLOCK_H_
