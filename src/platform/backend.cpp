// Choice of the back-end and the two that show no screen: plain (console text
// to standard output, keys from standard input when the program waits) and
// headless (scripted input, virtual clock, transcript for the tests).
#include "platform/backend.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/console.h"
#include "platform/plain_text.h"
#include "platform/term.h"

// Headless until a back-end is started; once a test has asked for headless,
// PlatformStart keeps it, so that code under test never takes the terminal.
static BackendKind Kind = BACKEND_HEADLESS;
static int HeadlessChosen;

// ---- Headless ----------------------------------------------------------------

struct HeadlessEvent {
  uint8_t IsMouse;
  int Key;
  int Col, Row;
  uint16_t Buttons;
};

struct HeadlessState {
  std::deque<HeadlessEvent> Queue;
  uint64_t ClockMs;
  uint8_t Flags, Flags2;
  int MousePresent;
  int MouseCol, MouseRow;
  uint16_t Buttons;
  int KeyPollsBehindMouse;  // key polls since a mouse event became the next one
  int IdleMousePolls;       // mouse polls with nothing left while a button is held
  std::string Transcript;
};
static HeadlessState Hl;

void PlatformStartHeadless() {
  if (Kind != BACKEND_HEADLESS) PlatformStop();
  Kind = BACKEND_HEADLESS;
  HeadlessChosen = 1;
  Hl.Queue.clear();
  Hl.ClockMs = 0;
  Hl.Flags = Hl.Flags2 = 0;
  Hl.MousePresent = 0;
  Hl.MouseCol = Hl.MouseRow = 0;
  Hl.Buttons = 0;
  Hl.KeyPollsBehindMouse = Hl.IdleMousePolls = 0;
  Hl.Transcript.clear();
  MouseDriverInit();
  VideoSetMode3();
}

static void HeadlessPush(const HeadlessEvent& e) {
  Hl.Queue.push_back(e);
}

void HeadlessPushKey(int key) {
  HeadlessPush({0, key & 0xFF, 0, 0, 0});
}

void HeadlessPushExtended(uint8_t scan) {
  HeadlessPushKey(0);
  HeadlessPushKey(scan);
}

void HeadlessPushText(const char* text) {
  for (; *text; text++) HeadlessPushKey((uint8_t)*text);
}

void HeadlessPushMouse(int col, int row, uint16_t buttons) {
  HeadlessPush({1, 0, col, row, buttons});
}

void HeadlessSetKeyFlags(uint8_t flags) {
  Hl.Flags = flags;
}
void HeadlessSetKeyFlags2(uint8_t flags) {
  Hl.Flags2 = flags;
}
void HeadlessSetMousePresent(int present) {
  Hl.MousePresent = present ? 1 : 0;
}
int HeadlessPending() {
  return (int)Hl.Queue.size();
}
uint64_t HeadlessClockMs() {
  return Hl.ClockMs;
}
void HeadlessAdvanceMs(uint64_t ms) {
  Hl.ClockMs += ms;
}

static int CellValid(int col, int row) {
  return col >= 0 && col < SCREEN_COLS && row >= 0 && row < SCREEN_ROWS;
}

uint8_t HeadlessChar(int col, int row) {
  return CellValid(col, row) ? TextPage()[row * 160 + col * 2] : 0;
}

uint8_t HeadlessAttr(int col, int row) {
  return CellValid(col, row) ? TextPage()[row * 160 + col * 2 + 1] : 0;
}

void HeadlessRowText(int row, int left, int right, char* out) {
  int n = 0;
  for (int c = left; c <= right; c++)
    if (CellValid(c, row)) out[n++] = (char)HeadlessChar(c, row);
  out[n] = 0;
}

const char* HeadlessTranscript() {
  return Hl.Transcript.c_str();
}
void HeadlessClearTranscript() {
  Hl.Transcript.clear();
}

static void HeadlessTakeMouse() {
  HeadlessEvent e = Hl.Queue.front();
  Hl.Queue.pop_front();
  Hl.MouseCol = e.Col;
  Hl.MouseRow = e.Row;
  Hl.Buttons = e.Buttons;
  Hl.KeyPollsBehindMouse = 0;
  Hl.IdleMousePolls = 0;
}

static int HeadlessKeyAvailable() {
  if (Hl.Queue.empty()) return 0;
  if (!Hl.Queue.front().IsMouse) return 1;
  if (++Hl.KeyPollsBehindMouse >= 100) HeadlessTakeMouse();
  return 0;
}

static int HeadlessReadKey() {
  while (!Hl.Queue.empty() && Hl.Queue.front().IsMouse) HeadlessTakeMouse();
  if (Hl.Queue.empty()) return 27;
  int key = Hl.Queue.front().Key;
  Hl.Queue.pop_front();
  return key;
}

static void HeadlessMouseState(int* col, int* row, uint16_t* buttons) {
  if (!Hl.Queue.empty() && Hl.Queue.front().IsMouse) {
    HeadlessTakeMouse();
  } else if (Hl.Queue.empty() && Hl.Buttons != 0 && ++Hl.IdleMousePolls >= 1000) {
    Hl.Buttons = 0;
  }
  *col = Hl.MouseCol;
  *row = Hl.MouseRow;
  *buttons = Hl.Buttons;
}

// ---- Plain -------------------------------------------------------------------

// Standard input is read a line at a time. A question takes the first
// character of a line as its key (an empty line is Enter) and the rest of the
// line goes with it; a text field takes the whole line, character by
// character, and then Enter.
struct PlainInput {
  int AtEnd;         // standard input is exhausted
  int WholeLine;     // a text field is reading
  std::string Line;  // the line being handed out (text fields)
  size_t Next;       // its next character
  int LinePending;   // Line still has characters (or its Enter) to give
  int LastWasCr;     // the last line ended with "\r"
};
static PlainInput Pl;

// The console as a terminal would show it: the row the cursor writes on is
// kept as cells; when the cursor leaves it downwards (a line feed, a wrap,
// a scroll) or the program ends, the row is written out once as a line. A
// carriage return that rewrites the row changes the cells only, so a status
// line redrawn at every block comes out once, as it was last shown.
struct PlainScreen {
  int Row;                         // the row the cells belong to, 0 when none is open
  int Origin;                      // leftmost window column seen while it was written
  int Last;                        // rightmost cell written
  int16_t Cells[SCREEN_COLS + 1];  // 1-based; -1 never written
  uint64_t FlushedMs;              // when standard output was last flushed
};
static PlainScreen Ps;

// The clock of the plain and terminal back-ends.
struct ClockState {
  uint64_t StartMs;
  uint64_t MidnightMs;
};
static ClockState Clock;

static uint64_t LocalMsSinceMidnight() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = ts.tv_sec;
  struct tm lt;
  localtime_r(&now, &lt);
  return ((uint64_t)lt.tm_hour * 3600 + (uint64_t)lt.tm_min * 60 + (uint64_t)lt.tm_sec) * 1000 +
         (uint64_t)ts.tv_nsec / 1000000;
}

// Console text as UTF-8: printable ASCII as it is, "\r", "\n" and "\b" passed
// through, the bell dropped, every other byte as its glyph.
void PlainTextToUtf8(const char* text, size_t len, std::string* out) {
  for (size_t i = 0; i < len; i++) {
    uint8_t ch = (uint8_t)text[i];
    if (ch == '\a') continue;
    if ((ch >= 0x20 && ch < 0x7F) || ch == '\r' || ch == '\n' || ch == '\b')
      out->push_back((char)ch);
    else
      out->append(Cp437ToUtf8(ch));
  }
}

// Standard output is flushed when the program waits or reports, and between
// lines only every 50 ms, so that a long listing costs no write per line
// while a reader behind a pipe still sees the lines as they come.
static void PlainFlush(int now) {
  uint64_t ms = MonotonicMs();
  if (!now && ms - Ps.FlushedMs < 50) return;
  fflush(stdout);
  Ps.FlushedMs = ms;
}

static void PlainOpenRow(int row) {
  Ps.Row = row;
  Ps.Origin = Con.WinLeft;
  Ps.Last = 0;
  for (int x = 0; x <= SCREEN_COLS; x++) Ps.Cells[x] = -1;
}

// Writes the open row as one line (its cells from the window's left edge,
// blanks where nothing was written, trailing blanks dropped) and closes it.
static void PlainWriteRow() {
  std::string line;
  for (int x = Ps.Origin; Ps.Row && x <= Ps.Last; x++) {
    uint8_t ch = Ps.Cells[x] < 0 ? ' ' : (uint8_t)Ps.Cells[x];
    if (ch >= 0x20 && ch < 0x7F)
      line.push_back((char)ch);
    else
      line.append(Cp437ToUtf8(ch));
  }
  size_t end = line.find_last_not_of(' ');
  line.resize(end == std::string::npos ? 0 : end + 1);
  line.push_back('\n');
  fwrite(line.data(), 1, line.size(), stdout);
  Ps.Row = 0;
  Ps.Last = 0;
  PlainFlush(0);
}

// A row that holds text and is not written yet goes out first.
static void PlainWritePending() {
  if (Ps.Row && Ps.Last) PlainWriteRow();
}

void BackendGlyph(int x, int y, uint8_t ch) {
  BackendGlyphs(x, y, &ch, 1);
}

void BackendGlyphs(int x, int y, const uint8_t* text, int n) {
  if (Kind != BACKEND_PLAIN) return;
  if (x < 1) {
    text += 1 - x;
    n -= 1 - x;
    x = 1;
  }
  if (x + n - 1 > SCREEN_COLS) n = SCREEN_COLS - x + 1;
  if (n <= 0) return;
  if (Ps.Row != y) {
    PlainWritePending();
    PlainOpenRow(y);
  }
  if (Con.WinLeft < Ps.Origin) Ps.Origin = Con.WinLeft;
  for (int k = 0; k < n; k++) Ps.Cells[x + k] = text[k];
  if (x + n - 1 > Ps.Last) Ps.Last = x + n - 1;
}

void BackendLineDown(int y) {
  if (Kind != BACKEND_PLAIN) return;
  if (Ps.Row != y) {
    // The cursor jumped here from the row it wrote on: that row first, then
    // this one, empty.
    PlainWritePending();
    PlainOpenRow(y);
  }
  PlainWriteRow();
}

void PlatformShowLine(const char* text) {
  if (Kind == BACKEND_HEADLESS) {
    Hl.Transcript.append(text);
    Hl.Transcript.append("\r\n");
    return;
  }
  if (Kind != BACKEND_PLAIN) return;
  PlainWritePending();
  std::string line;
  PlainTextToUtf8(text, strlen(text), &line);
  line.push_back('\n');
  fwrite(line.data(), 1, line.size(), stdout);
  PlainFlush(0);
}

// Reads one line of standard input into Pl.Line ("\n", "\r" and "\r\n" end
// it). 0 at the end of input with nothing read.
static int PlainReadLine() {
  Pl.Line.clear();
  Pl.Next = 0;
  if (Pl.AtEnd) return 0;
  for (;;) {
    uint8_t b;
    ssize_t n = read(0, &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Pl.AtEnd = 1;
      return Pl.Line.empty() ? 0 : 1;
    }
    if (b == '\n' && Pl.LastWasCr) {
      Pl.LastWasCr = 0;  // the "\n" of a "\r\n" whose "\r" ended the line before
      continue;
    }
    Pl.LastWasCr = b == '\r';
    if (b == '\n' || b == '\r') return 1;
    Pl.Line.push_back((char)b);
  }
}

// A key as the program waits for one: the first character of the next line
// (an empty line is Enter), or in a text field the line's characters one by
// one and then Enter; Esc at the end of input.
static int PlainReadKey() {
  PlainFlush(1);
  if (Pl.WholeLine) {
    if (!Pl.LinePending) {
      if (!PlainReadLine()) return 27;
      Pl.LinePending = 1;
    }
    if (Pl.Next < Pl.Line.size()) return (uint8_t)Pl.Line[Pl.Next++];
    Pl.LinePending = 0;
    return 13;
  }
  if (!PlainReadLine()) return 27;
  return Pl.Line.empty() ? 13 : (uint8_t)Pl.Line[0];
}

void PlatformTextInput(int on) {
  if (Pl.WholeLine && !on) Pl.LinePending = 0;
  Pl.WholeLine = on ? 1 : 0;
}

// ---- Choice and dispatch -----------------------------------------------------

BackendKind PlatformStart(int fullScreen) {
  if (Kind != BACKEND_HEADLESS || HeadlessChosen) return Kind;
  Clock.StartMs = MonotonicMs();
  Clock.MidnightMs = LocalMsSinceMidnight();
  VideoSetMode3();
  // A terminal that declares itself dumb cannot take escape sequences.
  const char* term = getenv("TERM");
  int capable = term && term[0] && strcmp(term, "dumb") != 0;
  if (capable && isatty(0) && isatty(1) && TermStart(fullScreen) == 0) {
    Kind = BACKEND_TERMINAL;
    return Kind;
  }
  Kind = BACKEND_PLAIN;
  Pl.AtEnd = 0;
  Pl.LastWasCr = 0;
  Pl.WholeLine = 0;
  Pl.LinePending = 0;
  Ps.Row = 0;
  Ps.Last = 0;
  Ps.FlushedMs = MonotonicMs();
  return Kind;
}

void PlatformStop() {
  if (Kind == BACKEND_TERMINAL) TermStop();
  if (Kind == BACKEND_PLAIN) {
    // The row the program ended on, as it stands.
    PlainWritePending();
    fflush(stdout);
  }
}

BackendKind PlatformBackend() {
  return Kind;
}

void PlatformExit(int code) {
  PlatformStop();
  fflush(stdout);
  exit(code);
}

void BackendText(const char* text, size_t len) {
  if (Kind == BACKEND_HEADLESS) Hl.Transcript.append(text, len);
}

void BackendShowIfDue() {
  if (Kind == BACKEND_TERMINAL) TermShowIfDue();
}

void BackendPageScrolling(int lines) {
  if (Kind == BACKEND_TERMINAL) TermPageScrolling(lines);
}

void BackendShow() {
  if (Kind == BACKEND_TERMINAL) TermShow();
  if (Kind == BACKEND_PLAIN) PlainFlush(0);
}

int BackendKeyAvailable() {
  if (Kind == BACKEND_HEADLESS) return HeadlessKeyAvailable();
  if (Kind == BACKEND_TERMINAL) return TermKeyAvailable();
  PlainFlush(0);
  return 0;
}

void PlatformIdle() {
  if (Kind == BACKEND_TERMINAL) TermIdle();
}

int BackendReadKey() {
  if (Kind == BACKEND_HEADLESS) return HeadlessReadKey();
  if (Kind == BACKEND_TERMINAL) return TermReadKey();
  return PlainReadKey();
}

int PlatformInputEnded() {
  return Kind == BACKEND_PLAIN && Pl.AtEnd;
}

void BackendDelay(unsigned ms) {
  if (Kind == BACKEND_HEADLESS) {
    Hl.ClockMs += ms;
    return;
  }
  if (Kind == BACKEND_TERMINAL) return TermDelay(ms);
  // Nobody watches plain output: a pause to let a message be read costs
  // nothing here.
  PlainFlush(1);
}

void BackendBell() {
  if (Kind == BACKEND_TERMINAL) TermBell();
}

uint64_t BackendClockMs() {
  if (Kind == BACKEND_HEADLESS) return Hl.ClockMs;
  return MonotonicMs() - Clock.StartMs;
}

uint64_t BackendMidnightOffsetMs() {
  return Kind == BACKEND_HEADLESS ? 0 : Clock.MidnightMs;
}

uint8_t BackendKeyFlags() {
  if (Kind == BACKEND_HEADLESS) return Hl.Flags;
  if (Kind == BACKEND_TERMINAL) return TermKeyFlags();
  return 0;
}

uint8_t BackendKeyFlags2() {
  if (Kind == BACKEND_HEADLESS) return Hl.Flags2;
  if (Kind == BACKEND_TERMINAL) return TermKeyFlags2();
  return 0;
}

int BackendMousePresent() {
  if (Kind == BACKEND_HEADLESS) return Hl.MousePresent;
  if (Kind == BACKEND_TERMINAL) return TermMousePresent();
  return 0;
}

void BackendMouseState(int* col, int* row, uint16_t* buttons) {
  if (Kind == BACKEND_HEADLESS) return HeadlessMouseState(col, row, buttons);
  if (Kind == BACKEND_TERMINAL) return TermMouseState(col, row, buttons);
  *col = *row = 0;
  *buttons = 0;
}

void BackendMouseSetPos(int col, int row) {
  if (Kind == BACKEND_HEADLESS) {
    Hl.MouseCol = col;
    Hl.MouseRow = row;
  } else if (Kind == BACKEND_TERMINAL) {
    TermMouseSetPos(col, row);
  }
}

void PlatformDiscardTypeAhead() {
  if (Kind == BACKEND_TERMINAL) TermDiscardKeys();
}
