// The terminal back-end: raw mode, the page drawn by the diff renderer, keys
// and mouse decoded from what the terminal sends, and the terminal put back
// on every way out, signals and crashes included.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/dos_internal.h"
#include "platform/keys.h"
#include "platform/mouse.h"
#include "platform/signals.h"
#include "platform/term.h"
#include "platform/term_render.h"

// How long the held-Insert flag lasts after an Insert press when the terminal
// reports no releases: shorter than the shell's 100 ms marking step, so one
// press marks one entry, while the key's auto-repeat keeps it held.
static const uint64_t INSERT_HOLD_MS = 60;
// ALT seen only as the prefix of a key (no kitty reports): it counts as held
// while that key waits and this long after it was read.
static const uint64_t ALT_HOLD_MS = 100;

struct TerminalState {
  int Active;
  int FullScreen;
  int KittyPushed;
  int MouseOn;
  int SizeOk;
  int Cols, Rows;
  int InputClosed;
  struct termios Saved;
  TermScreen Screen;
  KeyDecoder Keys;
  std::string Out;
  int PendingScan;  // scan code of an extended key, -1 none
  uint64_t AltUntilMs;
  int MouseCol, MouseRow;
  uint16_t Buttons;
  int MouseUsed;  // a mouse report has come: the pointer is drawn from then on
  int MetaEscSet, AltEscSet;  // modes 1036 and 1039 set by us, reset at the end
};
static TerminalState Tm;

// Written from the signal handlers: prepared while the terminal is taken.
static char RestoreSeq[256];
static volatile size_t RestoreLen;
static volatile sig_atomic_t Resized;
static int HandlersInstalled;

// An environment variable, null when unset or empty.
static const char* EnvValue(const char* name) {
  const char* v = getenv(name);
  return v && v[0] ? v : nullptr;
}

uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

static void WriteAll(const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(1, data, len);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    data += n;
    len -= (size_t)n;
  }
}

static void FlushOut() {
  if (Tm.Out.empty()) return;
  WriteAll(Tm.Out.data(), Tm.Out.size());
  Tm.Out.clear();
}

// ---- Signals -------------------------------------------------------------------

static void RestoreFromSignal() {
  if (!RestoreLen) return;
  size_t len = RestoreLen;
  RestoreLen = 0;
  ssize_t ignored;
  // Command mode: first down to the last row used, so that the prompt
  // comes below the output.
  int down = Tm.Screen.CommandMode ? Tm.Screen.Rows - 1 - Tm.Screen.CurRow : 0;
  if (down > 0 && down < 100) {
    char seq[8] = {'\x1b', '['};
    int n = 2;
    if (down >= 10) seq[n++] = (char)('0' + down / 10);
    seq[n++] = (char)('0' + down % 10);
    seq[n++] = 'B';
    ignored = write(1, seq, (size_t)n);
  }
  ignored = write(1, RestoreSeq, len);
  (void)ignored;
  tcsetattr(0, TCSAFLUSH, &Tm.Saved);
}

static void OnResize(int) {
  Resized = 1;
}

// The fatal signals are the platform's (they also remove the run's temporary
// files); the terminal only adds how it is put back.
static void InstallHandlers() {
  if (HandlersInstalled) return;
  HandlersInstalled = 1;
  SignalsInstall();
  SignalsSetRestore(RestoreFromSignal);
  struct sigaction wz;
  memset(&wz, 0, sizeof wz);
  wz.sa_handler = OnResize;
  sigemptyset(&wz.sa_mask);
  sigaction(SIGWINCH, &wz, nullptr);
  atexit(PlatformStop);
}

static void RestoreDefaultHandlers() {
  SignalsSetRestore(nullptr);
  signal(SIGWINCH, SIG_DFL);
  HandlersInstalled = 0;
}

static void PrepareRestore() {
  std::string r = "\x18";  // cancels any sequence cut short
  if (Tm.KittyPushed) r += "\x1b[<u";
  if (Tm.MetaEscSet) r += "\x1b[?1036l";
  if (Tm.AltEscSet) r += "\x1b[?1039l";
  if (Tm.MouseOn) r += "\x1b[?1004l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  r += "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";
  if (Tm.FullScreen)
    r += "\x1b[?1049l";
  else
    r += "\r\n";
  RestoreLen = 0;
  memcpy(RestoreSeq, r.data(), r.size());
  RestoreLen = r.size();
}

// ---- Input ---------------------------------------------------------------------

// Reads what the terminal sent, waiting up to `timeoutMs` (-1: until
// something arrives or a signal comes).
static void PumpInput(int timeoutMs) {
  if (Tm.InputClosed) return;
  struct pollfd pfd = {0, POLLIN, 0};
  int r = poll(&pfd, 1, timeoutMs);
  uint64_t now = MonotonicMs();
  if (r > 0) {
    uint8_t buf[512];
    ssize_t n = read(0, buf, sizeof buf);
    if (n > 0) {
      KeysFeed(&Tm.Keys, buf, (size_t)n, now);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      Tm.InputClosed = 1;
    }
  }
  KeysTick(&Tm.Keys, now);
}

// Drains whatever is waiting without blocking.
static void PumpAll() {
  for (int i = 0; i < 64; i++) {
    struct pollfd pfd = {0, POLLIN, 0};
    if (Tm.InputClosed || poll(&pfd, 1, 0) <= 0) break;
    PumpInput(0);
  }
  KeysTick(&Tm.Keys, MonotonicMs());
}

// ---- Output --------------------------------------------------------------------

static void QuerySize() {
  struct winsize ws;
  if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    Tm.Cols = ws.ws_col;
    Tm.Rows = ws.ws_row;
  } else {
    Tm.Cols = SCREEN_COLS;
    Tm.Rows = SCREEN_ROWS;
  }
  Tm.SizeOk = Tm.Cols >= SCREEN_COLS && Tm.Rows >= SCREEN_ROWS;
}

static void ShowTooSmall() {
  char msg[160];
  snprintf(msg, sizeof msg,
           "\x1b[0m\x1b[2J\x1b[H\x1b[?25lPEL needs a terminal of at least 80x25 characters"
           " (this one is %dx%d).",
           Tm.Cols, Tm.Rows);
  Tm.Out += msg;
  Tm.Screen.ShadowValid = 0;
  Tm.Screen.Attr = -1;
  Tm.Screen.CurCol = -1;
  Tm.Screen.CursorShown = 0;
}

static void HandleResize() {
  if (!Resized) return;
  Resized = 0;
  QuerySize();
  if (!Tm.FullScreen) return;
  if (!Tm.SizeOk) {
    ShowTooSmall();
  } else {
    // A resize may have moved or cut what was shown: draw it all again.
    Tm.Out += "\x1b[0m\x1b[2J";
    Tm.Screen.ShadowValid = 0;
    Tm.Screen.Attr = -1;
    Tm.Screen.CurCol = -1;
  }
}

static void ComposeView(uint8_t* view) {
  memcpy(view, TextPage(), SCREEN_ROWS * SCREEN_COLS * 2);
  // The driver's pointer: the cell under it with its colours inverted, once
  // the mouse has been used (until then the terminal's own pointer is all
  // there is to see, and a block in the heading row would only puzzle).
  if (Tm.MouseOn && Tm.MouseUsed && MouseDrvHideCount() == 0 && Tm.MouseCol >= 0 &&
      Tm.MouseCol < SCREEN_COLS &&
      Tm.MouseRow >= 0 && Tm.MouseRow < SCREEN_ROWS)
    view[Tm.MouseRow * 160 + Tm.MouseCol * 2 + 1] ^= 0x77;
}

// When the page was last shown.
static uint64_t LastShowMs;

void TermShow() {
  if (!Tm.Active) return;
  LastShowMs = MonotonicMs();
  HandleResize();
  if (Tm.FullScreen && !Tm.SizeOk) {
    FlushOut();
    return;
  }
  uint8_t view[SCREEN_ROWS * SCREEN_COLS * 2];
  ComposeView(view);
  RenderPage(&Tm.Screen, view, &Tm.Out);
  RenderCursor(&Tm.Screen, Con.CurX - 1, Con.CurY - 1, Con.Shape, &Tm.Out);
  FlushOut();
}

// The old program wrote to video memory and was seen at once; a long
// operation that neither waits nor polls keys is shown every 50 ms, at the
// console output and clock reads that it makes anyway.
void TermShowIfDue() {
  if (Tm.Active && MonotonicMs() - LastShowMs >= 50) TermShow();
}

void TermPageScrolling(int lines) {
  if (!Tm.Active || Tm.FullScreen) return;
  uint8_t view[SCREEN_ROWS * SCREEN_COLS * 2];
  ComposeView(view);
  RenderScrollUp(&Tm.Screen, view, lines, &Tm.Out);
  if (Tm.Out.size() > 16384) FlushOut();
}

// ---- Start and stop ------------------------------------------------------------

static void RawMode(int fullScreen) {
  struct termios raw = Tm.Saved;
  raw.c_iflag &= (tcflag_t) ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= (tcflag_t)~OPOST;
  raw.c_lflag &= (tcflag_t) ~(ECHO | ECHONL | ICANON | IEXTEN);
  // The shell reads Ctrl-C as a key; a command can still be interrupted.
  if (fullScreen) raw.c_lflag &= (tcflag_t)~ISIG;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cflag &= (tcflag_t) ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
}

// Asks whether the terminal offers kitty keyboard reports, for the shell
// whether ALT already comes as an ESC prefix (xterm modes 1036 and 1039)
// and, in command mode, where the cursor is; the device attributes answer
// ends the wait.
static void QueryTerminal() {
  Tm.Keys.ExpectCpr = Tm.FullScreen ? 0 : 1;
  std::string q = "\x1b[?u";
  // Only terminals that call themselves xterm are asked: a console that
  // cannot parse the request would print part of it.
  const char* term = EnvValue("TERM");
  if (Tm.FullScreen && term && !strncmp(term, "xterm", 5)) q += "\x1b[?1036$p\x1b[?1039$p";
  if (!Tm.FullScreen) q += "\x1b[6n";
  q += "\x1b[c";
  WriteAll(q.data(), q.size());
  uint64_t until = MonotonicMs() + 300;
  while (!Tm.Keys.AttrReply && !Tm.InputClosed) {
    uint64_t now = MonotonicMs();
    if (now >= until) break;
    PumpInput((int)(until - now));
  }
  // A report that comes after the wait is still taken as one (ExpectCpr
  // stays set until it arrives), never as a key.
}

int TermStart(int fullScreen) {
  if (Tm.Active) return 0;
  if (tcgetattr(0, &Tm.Saved) != 0) return -1;
  Tm.FullScreen = fullScreen ? 1 : 0;
  QuerySize();
  // Command mode needs the 25 rows for its relative cursor motion; on a
  // smaller terminal the plain back-end prints the console text instead.
  if (!Tm.FullScreen && !Tm.SizeOk) return -1;
  KeysInit(&Tm.Keys);
  RenderInit(&Tm.Screen, !Tm.FullScreen);
  Tm.Screen.Colours = ChooseColourMode(EnvValue);
  Tm.Out.clear();
  Tm.PendingScan = -1;
  Tm.AltUntilMs = 0;
  Tm.MouseCol = SCREEN_COLS / 2;
  Tm.MouseRow = SCREEN_ROWS / 2;
  Tm.Buttons = 0;
  Tm.InputClosed = 0;
  Tm.KittyPushed = 0;
  Tm.MouseOn = 0;
  Tm.MouseUsed = 0;
  Tm.MetaEscSet = 0;
  Tm.AltEscSet = 0;
  Resized = 0;
  InstallHandlers();
  RawMode(Tm.FullScreen);
  Tm.Active = 1;
  PrepareRestore();
  QueryTerminal();
  std::string init = "\x1b[?7l";
  if (Tm.FullScreen) {
    init += "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
    init += "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[?1004h";
    Tm.MouseOn = 1;
    // A stock xterm sends ALT+D as the meta byte of "d" (shown as "ä"):
    // asked to, it sends ESC d instead, which is read as ALT+D. Only modes
    // the terminal reports as reset are set, and only those are reset at the
    // end.
    if (Tm.Keys.MetaEscMode == 2) {
      init += "\x1b[?1036h";
      Tm.MetaEscSet = 1;
    }
    if (Tm.Keys.AltEscMode == 2) {
      init += "\x1b[?1039h";
      Tm.AltEscSet = 1;
    }
    uint8_t meta = Tm.Keys.MetaEscMode, alt = Tm.Keys.AltEscMode;
    Tm.Keys.EscAlt = (uint8_t)(Tm.MetaEscSet || Tm.AltEscSet || meta == 1 || meta == 3 ||
                               alt == 1 || alt == 3);
    if (Tm.Keys.KittyReply) {
      // Disambiguate, report event types, alternate keys and every key as
      // an escape code: pressing and releasing ALT alone is then seen.
      init += "\x1b[>15u";
      Tm.KittyPushed = 1;
    }
  } else if (Tm.Keys.CprSeen && Tm.Keys.CprCol > 1) {
    init += "\r\n";  // output starts on a line of its own
  }
  PrepareRestore();
  Tm.Out = init;
  if (Tm.FullScreen && !Tm.SizeOk) ShowTooSmall();
  FlushOut();
  return 0;
}

void TermStop() {
  if (!Tm.Active) return;
  if (!Tm.FullScreen || Tm.SizeOk) {
    uint8_t view[SCREEN_ROWS * SCREEN_COLS * 2];
    ComposeView(view);
    RenderPage(&Tm.Screen, view, &Tm.Out);
  }
  RenderFinish(&Tm.Screen, &Tm.Out);
  FlushOut();
  size_t len = RestoreLen;
  RestoreLen = 0;
  // The command-mode line break is already written by the renderer.
  if (!Tm.FullScreen && len >= 2) len -= 2;
  WriteAll(RestoreSeq, len);
  // Reports still unread (mouse motion, key releases) are dropped rather
  // than left for the next program to read as typed text.
  tcsetattr(0, TCSAFLUSH, &Tm.Saved);
  Tm.Active = 0;
  RestoreDefaultHandlers();
}

// ---- Keys, delays, flags, mouse ------------------------------------------------

static int AltKeyQueued() {
  for (int i = 0; i < Tm.Keys.KeyCount; i++)
    if (Tm.Keys.Keys[(Tm.Keys.KeyHead + i) % KEY_QUEUE_MAX].Alt) return 1;
  return 0;
}

static int TakeKey() {
  if (Tm.PendingScan >= 0) {
    int scan = Tm.PendingScan;
    Tm.PendingScan = -1;
    return scan;
  }
  KeyCode k;
  if (!KeysPopKey(&Tm.Keys, &k)) return -1;
  if (k.Alt) Tm.AltUntilMs = MonotonicMs() + ALT_HOLD_MS;
  if (k.Ascii == 0) Tm.PendingScan = k.Scan;
  return k.Ascii;
}

static uint64_t MonotonicUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
}

// The program waits by polling, as it did on its own machine. A poll
// between blocks of work (the stop test between files) never waits and
// shows the page only when 50 ms have passed; a loop that waits for the
// user says so (TermIdle) and gives the processor away until input may have
// come. The mouse poll of such a loop, when polls follow each other with
// nothing done in between, waits the same way.
static uint64_t LastEmptyPollUs;
static uint64_t StreamCallsAtLastPoll;

static void IdleWait() {
  uint64_t now = MonotonicUs();
  int worked = DosStreamCalls != StreamCallsAtLastPoll;
  if (!worked && now - LastEmptyPollUs < 500) PumpInput(2);
  StreamCallsAtLastPoll = DosStreamCalls;
  LastEmptyPollUs = MonotonicUs();
}

// While the terminal is too small for the page, the screen the program
// draws is not seen: what is typed or clicked then must not act on it.
static int PageHidden() {
  return Tm.FullScreen && !Tm.SizeOk;
}

static void DropInput() {
  KeyCode k;
  while (KeysPopKey(&Tm.Keys, &k)) {
  }
  MouseReport m;
  while (KeysPopMouse(&Tm.Keys, &m)) {
  }
  Tm.PendingScan = -1;
  Tm.Buttons = 0;
  Tm.AltUntilMs = 0;
}

int TermKeyAvailable() {
  TermShowIfDue();
  PumpAll();
  if (PageHidden()) {
    DropInput();
    return 0;
  }
  return Tm.PendingScan >= 0 || Tm.Keys.KeyCount > 0;
}

void TermIdle() {
  TermShow();
  if (Tm.PendingScan < 0 && Tm.Keys.KeyCount == 0) PumpInput(2);
}

void TermDiscardKeys() {
  if (!Tm.Active) return;
  PumpAll();
  KeyCode k;
  while (KeysPopKey(&Tm.Keys, &k)) {
  }
  Tm.PendingScan = -1;
}

int TermReadKey() {
  TermShow();
  for (;;) {
    PumpAll();
    if (PageHidden()) DropInput();
    int key = TakeKey();
    if (key >= 0) return key;
    if (Tm.InputClosed) return 27;
    if (Resized) TermShow();
    PumpInput(KeysEscPending(&Tm.Keys) ? (int)KEY_ESC_WAIT_MS : -1);
  }
}

void TermDelay(unsigned ms) {
  TermShow();
  uint64_t until = MonotonicMs() + ms;
  for (;;) {
    uint64_t now = MonotonicMs();
    if (now >= until) break;
    if (Tm.InputClosed) {
      struct timespec ts = {(time_t)((until - now) / 1000),
                            (long)((until - now) % 1000) * 1000000L};
      nanosleep(&ts, nullptr);
      continue;
    }
    PumpInput((int)(until - now));
  }
}

void TermBell() {
  Tm.Out += "\a";
}

uint8_t TermKeyFlags() {
  PumpAll();
  if (PageHidden()) return Tm.Keys.Flags & KF_INSERT;
  uint8_t flags = Tm.Keys.Flags;
  if (!Tm.Keys.KittyKeys && (AltKeyQueued() || MonotonicMs() < Tm.AltUntilMs)) flags |= KF_ALT;
  return flags;
}

uint8_t TermKeyFlags2() {
  PumpAll();
  if (PageHidden()) return 0;
  int held;
  if (Tm.Keys.KittyKeys) {
    held = Tm.Keys.InsertHeld;
  } else if (int at = KeysInsertPosition(&Tm.Keys); at > 0 || (at == 0 && Tm.PendingScan >= 0)) {
    // Keys typed before the press come first; its moment starts after them.
    Tm.Keys.InsertMs = MonotonicMs();
    held = 0;
  } else {
    held = Tm.Keys.InsertMs != 0 && MonotonicMs() - Tm.Keys.InsertMs < INSERT_HOLD_MS;
  }
  return held ? 0x80 : 0;
}

int TermMousePresent() {
  return Tm.Active && Tm.MouseOn;
}

void TermMouseState(int* col, int* row, uint16_t* buttons) {
  PumpAll();
  if (PageHidden()) DropInput();
  if (Tm.Keys.MouseCount == 0) IdleWait();
  MouseReport m;
  if (KeysPopMouse(&Tm.Keys, &m)) {
    // The decoder passes on reports from the page only.
    Tm.MouseCol = m.Col;
    Tm.MouseRow = m.Row;
    Tm.Buttons = m.Buttons;
    Tm.MouseUsed = 1;
  }
  *col = Tm.MouseCol;
  *row = Tm.MouseRow;
  *buttons = Tm.Buttons;
}

void TermMouseSetPos(int col, int row) {
  Tm.MouseCol = col;
  Tm.MouseRow = row;
}
