// Console run time on the headless page: window output rules, clearing,
// line insertion, BIOS scroll and rectangle save/restore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"

namespace {

std::string Row(int row, int left, int right) {
  char buf[SCREEN_COLS + 1];
  HeadlessRowText(row, left, right, buf);
  return buf;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { PlatformStartHeadless(); }
};

TEST_F(ConsoleTest, CarriageReturnGoesToWindowColumnOneAndLineFeedKeepsColumn) {
  ConWindow(11, 6, 30, 10);  // 20 x 5
  ConTextAttr(0x1E);
  ConPuts("abc\ndef\rgh");
  // "def" starts in the column where "abc" ended, one row down.
  EXPECT_EQ(Row(5, 10, 15), "abc   ");
  EXPECT_EQ(Row(6, 10, 15), "gh def");
  EXPECT_EQ(ConWhereX(), 3);
  EXPECT_EQ(ConWhereY(), 2);
  EXPECT_EQ(HeadlessAttr(10, 5), 0x1E);
  EXPECT_EQ(HeadlessAttr(15, 6), 0x1E);
  // Cells outside the window were not touched.
  EXPECT_EQ(HeadlessChar(9, 5), ' ');
  EXPECT_EQ(HeadlessAttr(9, 5), 7);
}

TEST_F(ConsoleTest, WrapsAtRightEdgeAndScrollsOnLastRow) {
  ConWindow(5, 3, 8, 4);  // 4 x 2
  ConTextAttr(0x30);
  ConPuts("abcdefg");
  EXPECT_EQ(Row(2, 4, 7), "abcd");
  EXPECT_EQ(Row(3, 4, 7), "efg ");
  EXPECT_EQ(ConWhereX(), 4);
  EXPECT_EQ(ConWhereY(), 2);
  // The eighth byte fills the last cell and wraps off the last row: scroll.
  ConPuts("h");
  EXPECT_EQ(Row(2, 4, 7), "efgh");
  EXPECT_EQ(Row(3, 4, 7), "    ");
  EXPECT_EQ(HeadlessAttr(4, 3), 0x30);  // new row blank in the current attribute
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 2);
  // A line feed on the last row scrolls too, keeping the column.
  ConPuts("xy\n");
  EXPECT_EQ(Row(2, 4, 7), "xy  ");
  EXPECT_EQ(Row(3, 4, 7), "    ");
  EXPECT_EQ(ConWhereX(), 3);
  // Nothing outside the window moved.
  EXPECT_EQ(HeadlessChar(3, 2), ' ');
  EXPECT_EQ(HeadlessChar(8, 2), ' ');
  EXPECT_EQ(HeadlessAttr(8, 3), 7);
}

TEST_F(ConsoleTest, BackspaceStopsAtLeftEdgeAndControlBytesAreGlyphs) {
  ConWindow(3, 2, 20, 4);
  ConPuts("ab\b\b\bX");
  EXPECT_EQ(Row(1, 2, 3), "Xb");
  ConGotoXY(1, 2);
  ConPuts("\x01\t\x1b\x7f\x0c");
  const uint8_t expect[] = {0x01, 0x09, 0x1B, 0x7F, 0x0C};
  for (int i = 0; i < 5; i++) EXPECT_EQ(HeadlessChar(2 + i, 2), expect[i]) << i;
  EXPECT_EQ(ConWhereX(), 6);
  // The bell takes no cell.
  ConPuts("\aZ");
  EXPECT_EQ(HeadlessChar(7, 2), 'Z');
  // Everything printed is in the transcript, in order.
  EXPECT_EQ(std::string(HeadlessTranscript()), "ab\b\b\bX\x01\t\x1b\x7f\x0c\aZ");
}

TEST_F(ConsoleTest, PrintfFormatsAndLongOutput) {
  ConPrintf("%-5s|%3d", "ab", 7);
  EXPECT_EQ(Row(0, 0, 9), "ab   |  7 ");
  std::string longText(1000, 'q');
  ConGotoXY(1, 1);
  EXPECT_EQ(ConPrintf("%s", longText.c_str()), 1000);
  // 1000 bytes from 1,1 fill 12 rows and a half: rows 0-11 and 40 cells.
  EXPECT_EQ(Row(12, 0, 40), std::string(40, 'q') + " ");
  EXPECT_EQ(ConWhereX(), 41);
  EXPECT_EQ(ConWhereY(), 13);
}

TEST_F(ConsoleTest, WindowAndGotoRefuseInvalidPositions) {
  ConWindow(10, 5, 20, 8);
  ConWindow(0, 1, 10, 10);   // left of the screen
  ConWindow(5, 5, 81, 10);   // right of the screen
  ConWindow(20, 5, 10, 10);  // inside out
  int l, t, r, b;
  ConGetWindow(&l, &t, &r, &b);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(t, 5);
  EXPECT_EQ(r, 20);
  EXPECT_EQ(b, 8);
  ConGotoXY(3, 2);
  ConGotoXY(12, 1);  // past the right edge
  ConGotoXY(1, 5);   // past the bottom
  ConGotoXY(0, 1);
  EXPECT_EQ(ConWhereX(), 3);
  EXPECT_EQ(ConWhereY(), 2);
  ConGotoXY(11, 4);
  EXPECT_EQ(ConWhereX(), 11);
  EXPECT_EQ(ConWhereY(), 4);
}

TEST_F(ConsoleTest, ClearScreenClearEolInsertAndDeleteLine) {
  ConWindow(2, 2, 6, 5);
  ConPuts("11111222223333344444");  // fills the 5 x 4 window exactly, then scrolls
  EXPECT_EQ(Row(1, 1, 5), "22222");
  EXPECT_EQ(Row(3, 1, 5), "44444");
  EXPECT_EQ(Row(4, 1, 5), "     ");
  ConGotoXY(1, 2);
  ConTextAttr(0x4F);
  ConInsLine();
  EXPECT_EQ(Row(1, 1, 5), "22222");
  EXPECT_EQ(Row(2, 1, 5), "     ");
  EXPECT_EQ(HeadlessAttr(1, 2), 0x4F);
  EXPECT_EQ(Row(3, 1, 5), "33333");
  EXPECT_EQ(Row(4, 1, 5), "44444");
  ConDelLine();
  EXPECT_EQ(Row(2, 1, 5), "33333");
  EXPECT_EQ(Row(3, 1, 5), "44444");
  EXPECT_EQ(Row(4, 1, 5), "     ");
  ConGotoXY(3, 1);
  ConClrEol();
  EXPECT_EQ(Row(1, 1, 5), "22   ");
  EXPECT_EQ(HeadlessAttr(5, 1), 0x4F);
  EXPECT_EQ(HeadlessAttr(6, 1), 7);  // right of the window
  ConTextAttr(0x70);
  ConClrScr();
  for (int r = 1; r <= 4; r++) {
    EXPECT_EQ(Row(r, 1, 5), "     ");
    EXPECT_EQ(HeadlessAttr(1, r), 0x70);
    EXPECT_EQ(HeadlessAttr(5, r), 0x70);
  }
  EXPECT_EQ(HeadlessAttr(0, 1), 7);
  EXPECT_EQ(HeadlessAttr(1, 5), 7);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
}

void FillPattern() {
  uint8_t* p = TextPage();
  for (int r = 0; r < SCREEN_ROWS; r++)
    for (int c = 0; c < SCREEN_COLS; c++) {
      p[r * 160 + c * 2] = (uint8_t)('A' + r);
      p[r * 160 + c * 2 + 1] = (uint8_t)c;
    }
}

TEST_F(ConsoleTest, BiosScrollMovesOnlyTheRectangle) {
  struct Case {
    int lines;
    const char* column5;  // rows 0..6 of column 5 afterwards
  };
  // Rectangle columns 3..6, rows 1..5, blank attribute 0x2A.
  const Case cases[] = {
      {1, "ACDEF G"}, {2, "ADEF  G"}, {-1, "A BCDEG"}, {-2, "A  BCDG"},
      {0, "A     G"}, {5, "A     G"}, {-9, "A     G"},
  };
  for (const Case& c : cases) {
    FillPattern();
    BiosScroll(c.lines, 3, 1, 6, 5, 0x2A);
    std::string col;
    for (int r = 0; r < 7; r++) col += (char)HeadlessChar(5, r);
    EXPECT_EQ(col, c.column5) << "lines " << c.lines;
    for (int r = 0; r < 7; r++) {
      if (HeadlessChar(5, r) == ' ') {
        EXPECT_EQ(HeadlessAttr(5, r), 0x2A) << c.lines << " " << r;
      }
    }
    // Columns beside the rectangle keep their rows.
    EXPECT_EQ(HeadlessChar(2, 3), 'D');
    EXPECT_EQ(HeadlessChar(7, 3), 'D');
    // Moved cells keep their attribute (the column number).
    if (c.lines == 1) {
      EXPECT_EQ(HeadlessAttr(6, 1), 6);
    }
  }
}

TEST_F(ConsoleTest, SaveAndRestoreRectangle) {
  FillPattern();
  const int left = 5, top = 3, right = 12, bottom = 7;  // 1-based
  std::vector<uint8_t> saved((right - left + 1) * (bottom - top + 1) * 2);
  ASSERT_EQ(ConGetText(left, top, right, bottom, saved.data()), 0);
  EXPECT_EQ(saved[0], 'C');  // row 3 is the letter C
  EXPECT_EQ(saved[1], 4);    // column 5 is attribute 4
  EXPECT_EQ(saved[saved.size() - 2], 'G');
  EXPECT_EQ(saved[saved.size() - 1], 11);
  ConWindow(left, top, right, bottom);
  ConTextAttr(0x1F);
  ConClrScr();
  EXPECT_EQ(HeadlessChar(4, 2), ' ');
  ASSERT_EQ(ConPutText(left, top, right, bottom, saved.data()), 0);
  std::vector<uint8_t> again(saved.size());
  ASSERT_EQ(ConGetText(left, top, right, bottom, again.data()), 0);
  EXPECT_EQ(again, saved);
  EXPECT_EQ(HeadlessChar(4, 2), 'C');
  EXPECT_EQ(HeadlessAttr(11, 6), 11);

  // Rectangles off the screen or inside out are refused and touch nothing.
  uint8_t guard[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ConGetText(0, 1, 2, 1, guard), -1);
  EXPECT_EQ(ConGetText(79, 1, 81, 1, guard), -1);
  EXPECT_EQ(ConGetText(1, 25, 2, 26, guard), -1);
  EXPECT_EQ(ConGetText(3, 1, 2, 1, guard), -1);
  EXPECT_EQ(guard[0], 0xEE);
  EXPECT_EQ(ConPutText(1, 24, 1, 26, guard), -1);
  EXPECT_EQ(HeadlessChar(0, 23), 'X');
}

TEST_F(ConsoleTest, ModeSetClearsPageAndConsole) {
  FillPattern();
  ConWindow(3, 3, 9, 9);
  ConTextAttr(0x5C);
  ConSetCursor(CURSOR_OFF);
  VideoSetMode3();
  for (int r = 0; r < SCREEN_ROWS; r++) {
    EXPECT_EQ(Row(r, 0, 79), std::string(80, ' ')) << r;
    EXPECT_EQ(HeadlessAttr(79, r), 7);
  }
  int l, t, rr, b;
  ConGetWindow(&l, &t, &rr, &b);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(rr, 80);
  EXPECT_EQ(b, 25);
  EXPECT_EQ(ConGetTextAttr(), 7);
}

TEST_F(ConsoleTest, FullScreenListingScrollsThePage) {
  for (int i = 0; i < 30; i++) ConPrintf("line %d\r\n", i);
  // 30 lines and the empty line the last "\r\n" opened: lines 6..29 remain.
  EXPECT_EQ(Row(0, 0, 7), "line 6  ");
  EXPECT_EQ(Row(23, 0, 7), "line 29 ");
  EXPECT_EQ(Row(24, 0, 7), "        ");
  EXPECT_EQ(ConWhereY(), 25);
  EXPECT_EQ(ConWhereX(), 1);
}

}  // namespace
