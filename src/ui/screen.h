// Cell writers, framed and shadowed windows over saved screen areas, path
// shortening for display, and the mouse wrapper the whole shell draws and
// points with. Coordinates here are 0-based cells: column 0-79, row 0-24.
#pragma once

#include <cstdint>

// ---- Text output ------------------------------------------------------------
// Cells that would fall outside the page are dropped.
void PutCell(int col, int row, uint8_t colour, uint8_t ch);
// Left to right from (col, row), cell after cell in page order.
void PutString(int col, int row, uint8_t colour, const char* text);
// Starts at left + (right - left) / 2 - length / 2.
void PutCentred(int left, int right, int row, uint8_t colour, const char* text);
// The low nibble of the cell's attribute.
uint8_t CellForeground(int col, int row);

void CursorOff();
void CursorUnderline();
void CursorBlock();

// ---- Frames and windows -------------------------------------------------------
// Corners at the four cells; the inside becomes blanks in `colour` and the
// run-time text window. Double style: single-line top edge, double sides and
// bottom. A shadow darkens the row below and the column to the right.
void DrawFrame(int left, int top, int right, int bottom, uint8_t colour, int closeMark, int shadow,
               int single);
// The darkening a shadow applies to one attribute.
uint8_t ShadowAttr(uint8_t attr);

constexpr int WINDOW_SLOTS = 20;
// Cells saved from under each open window, by slot (null when the slot is free).
struct WindowSlots {
  uint8_t* Saved[WINDOW_SLOTS];
};
extern WindowSlots Windows;

// Saves the area under the frame and its shadow into `slot`, then draws the
// double frame with shadow and the title centred on the top edge. When the
// save block cannot be had nothing is drawn and the pointer stays hidden.
void OpenWindow(int left, int top, int right, int bottom, uint8_t colour, uint8_t titleColour,
                const char* title, int slot, int closeMark);
// Puts back what `slot` saved; the coordinates must be those of OpenWindow.
// An empty slot restores nothing but still shows the pointer.
void CloseWindow(int left, int top, int right, int bottom, int slot);

// A path at least `maxLen` long becomes its first character, the marker
// ":\..." (style 0) or "\...." (style 1) and its last maxLen - 6 characters.
char* ShortenPath(char* path, int maxLen, int style);

// ---- Remembered focused button ------------------------------------------------
// Written whenever a button is drawn with focus; MouseClick animates it.
// Row 0 means no button is remembered.
struct FocusedButton {
  uint8_t Column;
  uint8_t Row;
  uint8_t Width;
  uint8_t Colour;
  char Label[51];
};
extern FocusedButton Focused;
void ForgetFocusedButton();

// ---- Mouse -------------------------------------------------------------------
struct MouseState {
  uint8_t Present;  // the driver answered the reset
  int16_t Column;   // last known pointer cell
  int16_t Row;
  uint8_t LeftDown;    // double-click detector: the left button is down
  uint32_t LastPress;  // BIOS tick of the last accepted press
};
extern MouseState Mouse;
// Row offset of the scroll-bar thumb drawn last (the panel drags it).
extern uint8_t ScrollThumb;

void MouseInit(int col, int row);
void MouseHide();
void MouseShow();
uint16_t MouseButtons();
// 0 unchanged, 1 right, 2 left, 3 down, 4 up (column changes win).
int MousePoll();
// A press and release on one row: the button mask of the press, else 0.
int MouseClick();
// 1 on the second left press within 6 ticks of the first.
int MouseDoubleClick();
int MouseInSpan(int x1, int x2, int row);
int MouseInBox(int x1, int x2, int y1, int y2);
int CloseMarkHit(int x1, int x2, int row);
int AltHeld();
