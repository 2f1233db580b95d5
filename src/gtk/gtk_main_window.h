#ifndef VELM_GTK_GTK_MAIN_WINDOW_H_
#define VELM_GTK_GTK_MAIN_WINDOW_H_

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/header.h"
#include "platform/screen_facts.h"
#include "platform/taskbar_progress.h"
#include "platform/window_view.h"

namespace velm {

// The main window on screen: an undecorated GtkWindow holding the header bar (drawn from the
// controller's CHeader: title, minimise and close images with their hover and pressed states,
// dragging) and the page area, a GtkFixed that the page hosts fill. The controller decides every
// place and size; this class applies them. UI thread only.
class GtkMainWindow : public WindowView {
 public:
  GtkMainWindow();
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  // The header to draw and to hand the mouse to (the controller's, once its window exists).
  void set_header(CHeader* header) { header_ = header; }
  // Called when the user closes the window by the window manager (Alt+F4).
  void set_on_close(std::function<void()> on_close) { on_close_ = std::move(on_close); }
  // The taskbar progress: the launcher entry's, when the desktop offers one.
  void set_taskbar(TaskbarProgress* taskbar) { taskbar_ = taskbar; }

  GtkWidget* window() const { return window_; }
  GtkWidget* page_area() const { return page_area_; }
  GtkWidget* header_area() const { return header_area_; }

  // WindowView.
  Rect WindowRect() const override;
  Size FrameSize() const override { return {0, 0}; }
  void MoveWindow(const Rect& outer) override;
  void SetTitle(const std::string& title) override;
  void SetVisible(bool visible) override;
  void Minimize() override;
  void PlaceHeader(const Rect& rect) override;
  void PlacePage(const Rect& rect) override;
  bool HasTaskbarProgress() const override;
  void SetTaskbarState(TaskbarState state) override;
  void SetTaskbarValue(int percent) override;

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
  static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data);
  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data);
  static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer data);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer data);
  // The header button under (x, y) in header coordinates: the control id, or 0.
  uint32_t ButtonAt(double x, double y) const;
  void UpdateHover(double x, double y);

  GtkWidget* window_ = nullptr;
  GtkWidget* root_ = nullptr;
  GtkWidget* header_area_ = nullptr;
  GtkWidget* page_area_ = nullptr;
  CHeader* header_ = nullptr;
  std::function<void()> on_close_;
  TaskbarProgress* taskbar_ = nullptr;
  Rect rect_;
  uint32_t pushed_ = 0;
  std::string title_;
};

// The screen as GDK reports it: the dpi of the screen and the work areas of its monitors.
class GtkScreenFacts : public ScreenFacts {
 public:
  int DpiX() const override;
  int DpiY() const override { return DpiX(); }
  Rect WorkAreaNearest(const Rect& window) const override;
};

}  // namespace velm

#endif  // VELM_GTK_GTK_MAIN_WINDOW_H_
