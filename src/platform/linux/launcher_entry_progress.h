#ifndef VELM_PLATFORM_LINUX_LAUNCHER_ENTRY_PROGRESS_H_
#define VELM_PLATFORM_LINUX_LAUNCHER_ENTRY_PROGRESS_H_

#include <memory>
#include <string>

#include "platform/taskbar_progress.h"

namespace velm {

// The launcher-entry progress of the desktop: the "Update" signal of the
// com.canonical.Unity.LauncherEntry interface on the session bus, which docks and panels that
// show progress on an application's entry listen for. The entry is named by the program's
// desktop file id ("velm-installation.desktop"). Without a session bus it is not available and
// shows nothing; a desktop that does not listen simply ignores the signal. UI thread only.
class LauncherEntryProgress : public TaskbarProgress {
 public:
  explicit LauncherEntryProgress(std::string desktop_id);
  ~LauncherEntryProgress() override;
  LauncherEntryProgress(const LauncherEntryProgress&) = delete;
  LauncherEntryProgress& operator=(const LauncherEntryProgress&) = delete;

  bool Available() const override;
  void SetState(TaskbarState state) override;
  void SetValue(int percent) override;

 private:
  void Emit();

  struct Bus;
  std::unique_ptr<Bus> bus_;
  std::string app_uri_;
  TaskbarState state_ = TaskbarState::kNoProgress;
  int percent_ = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_LAUNCHER_ENTRY_PROGRESS_H_
