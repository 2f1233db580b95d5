/*
 * Draws and drives the undecorated main window. The constructor builds the GTK widgets once.
 * Header events arrive through static handlers that find the object through the signal's user
 * data, and these pass clicks, drags and hover to the controller's CHeader. Each draw paints the
 * title with Pango and the buttons with Cairo, the button images being shapes chosen by image id.
 * Placement calls from the controller move and size the header and page areas inside a GtkFixed.
 * GtkScreenFacts reads the dpi and monitor work areas from GDK.
 */
#include "gtk/gtk_main_window.h"

#include <algorithm>

#include "log/log.h"

namespace velm {
namespace {

// Unpacks 0xRRGGBB into three channels; for example, 0x9B9B9B gives 155/255, about 0.61, for each
// channel.
void SetSourceColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// The six header button images, drawn rather than loaded: a light grey glyph on the state's
// background.
struct ButtonImage {
  int id;
  bool close;
  uint32_t background;
};
// Images are matched by id, so an id not listed here draws only the button's own background.
constexpr ButtonImage kButtonImages[] = {
    {IDB_MINIMIZE_NORMAL, false, 0xFFFFFF},  {IDB_MINIMIZE_HOVER, false, 0xEEEEEE},
    {IDB_MINIMIZE_PRESSED, false, 0x9B9B9B}, {IDB_CLOSE_NORMAL, true, 0xFFFFFF},
    {IDB_CLOSE_HOVER, true, 0xF0F0F0},       {IDB_CLOSE_PRESSED, true, 0x7F7F7F},
};
constexpr uint32_t kGlyphColor = 0xC3C3C3;

// The button's own background is filled first; the image's background and glyph then paint over it
// when the image id is in the table.
void DrawButton(cairo_t* cr, const CStubHeaderButton& button, bool pushed) {
  const Rect& r = button.rect();
  SetSourceColor(cr, button.background_color());
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_fill(cr);
  const int image = button.ImageToDraw(pushed);
  for (const ButtonImage& candidate : kButtonImages) {
    if (candidate.id != image)
      continue;
    SetSourceColor(cr, candidate.background);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_fill(cr);
    SetSourceColor(cr, kGlyphColor);
    // Line width scales with height, giving 2.4 for a 24-pixel button, but never drops below 1.5.
    cairo_set_line_width(cr, std::max(1.5, r.height() / 10.0));
    const double cx = r.left + r.width() / 2.0;
    const double cy = r.top + r.height() / 2.0;
    // A quarter of the shorter side: a 40x24 button gets half = 6, so the cross spans 12 pixels
    // around the centre.
    const double half = std::min(r.width(), r.height()) / 4.0;
    if (candidate.close) {
      cairo_move_to(cr, cx - half, cy - half);
      cairo_line_to(cr, cx + half, cy + half);
      cairo_move_to(cr, cx + half, cy - half);
      cairo_line_to(cr, cx - half, cy + half);
    } else {
      // The minimise glyph is a single horizontal bar, 0.8 of half below the centre.
      cairo_move_to(cr, cx - half, cy + half * 0.8);
      cairo_line_to(cr, cx + half, cy + half * 0.8);
    }
    cairo_stroke(cr);
  }
}

}  // namespace

GtkMainWindow::GtkMainWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Takes the floating reference, so the window object stays alive through gtk_widget_destroy
  // until the destructor's unref.
  g_object_ref_sink(window_);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
  root_ = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window_), root_);
  header_area_ = gtk_drawing_area_new();
  gtk_widget_add_events(header_area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_fixed_put(GTK_FIXED(root_), header_area_, 0, 0);
  page_area_ = gtk_fixed_new();
  // Gives the page area its own GdkWindow, which clips the hosts placed inside it.
  gtk_widget_set_has_window(page_area_, TRUE);
  gtk_fixed_put(GTK_FIXED(root_), page_area_, 0, 0);
  g_signal_connect(header_area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(header_area_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(header_area_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(header_area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(header_area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  gtk_widget_show_all(root_);
  // The window starts at 1000x800 at the origin until the controller calls MoveWindow.
  rect_ = Rect::FromSize(0, 0, 1000, 800);
  gtk_window_resize(GTK_WINDOW(window_), rect_.width(), rect_.height());
}

GtkMainWindow::~GtkMainWindow() {
  // Handlers are disconnected first so that no signal emitted during destroy reaches this object.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(header_area_, this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

Rect GtkMainWindow::WindowRect() const {
  return rect_;
}

void GtkMainWindow::MoveWindow(const Rect& outer) {
  rect_ = outer;
  gtk_window_move(GTK_WINDOW(window_), outer.left, outer.top);
  gtk_widget_set_size_request(root_, outer.width(), outer.height());
  gtk_window_resize(GTK_WINDOW(window_), outer.width(), outer.height());
}

void GtkMainWindow::SetTitle(const std::string& title) {
  title_ = title;
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_widget_queue_draw(header_area_);
}

void GtkMainWindow::SetVisible(bool visible) {
  if (visible) {
    gtk_widget_show(window_);
    // The stored position is applied again after showing, so a window that is hidden and then
    // shown returns to rect_.
    gtk_window_move(GTK_WINDOW(window_), rect_.left, rect_.top);
  } else {
    gtk_widget_hide(window_);
  }
}

void GtkMainWindow::Minimize() {
  gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkMainWindow::PlaceHeader(const Rect& rect) {
  gtk_fixed_move(GTK_FIXED(root_), header_area_, rect.left, rect.top);
  gtk_widget_set_size_request(header_area_, rect.width(), rect.height());
  gtk_widget_queue_draw(header_area_);
}

void GtkMainWindow::PlacePage(const Rect& rect) {
  gtk_fixed_move(GTK_FIXED(root_), page_area_, rect.left, rect.top);
  gtk_widget_set_size_request(page_area_, rect.width(), rect.height());
  // Every host fills the page area; one still waiting outside it stays outside.
  GList* children = gtk_container_get_children(GTK_CONTAINER(page_area_));
  for (GList* child = children; child; child = child->next) {
    GtkWidget* host = GTK_WIDGET(child->data);
    int x = 0;
    gtk_container_child_get(GTK_CONTAINER(page_area_), host, "x", &x, nullptr);
    gtk_widget_set_size_request(host, rect.width(), rect.height());
    // A host with negative x is parked one page width plus 100 pixels to the left, for example at
    // x = -1100 for a 1000-wide page, so it stays out of view at the new size.
    if (x < 0)
      gtk_fixed_move(GTK_FIXED(page_area_), host, -rect.width() - 100, 0);
  }
  g_list_free(children);
}

bool GtkMainWindow::HasTaskbarProgress() const {
  return taskbar_ && taskbar_->Available();
}

void GtkMainWindow::SetTaskbarState(TaskbarState state) {
  if (taskbar_)
    taskbar_->SetState(state);
}

void GtkMainWindow::SetTaskbarValue(int percent) {
  if (taskbar_)
    taskbar_->SetValue(percent);
}

gboolean GtkMainWindow::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  SetSourceColor(cr, kHeaderBackgroundColor);
  cairo_paint(cr);
  CHeader* header = self->header_;
  // Without a header, only the background is painted.
  if (!header)
    return TRUE;
  const Rect& title = header->title_rect();
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, header->title().c_str());
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold 9");
  pango_layout_set_font_description(layout, font);
  // The width is given in Pango units, and a negative title width becomes 0.
  pango_layout_set_width(layout, std::max(0, title.width()) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  SetSourceColor(cr, kHeaderTitleColor);
  cairo_move_to(cr, title.left, title.top);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  // pushed_ marks the button held down, which is drawn in its pressed state until release.
  DrawButton(cr, header->minimize_button(), self->pushed_ == IDC_HEADER_MINIMIZE);
  DrawButton(cr, header->close_button(), self->pushed_ == IDC_HEADER_CLOSE);
  return TRUE;
}

uint32_t GtkMainWindow::ButtonAt(double x, double y) const {
  if (!header_)
    return 0;
  auto inside = [x, y](const Rect& r) {
    // Rectangles are half-open, so a point on the right or bottom edge lies outside.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  // Close is tested first, so it wins where the two rectangles overlap.
  if (inside(header_->close_button().rect()))
    return IDC_HEADER_CLOSE;
  if (inside(header_->minimize_button().rect()))
    return IDC_HEADER_MINIMIZE;
  return 0;
}

void GtkMainWindow::UpdateHover(double x, double y) {
  const uint32_t over = ButtonAt(x, y);
  bool repaint = false;
  for (uint32_t id : {IDC_HEADER_CLOSE, IDC_HEADER_MINIMIZE}) {
    CStubHeaderButton& button =
        id == IDC_HEADER_CLOSE ? header_->close_button() : header_->minimize_button();
    if (id == over) {
      // OnMouseMove's result says whether the button's look changed; a button still marked as
      // hovered while the pointer is elsewhere is left and forces a repaint.
      repaint |= button.OnMouseMove();
    } else if (button.hover()) {
      button.OnMouseLeave();
      repaint = true;
    }
  }
  if (repaint)
    gtk_widget_queue_draw(header_area_);
}

gboolean GtkMainWindow::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  // Only a single left press counts; double-click and triple-click press events are ignored.
  if (!self->header_ || event->button != 1 || event->type != GDK_BUTTON_PRESS)
    return FALSE;
  self->pushed_ = self->ButtonAt(event->x, event->y);
  if (self->pushed_) {
    gtk_widget_queue_draw(widget);
    return TRUE;
  }
  // Away from the buttons, a press starts a header drag in screen coordinates; the grab keeps
  // motion and release events coming to this widget even when the pointer leaves it.
  self->header_->OnLButtonDown({static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
  gtk_grab_add(widget);
  return TRUE;
}

gboolean GtkMainWindow::OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (!self->header_ || event->button != 1)
    return FALSE;
  // Releasing during a drag ends the drag without running any button command.
  if (self->header_->dragging()) {
    self->header_->OnLButtonUp();
    gtk_grab_remove(widget);
    return TRUE;
  }
  const uint32_t pushed = self->pushed_;
  self->pushed_ = 0;
  gtk_widget_queue_draw(widget);
  // The command fires only when the pointer is released over the same button that was pressed, so
  // moving off the button cancels it.
  if (pushed && pushed == self->ButtonAt(event->x, event->y))
    self->header_->OnCommand(pushed);
  return TRUE;
}

gboolean GtkMainWindow::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (!self->header_)
    return FALSE;
  if (self->header_->dragging()) {
    self->header_->OnMouseMove({static_cast<int>(event->x_root), static_cast<int>(event->y_root)});
    return TRUE;
  }
  self->UpdateHover(event->x, event->y);
  return TRUE;
}

gboolean GtkMainWindow::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  // (-1, -1) lies outside every button, so leaving the area clears all hover states.
  if (self->header_)
    self->UpdateHover(-1, -1);
  return FALSE;
}

gboolean GtkMainWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  // The controller decides: the cancel question while a run is under way.
  if (self->on_close_)
    self->on_close_();
  // Returning TRUE stops the default handler, so the window manager's close never destroys the
  // window; only on_close_ reacts.
  return TRUE;
}

int GtkScreenFacts::DpiX() const {
  GdkScreen* screen = gdk_screen_get_default();
  // A missing screen or a non-positive resolution gives 96 dpi; otherwise the resolution is
  // rounded, so 120.4 becomes 120.
  const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display)
    monitor = gdk_display_get_monitor(display, 0);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  // GTK scales whole pixels by the monitor's factor itself; the controller sizes in its units.
  (void)scale;
  return resolution > 0 ? static_cast<int>(resolution + 0.5) : 96;
}

Rect GtkScreenFacts::WorkAreaNearest(const Rect& window) const {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Rect> areas;
  // One work area is collected per monitor, in GDK's monitor order.
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back(Rect::FromSize(area.x, area.y, area.width, area.height));
  }
  if (areas.empty())
    return {0, 0, 1920, 1080};
  // Choosing the nearest area is left to FixedScreenFacts, built from the collected areas.
  return FixedScreenFacts(DpiX(), DpiY(), areas).WorkAreaNearest(window);
}

}  // namespace velm
