// The interactive pieces every screen shares: push buttons and the loop that
// picks one, the red error box, the one-line editor, the check-box line, the
// small ask dialog and the vertical list picker. Every loop polls.
// Level 3 (ui): the screen pieces every operation shares; uses the engine's
// counters, the platform and the records.
#pragma once

#include <cstdint>

// Set by each dialog before it starts the input line.
struct DialogLayout {
  int8_t CheckColumn;  // check-box column
  uint8_t CheckRow;    // the box itself is drawn one row above
  uint8_t CheckWidth;
  int8_t CheckState;  // -1 no check box, 0 clear, 1 checked
  uint8_t Focus;      // 0 "Ok", 1 "Cancel"
  uint8_t OkColumn;
  uint8_t CancelColumn;
  uint8_t ButtonRow;
  uint8_t ButtonColour;
};
extern DialogLayout Layout;

// Calls upward that the shell fills in: the panel's prefix search for the
// search-mode input line and the clearing of the hovered screen label; and a
// call made on every pass of a wait for the user (the tests read the screen
// of an open dialog there).
struct DialogHooks {
  void (*PrefixSearch)(const char* text);
  void (*ClearHover)();
  void (*Waiting)();
};
// Runs the Waiting hook when one is set.
void WaitPass();
extern DialogHooks UiHooks;

// Keys as ButtonRow reports an extended key: 0x100 + scan code.
constexpr int EXTENDED_KEY = 0x100;

void DrawButton(int col, int row, int focused, int width, const char* label, uint8_t colour,
                int pressed);

// Up to four buttons (a column of 0 for x2..x4 leaves that button out) and the
// loop that picks one. On return *selected is the button (0-3; 27 for the
// close mark), *key the last key (13, 27, or 27 for the close mark) and
// *click 13 when the mouse chose. `once` runs a single pass.
void ButtonRow(int x1, int x2, int x3, int x4, int row, const char* label1, const char* label2,
               const char* label3, const char* label4, int width, int* key, int* click,
               int* selected, uint8_t colour, int frameLeft, int frameBottom, int once);

// The " Error " box: two centred lines and "Ok"; waits for the user.
void MessageBox(const char* line1, const char* line2);

typedef void (*TabHandler)();
// The one-line editor on row + 1: 1 accepted (text in result, and in previous
// unless masked), -1 cancelled (nothing changed).
int InputLine(int col, int row, int width, char* result, int usePrevious, char* previous,
              const char* defaultText, TabHandler tab, int dialogMode, int masked, int searchMode,
              int tabEnds);
// The Tab handler of the dialogs: focus moves into the buttons and check box.
void FocusButtons();
void DrawCheckLine(int col, int row, const char* text, int checked);
// The small one-line dialog; the accepted text stays in `text`.
void AskLine(const char* title, char* text, const char* defaultText, int8_t* result);

// A framed vertical list; returns the chosen index (also in *selected) or -1.
// In hold mode it closes when ALT is released.
int ListPicker(int left, int right, int top, const char* const* items, int count, const char* title,
               int* selected, int hold);
// The index an ALT-letter scan code picks in any list (C D E F L M P S V), or -1.
int AltLetterIndex(int scan);

// True when a wait for the user should read a key now: a key is waiting, or
// the plain back-end, where keys come from standard input only when asked for.
int KeyWaiting();

// Plain back-end: the text form of a box on standard error.
void ReportBox(const char* title, const char* line1, const char* line2, const char* const* labels,
               int count);
void ReportAnswer(const char* answer);
