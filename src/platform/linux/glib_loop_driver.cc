#include "platform/linux/glib_loop_driver.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>

namespace velm {
namespace {

class GlibLoopDriver;

// A GLib source that stands for the window-message queue: ready once woken or once the next
// timer is due, and otherwise telling the poll how long it may sleep. Its dispatch delivers the
// queue whenever the context is iterated by someone other than the loop's own Wait (a GTK
// dialog, a file chooser, WebKit's waits, any g_main_loop_run), so that posted messages and
// timers keep running there as they would in a Windows modal loop.
struct QueueSource {
  GSource base;
  GlibLoopDriver* driver;
};

class GlibLoopDriver : public LoopDriver {
 public:
  GlibLoopDriver() : context_(g_main_context_ref_thread_default()) {
    static GSourceFuncs funcs = {&Prepare, &Check, &Dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(source_)->driver = this;
    g_source_set_name(source_, "velm window messages");
    // A handler run from this source's dispatch may open a nested loop (a dialog); the queue
    // must be delivered in there too.
    g_source_set_can_recurse(source_, TRUE);
    g_source_attach(source_, context_);
  }

  ~GlibLoopDriver() override {
    g_source_destroy(source_);
    g_source_unref(source_);
    g_main_context_unref(context_);
  }

  void Wait(std::optional<std::chrono::milliseconds> deadline) override {
    // The re-entrancy guard: inside the loop's own Wait the source only ends the iteration, and
    // the loop dispatches one message at a time, checking its RunUntil condition in between. A
    // deeper dispatch level belongs to a nested loop that some handler started; that one pumps.
    // Saved and restored, since a handler run by this iteration may itself wait in a nested
    // RunUntil.
    const std::optional<std::chrono::milliseconds> saved_deadline = deadline_;
    const int saved_depth = wait_depth_;
    deadline_ = deadline;
    wait_depth_ = g_main_depth() + 1;
    g_main_context_iteration(context_, TRUE);
    deadline_ = saved_deadline;
    wait_depth_ = saved_depth;
    woken_.store(false);
  }

  void SetPump(Pump pump) override { pump_ = std::move(pump); }

  void Wake() override {
    woken_.store(true);
    g_main_context_wakeup(context_);
  }

 private:
  // Whether the current dispatch level is the loop's own Wait (see Wait).
  bool InOwnWait() const { return wait_depth_ != 0 && g_main_depth() == wait_depth_; }

  // Milliseconds the poll may sleep: -1 without a deadline, 0 when something is ready. The
  // deadline is the next timer's, also when a nested loop iterates outside Wait.
  int Timeout() const {
    if (woken_.load())
      return 0;
    const std::optional<std::chrono::milliseconds> deadline =
        pump_.next_timer_due ? pump_.next_timer_due() : deadline_;
    if (!deadline)
      return -1;
    const long long remaining = (*deadline - SystemClock()->Now()).count();
    return static_cast<int>(std::clamp<long long>(remaining, 0, INT_MAX));
  }

  void DispatchQueue() {
    if (InOwnWait() || !pump_.dispatch_ready)
      return;
    // Cleared first: a post that arrives while the queue is delivered wakes the next iteration.
    woken_.store(false);
    pump_.dispatch_ready();
  }

  static gboolean Prepare(GSource* source, gint* timeout) {
    *timeout = reinterpret_cast<QueueSource*>(source)->driver->Timeout();
    return *timeout == 0;
  }
  static gboolean Check(GSource* source) {
    return reinterpret_cast<QueueSource*>(source)->driver->Timeout() == 0;
  }
  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<QueueSource*>(source)->driver->DispatchQueue();
    return G_SOURCE_CONTINUE;
  }

  GMainContext* context_;
  GSource* source_;
  std::atomic<bool> woken_{false};
  std::optional<std::chrono::milliseconds> deadline_;
  // The dispatch level of the loop's own Wait in progress; 0 outside it.
  int wait_depth_ = 0;
  Pump pump_;
};

}  // namespace

std::unique_ptr<LoopDriver> CreateGlibLoopDriver() {
  return std::make_unique<GlibLoopDriver>();
}

}  // namespace velm
