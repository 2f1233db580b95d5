/*
 * Brings the GTK window code into the process only when a window is needed: CanShowWindow opens
 * the module embedded between the two image symbols, calls its entry point to build the real front
 * end, keeps it, and forwards both calls to it.
 */
#include "gtk/loaded_window_front_end.h"

#include <span>

#include "gtk/window_module.h"
#include "log/log.h"
#include "platform/embedded_module.h"

// The window module's stripped bytes (window_module_image.cc).
extern "C" const unsigned char velm_window_module_image[];
extern "C" const unsigned char velm_window_module_image_end[];

namespace velm {

bool LoadedWindowFrontEnd::CanShowWindow(std::string* why) {
  // The module is opened at most once; after a successful load, later calls go straight to the
  // loaded front end.
  if (!window_) {
    if (!DisplayNamed(why))
      return false;
    const std::span<const unsigned char> image(velm_window_module_image,
                                               velm_window_module_image_end);
    // On failure window_ stays empty, so a later call tries to open the module again.
    StatusOr<void*> entry = OpenEmbeddedModule("velm_window", image, kWindowModuleEntryPoint);
    if (!entry.ok()) {
      *why = "the window's code cannot be loaded: " + entry.status().message();
      return false;
    }
    // The entry point is treated as the module's creation function; the front end it returns with
    // settings_ is owned by window_ from here on.
    window_.reset(reinterpret_cast<CreateWindowFrontEndFunction>(*entry)(settings_));
    VLOG_INFO("Window module loaded (" << image.size() << " bytes)");
  }
  return window_->CanShowWindow(why);
}

void LoadedWindowFrontEnd::RunMainWindow(CStubInstallerApp& app,
                                         const FlowServices& flows,
                                         Prompts** prompts_in_use) {
  // window_ is only set once CanShowWindow has loaded the module.
  window_->RunMainWindow(app, flows, prompts_in_use);
}

}  // namespace velm
