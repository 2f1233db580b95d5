/*
 * Computes the header bar's layout and behaviour without a toolkit: which image a button shows,
 * pixel sizes from dialog units at the given DPI, where the buttons and title go on resize, the
 * buttons' system commands, and window dragging. The constructor fixes the button sizes and the
 * title height in pixels. Create sets images and colours, then Place hands the rectangle to the
 * main window and lays it out through OnSize. A drag stores the window rectangle and cursor at the
 * press and moves the window by the cursor's offset until the release.
 */
#include "app/header.h"

#include "platform/window_messages.h"

namespace velm {
namespace {

// Dialog base units of "MS Shell Dlg" 8 point at 96 dpi: a dialog unit is a quarter of the
// average character width horizontally and an eighth of the character height vertically.
constexpr int kBaseUnitX96 = 6;
// Multiplied by DPI/96 in the constructor; at 192 dpi they become 12 and 26 pixels.
constexpr int kBaseUnitY96 = 13;

// Sizes of the controls of dialog resource 103, in dialog units.
constexpr int kButtonWidthDlu = 17;
constexpr int kButtonHeightDlu = 14;
constexpr int kTitleHeightDlu = 8;

}  // namespace

int CStubHeaderButton::ImageToDraw(bool pushed) const {
  if (pushed)
    return images_.pressed;
  // A pushed button shows its pressed image even while the cursor hovers over it.
  return hover_ ? images_.hover : images_.normal;
}

bool CStubHeaderButton::OnMouseMove() {
  // Only the first move reports true, so the caller asks for a leave notification once per hover.
  if (hover_)
    return false;
  hover_ = true;
  return true;
}

CHeader::CHeader(WindowView* main_window, MessageTarget* main_window_messages, int dpi_x, int dpi_y)
    : main_window_(main_window),
      main_window_messages_(main_window_messages),
      base_x_(MulDiv(kBaseUnitX96, dpi_x, 96)),
      base_y_(MulDiv(kBaseUnitY96, dpi_y, 96)) {
  // A dialog unit is a quarter of base_x across and an eighth of base_y down; at 192 dpi the width
  // is 17·12/4 = 51 pixels.
  const int width = MulDiv(kButtonWidthDlu, base_x_, 4);
  const int height = MulDiv(kButtonHeightDlu, base_y_, 8);
  close_button_.set_rect(Rect::FromSize(0, 0, width, height));
  minimize_button_.set_rect(Rect::FromSize(0, 0, width, height));
  // Only the height is fixed here: at 96 dpi 8·13/8 = 13 pixels. OnSize supplies the title's place
  // and width.
  title_rect_ = Rect::FromSize(0, 0, 0, MulDiv(kTitleHeightDlu, base_y_, 8));
}

void CHeader::Create(const Size& client, const std::string& title) {
  minimize_button_.SetImages({IDB_MINIMIZE_NORMAL, IDB_MINIMIZE_HOVER, IDB_MINIMIZE_PRESSED});
  close_button_.SetImages({IDB_CLOSE_NORMAL, IDB_CLOSE_HOVER, IDB_CLOSE_PRESSED});
  minimize_button_.SetBackgroundColor(kHeaderBackgroundColor);
  close_button_.SetBackgroundColor(kHeaderBackgroundColor);
  // Integer arithmetic truncates: a client area 600 pixels high gives a header 33 pixels high.
  Place(Rect::FromSize(0, 0, client.width, client.height * 55 / 1000));
  SetTitle(title);
}

void CHeader::Place(const Rect& rect) {
  rect_ = rect;
  main_window_->PlaceHeader(rect_);
  OnSize(rect_.width());
}

void CHeader::SetTitle(const std::string& title) {
  title_ = title;
  main_window_->SetTitle(title);
}

// With width 400 and buttons 25 wide, close sits at x 370, minimise at x 340, and the title spans
// x 10 to 335, ending 5 pixels before minimise.
void CHeader::OnSize(int width) {
  const int close_width = close_button_.rect().width();
  const int minimize_width = minimize_button_.rect().width();
  close_button_.set_rect(
      Rect::FromSize(width - close_width - 5, 5, close_width, close_button_.rect().height()));
  minimize_button_.set_rect(Rect::FromSize(width - close_width - minimize_width - 10, 5,
                                           minimize_width, minimize_button_.rect().height()));
  title_rect_ =
      Rect::FromSize(10, 6, width - close_width - minimize_width - 25, title_rect_.height());
}

void CHeader::OnCommand(uint32_t control_id) {
  if (control_id == IDC_HEADER_CLOSE) {
    // The buttons act through the main window's own system command handling, as title bar buttons
    // would.
    main_window_messages_->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (control_id == IDC_HEADER_MINIMIZE) {
    main_window_messages_->Send(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
}

void CHeader::OnLButtonDown(Point cursor) {
  // The press position and window rectangle are kept so that each move is measured from the press.
  drag_window_rect_ = main_window_->WindowRect();
  drag_cursor_ = cursor;
  dragging_ = true;
}

void CHeader::OnMouseMove(Point cursor) {
  if (!dragging_)
    return;
  // The offset is taken from the press, not from the last move, so errors do not add up: a press
  // at (100, 50) and a move to (130, 40) shift the window by (30, −10).
  main_window_->MoveWindow(
      drag_window_rect_.Offset(cursor.x - drag_cursor_.x, cursor.y - drag_cursor_.y));
}

void CHeader::OnLButtonUp() {
  // After the release, mouse moves no longer move the window.
  dragging_ = false;
}

}  // namespace velm
