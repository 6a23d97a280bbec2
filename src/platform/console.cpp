// The console run time: text window, cursor, attribute, formatted output with
// the old compilers' wrapping and scrolling rules, rectangles, keys, delays.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/term.h"

ConsoleState Con = {1, 1, SCREEN_COLS, SCREEN_ROWS, 1, 1, 7, CURSOR_UNDERLINE};

void ConsoleReset() {
  Con.WinLeft = 1;
  Con.WinTop = 1;
  Con.WinRight = SCREEN_COLS;
  Con.WinBottom = SCREEN_ROWS;
  Con.CurX = 1;
  Con.CurY = 1;
  Con.Attr = 7;
  Con.Shape = CURSOR_UNDERLINE;
}

static uint8_t* CellAt(int x, int y) {
  return TextPage() + (y - 1) * 160 + (x - 1) * 2;
}

// A window outside the screen or turned inside out is refused, as the old
// run time did; a valid one homes the cursor.
void ConWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > SCREEN_COLS || bottom > SCREEN_ROWS || left > right ||
      top > bottom)
    return;
  Con.WinLeft = left;
  Con.WinTop = top;
  Con.WinRight = right;
  Con.WinBottom = bottom;
  Con.CurX = left;
  Con.CurY = top;
}

void ConGetWindow(int* left, int* top, int* right, int* bottom) {
  if (left) *left = Con.WinLeft;
  if (top) *top = Con.WinTop;
  if (right) *right = Con.WinRight;
  if (bottom) *bottom = Con.WinBottom;
}

// A position outside the window is ignored.
void ConGotoXY(int x, int y) {
  int ax = Con.WinLeft + x - 1;
  int ay = Con.WinTop + y - 1;
  if (x < 1 || y < 1 || ax > Con.WinRight || ay > Con.WinBottom) return;
  Con.CurX = ax;
  Con.CurY = ay;
}

int ConWhereX() {
  return Con.CurX - Con.WinLeft + 1;
}
int ConWhereY() {
  return Con.CurY - Con.WinTop + 1;
}
void ConTextAttr(uint8_t attr) {
  Con.Attr = attr;
}
uint8_t ConGetTextAttr() {
  return Con.Attr;
}

static void ScrollWindowUp() {
  BiosScroll(1, Con.WinLeft - 1, Con.WinTop - 1, Con.WinRight - 1, Con.WinBottom - 1, Con.Attr);
}

// The bytes the window acts on rather than shows.
static int IsControl(uint8_t ch) {
  return ch == '\a' || ch == '\b' || ch == '\n' || ch == '\r';
}

// Writes bytes into the window; the cursor wraps as soon as it passes the
// right edge, and a row past the bottom scrolls the window up.
static void WriteBytes(const char* text, size_t len) {
  BackendText(text, len);
  for (size_t i = 0; i < len; i++) {
    uint8_t ch = (uint8_t)text[i];
    switch (ch) {
      case '\a':
        BackendBell();
        break;
      case '\b':
        if (Con.CurX > Con.WinLeft) Con.CurX--;
        break;
      case '\n':
        BackendLineDown(Con.CurY);
        Con.CurY++;
        break;
      case '\r':
        Con.CurX = Con.WinLeft;
        break;
      default: {
        // The glyphs up to the next control byte or the window's edge go
        // onto the row at once.
        int right = Con.WinRight - Con.CurX + 1;
        size_t room = right > 1 ? (size_t)right : 1, n = 1;
        while (n < room && i + n < len && !IsControl((uint8_t)text[i + n])) n++;
        uint8_t* cell = CellAt(Con.CurX, Con.CurY);
        for (size_t k = 0; k < n; k++) {
          cell[2 * k] = (uint8_t)text[i + k];
          cell[2 * k + 1] = Con.Attr;
        }
        BackendGlyphs(Con.CurX, Con.CurY, (const uint8_t*)text + i, (int)n);
        Con.CurX += (int)n;
        i += n - 1;
        break;
      }
    }
    if (Con.CurX > Con.WinRight) {
      BackendLineDown(Con.CurY);
      Con.CurX = Con.WinLeft;
      Con.CurY++;
    }
    if (Con.CurY > Con.WinBottom) {
      ScrollWindowUp();
      Con.CurY = Con.WinBottom;
    }
  }
  BackendShowIfDue();
}

int ConPrintf(const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  if ((size_t)n < sizeof small) {
    WriteBytes(small, (size_t)n);
    return n;
  }
  char* big = new char[(size_t)n + 1];
  va_start(ap, fmt);
  vsnprintf(big, (size_t)n + 1, fmt, ap);
  va_end(ap);
  WriteBytes(big, (size_t)n);
  delete[] big;
  return n;
}

void ConPuts(const char* text) {
  WriteBytes(text, strlen(text));
}

void ConPutch(char c) {
  WriteBytes(&c, 1);
}

void ConClrScr() {
  BiosScroll(0, Con.WinLeft - 1, Con.WinTop - 1, Con.WinRight - 1, Con.WinBottom - 1, Con.Attr);
  Con.CurX = Con.WinLeft;
  Con.CurY = Con.WinTop;
}

void ConClrEol() {
  for (int x = Con.CurX; x <= Con.WinRight; x++) {
    uint8_t* cell = CellAt(x, Con.CurY);
    cell[0] = ' ';
    cell[1] = Con.Attr;
  }
}

void ConInsLine() {
  BiosScroll(-1, Con.WinLeft - 1, Con.CurY - 1, Con.WinRight - 1, Con.WinBottom - 1, Con.Attr);
}

void ConDelLine() {
  BiosScroll(1, Con.WinLeft - 1, Con.CurY - 1, Con.WinRight - 1, Con.WinBottom - 1, Con.Attr);
}

static int RectValid(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= SCREEN_COLS && bottom <= SCREEN_ROWS && left <= right &&
         top <= bottom;
}

int ConGetText(int left, int top, int right, int bottom, void* dest) {
  if (!dest || !RectValid(left, top, right, bottom)) return -1;
  uint8_t* out = (uint8_t*)dest;
  size_t width = (size_t)(right - left + 1) * 2;
  for (int y = top; y <= bottom; y++) {
    memcpy(out, CellAt(left, y), width);
    out += width;
  }
  return 0;
}

int ConPutText(int left, int top, int right, int bottom, const void* src) {
  if (!src || !RectValid(left, top, right, bottom)) return -1;
  const uint8_t* in = (const uint8_t*)src;
  size_t width = (size_t)(right - left + 1) * 2;
  for (int y = top; y <= bottom; y++) {
    memcpy(CellAt(left, y), in, width);
    in += width;
  }
  return 0;
}

void ConSetCursor(CursorShape shape) {
  Con.Shape = shape;
}

int KeyAvailable() {
  return BackendKeyAvailable();
}
int ReadKey() {
  return BackendReadKey();
}
void Delay(unsigned ms) {
  BackendDelay(ms);
}
void Bell() {
  BackendBell();
}
