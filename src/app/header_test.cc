/*
 * Tests the window header: how it lays out the close button, the minimize button and the title
 * line for a given dpi and width, what Create places and shows, how dragging moves the window, the
 * buttons' hover images and the system commands the buttons send. Each test builds a CHeader over
 * a headless view and a recording message target, then reads the results back from those two.
 */
#include "app/header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/recording_message_target.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// Every case follows one pattern: the close button ends 5 px from the right edge and starts 5 px
// from the top, the minimize button sits 5 px to its left, and the title ends 5 px left of the
// minimize button. At 96 dpi and width 990 this gives 990 − 5 = 985, 985 − 26 = 959, 959 − 5 − 26
// = 928 and 928 − 5 = 923.
TEST(HeaderTest, LayoutPlacesButtonsAndTitleFromTheRightEdge) {
  struct Case {
    int dpi;
    int width;
    Rect close;
    Rect minimize;
    Rect title;
  };
  // 17 × 14 dialog units are 26 × 23 pixels at 96 dpi and 38 × 35 at 144 dpi; the title line
  // is 8 dialog units high.
  const Case cases[] = {
      {96, 990, {959, 5, 985, 28}, {928, 5, 954, 28}, {10, 6, 923, 19}},
      {96, 321, {290, 5, 316, 28}, {259, 5, 285, 28}, {10, 6, 254, 19}},
      {144, 1485, {1442, 5, 1480, 40}, {1399, 5, 1437, 40}, {10, 6, 1394, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dpi << " dpi, width " << c.width);
    HeadlessWindowView view;
    RecordingMessageTarget messages;
    CHeader header(&view, &messages, c.dpi, c.dpi);
    // OnSize alone lays out the buttons and the title, so the rectangles are checked without
    // calling Create.
    header.OnSize(c.width);
    EXPECT_EQ(header.close_button().rect(), c.close);
    EXPECT_EQ(header.minimize_button().rect(), c.minimize);
    EXPECT_EQ(header.title_rect(), c.title);
  }
}

TEST(HeaderTest, CreatePlacesTheHeaderAndSetsTheTitle) {
  HeadlessWindowView view;
  RecordingMessageTarget messages;
  CHeader header(&view, &messages, 96, 96);
  header.Create({1000, 799}, "Velm Installation");
  // 5.5 % of 799 is 43.9, truncated.
  EXPECT_EQ(view.header(), Rect::FromSize(0, 0, 1000, 43));
  EXPECT_EQ(view.title(), "Velm Installation");
  EXPECT_EQ(header.title(), "Velm Installation");
  // The argument of ImageToDraw is whether the button is pressed: the close button without hover
  // and not pressed shows its normal image, and the pressed minimize button shows its pressed
  // image.
  EXPECT_EQ(header.close_button().ImageToDraw(false), IDB_CLOSE_NORMAL);
  EXPECT_EQ(header.minimize_button().ImageToDraw(true), IDB_MINIMIZE_PRESSED);
}

TEST(HeaderTest, DragMovesTheWindowByExactlyTheCursorsTravel) {
  HeadlessWindowView view(Rect{100, 50, 1100, 850});
  RecordingMessageTarget messages;
  CHeader header(&view, &messages, 96, 96);

  struct Step {
    Point cursor;
    Rect expected;
  };
  // The drag starts at (300, 60), and each step's window is the start rectangle moved by the
  // cursor's offset from that point. For example, (350, 40) is +50, −20, so the top left corner
  // moves from 100, 50 to 150, 30.
  header.OnLButtonDown({300, 60});
  const Step steps[] = {
      {{350, 40}, {150, 30, 1150, 830}},
      {{250, 100}, {50, 90, 1050, 890}},
      {{-700, -500}, {-900, -510, 100, 290}},  // off screen is allowed, as on Windows
      {{300, 60}, {100, 50, 1100, 850}},       // back where the drag started
  };
  for (const Step& step : steps) {
    header.OnMouseMove(step.cursor);
    EXPECT_EQ(view.WindowRect(), step.expected) << step.cursor.x << "," << step.cursor.y;
  }
  // Going from (300, 60) to (320, 70) moves the window by 20, 10, and that rectangle must stay in
  // place after the button is released.
  header.OnMouseMove({320, 70});
  header.OnLButtonUp();
  EXPECT_FALSE(header.dragging());
  header.OnMouseMove({900, 900});  // no longer dragging
  EXPECT_EQ(view.WindowRect(), (Rect{120, 60, 1120, 860}));
}

TEST(HeaderTest, HoverMovesFromOneButtonToTheOther) {
  HeadlessWindowView view;
  RecordingMessageTarget messages;
  CHeader header(&view, &messages, 96, 96);
  header.Create({1000, 800}, "t");
  CStubHeaderButton& close = header.close_button();
  CStubHeaderButton& minimize = header.minimize_button();

  EXPECT_TRUE(close.OnMouseMove());   // first move: start tracking the leave
  EXPECT_FALSE(close.OnMouseMove());  // later moves change nothing
  EXPECT_EQ(close.ImageToDraw(false), IDB_CLOSE_HOVER);
  EXPECT_EQ(close.ImageToDraw(true), IDB_CLOSE_PRESSED);

  // Leaving resets the close button to its normal image; the minimize button then starts its own
  // leave tracking, so its first move also returns true.
  close.OnMouseLeave();
  EXPECT_TRUE(minimize.OnMouseMove());
  EXPECT_EQ(close.ImageToDraw(false), IDB_CLOSE_NORMAL);
  EXPECT_EQ(minimize.ImageToDraw(false), IDB_MINIMIZE_HOVER);
}

TEST(HeaderTest, ButtonsSendTheSystemCommandsOfTheMainWindow) {
  HeadlessWindowView view;
  RecordingMessageTarget messages;
  CHeader header(&view, &messages, 96, 96);
  header.OnCommand(IDC_HEADER_CLOSE);
  header.OnCommand(IDC_HEADER_MINIMIZE);
  // Only two messages are recorded, both WM_SYSCOMMAND, because the title id sends nothing.
  header.OnCommand(IDC_HEADER_TITLE);  // the title line is no command
  const auto sent = messages.messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, WM_SYSCOMMAND);
  EXPECT_EQ(sent[0].wparam, SC_CLOSE);
  // The close command must be recorded with its sent flag set.
  EXPECT_TRUE(sent[0].sent);
  EXPECT_EQ(sent[1].wparam, SC_MINIMIZE);
}

}  // namespace
}  // namespace velm
