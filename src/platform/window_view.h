#ifndef VELM_PLATFORM_WINDOW_VIEW_H_
#define VELM_PLATFORM_WINDOW_VIEW_H_

#include <string>

#include "platform/geometry.h"

namespace velm {

// States of the progress shown on the program's taskbar entry. Values never change.
enum class TaskbarState : int {
  kNoProgress = 0,
  kIndeterminate = 1,
  kNormal = 2,
  kError = 4,
  kPaused = 8,
};

// The main window on screen as the controller drives it: its place, title, visibility, the
// places of the header bar and of the page area, and the taskbar progress. The GTK front-end
// shows it; HeadlessWindowView only remembers it. The controller decides every number; a view
// applies them. UI thread only.
class WindowView {
 public:
  virtual ~WindowView() = default;

  // The window's outer rectangle in screen coordinates.
  virtual Rect WindowRect() const = 0;
  // What the frame adds around the client area: left + right, top + bottom.
  virtual Size FrameSize() const = 0;
  // Moves and sizes the window without changing its Z order.
  virtual void MoveWindow(const Rect& outer) = 0;

  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void Minimize() = 0;

  // Places, in client coordinates, the header bar and the page area (the page hosts).
  virtual void PlaceHeader(const Rect& rect) = 0;
  virtual void PlacePage(const Rect& rect) = 0;

  // The taskbar progress interface may be missing; then the state calls do nothing.
  virtual bool HasTaskbarProgress() const = 0;
  virtual void SetTaskbarState(TaskbarState state) = 0;
  // The progress value out of 100; the state becomes normal.
  virtual void SetTaskbarValue(int percent) = 0;
};

// A window nobody sees: it keeps what the controller set, for unattended runs and tests.
class HeadlessWindowView : public WindowView {
 public:
  explicit HeadlessWindowView(Rect initial = {0, 0, 1000, 800},
                              Size frame = {0, 0},
                              bool taskbar = false)
      : rect_(initial), frame_(frame), taskbar_(taskbar) {}

  Rect WindowRect() const override { return rect_; }
  Size FrameSize() const override { return frame_; }
  void MoveWindow(const Rect& outer) override { rect_ = outer; }
  void SetTitle(const std::string& title) override { title_ = title; }
  void SetVisible(bool visible) override { visible_ = visible; }
  void Minimize() override { minimized_ = true; }
  void PlaceHeader(const Rect& rect) override { header_ = rect; }
  void PlacePage(const Rect& rect) override { page_ = rect; }
  bool HasTaskbarProgress() const override { return taskbar_; }
  void SetTaskbarState(TaskbarState state) override {
    if (taskbar_)
      taskbar_state_ = state;
  }
  void SetTaskbarValue(int percent) override {
    if (!taskbar_)
      return;
    taskbar_value_ = percent;
    taskbar_state_ = TaskbarState::kNormal;
  }

  const std::string& title() const { return title_; }
  bool visible() const { return visible_; }
  bool minimized() const { return minimized_; }
  const Rect& header() const { return header_; }
  const Rect& page() const { return page_; }
  TaskbarState taskbar_state() const { return taskbar_state_; }
  int taskbar_value() const { return taskbar_value_; }

 private:
  Rect rect_;
  Size frame_;
  bool taskbar_;
  std::string title_;
  bool visible_ = true;
  bool minimized_ = false;
  Rect header_;
  Rect page_;
  TaskbarState taskbar_state_ = TaskbarState::kNoProgress;
  int taskbar_value_ = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_WINDOW_VIEW_H_
