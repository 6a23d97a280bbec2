// The question box of an operation, the stop check between files, the
// comment window and the small keyboard waits.
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/progress.h"
#include "ui/screen.h"

ProgressHooks StopHooks = {nullptr};

// ---- Questions ----------------------------------------------------------------

int QuestionBox(int left, int right, int top, int bottom, const char* title, const char* subject,
                const char* question, const char* label1, int col1, const char* label2, int col2,
                const char* label3, int col3, const char* label4, int col4, int kind) {
  if (!question) question = "";
  int x = ConWhereX(), y = ConWhereY();
  ConWindow(1, 1, SCREEN_COLS, SCREEN_ROWS);
  OpenWindow(left, top, right, bottom, 0x7F, 0x7F, title, 12, 0);
  if (subject && subject[0]) {
    char text[1024];
    snprintf(text, sizeof text, "%s", subject);
    ShortenPath(text, 30, 0);
    PutCentred(left + 2, left + 32, top + 1, 0x7E, text);
    PutCentred(left + 33, right, top + 1, 0x70, question);
  } else {
    PutCentred(left, right, top + 2, 0x70, question);
  }
  const char* labels[4] = {label1, label2, label3, label4};
  int cols[4] = {col1, col2, col3, col4};
  int count = 0;
  for (int k = 0; k < 4; ++k)
    if (cols[k] != 0 && labels[k]) count = k + 1;
  for (int k = 0; k < count; ++k)
    if (!labels[k]) labels[k] = "";
  int report = PlatformBackend() != BACKEND_TERMINAL;
  if (report) {
    char line[1024];
    snprintf(line, sizeof line, "%s", subject ? subject : "");
    ReportBox(title, line, question, labels, count);
  }

  // Keys typed ahead were meant for what came before, never for this.
  if (kind == QUESTION_OVERWRITES) PlatformDiscardTypeAhead();
  int answer = 7;
  if (kind != QUESTION_OVERWRITES || !PlatformInputEnded()) {
    int key = 0, click = 0, selected = 0;
    ButtonRow(cols[0], count > 1 ? cols[1] : 0, count > 2 ? cols[2] : 0, count > 3 ? cols[3] : 0,
              bottom - 2, labels[0], labels[1], labels[2], labels[3], 12, &key, &click, &selected,
              0x78, left, bottom, 0);
    answer = key == 27 ? 7 : selected;
    if (answer != 7 && (answer < 0 || answer >= count)) answer = 0;
  }
  // Nobody answered: the end of input never means "overwrite".
  if (kind == QUESTION_OVERWRITES && answer == 7 && PlatformInputEnded()) {
    int no = -1, cancel = -1;
    for (int k = 0; k < count; ++k) {
      if (no < 0 && !strcmp(labels[k], "No")) no = k;
      if (cancel < 0 && !strcmp(labels[k], "Cancel")) cancel = k;
    }
    answer = no >= 0 ? no : cancel >= 0 ? cancel : 7;
  }
  if (report) ReportAnswer(answer == 7 ? "Esc" : labels[answer]);
  // While the user answered, anything on the disk may have changed.
  DosRenewHold();

  CloseWindow(left, top, right, bottom, 12);
  if (Op.InShell || Op.Running == 1) {
    ConWindow(4, 3, 77, 17);
    ConTextAttr(0x8F);
  } else {
    ConWindow(1, 1, SCREEN_COLS, SCREEN_ROWS);
  }
  ConGotoXY(x, y);
  return answer;
}

void FlushKeyboard() {
  while (KeyAvailable()) ReadKey();
}

int CheckAbort(const char* question, int deleteOnStop) {
  return CheckAbortAfter(question, deleteOnStop, nullptr);
}

int CheckAbortAfter(const char* question, int deleteOnStop, int (*catchUp)()) {
  Op.Stop = 0;
  MouseShow();
  if (!KeyAvailable()) return 0;
  if (catchUp && catchUp()) return 1;
  FlushKeyboard();
  int answer = QuestionBox(23, 59, 7, 13, " Please Confirm ", "", question, "Ok", 26, "Cancel", 45,
                           nullptr, 0, nullptr, 0);
  Op.Stop = (uint8_t)answer;
  if (answer == 1 && deleteOnStop && !Op.MoveMode && !Op.Updating && StopHooks.DeleteArchive)
    StopHooks.DeleteArchive();
  return answer;
}

void WaitKeyOrClick() {
  // Plain output is read later, or by a program: a pause that only lets
  // the user read the screen waits for nothing and takes no answer away.
  if (PlatformBackend() == BACKEND_PLAIN) return;
  for (;;) {
    WaitPass();
    if (KeyWaiting()) {
      Delay(100);
      // An extended key is read whole, so its scan code is not left behind
      // for the next reader.
      if (ReadKey() == 0) ReadKey();
      return;
    }
    if (MouseClick()) return;
  }
}

void ShowCommentBlock(const uint8_t* bytes, uint16_t length) {
  int x = ConWhereX(), y = ConWhereY();
  OpenWindow(1, 1, 78, 23, 0x8B, 0x8E, " Comment File ", 11, 0);
  ConTextAttr(0x8F);
  ConWindow(3, 3, 78, 23);
  // A comment written with line feeds alone shows line by line, as one
  // written with CR LF does, not as a staircase.
  for (uint16_t i = 0; i < length; ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ConPutch('\r');
    ConPutch((char)bytes[i]);
  }
  PutCentred(1, 78, 23, 0x8E, " Press A Key ");
  WaitKeyOrClick();
  CloseWindow(1, 1, 78, 23, 11);
  ConWindow(4, 3, 77, 17);
  ConTextAttr(0x8F);
  ConGotoXY(x, y);
}
