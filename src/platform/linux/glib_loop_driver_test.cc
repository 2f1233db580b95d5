#include "platform/linux/glib_loop_driver.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/window_messages.h"

namespace velm {
namespace {

// The runtime's rules hold on the GLib driver too, and GLib's own sources run meanwhile: a GLib
// idle callback (standing for a toolkit event) runs inside the modal loop, a worker's send is
// answered there, a short real timer fires, and a quit ends the outer loop.
TEST(GlibLoopDriverTest, DispatchesMessagesTimersAndGlibEventsTogether) {
  MessageLoop loop(SystemClock(), CreateGlibLoopDriver());
  bool glib_event_ran = false;
  bool timer_fired = false;
  std::atomic<intptr_t> answer{0};
  std::thread worker;

  Window window(loop, [&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    switch (message) {
      case WM_TIMER:
        timer_fired = true;
        return 0;
      case WM_ASK_ANOTHER_INSTALL:
        return 5;
      case WM_USER:
        // A modal wait that needs all three: a GLib event, a worker's send, a timer.
        g_idle_add(
            [](gpointer ran) -> gboolean {
              *static_cast<bool*>(ran) = true;
              return G_SOURCE_REMOVE;
            },
            &glib_event_ran);
        worker = std::thread([&] { answer = window.Send(WM_ASK_ANOTHER_INSTALL, 0, 0); });
        window.SetTimer(7, 20);
        EXPECT_TRUE(loop.RunUntil([&] { return glib_event_ran && answer == 5 && timer_fired; }));
        window.KillTimer(7);
        loop.PostQuitMessage(9);
        return 0;
    }
    return 0;
  });
  window.Post(WM_USER, 0, 0);
  EXPECT_EQ(loop.Run(), 9);
  worker.join();
}

}  // namespace
}  // namespace velm
