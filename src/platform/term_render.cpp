// Diff rendering of the text page onto a terminal.
#include "platform/term_render.h"

#include <cstdio>
#include <cstring>

#include "platform/backend.h"

static const int PAGE_BYTES = SCREEN_ROWS * SCREEN_COLS * 2;

static void BlankRows(uint8_t* cells, int from, int to) {
  for (int r = from; r < to; r++)
    for (int c = 0; c < SCREEN_COLS; c++) {
      cells[r * 160 + c * 2] = ' ';
      cells[r * 160 + c * 2 + 1] = 7;
    }
}

void RenderInit(TermScreen* s, int commandMode) {
  memset(s, 0, sizeof *s);
  s->CommandMode = (uint8_t)(commandMode ? 1 : 0);
  s->Attr = -1;
  s->CurRow = 0;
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

void RenderAttr(uint8_t attr, int commandMode, std::string* out) {
  if (commandMode && attr == 7) {
    out->append("\x1b[0m");
    return;
  }
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // blue, green, cyan, red ...
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  int fgCode = (fg & 8 ? 90 : 30) + ansi[fg & 7];
  int bgCode = (bg & 8 ? 100 : 40) + ansi[bg & 7];
  Append(out, "\x1b[%d;%dm", fgCode, bgCode);
}

static void SetAttr(TermScreen* s, uint8_t attr, std::string* out) {
  if (s->Attr == attr) return;
  RenderAttr(attr, s->CommandMode, out);
  s->Attr = attr;
}

static void MoveTo(TermScreen* s, int row, int col, std::string* out) {
  if (s->CurRow == row && s->CurCol == col) return;
  if (!s->CommandMode) {
    Append(out, "\x1b[%d;%dH", row + 1, col + 1);
  } else {
    if (row > s->CurRow) Append(out, "\x1b[%dB", row - s->CurRow);
    if (row < s->CurRow) Append(out, "\x1b[%dA", s->CurRow - row);
    if (s->CurCol != col) Append(out, "\x1b[%dG", col + 1);
  }
  s->CurRow = row;
  s->CurCol = col;
}

// A new line below the last one the terminal holds, blank in its own colours.
static void NewLine(TermScreen* s, std::string* out) {
  SetAttr(s, 7, out);
  out->append("\r\n\x1b[K");
  s->CurCol = 0;
}

static void GrowTo(TermScreen* s, int rows, std::string* out) {
  if (rows > SCREEN_ROWS) rows = SCREEN_ROWS;
  if (s->Rows >= rows) return;
  if (s->Rows == 0) {
    SetAttr(s, 7, out);
    out->append("\r\x1b[K");
    s->Rows = 1;
    s->CurRow = 0;
    s->CurCol = 0;
  }
  while (s->Rows < rows) {
    MoveTo(s, s->Rows - 1, s->CurCol < 0 ? 0 : s->CurCol, out);
    NewLine(s, out);
    s->CurRow = s->Rows;
    s->Rows++;
  }
}

static int RowBlank(const uint8_t* view, int row) {
  for (int c = 0; c < SCREEN_COLS; c++) {
    uint8_t ch = view[row * 160 + c * 2];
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
    rows = s->Rows;
  }
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < SCREEN_COLS; c++) {
      int at = r * 160 + c * 2;
      if (s->ShadowValid && s->Shadow[at] == view[at] && s->Shadow[at + 1] == view[at + 1])
        continue;
      MoveTo(s, r, c, out);
      SetAttr(s, view[at + 1], out);
      out->append(Cp437ToUtf8(view[at]));
      s->Shadow[at] = view[at];
      s->Shadow[at + 1] = view[at + 1];
      // After the last column the terminal holds the cursor at the edge.
      s->CurCol = c + 1 < SCREEN_COLS ? c + 1 : -1;
    }
  }
  if (!s->CommandMode) s->ShadowValid = 1;
}

void RenderScrollUp(TermScreen* s, const uint8_t* view, int lines, std::string* out) {
  if (lines <= 0) return;
  if (lines > SCREEN_ROWS) lines = SCREEN_ROWS;
  RenderPage(s, view, out);
  GrowTo(s, SCREEN_ROWS, out);
  MoveTo(s, SCREEN_ROWS - 1, s->CurCol < 0 ? 0 : s->CurCol, out);
  for (int i = 0; i < lines; i++) NewLine(s, out);
  memmove(s->Shadow, s->Shadow + lines * 160, (size_t)(PAGE_BYTES - lines * 160));
  BlankRows(s->Shadow, SCREEN_ROWS - lines, SCREEN_ROWS);
}

void RenderCursor(TermScreen* s, int col, int row, CursorShape shape, std::string* out) {
  int visible = shape != CURSOR_OFF;
  if (s->CommandMode && row >= s->Rows) visible = 0;
  if (!visible) {
    if (s->CursorShown != 0) out->append("\x1b[?25l");
    s->CursorShown = 0;
    return;
  }
  MoveTo(s, row, col, out);
  if (s->ShapeSent != shape) {
    out->append(shape == CURSOR_BLOCK ? "\x1b[2 q" : "\x1b[4 q");
    s->ShapeSent = shape;
  }
  if (s->CursorShown != 1) out->append("\x1b[?25h");
  s->CursorShown = 1;
}

void RenderFinish(TermScreen* s, std::string* out) {
  if (!s->CommandMode || s->Rows == 0) {
    SetAttr(s, 7, out);
    if (s->CommandMode) out->append("\r");
    return;
  }
  // The line after the last one that shows something; blank rows the
  // terminal already holds below it are taken, not added to.
  int used = s->Rows;
  while (used > 0 && RowBlank(s->Shadow, used - 1)) used--;
  if (used < s->Rows) {
    MoveTo(s, used, 0, out);
    SetAttr(s, 7, out);
    out->append("\r");
    return;
  }
  MoveTo(s, s->Rows - 1, s->CurCol < 0 ? 0 : s->CurCol, out);
  SetAttr(s, 7, out);
  out->append("\r\n");
  s->CurRow = s->Rows;
  s->CurCol = 0;
}
