// Diff rendering of the text page onto a terminal.
#include "platform/term_render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"

// A cell takes two bytes, the character and then its attribute. The offsets below step by a fixed
// 160 bytes a row, which agrees with this size only while SCREEN_COLS is 80.
static const int PAGE_BYTES = SCREEN_ROWS * SCREEN_COLS * 2;

// Blanks rows `from` up to but not including `to`; equal bounds touch nothing.
static void BlankRows(uint8_t* cells, int from, int to) {
  for (int r = from; r < to; r++)
    for (int c = 0; c < SCREEN_COLS; c++) {
      cells[r * 160 + c * 2] = ' ';
      cells[r * 160 + c * 2 + 1] = 7;
    }
}

void RenderInit(TermScreen* s, int commandMode) {
  // Clears Rows, ShadowValid and Colours too, so a colour mode has to be stored after this call,
  // not before it.
  memset(s, 0, sizeof *s);
  s->CommandMode = (uint8_t)(commandMode ? 1 : 0);
  s->Attr = -1;
  s->CurRow = 0;
  // Column -1 equals no real column, so the first full-screen move is always sent.
  s->CurCol = commandMode ? 0 : -1;
  s->CursorShown = -1;
  s->ShapeSent = -1;
  // In command mode the rows not yet used are known to be blank; the full
  // screen starts unknown and is drawn whole.
  if (commandMode) {
    BlankRows(s->Shadow, 0, SCREEN_ROWS);
    s->ShadowValid = 1;
  }
}

static void Append(std::string* out, const char* fmt, int a, int b = 0) {
  char buf[32];
  snprintf(buf, sizeof buf, fmt, a, b);
  out->append(buf);
}

// The 16 colours of the VGA text palette.
static const uint8_t VgaRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Valid for 16 to 255 only. Index 110 gives n = 94: 94 / 36 = 2, 94 / 6 % 6 = 3 and 94 % 6 = 4,
// hence 135, 175, 215.
static void Rgb256(int index, int rgb[3]) {
  if (index >= 232) {
    rgb[0] = rgb[1] = rgb[2] = 8 + 10 * (index - 232);
    return;
  }
  static const int level[6] = {0, 95, 135, 175, 215, 255};
  int n = index - 16;
  rgb[0] = level[n / 36];
  rgb[1] = level[n / 6 % 6];
  rgb[2] = level[n % 6];
}

int VgaTo256(int colour) {
  const uint8_t* want = VgaRgb[colour & 15];
  int best = 16;
  long bestDistance = -1;
  for (int i = 16; i < 256; i++) {
    int rgb[3];
    Rgb256(i, rgb);
    long d = 0;
    for (int k = 0; k < 3; k++) d += (long)(rgb[k] - want[k]) * (rgb[k] - want[k]);
    // The strict comparison keeps the lowest index on a tie. Colour 7 (170, 170, 170) ends at 248,
    // the grey 168 with distance 12, ahead of the cube's 175 with distance 75.
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void RenderAttr(uint8_t attr, int commandMode, ColourMode colours, std::string* out) {
  if (commandMode && attr == 7) {
    out->append("\x1b[0m");
    return;
  }
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  char buf[64];
  if (colours == COLOURS_24BIT) {
    snprintf(buf, sizeof buf, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", VgaRgb[fg][0], VgaRgb[fg][1],
             VgaRgb[fg][2], VgaRgb[bg][0], VgaRgb[bg][1], VgaRgb[bg][2]);
  } else if (colours == COLOURS_256) {
    // The search over 240 entries runs once for each of the 16 colours, on first use; later calls
    // only look up.
    static int table[16];
    static int built = 0;
    if (!built) {
      for (int i = 0; i < 16; i++) table[i] = VgaTo256(i);
      built = 1;
    }
    snprintf(buf, sizeof buf, "\x1b[38;5;%d;48;5;%dm", table[fg], table[bg]);
  } else {
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // blue, green, cyan, red ...
    // VGA numbers have blue in bit 0 and red in bit 2, ANSI the reverse, hence the table; bit 3
    // picks the bright range. Attribute 0x1E gives foreground 90 + 3 = 93 and background 40 + 4 =
    // 44.
    int fgCode = (fg & 8 ? 90 : 30) + ansi[fg & 7];
    int bgCode = (bg & 8 ? 100 : 40) + ansi[bg & 7];
    snprintf(buf, sizeof buf, "\x1b[%d;%dm", fgCode, bgCode);
  }
  out->append(buf);
}

static int HasText(const char* s, const char* part) {
  return s && strstr(s, part) != nullptr;
}

static int StartsWith(const char* s, const char* head) {
  return s && strncmp(s, head, strlen(head)) == 0;
}

// The number in a version text such as "XTerm(390)" or "7600".
static long VersionNumber(const char* s) {
  if (!s) return -1;
  while (*s && (*s < '0' || *s > '9')) s++;
  // Without a digit the result is -1, as for an unset variable, so it fails every minimum-version
  // test.
  if (!*s) return -1;
  return strtol(s, nullptr, 10);
}

ColourMode ChooseColourMode(const char* (*get)(const char* name)) {
  const char* forced = get("PEL_COLORS");
  // A value that matches none of these spellings exactly is ignored, and detection goes on as if
  // it were unset.
  if (forced) {
    if (!strcmp(forced, "16")) return COLOURS_16;
    if (!strcmp(forced, "256")) return COLOURS_256;
    if (!strcmp(forced, "24bit") || !strcmp(forced, "truecolor")) return COLOURS_24BIT;
  }
  const char* colorterm = get("COLORTERM");
  if (colorterm && (!strcmp(colorterm, "truecolor") || !strcmp(colorterm, "24bit")))
    return COLOURS_24BIT;
  const char* term = get("TERM");
  if (HasText(term, "direct") || HasText(term, "truecolor") || HasText(term, "24bit"))
    return COLOURS_24BIT;
  static const char* const directTerms[] = {"xterm-kitty", "alacritty", "foot",
                                            "wezterm",     "contour",   "xterm-ghostty"};
  for (const char* t : directTerms)
    if (StartsWith(term, t)) return COLOURS_24BIT;
  // Terminals that say who they are: xterm from patch 331 on, kitty, Konsole,
  // Windows Terminal, VTE 0.36 on, and the macOS and editor terminals that
  // take 24-bit colour. tmux turns 24-bit colour into what the terminal
  // around it shows.
  if (VersionNumber(get("XTERM_VERSION")) >= 331) return COLOURS_24BIT;
  if (VersionNumber(get("VTE_VERSION")) >= 3600) return COLOURS_24BIT;
  if (get("KITTY_WINDOW_ID") || get("KONSOLE_VERSION") || get("WT_SESSION") || get("TMUX"))
    return COLOURS_24BIT;
  const char* program = get("TERM_PROGRAM");
  static const char* const directPrograms[] = {"iTerm.app", "WezTerm", "vscode", "ghostty"};
  for (const char* p : directPrograms)
    if (program && !strcmp(program, p)) return COLOURS_24BIT;
  // Tested after the 24-bit signs because both can be present: xterm-256color with VTE_VERSION
  // 7600 has already returned COLOURS_24BIT.
  if (HasText(term, "256color")) return COLOURS_256;
  return COLOURS_16;
}

static void SetAttr(TermScreen* s, uint8_t attr, std::string* out) {
  // The -1 set by RenderInit equals no attribute byte, so the first call always sends the colours.
  if (s->Attr == attr) return;
  RenderAttr(attr, s->CommandMode, s->Colours, out);
  s->Attr = attr;
}

static void MoveTo(TermScreen* s, int row, int col, std::string* out) {
  if (s->CurRow == row && s->CurCol == col) return;
  if (!s->CommandMode) {
    Append(out, "\x1b[%d;%dH", row + 1, col + 1);
  } else {
    // The screen line of page row 0 is not known in command mode, so rows are reached by distance
    // and only the column is absolute. Moving down does not create lines: the target row must
    // already be held, which GrowTo sees to. From row 5 to row 2, column 10, this sends 3 up and
    // then column 11.
    if (row > s->CurRow) Append(out, "\x1b[%dB", row - s->CurRow);
    if (row < s->CurRow) Append(out, "\x1b[%dA", s->CurRow - row);
    if (s->CurCol != col) Append(out, "\x1b[%dG", col + 1);
  }
  s->CurRow = row;
  s->CurCol = col;
}

// A new line below the last one the terminal holds, blank in its own colours.
static void NewLine(TermScreen* s, std::string* out) {
  // The colours go first because the erase may fill the line with the background in force. CurRow
  // is left to the caller: GrowTo advances it, while a page scroll keeps it on the last row.
  SetAttr(s, 7, out);
  out->append("\r\n\x1b[K");
  s->CurCol = 0;
}

static void GrowTo(TermScreen* s, int rows, std::string* out) {
  if (rows > SCREEN_ROWS) rows = SCREEN_ROWS;
  if (s->Rows >= rows) return;
  // The first page row takes over the line the cursor is on, so that line is erased rather than a
  // new one added.
  if (s->Rows == 0) {
    SetAttr(s, 7, out);
    out->append("\r\x1b[K");
    s->Rows = 1;
    s->CurRow = 0;
    s->CurCol = 0;
  }
  while (s->Rows < rows) {
    // A line is added only from the last row held. Its column does not matter, as NewLine begins
    // with a carriage return, so a known column is kept to save a move.
    MoveTo(s, s->Rows - 1, s->CurCol < 0 ? 0 : s->CurCol, out);
    NewLine(s, out);
    s->CurRow = s->Rows;
    s->Rows++;
  }
}

static int RowBlank(const uint8_t* view, int row) {
  for (int c = 0; c < SCREEN_COLS; c++) {
    uint8_t ch = view[row * 160 + c * 2];
    // Character 0 counts as a space, but a space in any attribute other than 7 makes the row count
    // as used.
    if ((ch != ' ' && ch != 0) || view[row * 160 + c * 2 + 1] != 7) return 0;
  }
  return 1;
}

void RenderPage(TermScreen* s, const uint8_t* view, std::string* out) {
  int rows = SCREEN_ROWS;
  if (s->CommandMode) {
    int used = SCREEN_ROWS;
    while (used > 0 && RowBlank(view, used - 1)) used--;
    GrowTo(s, used, out);
    // Rows held earlier are compared even when they are blank now, or old text would stay: with 5
    // rows held and 3 used, rows 3 and 4 are still cleared.
    rows = s->Rows;
  }
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < SCREEN_COLS; c++) {
      int at = r * 160 + c * 2;
      if (s->ShadowValid && s->Shadow[at] == view[at] && s->Shadow[at + 1] == view[at + 1])
        continue;
      // Neighbouring changed cells need no motion, since CurCol already names the next one.
      MoveTo(s, r, c, out);
      SetAttr(s, view[at + 1], out);
      out->append(Cp437ToUtf8(view[at]));
      s->Shadow[at] = view[at];
      s->Shadow[at + 1] = view[at + 1];
      // After the last column the terminal holds the cursor at the edge.
      s->CurCol = c + 1 < SCREEN_COLS ? c + 1 : -1;
    }
  }
  // Set only after the whole page has been drawn; command mode has had a valid shadow since
  // RenderInit.
  if (!s->CommandMode) s->ShadowValid = 1;
}

void RenderScrollUp(TermScreen* s, const uint8_t* view, int lines, std::string* out) {
  if (lines <= 0) return;
  if (lines > SCREEN_ROWS) lines = SCREEN_ROWS;
  // Drawn before the scroll, so that the rows leaving the page reach the scrollback with their
  // final text.
  RenderPage(s, view, out);
  // With every page row held, each line feed from the last row moves the page by exactly one line,
  // and CurRow stays right without an update.
  GrowTo(s, SCREEN_ROWS, out);
  MoveTo(s, SCREEN_ROWS - 1, s->CurCol < 0 ? 0 : s->CurCol, out);
  for (int i = 0; i < lines; i++) NewLine(s, out);
  // Mirrors the line feeds: for 3 lines, shadow row 3 becomes row 0 and the last three rows turn
  // blank. The clamp above keeps the size from going negative.
  memmove(s->Shadow, s->Shadow + lines * 160, (size_t)(PAGE_BYTES - lines * 160));
  BlankRows(s->Shadow, SCREEN_ROWS - lines, SCREEN_ROWS);
}

void RenderCursor(TermScreen* s, int col, int row, CursorShape shape, std::string* out) {
  int visible = shape != CURSOR_OFF;
  // A row the terminal does not hold yet cannot be reached by relative motion, so the cursor is
  // hidden until the page grows to it.
  if (s->CommandMode && row >= s->Rows) visible = 0;
  if (!visible) {
    if (s->CursorShown != 0) out->append("\x1b[?25l");
    s->CursorShown = 0;
    return;
  }
  MoveTo(s, row, col, out);
  // ShapeSent outlives hiding, so showing the same shape again sends only the show sequence.
  if (s->ShapeSent != shape) {
    out->append(shape == CURSOR_BLOCK ? "\x1b[2 q" : "\x1b[4 q");
    s->ShapeSent = shape;
  }
  if (s->CursorShown != 1) out->append("\x1b[?25h");
  s->CursorShown = 1;
}

void RenderFinish(TermScreen* s, std::string* out) {
  // The full screen, or a command that drew no row, needs only its colours put back, with no line
  // added.
  if (!s->CommandMode || s->Rows == 0) {
    SetAttr(s, 7, out);
    if (s->CommandMode) out->append("\r");
    return;
  }
  // The line after the last one that shows something; blank rows the
  // terminal already holds below it are taken, not added to.
  int used = s->Rows;
  while (used > 0 && RowBlank(s->Shadow, used - 1)) used--;
  // With 6 rows held and 4 used, the cursor goes to row 4, which is already blank, so no line feed
  // is needed.
  if (used < s->Rows) {
    MoveTo(s, used, 0, out);
    SetAttr(s, 7, out);
    out->append("\r");
    return;
  }
  // The last held row shows something, so a line feed from it provides the free line.
  MoveTo(s, s->Rows - 1, s->CurCol < 0 ? 0 : s->CurCol, out);
  SetAttr(s, 7, out);
  out->append("\r\n");
  s->CurRow = s->Rows;
  s->CurCol = 0;
}
