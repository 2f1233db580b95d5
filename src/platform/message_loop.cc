/*
 * Implements the window-message runtime declared in message_loop.h around a LoopCore that holds
 * every queue under one mutex: the windows' handlers, posted messages, pending sends, timers and
 * the quit flag. MessageLoop, Window and HandleTarget hold the core by shared_ptr, so a handle can
 * outlive its loop and then only fail. PumpOne picks the next item (sent, posted, quit, due timer)
 * and runs its handler with the lock released, so handlers may post, send or destroy windows. A
 * sender on another thread queues a PendingSend and blocks on send_done_ until the owner answers
 * it, either in PumpOne or inside WaitableEvent::Wait. A LoopDriver blocks the owner when nothing
 * is ready, and the thread_local current_loop tells WaitableEvent::Wait which loop should keep
 * answering sends.
 */
#include "platform/message_loop.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/window_messages.h"

namespace velm {
namespace {

// The woken_ flag latches a Wake that comes before Wait, so the notification is not lost when the
// owner is not yet waiting.
class PlainLoopDriver : public LoopDriver {
 public:
  explicit PlainLoopDriver(Clock* clock) : clock_(clock) {}

  // There is no predicate loop: a spurious wakeup or a reached deadline simply returns, which the
  // LoopDriver contract allows because the loop then looks for work again.
  void Wait(std::optional<std::chrono::milliseconds> deadline) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!woken_) {
      if (deadline) {
        clock_->WaitUntil(wake_, lock, *deadline);
      } else {
        wake_.wait(lock);
      }
    }
    // Cleared on every return, so several Wakes between two Waits cause only one early return.
    woken_ = false;
  }

  void Wake() override {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set under the same mutex that Wait checks it under, so a Wake racing with the check either
    // is seen or finds Wait already blocked.
    woken_ = true;
    wake_.notify_all();
  }

 private:
  Clock* const clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace

std::unique_ptr<LoopDriver> CreatePlainLoopDriver(Clock* clock) {
  return std::make_unique<PlainLoopDriver>(clock);
}

namespace internal {

// With SetTimer(id, 0) or SetTimer(id, 5) the period becomes 10 ms.
inline constexpr uint32_t kMinimumTimerMs = 10;

class LoopCore;
// The innermost loop constructed on this thread; WaitableEvent::Wait answers its sends.
thread_local LoopCore* current_loop = nullptr;

// The state behind a loop and its windows. Shared with Window objects and shared targets so
// that a post after the loop is gone fails cleanly instead of touching freed memory.
class LoopCore : public std::enable_shared_from_this<LoopCore> {
 public:
  // The three outcomes of PumpOne, which Run, RunUntil, RunUntilIdle and DispatchReady each act on
  // differently.
  enum class Pumped { kNothing, kDispatched, kQuit };

  // The constructing thread becomes the owner; only there are handlers run through the queues.
  LoopCore(Clock* clock, std::unique_ptr<LoopDriver> driver)
      : clock_(clock), driver_(std::move(driver)), owner_(std::this_thread::get_id()) {}

  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }
  Clock* clock() const { return clock_; }

  // next_handle_ only grows, so handles are not reused and a stale handle cannot name a later
  // window. After Shutdown a handle is still returned but never registered, so posts to it fail.
  WindowHandle AddWindow(WindowProc proc) {
    std::lock_guard<std::mutex> guard(mutex_);
    const WindowHandle handle = next_handle_++;
    if (!shut_down_)
      windows_[handle] = std::make_shared<WindowProc>(std::move(proc));
    return handle;
  }

  bool IsAlive(WindowHandle handle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return windows_.count(handle) != 0;
  }

  void RemoveWindow(WindowHandle handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    RemoveWindowLocked(handle);
  }

  // The liveness check and the push share one lock with RemoveWindowLocked, so a message cannot be
  // queued for a window after its queued messages were purged.
  bool Post(WindowHandle handle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (windows_.count(handle) == 0)
        return false;
      posted_.push_back({handle, message, wparam, lparam});
    }
    driver_->Wake();
    return true;
  }

  // Without `stop` the sender waits until the message is answered or its window goes.
  intptr_t Send(WindowHandle handle,
                uint32_t message,
                uintptr_t wparam,
                intptr_t lparam,
                std::optional<std::stop_token> stop = std::nullopt) {
    // A sender already stopped gets 0 without queuing anything.
    if (stop && stop->stop_requested())
      return 0;
    // The owner calls the handler directly, since queuing would leave it waiting for an answer
    // only it could give. The handler is copied out under the lock and runs without it.
    if (IsOwnerThread()) {
      std::shared_ptr<WindowProc> proc = FindProc(handle);
      return proc ? (*proc)(message, wparam, lparam) : 0;
    }
    // Shared between the sender and sent_, so RemoveWindowLocked or Answer can mark it done after
    // it left the queue.
    auto pending = std::make_shared<PendingSend>(
        PendingSend{handle, message, wparam, lparam, 0, false, std::move(stop)});
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (windows_.count(handle) == 0)
        return 0;
      sent_.push_back(pending);
      // Wakes an owner blocked in WaitAnsweringSends; the driver Wake below covers an owner idle
      // in its loop.
      owner_attention_.notify_all();
    }
    driver_->Wake();
    // Registered before the lock is taken: a stop requested already runs the callback here.
    std::optional<std::stop_callback<std::function<void()>>> on_stop;
    if (pending->stop) {
      // Takes the mutex before notifying, so a sender between its predicate check and the wait
      // cannot miss the stop.
      on_stop.emplace(*pending->stop, std::function<void()>([this] {
        std::lock_guard<std::mutex> guard(mutex_);
        send_done_.notify_all();
      }));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    send_done_.wait(
        lock, [&] { return pending->done || (pending->stop && pending->stop->stop_requested()); });
    // An answer that came in wins over a stop requested at the same time.
    if (pending->done)
      return pending->result;
    // Stopped: a message still queued is never handled; a running handler's answer is lost.
    std::erase(sent_, pending);
    return 0;
  }

  // The waiting contract of message_loop.h: on the owner thread, answers sends until `event`
  // is signalled or `clock` reaches `deadline`.
  bool WaitAnsweringSends(const std::shared_ptr<LoopCore>& self,
                          WaitableEvent& event,
                          Clock* clock,
                          std::optional<std::chrono::milliseconds> deadline) {
    {
      // An event already signalled returns at once without registering; otherwise the loop
      // registers so that Signal wakes its owner.
      std::lock_guard<std::mutex> guard(event.mutex_);
      if (event.signaled_)
        return true;
      event.waiting_loops_.push_back(self);
    }
    bool signaled = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (true) {
        // Checked under the loop's lock: Signal wakes the loop by taking it, so a signal that
        // comes after this check finds the owner waiting and is not lost.
        if (event.IsSignaled()) {
          signaled = true;
          break;
        }
        // DispatchSent returns with the lock released, hence the relock. Only sends are handled
        // here; posted messages and timers stay queued.
        if (!sent_.empty()) {
          DispatchSent(lock);
          lock.lock();
          continue;
        }
        // Tested before each wait, so a spurious wakeup or an early WaitUntil return only leads to
        // another pass.
        if (deadline && clock->Now() >= *deadline)
          break;
        if (deadline) {
          clock->WaitUntil(owner_attention_, lock, *deadline);
        } else {
          owner_attention_.wait(lock);
        }
      }
    }
    // Each wait pushed exactly one entry for this loop, so one erase deregisters it, even when
    // nested waits registered the same loop.
    std::lock_guard<std::mutex> guard(event.mutex_);
    auto it = std::find(event.waiting_loops_.begin(), event.waiting_loops_.end(), self);
    if (it != event.waiting_loops_.end())
      event.waiting_loops_.erase(it);
    return signaled;
  }

  // Any thread: an event the owner may wait for was signalled.
  void WakeOwner() {
    // Notifying under the loop's mutex means an owner between its IsSignaled check and its wait is
    // already blocked when the notify lands.
    std::lock_guard<std::mutex> guard(mutex_);
    owner_attention_.notify_all();
  }

  // A dead window's timer is ignored. With elapse 5 at time 1000, the period is 10 and the timer
  // is due at 1010. Re-arming takes a new sequence, so it ranks after timers armed earlier for the
  // same time.
  void SetTimer(WindowHandle handle, uint32_t id, uint32_t elapse_ms) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (windows_.count(handle) == 0)
      return;
    // As on Windows, shorter periods count as the shortest timer period.
    const std::chrono::milliseconds period(std::max(elapse_ms, kMinimumTimerMs));
    const std::chrono::milliseconds due = clock_->Now() + period;
    for (Timer& timer : timers_) {
      if (timer.window == handle && timer.id == id) {
        timer.period = period;
        timer.due = due;
        timer.sequence = next_sequence_++;
        return;
      }
    }
    timers_.push_back({handle, id, period, due, next_sequence_++});
  }

  // SetTimer keeps at most one entry per window and id, so erasing the first match removes the
  // timer.
  bool KillTimer(WindowHandle handle, uint32_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->window == handle && it->id == id) {
        timers_.erase(it);
        return true;
      }
    }
    return false;
  }

  bool IsTimerArmed(WindowHandle handle, uint32_t id) const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Timer& timer : timers_) {
      if (timer.window == handle && timer.id == id)
        return true;
    }
    return false;
  }

  // Only one quit is held: a second PostQuit before the first is taken replaces its code.
  void PostQuit(int exit_code) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      quit_pending_ = true;
      quit_code_ = exit_code;
    }
    driver_->Wake();
  }

  std::optional<std::chrono::milliseconds> NextTimerDue() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return NextTimerDueLocked();
  }

  // Dispatches the next ready item, or reports a quit, or that nothing is ready. Without
  // `take_quit` a pending quit is left alone and what follows it in the order is dispatched.
  Pumped PumpOne(int* quit_code, bool take_quit = true) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (!sent_.empty()) {
        DispatchSent(lock);
        return Pumped::kDispatched;
      }
      if (!posted_.empty()) {
        // Copied before the pop, because the handler runs after the lock is released.
        const Posted message = posted_.front();
        posted_.pop_front();
        std::shared_ptr<WindowProc> proc = FindProcLocked(message.window);
        // A message whose window is gone is dropped and the loop tries the next item.
        if (!proc)
          continue;
        // Released before the call: a handler that posts, sends, sets timers or destroys its
        // window takes this non-recursive mutex itself.
        lock.unlock();
        (*proc)(message.message, message.wparam, message.lparam);
        return Pumped::kDispatched;
      }
      if (take_quit && quit_pending_) {
        quit_pending_ = false;
        *quit_code = quit_code_;
        return Pumped::kQuit;
      }
      // Picks the earliest due timer, with ties going to the lower sequence. If timers with
      // sequence 3 and 1 are both due at 100 and now is 120, the one with sequence 1 fires.
      Timer* due = nullptr;
      const std::chrono::milliseconds now = clock_->Now();
      for (Timer& timer : timers_) {
        if (timer.due > now)
          continue;
        if (!due || timer.due < due->due ||
            (timer.due == due->due && timer.sequence < due->sequence)) {
          due = &timer;
        }
      }
      // Counted from now, so a late timer fires once. With period 10, due 100 and now 135, it
      // fires once and is next due at 145, not at 110, 120 and 130.
      if (!due)
        return Pumped::kNothing;
      // The next period counts from now, and is set before the handler runs, so that the
      // handler may kill or re-arm the timer.
      due->due = now + due->period;
      // Copied before unlocking, because the handler may erase timers or add some, which
      // invalidates the pointer into timers_.
      const WindowHandle window = due->window;
      const uint32_t id = due->id;
      std::shared_ptr<WindowProc> proc = FindProcLocked(window);
      lock.unlock();
      if (proc)
        (*proc)(WM_TIMER, id, 0);
      return Pumped::kDispatched;
    }
  }

  // Waits at most until the earliest timer; posts, sends and quits end the wait earlier through
  // the driver's Wake.
  void WaitForWork() { driver_->Wait(NextTimerDue()); }

  // For a driver's toolkit loop: everything ready now, without taking a quit.
  void DispatchReady() {
    int code = 0;
    // With take_quit false, PumpOne never returns kQuit, so this runs until nothing is ready and
    // leaves a quit for Run.
    while (PumpOne(&code, /*take_quit=*/false) == Pumped::kDispatched) {
    }
  }

  void AttachDriver() {
    // The lambdas capture this; the driver is a member of this core, so it cannot outlive them.
    driver_->SetPump({[this] { DispatchReady(); }, [this] { return NextTimerDue(); }});
  }

  // shut_down_ stops later AddWindow calls from registering. The handles are copied first because
  // RemoveWindowLocked erases from windows_, which would invalidate the iteration.
  void Shutdown() {
    std::lock_guard<std::mutex> guard(mutex_);
    shut_down_ = true;
    std::vector<WindowHandle> handles;
    for (const auto& [handle, proc] : windows_)
      handles.push_back(handle);
    for (WindowHandle handle : handles)
      RemoveWindowLocked(handle);
  }

 private:
  struct Posted {
    WindowHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
  };
  struct PendingSend {
    WindowHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    intptr_t result = 0;
    bool done = false;
    // Set for SendUnlessStopped.
    std::optional<std::stop_token> stop;
  };
  // sequence records arming order and breaks ties between timers due at the same time.
  struct Timer {
    WindowHandle window;
    uint32_t id;
    std::chrono::milliseconds period;
    std::chrono::milliseconds due;
    uint64_t sequence;
  };

  // Runs the first sent message and answers its sender; `lock` is held on entry and released
  // on return.
  void DispatchSent(std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<PendingSend> pending = sent_.front();
    sent_.pop_front();
    // A sender stopped before its message was handled has gone on: the handler never runs.
    std::shared_ptr<WindowProc> proc = pending->stop && pending->stop->stop_requested()
                                           ? nullptr
                                           : FindProcLocked(pending->window);
    lock.unlock();
    intptr_t result = 0;
    // A throwing handler still answers its sender with 0 before the exception propagates, so the
    // sender does not block forever.
    try {
      if (proc)
        result = (*proc)(pending->message, pending->wparam, pending->lparam);
    } catch (...) {
      Answer(pending, 0);
      throw;
    }
    Answer(pending, result);
  }

  std::shared_ptr<WindowProc> FindProc(WindowHandle handle) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return FindProcLocked(handle);
  }
  std::shared_ptr<WindowProc> FindProcLocked(WindowHandle handle) const {
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
  }

  // Retakes the lock that DispatchSent released before the handler ran.
  void Answer(const std::shared_ptr<PendingSend>& pending, intptr_t result) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending->result = result;
    pending->done = true;
    send_done_.notify_all();
  }

  // A second call finds nothing to erase and returns, which makes Destroy repeatable. Only the
  // map's reference to the handler is dropped, so a handler destroying its own window keeps
  // running on its copy.
  void RemoveWindowLocked(WindowHandle handle) {
    if (windows_.erase(handle) == 0)
      return;
    std::erase_if(posted_, [&](const Posted& p) { return p.window == handle; });
    std::erase_if(timers_, [&](const Timer& t) { return t.window == handle; });
    for (auto it = sent_.begin(); it != sent_.end();) {
      if ((*it)->window == handle) {
        (*it)->result = 0;
        (*it)->done = true;
        // Marked done with 0 before leaving the queue; the notify below releases those senders.
        it = sent_.erase(it);
      } else {
        ++it;
      }
    }
    send_done_.notify_all();
  }

  // The result may lie in the past; a driver given a past deadline returns at once and the timer
  // is then dispatched.
  std::optional<std::chrono::milliseconds> NextTimerDueLocked() const {
    std::optional<std::chrono::milliseconds> next;
    for (const Timer& timer : timers_) {
      if (!next || timer.due < *next)
        next = timer.due;
    }
    return next;
  }

  Clock* const clock_;
  const std::unique_ptr<LoopDriver> driver_;
  const std::thread::id owner_;

  // mutable so that const queries such as IsAlive and NextTimerDue can lock.
  mutable std::mutex mutex_;
  std::condition_variable send_done_;
  // Wakes the owner inside WaitAnsweringSends: a send arrived or an event was signalled.
  std::condition_variable owner_attention_;
  std::map<WindowHandle, std::shared_ptr<WindowProc>> windows_;
  // Starts at 1, so 0 is never a window's handle.
  WindowHandle next_handle_ = 1;
  std::deque<Posted> posted_;
  std::deque<std::shared_ptr<PendingSend>> sent_;
  std::vector<Timer> timers_;
  uint64_t next_sequence_ = 0;
  bool quit_pending_ = false;
  int quit_code_ = 0;
  bool shut_down_ = false;
};

}  // namespace internal

namespace {

// A target that names a window by handle; it never dangles.
class HandleTarget : public MessageTarget {
 public:
  // Holds the core by shared_ptr, so after the loop is gone Post finds no window and returns
  // false, and Send returns 0.
  HandleTarget(std::shared_ptr<internal::LoopCore> core, WindowHandle handle)
      : core_(std::move(core)), handle_(handle) {}
  bool Post(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    return core_->Post(handle_, message, wparam, lparam);
  }
  intptr_t Send(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    return core_->Send(handle_, message, wparam, lparam);
  }
  intptr_t SendUnlessStopped(uint32_t message,
                             uintptr_t wparam,
                             intptr_t lparam,
                             std::stop_token stop) override {
    return core_->Send(handle_, message, wparam, lparam, std::move(stop));
  }

 private:
  std::shared_ptr<internal::LoopCore> core_;
  WindowHandle handle_;
};

}  // namespace

using internal::LoopCore;

MessageLoop::MessageLoop(Clock* clock) : MessageLoop(clock, CreatePlainLoopDriver(clock)) {}

// The previous innermost loop of this thread is saved, and this one becomes current so
// WaitableEvent::Wait answers its sends.
MessageLoop::MessageLoop(Clock* clock, std::unique_ptr<LoopDriver> driver)
    : core_(std::make_shared<LoopCore>(clock, std::move(driver))),
      outer_loop_(internal::current_loop) {
  // Attached before anything else, as SetPump's contract requires.
  core_->AttachDriver();
  internal::current_loop = core_.get();
}

MessageLoop::~MessageLoop() {
  // Restored only when this loop is still the innermost one.
  if (internal::current_loop == core_.get())
    internal::current_loop = outer_loop_;
  // Windows are removed and waiting senders answered 0; the core itself lives on while Windows or
  // shared targets hold it.
  core_->Shutdown();
}

bool MessageLoop::IsOwnerThread() const {
  return core_->IsOwnerThread();
}

Clock* MessageLoop::clock() const {
  return core_->clock();
}

// Waits only when PumpOne found nothing, then looks again; the only exit is a quit.
int MessageLoop::Run() {
  assert(IsOwnerThread());
  while (true) {
    int code = 0;
    switch (core_->PumpOne(&code)) {
      case LoopCore::Pumped::kQuit:
        return code;
      case LoopCore::Pumped::kDispatched:
        break;
      case LoopCore::Pumped::kNothing:
        core_->WaitForWork();
        break;
    }
  }
}

// done is checked before each item. A quit is posted again so the enclosing Run also ends.
bool MessageLoop::RunUntil(const std::function<bool()>& done) {
  assert(IsOwnerThread());
  while (!done()) {
    int code = 0;
    switch (core_->PumpOne(&code)) {
      case LoopCore::Pumped::kQuit:
        core_->PostQuit(code);
        return false;
      case LoopCore::Pumped::kDispatched:
        break;
      case LoopCore::Pumped::kNothing:
        core_->WaitForWork();
        break;
    }
  }
  return true;
}

// Uses the clock's current time without waiting. A dispatched timer is next due at least 10 ms
// later, so each timer fires at most once per call unless the clock moves.
int MessageLoop::RunUntilIdle() {
  assert(IsOwnerThread());
  int dispatched = 0;
  while (true) {
    int code = 0;
    switch (core_->PumpOne(&code)) {
      case LoopCore::Pumped::kQuit:
        core_->PostQuit(code);
        return dispatched;
      case LoopCore::Pumped::kDispatched:
        ++dispatched;
        break;
      case LoopCore::Pumped::kNothing:
        return dispatched;
    }
  }
}

void MessageLoop::PostQuitMessage(int exit_code) {
  core_->PostQuit(exit_code);
}

std::optional<std::chrono::milliseconds> MessageLoop::NextTimerDue() const {
  return core_->NextTimerDue();
}

// core_ is declared before handle_, so it is set when AddWindow runs.
Window::Window(MessageLoop& loop, WindowProc proc)
    : core_(loop.core_), handle_(core_->AddWindow(std::move(proc))) {
  assert(core_->IsOwnerThread());
}

Window::~Window() {
  Destroy();
}

bool Window::Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return core_->Post(handle_, message, wparam, lparam);
}

intptr_t Window::Send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return core_->Send(handle_, message, wparam, lparam);
}

intptr_t Window::SendUnlessStopped(uint32_t message,
                                   uintptr_t wparam,
                                   intptr_t lparam,
                                   std::stop_token stop) {
  return core_->Send(handle_, message, wparam, lparam, std::move(stop));
}

void Window::SetTimer(uint32_t id, uint32_t elapse_ms) {
  assert(core_->IsOwnerThread());
  core_->SetTimer(handle_, id, elapse_ms);
}

bool Window::KillTimer(uint32_t id) {
  assert(core_->IsOwnerThread());
  return core_->KillTimer(handle_, id);
}

bool Window::IsTimerArmed(uint32_t id) const {
  return core_->IsTimerArmed(handle_, id);
}

void Window::Destroy() {
  core_->RemoveWindow(handle_);
}

bool Window::IsAlive() const {
  return core_->IsAlive(handle_);
}

// A new target on each call; all targets for one window name the same handle.
std::shared_ptr<MessageTarget> Window::SharedTarget() const {
  return std::make_shared<HandleTarget>(core_, handle_);
}

// signaled_cv_ releases threads waiting outside a loop; the registered loops are woken separately
// below.
void WaitableEvent::Signal() {
  std::vector<std::shared_ptr<LoopCore>> loops;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    signaled_ = true;
    signaled_cv_.notify_all();
    loops = waiting_loops_;
  }
  // Outside the event's lock: a waiting loop takes its own lock first and then this one.
  for (const std::shared_ptr<LoopCore>& loop : loops)
    loop->WakeOwner();
}

// Reset wakes no one; waiters keep waiting for the next Signal.
void WaitableEvent::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  signaled_ = false;
}

bool WaitableEvent::IsSignaled() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return signaled_;
}

bool WaitableEvent::Wait(Clock* clock, std::optional<std::chrono::milliseconds> deadline) {
  // current_loop is per thread, so only a loop constructed on this thread is found.
  // shared_from_this keeps the core alive while it is registered on the event.
  LoopCore* loop = internal::current_loop;
  if (loop != nullptr && loop->IsOwnerThread())
    return loop->WaitAnsweringSends(loop->shared_from_this(), *this, clock, deadline);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!signaled_) {
    if (!deadline) {
      signaled_cv_.wait(lock);
      continue;
    }
    // Tested before each wait, so an early or spurious return from WaitUntil leads back here
    // instead of ending the wait.
    if (clock->Now() >= *deadline)
      return false;
    clock->WaitUntil(signaled_cv_, lock, *deadline);
  }
  return true;
}

}  // namespace velm
