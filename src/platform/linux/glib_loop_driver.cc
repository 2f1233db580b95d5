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
// timer is due, and otherwise telling the poll how long it may sleep.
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
    g_source_attach(source_, context_);
  }

  ~GlibLoopDriver() override {
    g_source_destroy(source_);
    g_source_unref(source_);
    g_main_context_unref(context_);
  }

  void Wait(std::optional<std::chrono::milliseconds> deadline) override {
    deadline_ = deadline;
    g_main_context_iteration(context_, TRUE);
    woken_.store(false);
  }

  void Wake() override {
    woken_.store(true);
    g_main_context_wakeup(context_);
  }

 private:
  // Milliseconds the poll may sleep: -1 without a deadline, 0 when something is ready.
  int Timeout() const {
    if (woken_.load())
      return 0;
    if (!deadline_)
      return -1;
    const long long remaining = (*deadline_ - SystemClock()->Now()).count();
    return static_cast<int>(std::clamp<long long>(remaining, 0, INT_MAX));
  }

  static gboolean Prepare(GSource* source, gint* timeout) {
    *timeout = reinterpret_cast<QueueSource*>(source)->driver->Timeout();
    return *timeout == 0;
  }
  static gboolean Check(GSource* source) {
    return reinterpret_cast<QueueSource*>(source)->driver->Timeout() == 0;
  }
  // The messages themselves are dispatched by the message loop once the iteration returns.
  static gboolean Dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

  GMainContext* context_;
  GSource* source_;
  std::atomic<bool> woken_{false};
  std::optional<std::chrono::milliseconds> deadline_;
};

}  // namespace

std::unique_ptr<LoopDriver> CreateGlibLoopDriver() {
  return std::make_unique<GlibLoopDriver>();
}

}  // namespace velm
