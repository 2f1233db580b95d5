#ifndef VELM_APP_HEADER_H_
#define VELM_APP_HEADER_H_

#include <cstdint>
#include <string>

#include "platform/geometry.h"
#include "platform/message_target.h"
#include "platform/window_view.h"

namespace velm {

// Dialog resource 103 and its controls.
inline constexpr int IDD_HEADER = 103;
inline constexpr uint32_t IDC_HEADER_CLOSE = 1019;
inline constexpr uint32_t IDC_HEADER_MINIMIZE = 1020;
inline constexpr uint32_t IDC_HEADER_TITLE = 1022;

// The six button images (24 × 19 pixels).
inline constexpr int IDB_MINIMIZE_NORMAL = 1026;
inline constexpr int IDB_CLOSE_NORMAL = 1027;
inline constexpr int IDB_MINIMIZE_HOVER = 1028;
inline constexpr int IDB_CLOSE_HOVER = 1029;
inline constexpr int IDB_MINIMIZE_PRESSED = 1030;
inline constexpr int IDB_CLOSE_PRESSED = 1031;

inline constexpr uint32_t kHeaderBackgroundColor = 0xFFFFFF;
inline constexpr uint32_t kHeaderTitleColor = 0x000000;
inline constexpr int kHeaderTitleFontWeight = 700;

// One of the two image buttons of the header. It decides which image to draw; the front-end
// draws it. UI thread only.
class CStubHeaderButton {
 public:
  struct Images {
    int normal = 0;
    int hover = 0;
    int pressed = 0;
  };

  void SetImages(const Images& images) { images_ = images; }
  void SetBackgroundColor(uint32_t color) { background_color_ = color; }

  // The pressed image while the button is pushed, else the hover image while the cursor is
  // over it, else the normal image.
  int ImageToDraw(bool pushed) const;
  // The cursor moved over the button. True on the first move: the hover image starts, and the
  // caller asks to be told when the cursor leaves and repaints.
  bool OnMouseMove();
  // The cursor left the button: back to the normal image (the caller repaints).
  void OnMouseLeave() { hover_ = false; }

  bool hover() const { return hover_; }
  uint32_t background_color() const { return background_color_; }
  const Images& images() const { return images_; }
  // Place within the header, in the header's coordinates.
  const Rect& rect() const { return rect_; }
  void set_rect(const Rect& rect) { rect_ = rect; }

 private:
  Images images_;
  uint32_t background_color_ = kHeaderBackgroundColor;
  bool hover_ = false;
  Rect rect_;
};

// The header bar across the top of the main window, without a toolkit: its place, the layout
// of its controls, the title, the drag arithmetic and its two commands. The front-end draws it
// from these numbers and forwards the mouse. UI thread only.
class CHeader {
 public:
  // `main_window` is the view to move and title; `main_window_messages` receives the system
  // commands of the two buttons. Sizes in dialog units are turned into pixels for `dpi_x` and
  // `dpi_y`.
  CHeader(WindowView* main_window, MessageTarget* main_window_messages, int dpi_x, int dpi_y);

  // Window initialisation: images and colours, then the place at the top left of the client
  // area (as wide as it, 5.5 % of its height, truncated) and the title.
  void Create(const Size& client, const std::string& title);
  // Gives the header a new place in the main window's client area and lays it out.
  void Place(const Rect& rect);
  // Sets the text of the main window and of the title line.
  void SetTitle(const std::string& title);
  // Layout on a size change to width `width`.
  void OnSize(int width);
  // The header's commands: close and minimise become system commands of the main window.
  void OnCommand(uint32_t control_id);

  // Dragging; cursor positions in screen coordinates. The front-end captures the mouse between
  // the press and the release.
  void OnLButtonDown(Point cursor);
  void OnMouseMove(Point cursor);
  void OnLButtonUp();

  const Rect& rect() const { return rect_; }
  int height() const { return rect_.height(); }
  const std::string& title() const { return title_; }
  const Rect& title_rect() const { return title_rect_; }
  CStubHeaderButton& close_button() { return close_button_; }
  CStubHeaderButton& minimize_button() { return minimize_button_; }
  bool dragging() const { return dragging_; }

 private:
  WindowView* main_window_;
  MessageTarget* main_window_messages_;
  int base_x_;  // dialog base units in pixels
  int base_y_;
  Rect rect_;
  std::string title_;
  Rect title_rect_;
  CStubHeaderButton close_button_;
  CStubHeaderButton minimize_button_;
  bool dragging_ = false;
  Rect drag_window_rect_;
  Point drag_cursor_;
};

}  // namespace velm

#endif  // VELM_APP_HEADER_H_
