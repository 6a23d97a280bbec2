// The 80x25 colour text page and the console run time the program draws with:
// a 1-based text window, cursor, text attribute, coloured formatted output with
// wrapping and scrolling, rectangles saved and restored, keys and delays.
// Every byte printed lands in the page as its code page 437 glyph.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;

// The page: SCREEN_ROWS x SCREEN_COLS cells, each a character byte followed by
// an attribute byte (offset row * 160 + column * 2, both 0-based). Writers may
// change it directly; the back-end shows the changes at the next key poll,
// delay or ScreenRefresh.
uint8_t* TextPage();
void ScreenRefresh();

// Video BIOS.
void VideoSetMode3();      // 80x25 colour: clears the page to attribute 7
void VideoBlinkOff();      // bright backgrounds
// Scrolls the rectangle (0-based, inclusive) up (lines > 0) or down (< 0),
// filling the new rows with blanks of `attr`; lines 0 clears it.
void BiosScroll(int lines, int left, int top, int right, int bottom, uint8_t attr);

// Console run time (1-based coordinates, as in the old compilers). A window
// off the screen or inside out is refused; a valid one homes the cursor.
// ConGotoXY outside the window is ignored.
void ConWindow(int left, int top, int right, int bottom);
void ConGetWindow(int* left, int* top, int* right, int* bottom);
void ConGotoXY(int x, int y);   // relative to the window
int ConWhereX();
int ConWhereY();
void ConTextAttr(uint8_t attr);
uint8_t ConGetTextAttr();
// Writes text with the rules: "\r" to the window's first column, "\n" one row
// down (same column), "\b" one left, "\a" rings the bell; wrap at the right
// edge, scroll on the last row; every other byte as its glyph. The cursor
// wraps as soon as the last column of a row is written.
int ConPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void ConPuts(const char* text);
void ConPutch(char c);
void ConClrScr();
void ConClrEol();
void ConInsLine();
void ConDelLine();
// Save/restore a rectangle (1-based, inclusive) as char/attr pairs, row by
// row. 0 on success; -1 for a rectangle off the screen or inside out.
int ConGetText(int left, int top, int right, int bottom, void* dest);
int ConPutText(int left, int top, int right, int bottom, const void* src);

enum CursorShape { CURSOR_OFF = 0, CURSOR_UNDERLINE = 1, CURSOR_BLOCK = 2 };
void ConSetCursor(CursorShape shape);

// Keyboard: 1 when a key waits. ReadKey returns 0..255; an extended key
// arrives as 0 and then its scan code on the next call. Both, and Delay,
// first bring the display up to date.
int KeyAvailable();
int ReadKey();
// Milliseconds. The headless back-end advances its virtual clock instead.
void Delay(unsigned ms);
void Bell();
