#include "platform/linux/glib_loop_driver.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// A handler runs a nested GMainLoop, as a GTK dialog or WebKit would: the messages posted
// meanwhile (by the handler and by a worker), a worker's send and a timer are delivered inside
// it, and the timer's handler ends it. A GLib time-out ends the nested loop after 10 s should
// the queue not be delivered, so that the failure shows instead of a hang.
TEST(GlibLoopDriverTest, NestedGlibLoopDeliversMessagesAndTimers) {
  MessageLoop loop(SystemClock(), CreateGlibLoopDriver());
  GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
  bool nested_running = false;
  bool gave_up = false;
  std::vector<std::string> inside;
  std::atomic<intptr_t> answer{0};
  std::thread worker;

  Window window(loop, [&](uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
    if (nested_running)
      inside.push_back(std::to_string(message) + ":" + std::to_string(wparam));
    switch (message) {
      case WM_USER:
        window.Post(WM_USER + 1, 1, 0);
        window.SetTimer(7, 20);
        worker = std::thread([&] {
          window.Post(WM_USER + 1, 2, 0);
          answer = window.Send(WM_ASK_ANOTHER_INSTALL, 3, 0);
        });
        {
          struct GiveUp {
            GMainLoop* nested;
            bool* gave_up;
          } give_up{nested, &gave_up};
          const guint give_up_source = g_timeout_add(
              10000,
              [](gpointer data) -> gboolean {
                auto* args = static_cast<GiveUp*>(data);
                *args->gave_up = true;
                g_main_loop_quit(args->nested);
                return G_SOURCE_REMOVE;
              },
              &give_up);
          nested_running = true;
          g_main_loop_run(nested);
          if (!gave_up)
            g_source_remove(give_up_source);
        }
        nested_running = false;
        loop.PostQuitMessage(4);
        return 0;
      case WM_ASK_ANOTHER_INSTALL:
        return 6;
      case WM_TIMER:
        // The timer ends the nested loop once the worker's messages are in.
        if (answer == 6 && inside.size() >= 4) {
          window.KillTimer(7);
          g_main_loop_quit(nested);
        }
        return 0;
    }
    return 0;
  });
  window.Post(WM_USER, 0, 0);
  EXPECT_EQ(loop.Run(), 4);
  worker.join();
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(answer, 6);
  EXPECT_THAT(inside, ::testing::IsSupersetOf({std::to_string(WM_USER + 1) + ":1",
                                               std::to_string(WM_USER + 1) + ":2",
                                               std::to_string(WM_ASK_ANOTHER_INSTALL) + ":3",
                                               std::to_string(WM_TIMER) + ":7"}));
  g_main_loop_unref(nested);
}

}  // namespace
}  // namespace velm
