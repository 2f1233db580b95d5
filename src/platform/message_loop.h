#ifndef VELM_PLATFORM_MESSAGE_LOOP_H_
#define VELM_PLATFORM_MESSAGE_LOOP_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/clock.h"
#include "platform/message_target.h"

namespace velm {

// The window-message runtime of the UI thread, with the semantics the controller's design
// relies on:
// - A MessageLoop belongs to the thread that constructs it (the owner thread). Windows created
//   on it are dispatched only there.
// - Window::Post may be called from any thread; posted messages are dispatched in the order
//   they were posted (one queue per loop, across its windows).
// - Window::Send runs the handler on the owner thread and waits for its answer; on the owner
//   thread it calls the handler directly. Any loop of the owner thread, including a nested
//   modal one, answers sends, so a worker never deadlocks against an open prompt.
// - Timers are window timers: SetTimer with an id already armed replaces it (new period, counted
//   from now); a handler may kill or re-arm its own timer. WM_TIMER (wParam = id) is delivered
//   only when no sent or posted message waits, and a late timer fires once, not once per missed
//   period.
// - PostQuitMessage ends Run with its code. A nested RunUntil that meets the quit returns false
//   and posts the quit again, so that the outer loop ends too.
// Order of retrieval: sent messages, posted messages, quit, due timers.
//
// Waiting for a worker on the owner thread (the waiting contract): a plain join or condition
// wait there would stop answering sends, and a worker blocked in Send would never reach its
// end; owner and worker would wait for each other. So the owner waits for a worker through
// WaitableEvent::Wait, which on the owner thread of a loop keeps answering messages sent to
// that loop's windows, as a Windows program waits with MsgWaitForMultipleObjects. It answers
// sends only: posted messages, timers and toolkit events wait until the caller is back in its
// loop, because their handlers would run in the middle of the caller's stop or shut-down and
// find its state half changed. A sent handler that runs there must expect that (another
// worker's WM_ASK_ANOTHER_INSTALL may arrive while the download is being stopped). A worker
// whose owner may stop it from inside the handler of the worker's own send (where no wait can
// answer it) sends with SendUnlessStopped: the stop request releases it, and its message, when
// not yet handled, is dropped rather than handled inside the stop.
//
// The loop waits between messages through a LoopDriver: the plain driver (tests, unattended
// runs) waits on a condition variable with the loop's clock; the GLib driver
// (platform/linux/glib_loop_driver.h) iterates the GLib main context so that the toolkit's
// events run too, and delivers the loop's messages and timers inside the toolkit's own nested
// loops. Tests use a FakeClock and RunUntilIdle (or AdvanceAndRun in
// platform/fake/fake_clock.h) to fire timers without waiting.

// How the loop waits when nothing is ready.
class LoopDriver {
 public:
  virtual ~LoopDriver() = default;
  // On the owner thread: returns once Wake was called since the previous Wait, once the clock
  // reaches `deadline` (none: no timer is armed), or earlier (the loop then looks again).
  // A driver that serves a toolkit dispatches the toolkit's own events while it waits.
  virtual void Wait(std::optional<std::chrono::milliseconds> deadline) = 0;
  // Any thread: something was queued for the loop.
  virtual void Wake() = 0;

  // What the loop offers a driver whose toolkit also iterates outside Wait (a toolkit's own
  // nested loop: a dialog, a file chooser, a browser engine's wait).
  struct Pump {
    // Dispatches the sent and posted messages and the due timers that are ready now; leaves a
    // quit for the loop's own Run. Owner thread.
    std::function<void()> dispatch_ready;
    // When the earliest armed timer is due; none when no timer is armed.
    std::function<std::optional<std::chrono::milliseconds>()> next_timer_due;
  };
  // Called once by the loop that owns the driver, before any other call. The pump must not be
  // used after the driver is destroyed (the loop destroys its driver first).
  virtual void SetPump(Pump /*pump*/) {}
};

// The plain driver: a condition variable, deadlines measured on `clock`.
std::unique_ptr<LoopDriver> CreatePlainLoopDriver(Clock* clock);

using WindowProc = std::function<intptr_t(uint32_t message, uintptr_t wparam, intptr_t lparam)>;
using WindowHandle = uint64_t;

namespace internal {
class LoopCore;
}

// A flag that one thread raises and others wait for, like a Windows manual-reset event: the
// owner of a worker waits for the worker's end with it (see the waiting contract above).
// Thread-safe.
class WaitableEvent {
 public:
  WaitableEvent() = default;
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  void Signal();
  void Reset();
  bool IsSignaled() const;
  // Waits until the event is signalled (true) or `clock` reaches `deadline` (false; none: no
  // limit). On the owner thread of a MessageLoop, messages sent to its windows are answered
  // meanwhile, and nothing else is dispatched.
  bool Wait(Clock* clock, std::optional<std::chrono::milliseconds> deadline = std::nullopt);

 private:
  friend class internal::LoopCore;
  mutable std::mutex mutex_;
  std::condition_variable signaled_cv_;
  bool signaled_ = false;
  // Loops whose owner waits for this event; woken by Signal.
  std::vector<std::shared_ptr<internal::LoopCore>> waiting_loops_;
};

class MessageLoop {
 public:
  // A loop with the plain driver.
  explicit MessageLoop(Clock* clock = SystemClock());
  // A loop with the given driver; `clock` must be the clock the driver measures deadlines on.
  MessageLoop(Clock* clock, std::unique_ptr<LoopDriver> driver);
  // Windows still open are destroyed: their later posts fail and waiting senders get 0.
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  bool IsOwnerThread() const;
  Clock* clock() const;

  // Dispatches until a quit message arrives; returns its exit code.
  int Run();
  // A nested (modal) loop: dispatches until `done` returns true, checked before each message.
  // Returns false when a quit message ended it instead (the quit is posted again).
  bool RunUntil(const std::function<bool()>& done);
  // Dispatches everything ready now (messages, and timers due at the clock's current time)
  // without waiting. A quit met here is left pending. Returns the number of dispatched items.
  int RunUntilIdle();
  // Any thread.
  void PostQuitMessage(int exit_code);

  // When the earliest armed timer is due; none when no timer is armed.
  std::optional<std::chrono::milliseconds> NextTimerDue() const;

 private:
  friend class Window;
  std::shared_ptr<internal::LoopCore> core_;
  // The loop this one hides on its thread while it exists (WaitableEvent::Wait answers the
  // innermost one).
  internal::LoopCore* const outer_loop_;
};

// A window of a MessageLoop: a handle, a handler and its timers. Create, destroy and use its
// timers on the owner thread; Post and Send from any thread. Workers receive the window as a
// MessageTarget, or through SharedTarget when they may outlive it.
class Window : public MessageTarget {
 public:
  Window(MessageLoop& loop, WindowProc proc);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  intptr_t SendUnlessStopped(uint32_t message,
                             uintptr_t wparam,
                             intptr_t lparam,
                             std::stop_token stop) override;

  // Arms (or re-arms) timer `id` to fire every `elapse_ms` from now.
  void SetTimer(uint32_t id, uint32_t elapse_ms);
  // False when the timer was not armed.
  bool KillTimer(uint32_t id);
  bool IsTimerArmed(uint32_t id) const;

  // Ends the window: messages waiting for it are dropped, its timers killed, waiting senders
  // answered 0, later posts fail. Safe to call more than once and from its own handler.
  void Destroy();
  bool IsAlive() const;
  WindowHandle handle() const { return handle_; }

  // A target for this window that stays valid after the window (and the loop) are gone; its
  // Post then returns false and its Send 0.
  std::shared_ptr<MessageTarget> SharedTarget() const;

 private:
  std::shared_ptr<internal::LoopCore> core_;
  WindowHandle handle_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_MESSAGE_LOOP_H_
