// The page renderer of the terminal back-end: keeps a shadow copy of what the
// terminal shows and writes only the cells that changed, with code page 437
// glyphs as UTF-8 and attributes as SGR colours.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

// How colours are sent: the VGA palette itself as 24-bit SGR, its nearest
// colours of the 256-colour cube and grey ramp, or the 16 ANSI colours (whose
// look is the terminal's own palette).
enum ColourMode : uint8_t { COLOURS_16 = 0, COLOURS_256 = 1, COLOURS_24BIT = 2 };

struct TermScreen {
  uint8_t Shadow[SCREEN_ROWS * SCREEN_COLS * 2];  // what the terminal shows
  uint8_t ShadowValid;                            // 0: nothing is known, every cell is drawn
  // Command mode draws in the normal screen: page row 0 is the line where
  // output began and the terminal holds `Rows` page rows so far; cursor
  // motion is relative, and a scroll of the page is a real scroll.
  uint8_t CommandMode;
  int Rows;
  int CurRow, CurCol;  // terminal cursor in page cells (-1: column unknown)
  int Attr;            // colours in force, as an attribute (-1: unknown)
  int CursorShown;     // -1 unknown, 0 hidden, 1 shown
  int ShapeSent;       // last cursor shape sent (-1 none)
  ColourMode Colours;  // COLOURS_16 after RenderInit
};

void RenderInit(TermScreen* s, int commandMode);
// The SGR sequence for an attribute: foreground and background of the VGA
// palette (1 blue, 4 red, 6 brown, 8 dark grey ...) in the given mode;
// command mode shows attribute 7 in the terminal's own colours so that
// output looks like any other program's.
void RenderAttr(uint8_t attr, int commandMode, ColourMode colours, std::string* out);
// The 256-colour index (16-255: cube or grey ramp, never the terminal's own
// first 16) nearest to VGA colour 0-15.
int VgaTo256(int colour);
// The mode for a terminal described by its environment (`get` reads a
// variable, null when unset): PEL_COLORS=16|256|24bit first, then COLORTERM
// truecolor or 24bit, a TERM or terminal known to take 24-bit colour, a TERM
// naming 256 colours; 16 otherwise.
ColourMode ChooseColourMode(const char* (*get)(const char* name));
// Draws the cells of `view` (a page image) that differ from the shadow.
void RenderPage(TermScreen* s, const uint8_t* view, std::string* out);
// Command mode: the page is about to scroll up by `lines`: draws `view` (the
// page before the scroll), then scrolls the terminal so that the top rows go
// to the scrollback, and shifts the shadow to match.
void RenderScrollUp(TermScreen* s, const uint8_t* view, int lines, std::string* out);
// Places and shapes the cursor (0-based cell) once a frame is drawn.
void RenderCursor(TermScreen* s, int col, int row, CursorShape shape, std::string* out);
// Command mode at the end: leaves the terminal cursor at the start of the
// line below the last row that shows something, in the terminal's own
// colours.
void RenderFinish(TermScreen* s, std::string* out);
