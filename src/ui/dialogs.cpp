// Buttons, the button loop, the error box, the input line, the check-box
// line, the ask dialog and the list picker.
#include "ui/dialogs.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/ui_support.h"
#include "records/globals.h"
#include "ui/menus.h"
#include "ui/screen.h"

// Runs modal dialogs: each draws its box, then polls mouse and keyboard in a loop until the user
// settles it, with WaitPass called once a pass. The Ok/Cancel pair is shared through Layout, so a
// caller sets its columns, row, colour, check state and focus before InputLine, which reads the
// focus back to tell Ok from Cancel. FocusButtons is a loop of its own that InputLine enters
// through its Tab handler. An extended key arrives as 0 and then a scan code, so a reader must
// take both. Outside the terminal backend the error box is also reported as text.
DialogLayout Layout = {32, 11, 20, 0, 0, 5, 62, 10, 0x78};
DialogHooks UiHooks = {nullptr, nullptr, nullptr};

void WaitPass() {
  if (UiHooks.Waiting) UiHooks.Waiting();
}

// Scan codes of the keys the dialogs read after the extended prefix 0.
enum : int {
  SCAN_HOME = 0x47,
  SCAN_UP = 0x48,
  SCAN_LEFT = 0x4B,
  SCAN_RIGHT = 0x4D,
  SCAN_END = 0x4F,
  SCAN_DOWN = 0x50,
  SCAN_INSERT = 0x52,
  SCAN_DELETE = 0x53,
  SCAN_ALT_UP = 0x98,
  SCAN_ALT_LEFT = 0x9B,
  SCAN_ALT_RIGHT = 0x9D,
  SCAN_ALT_DOWN = 0xA0,
};

// A 1 means that the caller may call ReadKey now, not that a key is queued. A 0 sends the caller
// round its loop again, so that the mouse keeps being polled.
int KeyWaiting() {
  if (KeyAvailable()) return 1;
  BackendKind kind = PlatformBackend();
  // Waiting for the user costs no processor time.
  if (kind == BACKEND_TERMINAL) PlatformIdle();
  // Plain: keys come from standard input only when a wait reads one.
  if (kind == BACKEND_PLAIN) return 1;
  // Headless: once the script is used up the next read gives Esc, so that a
  // test can never wait for ever.
  if (kind == BACKEND_HEADLESS && HeadlessPending() == 0) return 1;
  return 0;
}

static int Reporting() {
  return PlatformBackend() != BACKEND_TERMINAL;
}

// Builds the text form of a box; an Error box with one line and one button gives "== Error ==",
// the line and "[Ok]". snprintf returns the length it wanted, so after a cut n can pass the end of
// the buffer: each append must test n first, or text + n would point outside.
void ReportBox(const char* title, const char* line1, const char* line2, const char* const* labels,
               int count) {
  char text[1400];
  int n = snprintf(text, sizeof text, "==%s==\n", title);
  if (line1 && line1[0] && n < (int)sizeof text)
    n += snprintf(text + n, sizeof text - n, "%s\n", line1);
  if (line2 && line2[0] && n < (int)sizeof text)
    n += snprintf(text + n, sizeof text - n, "%s\n", line2);
  for (int i = 0; i < count && n < (int)sizeof text; ++i)
    n += snprintf(text + n, sizeof text - n, "%s[%s]", i ? " " : "", labels[i]);
  if (n < (int)sizeof text) snprintf(text + n, sizeof text - n, "\n");
  PlatformReport(text);
}

void ReportAnswer(const char* answer) {
  char text[80];
  snprintf(text, sizeof text, "> %s\n", answer);
  PlatformReport(text);
}

// ---- Buttons ----------------------------------------------------------------

void DrawButton(int col, int row, int focused, int width, const char* label, uint8_t colour,
                int pressed) {
  char text[51];
  snprintf(text, sizeof text, "%s", label);
  int len = (int)strlen(text);
  // The face leaves at least one blank cell on each side of the label: "Cancel" fits in 12, while
  // a label of 12 letters widens the button to 14.
  if (width < len + 2) width = len + 2;

  MouseHide();
  // Only a focused button is recorded, with its widened size and cut label; drawing an unfocused
  // one leaves the record alone.
  if (focused) {
    Focused.Column = (uint8_t)col;
    Focused.Row = (uint8_t)row;
    Focused.Width = (uint8_t)width;
    Focused.Colour = colour;
    memcpy(Focused.Label, text, sizeof text);
  }
  // A pressed button moves one cell right, onto its shadow. Dividing by 16 keeps the background
  // half of the colour: 0x78 gives 0x70 for the vacated cell, and times 17 gives 0x77, the same
  // colour front and back, which wipes the shadow.
  int p = pressed ? 1 : 0;
  if (pressed) PutCell(col, row, (uint8_t)(colour / 16 * 16), ' ');
  for (int i = p; i < p + width; ++i) {
    PutCell(col + i, row, focused ? 0xFF : 0x00, ' ');
    if (pressed)
      PutCell(col + i + 1 - p, row + 1, (uint8_t)(colour / 16 * 17), ' ');
    else
      PutCell(col + i + 1 - p, row + 1, colour, 0xDF);
  }
  PutCentred(col + 2 * p, col + width, row, focused ? 0xF1 : 0x0E, text);
  if (!pressed)
    PutCell(col + width, row, colour, 0xDC);
  else
    MouseInit(Mouse.Column + 1, Mouse.Row);
  MouseShow();
}

static void DrawButtons(const int* cols, const char* const* labels, int n, int row, int selected,
                        int width, uint8_t colour) {
  for (int k = 0; k < n; ++k) DrawButton(cols[k], row, k == selected, width, labels[k], colour, 0);
}

// The mouse test of the button loops: the button under the pointer (a hit
// zone of `zone` cells right of its column) or -1; *click 13 when the pointer
// clicked on it.
static int HoverButton(const int* cols, int n, int row, int zone, int* click) {
  *click = -1;
  MousePoll();
  if (MouseClick() && Mouse.Column > 3 && Mouse.Column < 77 && Mouse.Row > 5 && Mouse.Row < 23) {
    *click = 13;
    ForgetFocusedButton();
  }
  // Both ends of the zone count: column 34 with a zone of 14 covers 34 to 48. Where zones overlap,
  // the lower index wins.
  for (int k = 0; k < n; ++k)
    if (cols[k] <= Mouse.Column && Mouse.Column <= cols[k] + zone && Mouse.Row == row) return k;
  *click = -1;
  // A click beside the buttons is dropped here, so it cannot end the caller's loop.
  return -1;
}

// The first button whose label starts with the letter `key` (either case),
// or -1.
static int LabelKey(const char* const* labels, int n, int key) {
  // The range test comes first because isalpha is defined only for unsigned char values and EOF.
  if (key <= 0 || key > 0x7F || !isalpha(key)) return -1;
  for (int k = 0; k < n; ++k)
    if (labels[k][0] && toupper((unsigned char)labels[k][0]) == toupper(key)) return k;
  return -1;
}

// Runs up to four buttons and leaves the choice in *selected. Esc ends the loop like Enter and
// does not change *selected, so a caller must look at *key for 27 to tell them apart; the close
// mark sets both to 27. With `once` a single pass is made and the caller does the looping.
void ButtonRow(int x1, int x2, int x3, int x4, int row, const char* label1, const char* label2,
               const char* label3, const char* label4, int width, int* key, int* click,
               int* selected, uint8_t colour, int frameLeft, int frameBottom, int once) {
  int cols[4] = {x1, x2, x3, x4};
  const char* labels[4] = {label1, label2, label3, label4};
  int n = 1;
  // Column 0 means no button, but n reaches to the last one used: columns 34, 0, 0, 0 give n = 1.
  // The first button is there in any case.
  for (int k = 1; k < 4; ++k)
    if (cols[k] != 0) n = k + 1;
  for (int k = 0; k < n; ++k)
    if (!labels[k]) labels[k] = "";

  DrawButtons(cols, labels, n, row, *selected, width, colour);
  for (;;) {
    WaitPass();
    int before = *selected;
    // A press on the close mark is taken before the click test below, which
    // would otherwise swallow it while it waits for the release.
    MousePoll();
    if (!once && CloseMarkHit(frameLeft + 1, frameLeft + 3, frameBottom)) {
      while (MouseButtons()) MousePoll();
      *key = 27;
      *selected = 27;
      break;
    }
    int hover = HoverButton(cols, n, row, 14, click);
    // With several buttons, a pointer off them all leaves the selection to the keyboard. A single
    // button just follows the pointer and goes to -1, unlit, when it is elsewhere.
    if (n > 1) {
      if (hover >= 0) {
        *selected = hover;
        *key = hover;
      }
    } else {
      *selected = hover;
    }
    int done = 0;
    // A click has chosen: no key is read after it in the same pass.
    int waiting = *click == 13 ? 0 : once ? KeyAvailable() : KeyWaiting();
    if (waiting) {
      int k = ReadKey();
      *key = k;
      if (k == 0) {
        int scan = ReadKey();
        *key = EXTENDED_KEY + scan;
        // With nothing selected the arrows start from button 0, whereas Tab below starts from -1
        // and so lands on button 0. Adding n - 1 steps left without a negative remainder: from 0
        // of 3 it gives 2.
        int cur = *selected < 0 ? 0 : *selected;
        if (scan == SCAN_RIGHT) *selected = (cur + 1) % n;
        if (scan == SCAN_LEFT) *selected = (cur + n - 1) % n;
      } else if (k == 9) {
        int cur = *selected < 0 ? -1 : *selected;
        *selected = (cur + 1) % n;
      } else if (k == 13 || k == 27) {
        done = 1;
      } else if (PlatformBackend() == BACKEND_PLAIN && LabelKey(labels, n, k) >= 0) {
        // Answers typed into standard input: the first letter of a label.
        *selected = LabelKey(labels, n, k);
        done = 1;
      }
    }
    if (*selected != before) DrawButtons(cols, labels, n, row, *selected, width, colour);
    if (done || once || *click == 13) break;
  }
  // A single button is at -1 whenever the pointer is off it; Enter must still answer 0.
  if (*selected == -1) *selected = 0;
  DrawButtons(cols, labels, n, row, *selected, width, colour);
  ForgetFocusedButton();
}

// ---- The error box ------------------------------------------------------------

void MessageBox(const char* line1, const char* line2) {
  // Every error box is a failure of the run; the exit status tells scripts.
  Prog.Failures++;
  if (!line1) line1 = "";
  if (!line2) line2 = "";
  int x = ConWhereX(), y = ConWhereY();
  MouseShow();
  size_t l1 = strlen(line1), l2 = strlen(line2);
  uint8_t n = (uint8_t)(l1 > l2 ? l1 : l2);
  // Wider texts would push the box off the screen: it stops at the edges and
  // the lines are cut to its inside.
  if (n > 74) n = 74;
  // The box is centred on column 40 with room to spare: a longest line of 21 gives columns 28 to
  // 52, 23 cells inside. The limit of 74 gives 1 to 79.
  int left = 38 - n / 2, right = 42 + n / 2;
  int bottom = line2[0] ? 15 : 14;
  char text1[80], text2[80];
  snprintf(text1, sizeof text1, "%.*s", right - left - 1, line1);
  snprintf(text2, sizeof text2, "%.*s", right - left - 1, line2);

  OpenWindow(left, 9, right, bottom, 0x4F, 0x4E, " Error ", 13, 0);
  PutCentred(left, right, 10, 0x4F, text1);
  PutCentred(left, right, 11, 0x4F, text2);
  const char* labels[1] = {"Ok"};
  if (Reporting()) ReportBox(" Error ", line1, line2, labels, 1);

  Layout.ButtonColour = 0x47;
  int key = 0, click = 0, selected = 0;
  ButtonRow(34, 0, 0, 0, bottom - 2, "Ok", nullptr, nullptr, nullptr, 12, &key, &click, &selected,
            0x47, left, bottom, 0);
  // The colour goes back to 0x78, not to what it was before, so a dialog using another colour must
  // set it again after an error box.
  Layout.ButtonColour = 0x78;
  if (Reporting()) ReportAnswer(key == 27 ? "Esc" : "Ok");
  DosRenewHold();  // the disk may have changed while the box was up

  CloseWindow(left, 9, right, bottom, 13);
  ConWindow(4, 3, 77, 17);
  ConTextAttr(0x8F);
  ConGotoXY(x, y);
}

// ---- The input line -----------------------------------------------------------

static void DrawOkCancel() {
  DrawButton(Layout.OkColumn, Layout.ButtonRow, Layout.Focus == 0, 12, "Ok", Layout.ButtonColour,
             0);
  DrawButton(Layout.CancelColumn, Layout.ButtonRow, Layout.Focus == 1, 12, "Cancel",
             Layout.ButtonColour, 0);
}

// The editor's state while it runs.
struct EditField {
  int Col, Row, Width;
  uint8_t Attr;
  int Masked;
  // Holds the widest field, 299 characters, and the end zero.
  char Text[300];
  int Len;
  // From 0 to Len; at Len the next character is appended.
  int Pos;
};

// Draws up to the end of the text and blanks nothing beyond it, so whatever shortens the text must
// clear the freed cell itself.
static void DrawFrom(const EditField& f, int from) {
  for (int i = from; i < f.Len; ++i)
    PutCell(f.Col + i, f.Row + 1, f.Attr, f.Masked ? '*' : (uint8_t)f.Text[i]);
}

// The console counts from 1 and PutCell from 0, so this is the cell that DrawFrom paints. It
// relies on the full-screen window InputLine sets.
static void PlaceCursor(const EditField& f) {
  ConGotoXY(f.Col + f.Pos + 1, f.Row + 2);
}

static void TypeChar(EditField& f, int ch, int overwrite) {
  if (f.Pos >= f.Width || f.Len >= f.Width) return;
  if (f.Pos < f.Len && overwrite) {
    f.Text[f.Pos] = (char)ch;
  } else if (f.Pos < f.Len) {
    // The count takes the end zero along: "abc" with the cursor at 1 moves three bytes, "bc" and
    // the zero. Source and target overlap, hence memmove.
    memmove(f.Text + f.Pos + 1, f.Text + f.Pos, (size_t)(f.Len - f.Pos + 1));
    f.Text[f.Pos] = (char)ch;
    f.Len++;
    DrawFrom(f, f.Pos + 1);
  } else {
    f.Text[f.Len++] = (char)ch;
    f.Text[f.Len] = 0;
  }
  PutCell(f.Col + f.Pos, f.Row + 1, f.Attr, f.Masked ? '*' : (uint8_t)ch);
  f.Pos++;
}

static void Backspace(EditField& f) {
  if (f.Len == 0 || f.Pos == 0) return;
  if (f.Pos == f.Len) {
    f.Text[--f.Len] = 0;
    PutCell(f.Col + f.Len, f.Row + 1, f.Attr, ' ');
    f.Pos--;
    return;
  }
  // Pulls the tail with its end zero over the character left of the cursor: "abcd" at 2 becomes
  // "acd" at 1. The old last cell is then blanked.
  memmove(f.Text + f.Pos - 1, f.Text + f.Pos, (size_t)(f.Len - f.Pos + 1));
  f.Len--;
  f.Pos--;
  DrawFrom(f, f.Pos);
  PutCell(f.Col + f.Len, f.Row + 1, f.Attr, ' ');
}

static void DeleteChar(EditField& f) {
  if (f.Len == 0 || f.Pos >= f.Len) return;
  memmove(f.Text + f.Pos, f.Text + f.Pos + 1, (size_t)(f.Len - f.Pos));
  f.Len--;
  DrawFrom(f, f.Pos);
  PutCell(f.Col + f.Len, f.Row + 1, f.Attr, ' ');
}

static void Search(const EditField& f) {
  if (UiHooks.PrefixSearch) UiHooks.PrefixSearch(f.Text);
}

// Edits one line and returns 1 with the text in `result`, or -1 with `result` and `previous`
// untouched. `result` needs room for the width and the end zero, and for the default text, which
// is not cut to the width. Layout.Focus is tested at the end even without dialogMode, so it must
// not be left at 1 by an earlier dialog.
int InputLine(int col, int row, int width, char* result, int usePrevious, char* previous,
              const char* defaultText, TabHandler tab, int dialogMode, int masked, int searchMode,
              int tabEnds) {
  EditField f;
  while (KeyAvailable()) ReadKey();
  // From standard input a field takes a whole line.
  PlatformTextInput(1);
  CursorUnderline();
  int overwrite = masked ? 1 : 0;
  if (width < 1) width = 1;
  if (width > 299) width = 299;
  f.Col = col;
  f.Row = row;
  f.Width = width;
  f.Masked = masked;
  f.Attr = searchMode ? 0x8A : 0x8F;

  for (int i = 0; i < width; ++i) PutCell(col + i, row + 1, 0x8F, ' ');
  ConWindow(1, 1, SCREEN_COLS, SCREEN_ROWS);
  if (usePrevious && previous && previous[0])
    snprintf(f.Text, sizeof f.Text, "%.*s", width, previous);
  else
    snprintf(f.Text, sizeof f.Text, "%s", defaultText ? defaultText : "");
  f.Len = (int)strlen(f.Text);
  f.Pos = f.Len;
  DrawFrom(f, 0);
  PlaceCursor(f);
  if (searchMode) Search(f);

  // How the loop ended: 1 Enter, 2 Esc, 3 a click on a button, 4 Tab, 5 an
  // empty search line taken back.
  int ended = 0;
  int focus = Layout.Focus;
  while (!ended) {
    WaitPass();
    if (dialogMode) {
      if (Layout.CheckState != -1 &&
          MouseInSpan(Layout.CheckColumn, Layout.CheckColumn + Layout.CheckWidth,
                      Layout.CheckRow - 1) &&
          tab)
        tab();
      int cols[2] = {Layout.OkColumn, Layout.CancelColumn};
      int click = -1;
      int hover = HoverButton(cols, 2, Layout.ButtonRow, 12, &click);
      // A click on Cancel needs no case of its own: the hover has already set the focus to 1,
      // which the test after the loop turns into -1.
      if (hover >= 0) Layout.Focus = (uint8_t)hover;
      if (click == 13) ended = 3;
    }
    if (!ended && KeyWaiting()) {
      int k = ReadKey();
      if (k == 0) {
        int scan = ReadKey();
        switch (scan) {
          case SCAN_HOME:
            f.Pos = 0;
            break;
          case SCAN_END:
            f.Pos = f.Len;
            break;
          case SCAN_LEFT:
            if (f.Pos > 0) f.Pos--;
            break;
          case SCAN_RIGHT:
            if (f.Pos < f.Width) {
              // Moving right past the end adds a space, so the cursor stays within the text.
              // Trailing spaces are trimmed after the loop, down to one character.
              if (f.Pos == f.Len) {
                f.Text[f.Len++] = ' ';
                f.Text[f.Len] = 0;
              }
              f.Pos++;
            }
            break;
          case SCAN_INSERT:
            overwrite = !overwrite;
            if (overwrite)
              CursorBlock();
            else
              CursorUnderline();
            break;
          case SCAN_DELETE:
            DeleteChar(f);
            break;
          default:
            break;
        }
      } else if (k == 9) {
        if (dialogMode && tab) tab();
        if (tabEnds) ended = 4;
      } else if (k == 13) {
        if (searchMode) Search(f);
        ended = 1;
      } else if (k == 27) {
        ended = 2;
      } else if (k == 8) {
        // Backspace on an empty search line ends the search; this still returns 1, with an empty
        // text.
        if (searchMode && f.Len == 0)
          ended = 5;
        else
          Backspace(f);
      } else if (k >= 0x20 && k < 0x7F) {
        TypeChar(f, k, overwrite);
        if (searchMode) Search(f);
      }
      PlaceCursor(f);
    }
    // The buttons are redrawn only when the hover or the Tab handler has changed the focus, and
    // the cursor then goes back to the field.
    if (Layout.Focus != focus) {
      DrawOkCancel();
      focus = Layout.Focus;
      PlaceCursor(f);
    }
  }

  PlatformTextInput(0);
  CursorOff();
  while (f.Len > 1 && f.Text[f.Len - 1] == ' ') f.Text[--f.Len] = 0;
  if (ended == 2 || Layout.Focus == 1) return -1;
  // Masked text is never copied to `previous`. When both pointers name one buffer, the copy below
  // does the whole job.
  if (!masked && previous && previous != result) memcpy(previous, f.Text, (size_t)f.Len + 1);
  memcpy(result, f.Text, (size_t)f.Len + 1);
  return 1;
}

static void ToggleCheck() {
  // Call this only when there is a check box: a state of -1 counts as set here and would become 0,
  // an unchecked box.
  Layout.CheckState = Layout.CheckState ? 0 : 1;
  PutCell(Layout.CheckColumn, Layout.CheckRow - 1, 0x7B, Layout.CheckState ? 'X' : ' ');
}

// Starts on Ok each time and moves the focus with Tab or the arrows. Enter and Esc only leave this
// loop; the choice stays in Layout.Focus for InputLine, which goes on running.
void FocusButtons() {
  int x = ConWhereX(), y = ConWhereY();
  int check = Layout.CheckState != -1;
  Layout.Focus = 0;
  DrawOkCancel();
  if (check) ConGotoXY(Layout.CheckColumn + 1, Layout.CheckRow);
  for (;;) {
    WaitPass();
    // Mouse activity away from the check box hands control back to InputLine, whose own loop does
    // the hover and click tests for the buttons.
    if (MousePoll() &&
        !MouseInSpan(Layout.CheckColumn - 1, Layout.CheckColumn + Layout.CheckWidth / 2,
                     Layout.CheckRow - 1))
      break;
    if (check && MouseClick() && Mouse.Row == Layout.CheckRow - 1) ToggleCheck();
    if (!KeyWaiting()) continue;
    int k = ReadKey();
    if (k == 0) {
      int scan = ReadKey();
      if (scan == SCAN_UP || scan == SCAN_DOWN) break;
      if (scan == SCAN_RIGHT || scan == SCAN_LEFT) {
        Layout.Focus = Layout.Focus ? 0 : 1;
        DrawOkCancel();
      }
    } else if (k == 9) {
      Layout.Focus = Layout.Focus ? 0 : 1;
      DrawOkCancel();
    } else if (k == ' ') {
      if (check) ToggleCheck();
    } else if (k == 13 || k == 27) {
      break;
    }
  }
  // The cursor was moved only for a check box, so only then is it put back.
  if (check) ConGotoXY(x, y);
}

// Takes positions counted from 1 for the row: row 10 is painted on screen row 9. It does not fill
// in Layout's check fields; they must name the same column and row, or ToggleCheck will paint its
// mark elsewhere.
void DrawCheckLine(int col, int row, const char* text, int checked) {
  PutCell(col - 1, row - 1, 0x7E, '[');
  PutCell(col + 1, row - 1, 0x7E, ']');
  PutCell(col, row - 1, 0x7B, checked ? 'X' : ' ');
  PutString(col + 3, row - 1, 0x7F, text);
  DrawButton(Layout.OkColumn, Layout.ButtonRow, 1, 12, "Ok", Layout.ButtonColour, 0);
  DrawButton(Layout.CancelColumn, Layout.ButtonRow, 0, 12, "Cancel", Layout.ButtonColour, 0);
}

// `text` is both the earlier answer and the result: a text already there is offered again, the
// default only when it is empty, and a cancel leaves it as it was. *result gets 1 or -1.
void AskLine(const char* title, char* text, const char* defaultText, int8_t* result) {
  Layout.CheckState = -1;
  Layout.Focus = 0;
  Layout.OkColumn = 22;
  Layout.CancelColumn = 46;
  Layout.ButtonRow = 12;
  OpenWindow(20, 8, 60, 14, 0x7F, 0x7E, title, 0, 1);
  DrawButton(22, 12, 1, 12, "Ok", Layout.ButtonColour, 0);
  DrawButton(46, 12, 0, 12, "Cancel", Layout.ButtonColour, 0);
  *result = (int8_t)InputLine(27, 9, 24, text, 1, text, defaultText, FocusButtons, 1, 0, 0, 0);
  CloseWindow(20, 8, 60, 14, 0);
}

// ---- The list picker ------------------------------------------------------------

int AltLetterIndex(int scan) {
  // The position in this table is the item's index in the list, so its order must follow the
  // menu's.
  static const uint8_t letters[9] = {0x2E, 0x20, 0x12, 0x21, 0x26, 0x32, 0x19, 0x1F, 0x2F};
  for (int i = 0; i < 9; ++i)
    if (letters[i] == scan) return i;
  return -1;
}

static void DrawItem(int left, int right, int top, const char* item, int i, int highlighted) {
  uint8_t attr = highlighted ? 0x9E : 0x7F;
  int row = top + 1 + i;
  int len = (int)strlen(item);
  // Columns 25 and 38 leave 12 cells inside; a 6-letter item starts at 26 + 6 - 3 = 29, with three
  // blanks on each side.
  int start = left + 1 + (right - left - 1) / 2 - len / 2;
  for (int x = left + 1; x < right; ++x) PutCell(x, row, attr, ' ');
  PutString(start, row, attr, item);
}

// The frame rows count as the nearest item: with top 7, row 7 gives -1 and is raised to 0. The
// result is a valid index for any row.
static int ItemUnderPointer(int top, int count) {
  int i = Mouse.Row - top - 1;
  if (i < 0) i = 0;
  if (i >= count) i = count - 1;
  return i;
}

// Returns the chosen index and stores it in *selected, or returns -1 and leaves *selected alone.
// With `hold` the list lives as long as ALT is down and starts on item 0, ignoring *selected.
int ListPicker(int left, int right, int top, const char* const* items, int count, const char* title,
               int* selected, int hold) {
  if (count < 1) return -1;
  int bottom = top + count + 1;
  MouseHide();
  OpenWindow(left, top, right, bottom, 0x7B, 0x70, title, 1, 1);
  int hi = hold ? 0 : *selected;
  if (hi < 0 || hi >= count) hi = 0;
  for (int i = 0; i < count; ++i) DrawItem(left, right, top, items[i], i, i == hi);
  MouseShow();

  int result = -1;
  // Any key sets `keyed`; moving the highlight by mouse does not, so letting ALT go after that
  // alone chooses nothing.
  int keyed = 0, altReleased = 0;
  for (;;) {
    WaitPass();
    if (hold && !AltHeld()) {
      altReleased = 1;
      break;
    }
    int moved = MousePoll();
    if (CloseMarkHit(left + 1, left + 3, bottom)) break;
    int next = hi;
    // A press picks at once, while mere movement only shifts the highlight.
    if (MouseButtons() && MouseInBox(left, right, top, bottom)) {
      result = ItemUnderPointer(top, count);
      break;
    }
    if (moved && MouseInBox(left, right, top, bottom)) next = ItemUnderPointer(top, count);
    if (KeyWaiting()) {
      keyed = 1;
      int k = ReadKey();
      if (k == 0) {
        int scan = ReadKey();
        if (scan == SCAN_UP || scan == SCAN_LEFT || scan == SCAN_ALT_UP || scan == SCAN_ALT_LEFT)
          next = hi == 0 ? count - 1 : hi - 1;
        else if (scan == SCAN_DOWN || scan == SCAN_RIGHT || scan == SCAN_ALT_DOWN ||
                 scan == SCAN_ALT_RIGHT)
          next = hi == count - 1 ? 0 : hi + 1;
        else {
          int letter = AltLetterIndex(scan);
          // The letter table can be longer than this list, so a letter beyond the last item is
          // ignored.
          if (letter >= 0 && letter < count) {
            result = letter;
            break;
          }
        }
      } else if (k == 13) {
        result = hi;
        break;
      } else if (k == 27) {
        break;
      }
    }
    if (next != hi) {
      MouseHide();
      DrawItem(left, right, top, items[hi], hi, 0);
      DrawItem(left, right, top, items[next], next, 1);
      hi = next;
      MouseShow();
    }
  }

  CloseWindow(left, top, right, bottom, 1);
  if (UiHooks.ClearHover) UiHooks.ClearHover();
  // Uses up the press that picked an item, so that what runs next does not take it for a click of
  // its own.
  MouseClick();
  Menus.LastChoice = 0;
  // Releasing ALT after moving the highlight runs the highlighted command.
  if (hold && keyed && altReleased) result = hi;
  if (result < 0) return -1;
  *selected = result;
  return result;
}
