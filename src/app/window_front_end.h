#ifndef VELM_APP_WINDOW_FRONT_END_H_
#define VELM_APP_WINDOW_FRONT_END_H_

#include <string>

#include "app/run_flow.h"
#include "platform/prompts.h"

namespace velm {

class CStubInstallerApp;

// A front end that shows the main window on a display (the GTK one). The executable gives one
// to the start-up hooks; the setting "front_end" chooses between it and the unattended run.
// Main thread only.
class WindowFrontEnd {
 public:
  virtual ~WindowFrontEnd() = default;
  // Whether a window can be shown; when not, `why` says why (no display, ...).
  virtual bool CanShowWindow(std::string* why) = 0;
  // Runs the main window modally with the run's flows. While it runs, `prompts_in_use` points
  // at its prompts, so that start-up's message boxes appear as the window's.
  virtual void RunMainWindow(CStubInstallerApp& app,
                             const FlowServices& flows,
                             Prompts** prompts_in_use) = 0;
};

}  // namespace velm

#endif  // VELM_APP_WINDOW_FRONT_END_H_
