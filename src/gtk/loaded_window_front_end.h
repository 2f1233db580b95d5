#ifndef VELM_GTK_LOADED_WINDOW_FRONT_END_H_
#define VELM_GTK_LOADED_WINDOW_FRONT_END_H_

#include <memory>
#include <string>

#include "app/window_front_end.h"
#include "platform/settings.h"

namespace velm {

// The window front end the executable holds: the GTK front end, whose code (and the toolkit's
// libraries) comes into the process only when a window is to be shown. CanShowWindow checks
// that the environment names a display, then opens the window's module from the bytes the
// executable carries (gtk/window_module.h) and asks the GTK front end it makes; a module that
// cannot be loaded means no window, with the loader's reason. Main thread only.
class LoadedWindowFrontEnd : public WindowFrontEnd {
 public:
  // `settings` must outlive the front end.
  explicit LoadedWindowFrontEnd(const Settings* settings) : settings_(settings) {}

  bool CanShowWindow(std::string* why) override;
  // Only after CanShowWindow said yes.
  void RunMainWindow(CStubInstallerApp& app,
                     const FlowServices& flows,
                     Prompts** prompts_in_use) override;

 private:
  const Settings* settings_;
  // The module's front end once it is loaded.
  std::unique_ptr<WindowFrontEnd> window_;
};

}  // namespace velm

#endif  // VELM_GTK_LOADED_WINDOW_FRONT_END_H_
