#ifndef VELM_PLATFORM_TASKBAR_PROGRESS_H_
#define VELM_PLATFORM_TASKBAR_PROGRESS_H_

#include <memory>
#include <string>

#include "platform/window_view.h"

namespace velm {

// The progress shown on the program's entry in the desktop's task bar or launcher, where the
// desktop offers one. A window view forwards its taskbar calls here (WindowView's
// HasTaskbarProgress, SetTaskbarState, SetTaskbarValue). Without such a place every call does
// nothing. UI thread only.
class TaskbarProgress {
 public:
  virtual ~TaskbarProgress() = default;
  virtual bool Available() const = 0;
  virtual void SetState(TaskbarState state) = 0;
  // Out of 100.
  virtual void SetValue(int percent) = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_TASKBAR_PROGRESS_H_
