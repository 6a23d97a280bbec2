// A small program on the terminal back-end for the tmux tests.
//   term_probe shell PIDFILE   full screen: a double box, then every key code,
//                              the flags and the mouse state shown on screen;
//                              'q' ends it, 'A' aborts, 'S' raises SIGSEGV
//   term_probe list N          command mode: N numbered lines through the console
//   term_probe ask [N]         command mode: a question, N keys read (1), the end
//   term_probe glyphs          command mode: control and box bytes printed
//   term_probe busy            command mode: a line drawn into the page, then
//                              3 s of work that reads only the clock
//   term_probe render          command mode: status lines rewritten, wrapped
//                              and scrolled in a small window
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/mouse.h"

static void Put(int col, int row, const char* text, uint8_t attr) {
  uint8_t* page = TextPage();
  for (; *text && col < SCREEN_COLS; text++, col++) {
    page[row * 160 + col * 2] = (uint8_t)*text;
    page[row * 160 + col * 2 + 1] = attr;
  }
}

static void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
  TextPage()[row * 160 + col * 2] = ch;
  TextPage()[row * 160 + col * 2 + 1] = attr;
}

static void Box(int left, int top, int right, int bottom, uint8_t attr) {
  for (int c = left + 1; c < right; c++) {
    PutCell(c, top, 0xCD, attr);
    PutCell(c, bottom, 0xCD, attr);
  }
  for (int r = top + 1; r < bottom; r++) {
    PutCell(left, r, 0xBA, attr);
    PutCell(right, r, 0xBA, attr);
    for (int c = left + 1; c < right; c++) PutCell(c, r, ' ', attr);
  }
  PutCell(left, top, 0xC9, attr);
  PutCell(right, top, 0xBB, attr);
  PutCell(left, bottom, 0xC8, attr);
  PutCell(right, bottom, 0xBC, attr);
}

static int Shell(const char* pidFile) {
  if (PlatformStart(1) != BACKEND_TERMINAL) return 2;
  VideoSetMode3();
  VideoBlinkOff();
  ConSetCursor(CURSOR_OFF);
  uint16_t mouse = MouseDrvReset();
  Box(10, 3, 40, 8, 0x1F);
  Put(12, 5, "PROBE READY", 0x1E);
  Put(0, 12, "\x01\x0D\x7F\xB0\xDB", 0x4F);
  Put(0, 13, mouse == 0xFFFF ? "MOUSE ON" : "MOUSE OFF", 7);
  if (pidFile) {
    FILE* f = fopen(pidFile, "w");
    if (f) {
      fprintf(f, "%d\n", (int)getpid());
      fclose(f);
    }
  }
  char keys[200] = "KEYS:";
  for (;;) {
    char line[80];
    uint8_t flags = BiosKeyFlags();
    snprintf(line, sizeof line, "ALT=%d INS=%d   ", (flags & KF_ALT) ? 1 : 0,
             (BiosKeyFlags2() & 0x80) ? 1 : 0);
    Put(0, 21, line, 7);
    int x, y;
    uint16_t b = MouseDrvState(&x, &y);
    snprintf(line, sizeof line, "MOUSE %d %d %d     ", x / 8, y / 8, b);
    Put(0, 22, line, 7);
    if (!KeyAvailable()) {
      Delay(10);
      continue;
    }
    int k = ReadKey();
    if (k == 'q') break;
    if (k == 'A') abort();
    if (k == 'S') raise(SIGSEGV);
    size_t n = strlen(keys);
    if (n < sizeof keys - 8) snprintf(keys + n, sizeof keys - n, " %d", k);
    Put(0, 20, keys, 7);
  }
  PlatformExit(0);
}

static int List(int n) {
  PlatformStart(0);
  VideoSetMode3();
  ConSetCursor(CURSOR_OFF);
  for (int i = 0; i < n; i++) ConPrintf("line %d of the listing\r\n", i);
  ConTextAttr(0x1E);
  ConPrintf("coloured end");
  ConTextAttr(7);
  ConPrintf("\r\n");
  PlatformExit(0);
}

static int Ask(int n) {
  PlatformStart(0);
  VideoSetMode3();
  ConPrintf("Overwrite FILE.TXT (y/n)? ");
  ConPrintf("got");
  for (int i = 0; i < n; i++) ConPrintf(" %d", ReadKey());
  ConPrintf("\r\n");
  PlatformExit(0);
}

static int Glyphs() {
  PlatformStart(0);
  VideoSetMode3();
  ConPuts("\x01\xC9\xCD\xBB\a|\x1b[31m|ab\bc\r\n");
  ConPutch('\x7f');
  ConPrintf("%s\r\n", "\x82t\xE9");
  PlatformExit(0);
}

// Command-mode output as the operations print it: a status line rewritten
// after a carriage return, a verdict placed by column, a wrap at the edge of
// a narrow window, a scroll in it, empty lines, and a last line without its
// line end.
static int Render() {
  PlatformStart(0);
  VideoSetMode3();
  ConPrintf("first\r\n\r\n");
  ConWindow(4, 3, 23, 5);  // 20 x 3
  for (int i = 0; i < 3; i++) {
    ConPrintf(" Testing  FILE%d \r", i);
    for (int block = 0; block < 3; block++) ConPrintf(" Testing  FILE%d %c\r", i, "|/-"[block]);
    ConGotoXY(17, ConWhereY());
    ConPrintf(i == 1 ? "BAD!" : "Ok!");
  }
  ConPrintf(" Done, 3 file(s)");
  ConWindow(1, 10, 80, 25);
  ConPrintf("ab\bc\r\nlast");
  PlatformExit(0);
}

static int Busy() {
  PlatformStart(0);
  VideoSetMode3();
  Put(0, 0, "WORKING", 0x1E);
  uint32_t start = BiosTicks();
  while (BiosTicks() - start < 55) {
  }
  Put(0, 1, "FINISHED", 7);
  PlatformExit(0);
}

int main(int argc, char** argv) {
  if (argc >= 2 && !strcmp(argv[1], "shell")) return Shell(argc >= 3 ? argv[2] : nullptr);
  if (argc >= 3 && !strcmp(argv[1], "list")) return List(atoi(argv[2]));
  if (argc >= 2 && !strcmp(argv[1], "ask")) return Ask(argc >= 3 ? atoi(argv[2]) : 1);
  if (argc >= 2 && !strcmp(argv[1], "glyphs")) return Glyphs();
  if (argc >= 2 && !strcmp(argv[1], "busy")) return Busy();
  if (argc >= 2 && !strcmp(argv[1], "render")) return Render();
  fprintf(stderr,
          "usage: term_probe shell [PIDFILE] | list N | ask [N] | glyphs | busy | render\n");
  return 2;
}
