// A small program for the terminal tests of the dialogs: it shows the error
// box and a list picker (or runs the ALT menu) on whatever back-end the
// platform picks, and writes what it saw on the screen.
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "ui/screen.h"

static const char* const Items[] = {"Alpha", "Beta", "Gamma", "Delta"};

static void Note(int row, const char* text) {
  char line[81];
  snprintf(line, sizeof line, "%-79s", text);
  PutString(0, row, 0x0F, line);
  ScreenRefresh();
}

// Waits for 'q' and ends.
static void WaitForQuit() {
  for (;;) {
    if (KeyAvailable()) {
      int k = ReadKey();
      if (k == 'q' || k == 27) break;
      if (k == 0) ReadKey();
    }
    Delay(10);
  }
  PlatformExit(0);
}

static int RanCommand = -1;
template <int N>
static void Ran() {
  RanCommand = N;
  char text[40];
  snprintf(text, sizeof text, "RAN %d", N);
  Note(1, text);
}

static int Box() {
  PlatformStart(1);
  VideoBlinkOff();
  MouseInit(46, 1);
  Note(0, "DEMO READY");
  MessageBox("Not Enough", "MEMORY");
  Note(0, "BOX CLOSED");
  int selected = 1;
  int picked = ListPicker(10, 30, 4, Items, 4, " Pick ", &selected, 0);
  char text[40];
  snprintf(text, sizeof text, "PICKED %d", picked);
  Note(0, text);
  WaitForQuit();
  return 0;
}

static int Alt() {
  PlatformStart(1);
  VideoBlinkOff();
  Commands.Action[8] = Ran<8>;
  Commands.Action[9] = Ran<9>;
  Commands.Action[10] = Ran<10>;
  Commands.Action[11] = Ran<11>;
  Commands.Action[12] = Ran<12>;
  Commands.Action[13] = Ran<13>;
  Commands.Action[14] = Ran<14>;
  Commands.Action[15] = Ran<15>;
  Commands.Action[16] = Ran<16>;
  Note(0, "ALT READY");
  for (;;) {
    AltMenu();
    if (KeyAvailable()) {
      int k = ReadKey();
      if (k == 'q') break;
      if (k == 0) AltCommandKey(ReadKey());
    }
    Delay(10);
  }
  PlatformExit(0);
}

// Plain back-end: the boxes report on standard error, answers from input.
// The second question is one that can overwrite; the third offers no "No".
static int Plain() {
  PlatformStart(0);
  MessageBox("Not Enough", "MEMORY");
  int answer =
      QuestionBox(10, 70, 7, 12, " Exist ", "C:\\WORK\\A.TXT", "Already Exists, OVERWRITE ?", "Yes",
                  12, "No", 27, "All", 41, "Cancel", 56);
  int overwrite =
      QuestionBox(10, 70, 7, 12, " Exist ", "C:\\WORK\\B.TXT", "Already Exists, OVERWRITE ?", "Yes",
                  12, "No", 27, "All", 41, "Cancel", 56, QUESTION_OVERWRITES);
  int replace = QuestionBox(10, 70, 7, 12, " Replace ", "", "Replace it ?", "Yes", 18, "Cancel", 53,
                            nullptr, 0, nullptr, 0, QUESTION_OVERWRITES);
  ConPrintf("answers %d %d %d\r\n", answer, overwrite, replace);
  // A text field takes a whole line.
  char text[300] = "";
  int got = InputLine(4, 7, 60, text, 0, nullptr, "", nullptr, 0, 1, 0, 0);
  ConGotoXY(1, 20);
  ConPrintf("text %d [%s]\r\n", got, got == 1 ? text : "");
  PlatformExit(1);
}

// Keys typed ahead: the program works for a while without reading keys
// (what is typed then waits in the terminal), then asks a question that can
// overwrite, then one that cannot.
static int TypeAhead() {
  PlatformStart(1);
  VideoBlinkOff();
  Note(0, "WORKING");
  uint64_t until = BiosTicks() + 18;  // about a second
  while (BiosTicks() < until) {
  }
  int overwrite =
      QuestionBox(10, 70, 7, 12, " Exist ", "C:\\WORK\\A.TXT", "Already Exists, OVERWRITE ?", "Yes",
                  12, "No", 27, "All", 41, "Cancel", 56, QUESTION_OVERWRITES);
  char text[40];
  snprintf(text, sizeof text, "OVERWRITE %d", overwrite);
  Note(0, text);
  Note(1, "WORKING AGAIN");
  until = BiosTicks() + 18;
  while (BiosTicks() < until) {
  }
  int other = QuestionBox(10, 70, 7, 12, "Volumes", "", "Create Next Volume ?", "Yes", 17, "No", 35,
                          "All", 53, nullptr, 0);
  snprintf(text, sizeof text, "OTHER %d", other);
  Note(1, text);
  WaitForQuit();
  return 0;
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "box";
  if (!strcmp(mode, "alt")) return Alt();
  if (!strcmp(mode, "plain")) return Plain();
  if (!strcmp(mode, "typeahead")) return TypeAhead();
  return Box();
}
