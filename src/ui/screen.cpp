// Cell writers, frames, windows with save slots, path shortening and the
// mouse wrapper.
#include "ui/screen.h"

#include <cstdlib>
#include <cstring>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/mouse.h"
#include "ui/dialogs.h"

WindowSlots Windows = {};
FocusedButton Focused = {};
MouseState Mouse = {0, 3, 3, 0, 0};
uint8_t ScrollThumb = 0;

// ---- Text output ------------------------------------------------------------

static uint8_t* CellAt(int col, int row) {
  if (col < 0 || col >= SCREEN_COLS || row < 0 || row >= SCREEN_ROWS) return nullptr;
  return TextPage() + row * SCREEN_COLS * 2 + col * 2;
}

void PutCell(int col, int row, uint8_t colour, uint8_t ch) {
  uint8_t* cell = CellAt(col, row);
  if (!cell) return;
  cell[0] = ch;
  cell[1] = colour;
}

void PutString(int col, int row, uint8_t colour, const char* text) {
  // The page is one run of cells: a text that passes column 79 goes on at the
  // start of the next row, as it did in screen memory; nothing leaves the page.
  int32_t offset = row * SCREEN_COLS + col;
  uint8_t* page = TextPage();
  for (const char* p = text; *p; ++p, ++offset) {
    if (offset < 0 || offset >= SCREEN_COLS * SCREEN_ROWS) continue;
    page[offset * 2] = (uint8_t)*p;
    page[offset * 2 + 1] = colour;
  }
}

void PutCentred(int left, int right, int row, uint8_t colour, const char* text) {
  int len = (int)strlen(text);
  PutString(left + (right - left) / 2 - len / 2, row, colour, text);
}

uint8_t CellForeground(int col, int row) {
  uint8_t* cell = CellAt(col, row);
  return cell ? (uint8_t)(cell[1] & 0x0F) : 0;
}

void CursorOff() {
  ConSetCursor(CURSOR_OFF);
}
void CursorUnderline() {
  ConSetCursor(CURSOR_UNDERLINE);
}
void CursorBlock() {
  ConSetCursor(CURSOR_BLOCK);
}

// ---- Frames and windows -------------------------------------------------------

uint8_t ShadowAttr(uint8_t attr) {
  if ((attr & 0x70) == 0x70) return (uint8_t)(attr - 0x70);
  return (uint8_t)(attr & 0x77);
}

static void Darken(int col, int row) {
  uint8_t* cell = CellAt(col, row);
  if (cell) cell[1] = ShadowAttr(cell[1]);
}

void DrawFrame(int left, int top, int right, int bottom, uint8_t colour, int closeMark, int shadow,
               int single) {
  ConWindow(left + 2, top + 2, right, bottom);
  ConTextAttr(colour);
  ConClrScr();

  PutCell(left, top, colour, single ? 0xDA : 0xC9);
  PutCell(right, top, colour, single ? 0xBF : 0xBB);
  PutCell(left, bottom, colour, single ? 0xC0 : 0xC8);
  PutCell(right, bottom, colour, single ? 0xD9 : 0xBC);
  for (int x = left + 1; x < right; ++x) {
    PutCell(x, top, colour, 0xC4);
    PutCell(x, bottom, colour, single ? 0xC4 : 0xCD);
  }
  for (int y = top + 1; y < bottom; ++y) {
    PutCell(left, y, colour, single ? 0xB3 : 0xBA);
    PutCell(right, y, colour, single ? 0xB3 : 0xBA);
  }
  if (closeMark) {
    PutString(left + 1, bottom, colour, "[ ]");
    PutCell(left + 2, bottom, colour, '*');
  }
  if (shadow) {
    for (int x = left + 1; x <= right; ++x) Darken(x, bottom + 1);
    for (int y = top + 1; y <= bottom + 1; ++y) Darken(right + 1, y);
  }
}

// The saved rectangle in 1-based run-time coordinates: one column and row
// before the frame up to the far side of its shadow, kept on the page.
struct SaveRect {
  int Left, Top, Right, Bottom;
};

static SaveRect SaveArea(int left, int top, int right, int bottom) {
  SaveRect r = {left, top, right + 2, bottom + 2};
  if (r.Left < 1) r.Left = 1;
  if (r.Top < 1) r.Top = 1;
  if (r.Right > SCREEN_COLS) r.Right = SCREEN_COLS;
  if (r.Bottom > SCREEN_ROWS) r.Bottom = SCREEN_ROWS;
  return r;
}

void OpenWindow(int left, int top, int right, int bottom, uint8_t colour, uint8_t titleColour,
                const char* title, int slot, int closeMark) {
  MouseHide();
  if (slot < 0 || slot >= WINDOW_SLOTS) return;
  if (Windows.Saved[slot]) {
    // A slot still in use keeps its cells; the new window gets a fresh block.
    free(Windows.Saved[slot]);
    Windows.Saved[slot] = nullptr;
  }
  size_t size = (size_t)(right - left + 4) * (size_t)(bottom - top + 4) * 2 + 1;
  uint8_t* block = (right >= left && bottom >= top) ? (uint8_t*)malloc(size) : nullptr;
  if (!block) return;
  Windows.Saved[slot] = block;
  ForgetFocusedButton();
  SaveRect r = SaveArea(left, top, right, bottom);
  if (r.Left <= r.Right && r.Top <= r.Bottom) ConGetText(r.Left, r.Top, r.Right, r.Bottom, block);
  DrawFrame(left, top, right, bottom, colour, closeMark, 1, 0);
  PutCentred(left, right, top, titleColour, title);
  MouseShow();
}

void CloseWindow(int left, int top, int right, int bottom, int slot) {
  if (slot < 0 || slot >= WINDOW_SLOTS || !Windows.Saved[slot]) {
    // The window never opened: OpenWindow left the pointer hidden, and this
    // show is the one that matches it.
    MouseShow();
    return;
  }
  MouseHide();
  SaveRect r = SaveArea(left, top, right, bottom);
  if (r.Left <= r.Right && r.Top <= r.Bottom)
    ConPutText(r.Left, r.Top, r.Right, r.Bottom, Windows.Saved[slot]);
  free(Windows.Saved[slot]);
  Windows.Saved[slot] = nullptr;
  MouseShow();
}

char* ShortenPath(char* path, int maxLen, int style) {
  int len = (int)strlen(path);
  if (maxLen < 6 || len < maxLen) return path;
  const char* marker = style ? "\\...." : ":\\...";
  int tail = maxLen - 6;
  // The tail may overlap its new place; move it before writing the marker.
  memmove(path + 6, path + len - tail, (size_t)tail);
  memcpy(path + 1, marker, 5);
  path[maxLen] = 0;
  return path;
}

void ForgetFocusedButton() {
  Focused.Row = 0;
}

// ---- Mouse -------------------------------------------------------------------

void MouseInit(int col, int row) {
  if (MouseDrvReset() == 0xFFFF) {
    Mouse.Present = 1;
    MouseDrvShow();
    MouseDrvSetPos(col * 8, row * 8);
    Mouse.Column = 3;
    Mouse.Row = 3;
  } else {
    Mouse.Present = 0;
  }
}

void MouseHide() {
  if (Mouse.Present) MouseDrvHide();
}

void MouseShow() {
  if (Mouse.Present) MouseDrvShow();
}

uint16_t MouseButtons() {
  if (!Mouse.Present) return 0;
  int x, y;
  return MouseDrvState(&x, &y);
}

// The driver's position as a cell, kept on the page.
static uint16_t ReadPointer(int* col, int* row) {
  int x = 0, y = 0;
  uint16_t buttons = MouseDrvState(&x, &y);
  *col = x / 8;
  *row = y / 8;
  if (*col < 0) *col = 0;
  if (*col >= SCREEN_COLS) *col = SCREEN_COLS - 1;
  if (*row < 0) *row = 0;
  if (*row >= SCREEN_ROWS) *row = SCREEN_ROWS - 1;
  return buttons;
}

int MousePoll() {
  if (!Mouse.Present) return 0;
  int col, row;
  ReadPointer(&col, &row);
  int result = 0;
  if (col > Mouse.Column)
    result = 1;
  else if (col < Mouse.Column)
    result = 2;
  else if (row > Mouse.Row)
    result = 3;
  else if (row < Mouse.Row)
    result = 4;
  Mouse.Column = (int16_t)col;
  Mouse.Row = (int16_t)row;
  return result;
}

int MouseClick() {
  if (!Mouse.Present) return 0;
  int col, row;
  uint16_t mask = ReadPointer(&col, &row);
  if (!mask) return 0;
  Mouse.Column = (int16_t)col;
  Mouse.Row = (int16_t)row;
  int pressRow = row;
  FocusedButton button = Focused;
  int animate = button.Row != 0 && pressRow == button.Row;
  if (animate)
    DrawButton(button.Column, button.Row, 1, button.Width, button.Label, Layout.ButtonColour, 1);
  // One driver call gives buttons and position together: the release is
  // judged where the button came up. Nothing else brings the display up to
  // date while the button is held, so the wait shows the page itself: the
  // pressed button is seen for as long as it is held.
  for (;;) {
    ScreenRefresh();
    uint16_t held = ReadPointer(&col, &row);
    Mouse.Column = (int16_t)col;
    Mouse.Row = (int16_t)row;
    if (!held) break;
    WaitPass();
  }
  if (button.Row != 0)
    DrawButton(button.Column, button.Row, 1, button.Width, button.Label, Layout.ButtonColour, 0);
  if (Mouse.Row != pressRow) return 0;
  return mask;
}

int MouseDoubleClick() {
  if (!Mouse.Present) return 0;
  if (MouseButtons() == 1) {
    if (!Mouse.LeftDown) {
      uint32_t now = BiosTicks();
      if (now - Mouse.LastPress < 6) return 1;
      Mouse.LastPress = now;
    }
    Mouse.LeftDown = 1;
  }
  if (!MouseButtons() && Mouse.LeftDown) Mouse.LeftDown = 0;
  return 0;
}

int MouseInSpan(int x1, int x2, int row) {
  if (!Mouse.Present) return 0;
  return x1 <= Mouse.Column && Mouse.Column <= x2 && Mouse.Row == row;
}

int MouseInBox(int x1, int x2, int y1, int y2) {
  if (!Mouse.Present) return 0;
  return x1 < Mouse.Column && Mouse.Column < x2 && y1 < Mouse.Row && Mouse.Row < y2;
}

int CloseMarkHit(int x1, int x2, int row) {
  if (!Mouse.Present) return 0;
  return MouseButtons() != 0 && MouseInSpan(x1, x2, row);
}

int AltHeld() {
  return (BiosKeyFlags() & KF_ALT) ? 1 : 0;
}
