// The back-ends of a program that has to run on its own (the self-extracting
// stub), built without the C++ library: plain text when standard input or
// output is not a terminal, else a line terminal. Both take what they show
// from the text page: a row is finished when the cursor leaves it (a line
// feed, a wrap, a scroll), and only then is it written for good. The plain
// one writes finished rows as UTF-8 lines without colours; the terminal one
// draws the cursor's row in colour as it changes and leaves finished rows in
// the terminal's scrollback. Keys come from standard input only when the
// program waits for one.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/lone.h"
#include "platform/term.h"

namespace {

enum : uint32_t { OUT_ROOM = 8192 };

struct LoneState {
  uint8_t Terminal;  // the terminal back-end runs (else plain)
  uint8_t Started;
  uint8_t InputEnded;  // standard input is exhausted: every later key is Esc
  uint8_t RawOn;       // the terminal is in the mode this back-end set
  int PendingRow;      // 1-based page row with the cursor, not yet written for good (0: row 1)
  uint64_t LastShowMs;
  struct termios Saved;
  size_t OutLen;
  char Out[OUT_ROOM];
};
// All zero at start: nothing of it takes room in the program file.
LoneState Lone;

uint64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

void Flush() {
  WriteAll(1, Lone.Out, Lone.OutLen);
  Lone.OutLen = 0;
}

void Put(const char* text, size_t len) {
  if (Lone.OutLen + len > sizeof Lone.Out) Flush();
  if (len > sizeof Lone.Out) {
    WriteAll(1, text, len);
    return;
  }
  std::memcpy(Lone.Out + Lone.OutLen, text, len);
  Lone.OutLen += len;
}

void PutText(const char* text) {
  Put(text, std::strlen(text));
}

const uint8_t* RowCells(int row) {
  return TextPage() + (row - 1) * SCREEN_COLS * 2;
}

// Columns up to the last one that shows something: a blank on the black
// background shows nothing.
int UsedColumns(int row) {
  const uint8_t* cells = RowCells(row);
  int used = SCREEN_COLS;
  while (used > 0 && cells[(used - 1) * 2] == ' ' && (cells[(used - 1) * 2 + 1] & 0xF0) == 0)
    used--;
  return used;
}

void PutGlyph(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) {
    char c = static_cast<char>(ch);
    Put(&c, 1);
  } else {
    PutText(Cp437ToUtf8(ch));
  }
}

// The colours of an attribute as the command mode of the archiver shows
// them: 7 in the terminal's own colours, others as the 16 colours with
// bright backgrounds.
void PutAttr(uint8_t attr) {
  if (attr == 7) {
    PutText("\x1b[0m");
    return;
  }
  static const int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  char seq[32];
  std::snprintf(seq, sizeof seq, "\x1b[%d;%dm", (fg & 8 ? 90 : 30) + Ansi[fg & 7],
                (bg & 8 ? 100 : 40) + Ansi[bg & 7]);
  PutText(seq);
}

// The terminal: the row drawn again over the line the cursor is on, and the
// cursor put at the console's column.
void DrawRow(int row, int withCursor) {
  const uint8_t* cells = RowCells(row);
  int used = UsedColumns(row);
  PutText("\r");
  int attr = -1;
  for (int c = 0; c < used; c++) {
    if (cells[c * 2 + 1] != attr) {
      attr = cells[c * 2 + 1];
      PutAttr(static_cast<uint8_t>(attr));
    }
    PutGlyph(cells[c * 2]);
  }
  // A full row leaves the terminal waiting to wrap: nothing is left to clear.
  PutText(used < SCREEN_COLS ? "\x1b[0m\x1b[K\r" : "\x1b[0m\r");
  if (withCursor && Con.CurX > 1) {
    char seq[16];
    std::snprintf(seq, sizeof seq, "\x1b[%dC", Con.CurX - 1);
    PutText(seq);
  }
}

// A row the cursor has left, written for good.
void FinishRow(int row) {
  if (Lone.Terminal) {
    DrawRow(row, 0);
    PutText("\n");
    return;
  }
  const uint8_t* cells = RowCells(row);
  int used = UsedColumns(row);
  for (int c = 0; c < used; c++) PutGlyph(cells[c * 2]);
  PutText("\n");
  Flush();
}

// Writes the rows the cursor has left since the last look.
void FollowCursor() {
  int row = Con.CurY > SCREEN_ROWS ? SCREEN_ROWS + 1 : Con.CurY;
  if (Lone.PendingRow < 1) Lone.PendingRow = 1;
  if (row == Lone.PendingRow) return;
  if (row > Lone.PendingRow) {
    for (int r = Lone.PendingRow; r < row && r <= SCREEN_ROWS; r++) FinishRow(r);
  } else if (Lone.PendingRow <= SCREEN_ROWS) {
    FinishRow(Lone.PendingRow);
  }
  Lone.PendingRow = row;
}

void Show() {
  FollowCursor();
  if (Lone.Terminal && Lone.PendingRow <= SCREEN_ROWS) DrawRow(Lone.PendingRow, 1);
  Flush();
  Lone.LastShowMs = NowMs();
}

void RestoreTerminal() {
  if (!Lone.RawOn) return;
  Lone.RawOn = 0;
  tcsetattr(0, TCSAFLUSH, &Lone.Saved);
}

// A signal that ends the run: no half-written file stays, the terminal gets
// its colours and its own mode back, then the signal takes its course.
void OnSignal(int sig) {
  LoneRemoveUnnamed();
  if (Lone.RawOn) {
    static const char Reset[] = "\x1b[0m\r\n";
    ssize_t ignored = write(1, Reset, sizeof Reset - 1);
    (void)ignored;
    RestoreTerminal();
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  static const int Ends[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  for (int sig : Ends) {
    // What the caller chose to ignore stays ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

int TerminalWidth() {
  struct winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return SCREEN_COLS;
}

int StartTerminal() {
  const char* term = std::getenv("TERM");
  if (!term || !term[0] || std::strcmp(term, "dumb") == 0) return -1;
  if (!isatty(0) || !isatty(1) || TerminalWidth() < SCREEN_COLS) return -1;
  if (tcgetattr(0, &Lone.Saved) != 0) return -1;
  // Keys one at a time and not echoed, so that what is typed during the
  // work never lands in the output; Ctrl-C still ends the program.
  struct termios raw = Lone.Saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // never stopped with the terminal in this mode
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) != 0) return -1;
  Lone.RawOn = 1;
  return 0;
}

// One byte of standard input; -1 at its end.
int ReadByte() {
  for (;;) {
    uint8_t b;
    ssize_t n = read(0, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Plain: one line is one answer, its first character (an empty line is
// Enter); the end of input is Esc, now and for every later question.
int PlainReadKey() {
  // What asks for the key is not finished yet: the reader sees it on
  // standard error, as a question.
  int asked = 0;
  if (Lone.PendingRow <= SCREEN_ROWS) {
    const uint8_t* cells = RowCells(Lone.PendingRow);
    // The question is what stands before the cursor.
    int used =
        Con.CurX - 1 < UsedColumns(Lone.PendingRow) ? Con.CurX - 1 : UsedColumns(Lone.PendingRow);
    for (int c = 0; c < used; c++) {
      uint8_t ch = cells[c * 2];
      char ascii = static_cast<char>(ch);
      if (ch >= 0x20 && ch < 0x7F)
        WriteAll(2, &ascii, 1);
      else
        WriteAll(2, Cp437ToUtf8(ch), std::strlen(Cp437ToUtf8(ch)));
    }
    asked = used > 0 && (Lone.InputEnded || !isatty(0));
  }
  if (Lone.InputEnded) {
    if (asked) WriteAll(2, "\n", 1);
    return 27;
  }
  int first = -1, count = 0;
  for (;;) {
    int b = ReadByte();
    if (b < 0) {
      Lone.InputEnded = 1;
      if (count == 0) return 27;
      break;
    }
    if (b == '\n') break;
    if (count++ == 0) first = b;
  }
  if (asked) WriteAll(2, "\n", 1);
  if (count == 1 && first == '\r') return 13;
  return count == 0 ? 13 : first;
}

// Terminal: what was typed before the question came is thrown away, so that
// a key meant for something earlier never answers it. An escape sequence (an
// arrow, a function key) reads as Esc.
int TerminalReadKey() {
  if (Lone.InputEnded) return 27;
  tcflush(0, TCIFLUSH);
  int b = ReadByte();
  if (b < 0) {
    Lone.InputEnded = 1;
    return 27;
  }
  if (b == 27) {
    struct pollfd pfd = {0, POLLIN, 0};
    char rest[64];
    while (poll(&pfd, 1, 30) > 0 && read(0, rest, sizeof rest) > 0) {
    }
    return 27;
  }
  return b == '\r' || b == '\n' ? 13 : b;
}

}  // namespace

// ---- The calls of the console ------------------------------------------------------

void BackendText(const char*, size_t) {}
// This back-end follows the cursor over the page itself (FollowCursor), so
// the console's notes of each glyph and line feed have nothing to add.
void BackendGlyph(int, int, uint8_t) {}
void BackendGlyphs(int, int, const uint8_t*, int) {}
void BackendLineDown(int) {}

void BackendShowIfDue() {
  FollowCursor();
  if (Lone.Terminal && NowMs() - Lone.LastShowMs >= 50) Show();
}

// The rows leave the page: those the cursor has left are written first.
void BackendPageScrolling(int lines) {
  FollowCursor();
  Lone.PendingRow -= lines;
  if (Lone.PendingRow < 1) Lone.PendingRow = 1;
}

void BackendShow() {
  Show();
}

int BackendKeyAvailable() {
  Show();
  if (!Lone.Terminal || Lone.InputEnded) return 0;
  struct pollfd pfd = {0, POLLIN, 0};
  return poll(&pfd, 1, 0) > 0;
}

int BackendReadKey() {
  Show();
  return Lone.Terminal ? TerminalReadKey() : PlainReadKey();
}

void BackendDelay(unsigned ms) {
  Show();
  struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void BackendBell() {
  if (Lone.Terminal) PutText("\a");
}

// ---- Start and end ----------------------------------------------------------------

BackendKind PlatformStart(int) {
  if (!Lone.Started) {
    Lone.Started = 1;
    VideoSetMode3();
    Lone.PendingRow = 1;
    Lone.Terminal = StartTerminal() == 0;
    InstallHandlers();
  }
  return PlatformBackend();
}

void PlatformStop() {
  if (!Lone.Started) return;
  FollowCursor();
  // The row with the cursor is written too when it shows something.
  if (Lone.PendingRow <= SCREEN_ROWS && UsedColumns(Lone.PendingRow) > 0) {
    FinishRow(Lone.PendingRow);
    Lone.PendingRow = SCREEN_ROWS + 1;
  }
  if (Lone.Terminal) PutText("\x1b[0m");
  Flush();
  RestoreTerminal();
  Lone.Started = 0;
}

BackendKind PlatformBackend() {
  return Lone.Terminal ? BACKEND_TERMINAL : BACKEND_PLAIN;
}

int PlatformInputEnded() {
  return Lone.InputEnded;
}

void PlatformExit(int code) {
  PlatformStop();
  std::exit(code);
}
