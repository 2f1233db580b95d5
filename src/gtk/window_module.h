#ifndef VELM_GTK_WINDOW_MODULE_H_
#define VELM_GTK_WINDOW_MODULE_H_

#include <cstdlib>
#include <string>

#include "app/window_front_end.h"
#include "platform/settings.h"

// The window's module (velm_window, gtk/CMakeLists.txt): the GTK front end built as a loadable
// module that the executable carries and opens only when a window is to be shown
// (LoadedWindowFrontEnd). The module links the toolkit and nothing of the core; the core's code
// it calls is the executable's.

// The module's one export: a GTK front end for `settings` (which must outlive it), owned by the
// caller.
extern "C" velm::WindowFrontEnd* VelmCreateWindowFrontEnd(const velm::Settings* settings);

namespace velm {

inline constexpr char kWindowModuleEntryPoint[] = "VelmCreateWindowFrontEnd";
using CreateWindowFrontEndFunction = WindowFrontEnd* (*)(const Settings* settings);

// Whether the environment names a display; when not, `why` says so. Judged from the
// environment alone, so that a run without a display loads nothing of the toolkit.
inline bool DisplayNamed(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland))
    return true;
  *why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  return false;
}

}  // namespace velm

#endif  // VELM_GTK_WINDOW_MODULE_H_
