// The 80x25 text page and the video BIOS services that act on it.
#include <cstring>

#include "platform/console.h"
#include "platform/term.h"

static uint8_t Page[SCREEN_ROWS * SCREEN_COLS * 2];

uint8_t* TextPage() {
  return Page;
}

void ScreenRefresh() {
  BackendShow();
}

static void FillRow(int row, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; c++) {
    Page[row * 160 + c * 2] = ' ';
    Page[row * 160 + c * 2 + 1] = attr;
  }
}

void VideoSetMode3() {
  for (int r = 0; r < SCREEN_ROWS; r++) FillRow(r, 0, SCREEN_COLS - 1, 7);
  ConsoleReset();
}

// The page always shows bright backgrounds; the call stays for the start-up
// sequence, which asks for it after setting the mode.
void VideoBlinkOff() {}

static int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

void BiosScroll(int lines, int left, int top, int right, int bottom, uint8_t attr) {
  left = Clamp(left, 0, SCREEN_COLS - 1);
  right = Clamp(right, 0, SCREEN_COLS - 1);
  top = Clamp(top, 0, SCREEN_ROWS - 1);
  bottom = Clamp(bottom, 0, SCREEN_ROWS - 1);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  int width = (right - left + 1) * 2;
  // A whole page scrolled up is a real scroll for a terminal that keeps what
  // leaves the top (command mode): it is told before the rows move, while the
  // page still holds them.
  if (lines > 0 && left == 0 && right == SCREEN_COLS - 1 && top == 0 && bottom == SCREEN_ROWS - 1)
    BackendPageScrolling(lines < height ? lines : height);
  if (lines == 0 || lines >= height || -lines >= height) {
    for (int r = top; r <= bottom; r++) FillRow(r, left, right, attr);
    return;
  }
  if (lines > 0) {
    for (int r = top; r + lines <= bottom; r++)
      memmove(Page + r * 160 + left * 2, Page + (r + lines) * 160 + left * 2, width);
    for (int r = bottom - lines + 1; r <= bottom; r++) FillRow(r, left, right, attr);
  } else {
    int n = -lines;
    for (int r = bottom; r - n >= top; r--)
      memmove(Page + r * 160 + left * 2, Page + (r - n) * 160 + left * 2, width);
    for (int r = top; r < top + n; r++) FillRow(r, left, right, attr);
  }
}
