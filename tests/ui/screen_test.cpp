// Cell writers, frames, shadows, windows and their save slots, path
// shortening and the mouse wrapper, asserted cell by cell.
#include "platform/bios.h"
#include "platform/mouse.h"
#include "support/ui_fixture.h"

using ScreenTest = UiTest;

TEST_F(ScreenTest, FrameCornersEdgesAndInteriorPerStyle) {
  struct Style {
    int single;
    uint8_t tl, tr, bl, br, top, bottom, side;
  };
  const Style styles[] = {
      {0, 0xC9, 0xBB, 0xC8, 0xBC, 0xC4, 0xCD, 0xBA},
      {1, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3},
  };
  for (const Style& s : styles) {
    SCOPED_TRACE(s.single ? "single" : "double");
    FillPage('x', 0x07);
    DrawFrame(10, 5, 30, 12, 0x1F, 0, 0, s.single);
    EXPECT_EQ(HeadlessChar(10, 5), s.tl);
    EXPECT_EQ(HeadlessChar(30, 5), s.tr);
    EXPECT_EQ(HeadlessChar(10, 12), s.bl);
    EXPECT_EQ(HeadlessChar(30, 12), s.br);
    for (int x = 11; x < 30; ++x) {
      EXPECT_EQ(HeadlessChar(x, 5), s.top) << x;
      EXPECT_EQ(HeadlessChar(x, 12), s.bottom) << x;
    }
    for (int y = 6; y < 12; ++y) {
      EXPECT_EQ(HeadlessChar(10, y), s.side) << y;
      EXPECT_EQ(HeadlessChar(30, y), s.side) << y;
      for (int x = 11; x < 30; ++x) {
        ASSERT_EQ(HeadlessChar(x, y), ' ') << x << "," << y;
        ASSERT_EQ(HeadlessAttr(x, y), 0x1F) << x << "," << y;
      }
    }
    // Nothing outside the frame is touched without a shadow.
    EXPECT_EQ(HeadlessChar(9, 5), 'x');
    EXPECT_EQ(HeadlessChar(31, 8), 'x');
    EXPECT_EQ(HeadlessAttr(11, 13), 0x07);
    // The inside is the run-time text window.
    int l, t, r, b;
    ConGetWindow(&l, &t, &r, &b);
    EXPECT_EQ(l, 12);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(b, 12);
  }
}

TEST_F(ScreenTest, CloseMarkSitsOnTheBottomEdge) {
  DrawFrame(20, 3, 40, 9, 0x7B, 1, 0, 0);
  EXPECT_EQ(RowText(9, 20, 24), std::string("\xC8[*]\xCD"));
}

TEST_F(ScreenTest, ShadowDarkensRowBelowAndColumnRight) {
  struct Case {
    uint8_t under, shadowed;
  };
  const Case cases[] = {{0x7F, 0x0F}, {0x1E, 0x16}, {0x8F, 0x07}, {0x70, 0x00}, {0xF9, 0x89}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.under);
    EXPECT_EQ(ShadowAttr(c.under), c.shadowed);
    FillPage('s', c.under);
    DrawFrame(10, 5, 30, 12, 0x1F, 0, 1, 0);
    for (int x = 11; x <= 30; ++x) {
      EXPECT_EQ(HeadlessAttr(x, 13), c.shadowed) << x;
      EXPECT_EQ(HeadlessChar(x, 13), 's') << x;
    }
    for (int y = 6; y <= 13; ++y) {
      EXPECT_EQ(HeadlessAttr(31, y), c.shadowed) << y;
      EXPECT_EQ(HeadlessChar(31, y), 's') << y;
    }
    // The shadow is offset by one: the corner cells stay as they were.
    EXPECT_EQ(HeadlessAttr(10, 13), c.under);
    EXPECT_EQ(HeadlessAttr(31, 5), c.under);
    EXPECT_EQ(HeadlessAttr(32, 8), c.under);
  }
}

TEST_F(ScreenTest, ShadowAtThePageEdgeStaysOnThePage) {
  FillPage('s', 0x7F);
  DrawFrame(60, 20, 79, 24, 0x1F, 0, 1, 0);
  EXPECT_EQ(HeadlessChar(79, 24), 0xBC);
  EXPECT_EQ(HeadlessAttr(59, 24), 0x7F);
}

TEST_F(ScreenTest, WindowShowsTitleAndCloseRestoresEveryCell) {
  PatternPage();
  std::vector<uint8_t> before = PageCopy();
  OpenWindow(10, 4, 40, 10, 0x7F, 0x7E, " Title ", 3, 1);
  ASSERT_NE(Windows.Saved[3], nullptr);
  // " Title " is 7 long: start at 10 + 15 - 3 = 22.
  EXPECT_EQ(RowText(4, 22, 28), " Title ");
  EXPECT_EQ(HeadlessAttr(22, 4), 0x7E);
  EXPECT_EQ(HeadlessChar(21, 4), 0xC4);
  EXPECT_EQ(HeadlessChar(10, 4), 0xC9);
  EXPECT_EQ(RowText(10, 11, 13), "[*]");
  EXPECT_EQ(HeadlessAttr(41, 11), ShadowAttr(before[11 * 160 + 41 * 2 + 1]));

  // A second window over the first, closed innermost first.
  std::vector<uint8_t> withFirst = PageCopy();
  OpenWindow(30, 8, 60, 14, 0x4F, 0x4E, " Two ", 5, 0);
  EXPECT_EQ(HeadlessChar(30, 8), 0xC9);
  CloseWindow(30, 8, 60, 14, 5);
  EXPECT_EQ(PageCopy(), withFirst);
  EXPECT_EQ(Windows.Saved[5], nullptr);
  CloseWindow(10, 4, 40, 10, 3);
  EXPECT_EQ(PageCopy(), before);
  EXPECT_EQ(Windows.Saved[3], nullptr);
}

TEST_F(ScreenTest, WindowAtTheScreenEdgeRestoresToo) {
  PatternPage();
  std::vector<uint8_t> before = PageCopy();
  OpenWindow(0, 0, 79, 24, 0x1F, 0x1E, " All ", 2, 0);
  EXPECT_EQ(HeadlessChar(0, 0), 0xC9);
  EXPECT_EQ(HeadlessChar(79, 24), 0xBC);
  CloseWindow(0, 0, 79, 24, 2);
  EXPECT_EQ(PageCopy(), before);
}

TEST_F(ScreenTest, ClosingAnEmptySlotRestoresNothingAndShowsThePointer) {
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  ASSERT_EQ(Mouse.Present, 1);
  EXPECT_EQ(MouseDrvHideCount(), 0);
  PatternPage();
  std::vector<uint8_t> before = PageCopy();
  MouseHide();  // as OpenWindow does before it fails to get its block
  CloseWindow(10, 4, 40, 10, 7);
  EXPECT_EQ(PageCopy(), before);
  EXPECT_EQ(MouseDrvHideCount(), 0);
  // A window that opened and closed leaves the hide count as it found it.
  OpenWindow(10, 4, 40, 10, 0x7F, 0x7E, "", 7, 0);
  EXPECT_EQ(MouseDrvHideCount(), 0);
  CloseWindow(10, 4, 40, 10, 7);
  EXPECT_EQ(MouseDrvHideCount(), 0);
}

TEST_F(ScreenTest, OpenWindowForgetsTheFocusedButton) {
  DrawButton(5, 5, 1, 12, "Ok", 0x78, 0);
  ASSERT_EQ(Focused.Row, 5);
  OpenWindow(10, 4, 40, 10, 0x7F, 0x7E, "", 1, 0);
  EXPECT_EQ(Focused.Row, 0);
  CloseWindow(10, 4, 40, 10, 1);
}

TEST_F(ScreenTest, ShortenPathAtTheLimit) {
  struct Case {
    const char* path;
    int max, style;
    const char* expect;
  };
  const Case cases[] = {
      // 27 characters: shorter than the limit, unchanged.
      {"C:\\ABCDEFGH\\IJKLMNOP\\QRS.TX", 28, 0, "C:\\ABCDEFGH\\IJKLMNOP\\QRS.TX"},
      // 28 characters: equal to the limit counts as too long.
      {"C:\\ABCDEFGH\\IJKLMNOP\\QRS.TXT", 28, 0, "C:\\...DEFGH\\IJKLMNOP\\QRS.TXT"},
      // 30 characters: first character, marker, last 22.
      {"D:\\WORK\\ABCDEFGH\\IJKLMNOP\\QQ.T", 28, 0, "D:\\...ABCDEFGH\\IJKLMNOP\\QQ.T"},
      {"D:\\WORK\\ABCDEFGH\\IJKLMNOP\\QQ.T", 28, 1, "D\\....ABCDEFGH\\IJKLMNOP\\QQ.T"},
  };
  for (const Case& c : cases) {
    char buf[100];
    strcpy(buf, c.path);
    char* back = ShortenPath(buf, c.max, c.style);
    EXPECT_EQ(back, buf);
    EXPECT_STREQ(buf, c.expect) << c.path;
    if (strlen(c.path) >= (size_t)c.max) {
      EXPECT_EQ(strlen(buf), (size_t)c.max);
      EXPECT_EQ(std::string(buf + 6), std::string(c.path + strlen(c.path) - (c.max - 6)));
    }
  }
}

TEST_F(ScreenTest, CentredAndStraightText) {
  FillPage('.', 0x07);
  PutCentred(0, 79, 3, 0x1E, "ABCD");  // 0 + 39 - 2 = 37
  EXPECT_EQ(RowText(3, 36, 41), ".ABCD.");
  EXPECT_EQ(HeadlessAttr(37, 3), 0x1E);
  PutCentred(10, 20, 4, 0x1E, "XYZ");  // 10 + 5 - 1 = 14
  EXPECT_EQ(RowText(4, 13, 17), ".XYZ.");
  // A text past column 79 goes on in the next row, as in screen memory;
  // nothing is written outside the page.
  PutString(78, 5, 0x2A, "abcd");
  EXPECT_EQ(RowText(5, 78, 79), "ab");
  EXPECT_EQ(RowText(6, 0, 2), "cd.");
  PutString(78, 24, 0x2A, "wxyz");
  EXPECT_EQ(RowText(24, 78, 79), "wx");
  PutCell(80, 0, 0x11, 'q');
  PutCell(-1, 3, 0x11, 'q');
  EXPECT_EQ(RowText(1, 0, 0), ".");
  EXPECT_EQ(RowText(2, 79, 79), ".");
  PutCell(5, 7, 0x4E, 'Z');
  EXPECT_EQ(CellForeground(5, 7), 0x0E);
  EXPECT_EQ(CellForeground(80, 7), 0);
}

// ---- Mouse ---------------------------------------------------------------------

class MouseTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    HeadlessSetMousePresent(1);
    MouseInit(46, 1);
  }
};

TEST_F(MouseTest, InitPlacesThePointerAndStartsAtThreeThree) {
  EXPECT_EQ(Mouse.Present, 1);
  EXPECT_EQ(Mouse.Column, 3);
  EXPECT_EQ(Mouse.Row, 3);
  int x, y;
  MouseDrvState(&x, &y);
  EXPECT_EQ(x, 46 * 8);
  EXPECT_EQ(y, 1 * 8);
}

TEST_F(MouseTest, PollReportsTheDirectionColumnFirst) {
  struct Step {
    int col, row, expect;
  };
  const Step steps[] = {
      {3, 3, 0}, {5, 3, 1}, {4, 9, 2}, {4, 12, 3}, {4, 2, 4}, {4, 2, 0}, {9, 7, 1},
  };
  for (const Step& s : steps) {
    HeadlessPushMouse(s.col, s.row, 0);
    EXPECT_EQ(MousePoll(), s.expect) << s.col << "," << s.row;
    EXPECT_EQ(Mouse.Column, s.col);
    EXPECT_EQ(Mouse.Row, s.row);
  }
}

TEST_F(MouseTest, ClickNeedsPressAndReleaseOnOneRow) {
  struct Case {
    int releaseCol, releaseRow;
    uint16_t mask;
    int expect;
  };
  const Case cases[] = {{14, 12, 1, 1}, {10, 12, 2, 2}, {10, 13, 1, 0}, {10, 11, 4, 0}};
  for (const Case& c : cases) {
    HeadlessPushMouse(10, 12, c.mask);
    HeadlessPushMouse(12, 12, c.mask);
    HeadlessPushMouse(c.releaseCol, c.releaseRow, 0);
    EXPECT_EQ(MouseClick(), c.expect) << c.releaseCol << "," << c.releaseRow;
    EXPECT_EQ(HeadlessPending(), 0);
  }
  // No button down: nothing to wait for.
  HeadlessPushMouse(10, 12, 0);
  EXPECT_EQ(MouseClick(), 0);
}

TEST_F(MouseTest, ClickOnTheFocusedButtonShowsItPressed) {
  DrawButton(20, 12, 1, 12, "Ok", 0x78, 0);
  HeadlessPushMouse(22, 12, 1);
  HeadlessPushMouse(22, 12, 1);
  HeadlessPushMouse(22, 12, 0);
  EXPECT_EQ(MouseClick(), 1);
  ASSERT_FALSE(Shots.Shots.empty());
  // While held: shifted one cell right, the shadow gone flat.
  const PageShot& held = Shots.Shots[0];
  EXPECT_EQ(held.Char(20, 12), ' ');
  EXPECT_EQ(held.Attr(20, 12), 0x70);
  EXPECT_EQ(held.Attr(32, 12), 0xFF);
  EXPECT_EQ(held.Char(26, 12), 'O');
  EXPECT_EQ(held.Attr(26, 12), 0xF1);
  EXPECT_EQ(held.Char(32, 13), ' ');
  EXPECT_EQ(held.Attr(32, 13), 0x77);
  // Released again: back in place with its shadow.
  EXPECT_EQ(HeadlessChar(32, 12), 0xDC);
  EXPECT_EQ(HeadlessChar(21, 13), 0xDF);
  EXPECT_EQ(HeadlessChar(25, 12), 'O');
  EXPECT_EQ(HeadlessAttr(20, 12), 0xFF);
}

// A press on a row other than the remembered button's leaves it alone.
TEST_F(MouseTest, ClickElsewhereDoesNotPressTheButton) {
  DrawButton(20, 12, 1, 12, "Ok", 0x78, 0);
  HeadlessPushMouse(22, 15, 1);
  HeadlessPushMouse(22, 15, 0);
  EXPECT_EQ(MouseClick(), 1);
  for (const PageShot& shot : Shots.Shots) EXPECT_EQ(shot.Char(32, 12), 0xDC);
}

TEST_F(MouseTest, DoubleClickWithinSixTicks) {
  struct Case {
    uint32_t gap;
    int expect;
  };
  const Case cases[] = {{5, 1}, {6, 0}, {1, 1}, {20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    ResetUi();
    HeadlessSetMousePresent(1);
    MouseInit(46, 1);
    HeadlessAdvanceMs(60000);
    uint32_t first = BiosTicks();
    HeadlessPushMouse(30, 10, 1);
    EXPECT_EQ(MouseDoubleClick(), 0);
    EXPECT_EQ(Mouse.LastPress, first);
    HeadlessPushMouse(30, 10, 0);
    EXPECT_EQ(MouseDoubleClick(), 0);
    EXPECT_EQ(Mouse.LeftDown, 0);
    while (BiosTicks() < first + c.gap) HeadlessAdvanceMs(1);
    HeadlessPushMouse(30, 10, 1);
    EXPECT_EQ(MouseDoubleClick(), c.expect);
  }
}

TEST_F(MouseTest, HeldButtonIsOnePress) {
  HeadlessAdvanceMs(60000);
  HeadlessPushMouse(30, 10, 1);
  EXPECT_EQ(MouseDoubleClick(), 0);
  HeadlessAdvanceMs(50);
  HeadlessPushMouse(30, 10, 1);
  // Still held: no second press, so no double click.
  EXPECT_EQ(MouseDoubleClick(), 0);
}

TEST_F(MouseTest, SpansAndBoxes) {
  HeadlessPushMouse(10, 5, 0);
  MousePoll();
  EXPECT_EQ(MouseInSpan(10, 12, 5), 1);
  EXPECT_EQ(MouseInSpan(8, 10, 5), 1);
  EXPECT_EQ(MouseInSpan(11, 12, 5), 0);
  EXPECT_EQ(MouseInSpan(8, 12, 6), 0);
  EXPECT_EQ(MouseInBox(9, 11, 4, 6), 1);
  EXPECT_EQ(MouseInBox(10, 11, 4, 6), 0);
  EXPECT_EQ(MouseInBox(9, 10, 4, 6), 0);
  EXPECT_EQ(MouseInBox(9, 11, 5, 6), 0);
  EXPECT_EQ(CloseMarkHit(9, 11, 5), 0);
  HeadlessPushMouse(10, 5, 1);
  EXPECT_EQ(CloseMarkHit(9, 11, 5), 1);
}

TEST_F(ScreenTest, WithoutAMouseEveryOperationAnswersZero) {
  MouseInit(46, 1);
  EXPECT_EQ(Mouse.Present, 0);
  HeadlessPushMouse(10, 5, 1);
  EXPECT_EQ(MouseButtons(), 0);
  EXPECT_EQ(MousePoll(), 0);
  EXPECT_EQ(MouseClick(), 0);
  EXPECT_EQ(MouseDoubleClick(), 0);
  EXPECT_EQ(MouseInSpan(0, 79, 3), 0);
  EXPECT_EQ(MouseInBox(-1, 80, -1, 25), 0);
  EXPECT_EQ(CloseMarkHit(0, 79, 3), 0);
}

TEST_F(ScreenTest, AltHeldFollowsTheFlagByte) {
  EXPECT_EQ(AltHeld(), 0);
  HeadlessSetKeyFlags(KF_ALT);
  EXPECT_EQ(AltHeld(), 1);
  HeadlessSetKeyFlags(KF_INSERT | KF_LSHIFT);
  EXPECT_EQ(AltHeld(), 0);
}
