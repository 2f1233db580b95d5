#ifndef VELM_PLATFORM_LINUX_GLIB_LOOP_DRIVER_H_
#define VELM_PLATFORM_LINUX_GLIB_LOOP_DRIVER_H_

#include <memory>

#include "platform/message_loop.h"

namespace velm {

// The message loop's driver for the GTK front-end: while no window message is ready the loop
// iterates the default GLib main context, so GTK and WebKitGTK events are dispatched in the
// same thread and in between the window messages, including inside nested (modal) loops.
// The other way round too: when GLib or GTK runs a nested loop of its own (a dialog, a file
// chooser, WebKit's waits), the window messages and timers are delivered inside it.
// A post from another thread wakes the context. Deadlines are measured on SystemClock(), which
// the loop using this driver must be given.
std::unique_ptr<LoopDriver> CreateGlibLoopDriver();

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_GLIB_LOOP_DRIVER_H_
