// What the console run time and the back-ends share inside the platform layer:
// the console's window and cursor record, and the calls through which the
// console hands printed text, page scrolls and waits to the active back-end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// The run time's text window and cursor, all 1-based and absolute on the page.
struct ConsoleState {
  int WinLeft, WinTop, WinRight, WinBottom;
  int CurX, CurY;
  uint8_t Attr;
  CursorShape Shape;
};
extern ConsoleState Con;

// Resets the page to blanks of attribute 7 and the console to the whole
// screen, cursor at 1,1, attribute 7, underline cursor.
void ConsoleReset();

// Puts the mouse driver back as it is before any reset (pointer hidden once).
void MouseDriverInit();

// ---- Calls into the active back-end -----------------------------------------
// Text the program printed through the console (raw bytes, before the
// console turned them into cells): the headless back-end keeps it.
void BackendText(const char* text, size_t len);
// What the console did with it, for the plain back-end's lines: a glyph
// written at (x, y) (1-based, on the page), and the cursor leaving row y
// downwards (a line feed, a wrap past the window's edge, a scroll).
void BackendGlyph(int x, int y, uint8_t ch);
// `n` glyphs written from (x, y) rightwards, all on row y.
void BackendGlyphs(int x, int y, const uint8_t* text, int n);
void BackendLineDown(int y);
// The whole page is about to move up by `lines` rows (1..25): the
// full-screen window scrolls.
void BackendPageScrolling(int lines);
// Brings the display up to date with the page.
void BackendShow();
// Brings it up to date when that was last done a while ago (during long
// work that does not wait for keys).
void BackendShowIfDue();
int BackendKeyAvailable();
int BackendReadKey();
void BackendDelay(unsigned ms);
void BackendBell();
// Milliseconds from a monotonic clock (headless: the virtual clock).
uint64_t BackendClockMs();
// Milliseconds since local midnight at the moment BackendClockMs read 0.
uint64_t BackendMidnightOffsetMs();
uint8_t BackendKeyFlags();
uint8_t BackendKeyFlags2();
// The mouse: present flag, state in cells, moving the pointer.
int BackendMousePresent();
void BackendMouseState(int* col, int* row, uint16_t* buttons);
void BackendMouseSetPos(int col, int row);

// ---- The terminal back-end (backend_terminal.cpp) ------------------------------
// Takes the terminal: raw mode, the alternate screen for the full screen,
// mouse and kitty keyboard reports where offered. -1 when the terminal
// cannot be used (then the plain back-end serves).
int TermStart(int fullScreen);
void TermStop();
void TermShow();
// Shows the page when it was last shown 50 ms ago or more.
void TermShowIfDue();
void TermPageScrolling(int lines);
int TermKeyAvailable();
// A loop that waits for the user: the page shown, then up to 2 ms for input.
void TermIdle();
// Drops every key typed so far, those the terminal has sent but the program
// has not read yet included.
void TermDiscardKeys();
int TermReadKey();
void TermDelay(unsigned ms);
void TermBell();
uint8_t TermKeyFlags();
uint8_t TermKeyFlags2();
int TermMousePresent();
void TermMouseState(int* col, int* row, uint16_t* buttons);
void TermMouseSetPos(int col, int row);
// Milliseconds from the monotonic clock.
uint64_t MonotonicMs();
