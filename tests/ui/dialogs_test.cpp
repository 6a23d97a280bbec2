// Buttons, the button loop, the error box, the input line, the ask dialog,
// the list picker and the two menus, driven by scripted keys and mouse.
#include <utility>

#include "platform/bios.h"
#include "support/ui_fixture.h"

namespace {

// These are scan codes, so they mean a key only when passed through X(). Pushed bare, K_RIGHT is
// 0x4D, which arrives as the letter 'M'.
enum : uint8_t {
  K_HOME = 0x47,
  K_UP = 0x48,
  K_LEFT = 0x4B,
  K_RIGHT = 0x4D,
  K_DOWN = 0x50,
  K_INSERT = 0x52,
  K_DELETE = 0x53,
};

// One scripted key: a byte, or an extended key given as 0x100 + scan code.
void Push(const std::vector<int>& keys) {
  for (int k : keys) {
    // Both kinds of key share one int list: X(K_UP) is 0x148, so it goes out as the extended key
    // 0x48, while 13 or 'a' stays below 0x100 and is pushed as a plain byte.
    if (k >= 0x100)
      HeadlessPushExtended((uint8_t)(k - 0x100));
    else
      HeadlessPushKey(k);
  }
}
constexpr int X(int scan) {
  return 0x100 + scan;
}

// The scripted mouse moves on with every read of the driver, and a dialog
// reads it several times per pass: a state meant to last a moment is
// scripted several times over. Extra copies of a press are harmless, since a
// click waits for the release anyway.
void PushHeld(int col, int row, uint16_t buttons, int times = 6) {
  for (int i = 0; i < times; ++i) HeadlessPushMouse(col, row, buttons);
}

// A mouse event ahead of the keys: they wait behind it, so the editor's
// discarding of keys typed before it opened leaves them alone.
void PushPause() {
  HeadlessPushMouse(0, 0, 0);
}

// Indexes of the commands run so far, in order. It is a global because the recorders are plain
// functions with nowhere to keep state, and tests that loop over cases must clear it themselves
// between cases.
std::vector<int> Ran;
// An action is called without arguments, so it cannot be told which row it stands for. Making the
// index a template argument gives each row its own function that knows its number.
template <int N>
void Record() {
  Ran.push_back(N);
}
// The fold makes one assignment per number in the pack: with 0, 1, 2 it sets Action[0] =
// Record<0>, Action[1] = Record<1> and Action[2] = Record<2>.
template <int... N>
void InstallRecorders(std::integer_sequence<int, N...>) {
  ((Commands.Action[N] = Record<N>), ...);
}

class DialogTest : public UiTest {
 protected:
  // The recorders go in after the base set-up, so they are what the command table holds when a
  // test body starts. A menu test then sees which row ran without the real command running.
  void SetUp() override {
    UiTest::SetUp();
    Ran.clear();
    InstallRecorders(std::make_integer_sequence<int, COMMAND_COUNT>{});
  }
};

}  // namespace

// ---- Buttons ---------------------------------------------------------------------

TEST_F(DialogTest, ButtonWidthShadowAndFocus) {
  // width is what the caller asks for, cells is the face that must come out. The face grows when
  // the label plus one blank on each side needs more: 11 letters in 12 give 13, "Ok" in 3 gives 4,
  // and "Cancel" needs only 8 and keeps its 12.
  struct Case {
    const char* label;
    int width, focused, cells;
  };
  const Case cases[] = {
      {"Cancel", 12, 0, 12},
      {"Cancel", 12, 1, 12},
      {"ABCDEFGHIJK", 12, 0, 13},
      {"Ok", 3, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FillPage('.', 0x07);
    // The focus record outlives a DrawButton call. Without this the unfocused third case would
    // still find the button of the second one in Focused, and the check for row 0 below would
    // fail.
    ForgetFocusedButton();
    DrawButton(10, 6, c.focused, c.width, c.label, 0x78, 0);
    int len = (int)strlen(c.label);
    // The two halves are rounded down separately, and that decides the column for odd sizes: 13
    // cells and 11 letters give 10 + 6 - 5 = 11, "Cancel" in 12 gives 10 + 6 - 3 = 13.
    int start = 10 + c.cells / 2 - len / 2;
    for (int i = 0; i < c.cells; ++i) {
      int inLabel = 10 + i >= start && 10 + i < start + len;
      uint8_t want = inLabel ? (c.focused ? 0xF1 : 0x0E) : (c.focused ? 0xFF : 0x00);
      EXPECT_EQ(HeadlessAttr(10 + i, 6), want) << i;
      if (!inLabel) {
        EXPECT_EQ(HeadlessChar(10 + i, 6), ' ') << i;
      }
    }
    // The shadow is one half block to the right of the face and a row of half blocks beneath it,
    // shifted right by one. For 12 cells that is column 22 on row 6 and columns 11 to 22 on row 7;
    // columns 10 and 23 of row 7 keep the page's dots.
    EXPECT_EQ(HeadlessChar(10 + c.cells, 6), 0xDC);
    EXPECT_EQ(HeadlessAttr(10 + c.cells, 6), 0x78);
    EXPECT_EQ(HeadlessChar(10 + c.cells + 1, 6), '.');
    EXPECT_EQ(HeadlessChar(10, 7), '.');
    for (int i = 1; i <= c.cells; ++i) {
      EXPECT_EQ(HeadlessChar(10 + i, 7), 0xDF) << i;
      EXPECT_EQ(HeadlessAttr(10 + i, 7), 0x78) << i;
    }
    EXPECT_EQ(HeadlessChar(10 + c.cells + 1, 7), '.');
    EXPECT_EQ(RowText(6, start, start + len - 1), c.label);
    // The blanks around the label keep the face colour.
    EXPECT_EQ(HeadlessAttr(10, 6), c.focused ? 0xFF : 0x00);
    EXPECT_EQ(HeadlessChar(10, 6), ' ');
    // Row 0 in Focused means that no button has the focus, so an unfocused draw must leave it at
    // 0.
    EXPECT_EQ(Focused.Row, c.focused ? 6 : 0);
    if (c.focused) {
      EXPECT_EQ(Focused.Column, 10);
      EXPECT_EQ(Focused.Width, c.cells);
      EXPECT_STREQ(Focused.Label, c.label);
    }
  }
}

struct RowResult {
  int key, click, selected;
};

// Runs a row of one to three buttons on screen row 15. A column of 0 marks a button as absent,
// whatever its label, so n only decides which columns are passed; the fourth is absent in every
// run.
static RowResult RunRow(int n, int start, int once = 0) {
  int cols[4] = {10, 30, 50, 0};
  const char* labels[4] = {"Yes", "No", "All", nullptr};
  // selected works both ways: it carries the starting focus in and the final one out.
  RowResult r = {0, 0, start};
  ButtonRow(cols[0], n > 1 ? cols[1] : 0, n > 2 ? cols[2] : 0, 0, 15, labels[0], labels[1],
            labels[2], labels[3], 12, &r.key, &r.click, &r.selected, 0x78, 5, 18, once);
  return r;
}

TEST_F(DialogTest, ButtonRowKeysMoveTheFocusAndWrap) {
  struct Case {
    int n, start;
    std::vector<int> keys;
    int selected, key;
  };
  const Case cases[] = {
      {2, 1, {9, 13}, 0, 13},          // Tab from the second wraps to the first
      {2, 0, {X(K_LEFT), 13}, 1, 13},  // Left from the first goes to the last
      {2, 0, {X(K_RIGHT), X(K_RIGHT), 13}, 0, 13},
      {3, 0, {X(K_LEFT), 13}, 2, 13},
      {3, 2, {X(K_RIGHT), 13}, 0, 13},
      {3, 0, {9, 9, 13}, 2, 13},
      {3, 1, {27}, 1, 27},           // Esc keeps the focus
      {3, 0, {K_RIGHT, 13}, 0, 13},  // 'M' without the prefix is no arrow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " buttons from " << c.start);
    ResetUi();
    Push(c.keys);
    RowResult r = RunRow(c.n, c.start);
    EXPECT_EQ(r.selected, c.selected);
    EXPECT_EQ(r.key, c.key);
    // -1 tells the caller that the row was ended from the keyboard; a mouse click puts 13 here
    // instead.
    EXPECT_EQ(r.click, -1);
    EXPECT_EQ(HeadlessPending(), 0);
    // The focus is shown on the chosen button when the row ends.
    int cols[3] = {10, 30, 50};
    // One cell in from the left edge is still a blank of the face ("Yes" starts at column 15 in a
    // button at 10), so the colour read is the plain 0xFF or 0x00 and not that of the label.
    for (int k = 0; k < c.n; ++k)
      EXPECT_EQ(HeadlessAttr(cols[k] + 1, 15), k == c.selected ? 0xFF : 0x00);
    EXPECT_EQ(Focused.Row, 0);
  }
}

TEST_F(DialogTest, ButtonRowMouseClickVersusDrag) {
  // A click reports differently from a key: click becomes 13 and key holds the number of the
  // button. When no button was clicked, click stays -1 and key is the key that ended the row.
  struct Case {
    int pressCol, releaseCol, releaseRow;
    int selected, click, key;
  };
  const Case cases[] = {
      {32, 33, 15, 1, 13, 1},   // press and release on "No"
      {50, 64, 15, 2, 13, 2},   // the hit zone is 15 cells wide
      {12, 12, 16, 0, -1, 27},  // released on another row: no click, Esc ends it
      {65, 65, 15, 0, -1, 27},  // beside the last button's zone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressCol);
    ResetUi();
    HeadlessSetMousePresent(1);
    MouseInit(46, 1);
    PushHeld(c.pressCol, 15, 1);
    HeadlessPushMouse(c.releaseCol, c.releaseRow, 0);
    RowResult r = RunRow(3, 0);
    EXPECT_EQ(r.selected, c.selected);
    EXPECT_EQ(r.click, c.click);
    EXPECT_EQ(r.key, c.key);
  }
}

TEST_F(DialogTest, ButtonRowCloseMarkEndsLikeEsc) {
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  // RunRow passes 5 and 18 as the last position. The close mark is reached two columns right of
  // that 5, on row 18, just as the other boxes show "[*]" from one to three columns right of their
  // left edge.
  PushHeld(7, 18, 1);
  HeadlessPushMouse(7, 18, 0);
  Push({9});  // a key behind the press stays for whoever reads next
  RowResult r = RunRow(3, 1);
  EXPECT_EQ(r.key, 27);
  // selected is overwritten with 27 as well, so it is no button number after the close mark; a
  // caller has to look at key before using it as an index.
  EXPECT_EQ(r.selected, 27);
  EXPECT_EQ(HeadlessPending(), 1);
}

TEST_F(DialogTest, ButtonRowOncePassReturnsAtOnce) {
  RowResult r = RunRow(2, 1, 1);
  EXPECT_EQ(r.selected, 1);
  EXPECT_EQ(Shots.Passes, 1);
  // A key already waiting is still handled within the single pass: Tab moves the focus from 1
  // round to 0 and is reported in key, without an Enter to end the row.
  Push({9});
  r = RunRow(2, 1, 1);
  EXPECT_EQ(r.selected, 0);
  EXPECT_EQ(r.key, 9);
}

TEST_F(DialogTest, LoneButtonIsFocusedOnlyUnderThePointer) {
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  // Forty repeats make each pointer position last long enough for at least one recorded pass to
  // see it, although a pass uses up several reads.
  PushHeld(40, 2, 0, 40);
  PushHeld(12, 15, 0, 40);
  PushHeld(40, 2, 0, 40);
  RowResult r = RunRow(1, 0);
  // The focus as the passes saw it, repeats folded.
  std::vector<int> seen;
  for (const PageShot& shot : Shots.Shots) {
    int focused = shot.Attr(11, 15) == 0xFF;
    // Only changes are kept, so the expected list does not depend on how many passes each position
    // lasted. It reads: focused at the start, lost with the pointer elsewhere, regained over the
    // button, lost again.
    if (seen.empty() || seen.back() != focused) seen.push_back(focused);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(r.selected, 0);  // -1 becomes 0 at the end
  EXPECT_EQ(r.key, 27);
  EXPECT_EQ(HeadlessAttr(11, 15), 0xFF);
}

// ---- The error box -------------------------------------------------------------------

TEST_F(DialogTest, MessageBoxGeometry) {
  struct Case {
    const char* line1;
    const char* line2;
    int left, right, bottom, okRow;
  };
  // The box is centred on column 40 and reaches half the longer line plus 2 to each side: 10
  // letters give 5 + 2 = 7, so 33 to 47; 19 give 9 + 2 = 11, so 29 to 51. An empty second line
  // takes no row, which moves the bottom and the button up by one.
  const Case cases[] = {
      {"Not Enough", "MEMORY", 33, 47, 15, 13},
      {"Not Enough", "", 33, 47, 14, 12},
      {"There is nothing to do", "", 27, 53, 14, 12},
      {"Ab", "Unable to open file", 29, 51, 15, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    ResetUi();
    PatternPage();
    // Copied before the box opens, to prove after it closes that the cells it covered were put
    // back.
    std::vector<uint8_t> before = PageCopy();
    Push({13});
    MessageBox(c.line1, c.line2);
    ASSERT_FALSE(Shots.Shots.empty());
    // The open box can be checked only in a recorded pass: when MessageBox returns, the live page
    // no longer shows it.
    const PageShot& s = Shots.Shots[0];
    EXPECT_EQ(s.Char(c.left, 9), 0xC9);
    EXPECT_EQ(s.Char(c.right, 9), 0xBB);
    EXPECT_EQ(s.Char(c.left, c.bottom), 0xC8);
    EXPECT_EQ(s.Char(c.right, c.bottom), 0xBC);
    EXPECT_EQ(s.Attr(c.left, 9), 0x4F);
    int mid = c.left + (c.right - c.left) / 2;
    EXPECT_EQ(s.Text(9, mid - 3, mid + 3), " Error ");
    EXPECT_EQ(s.Attr(mid, 9), 0x4E);
    int l1 = (int)strlen(c.line1);
    EXPECT_EQ(s.Text(10, mid - l1 / 2, mid - l1 / 2 + l1 - 1), c.line1);
    EXPECT_EQ(s.Attr(mid - l1 / 2, 10), 0x4F);
    int l2 = (int)strlen(c.line2);
    if (l2) {
      EXPECT_EQ(s.Text(11, mid - l2 / 2, mid - l2 / 2 + l2 - 1), c.line2);
    }
    // "Ok" at column 34, 12 wide, focused, with its shadow in 0x47.
    EXPECT_EQ(s.Attr(34, c.okRow), 0xFF);
    EXPECT_EQ(s.Text(c.okRow, 39, 40), "Ok");
    EXPECT_EQ(s.Char(46, c.okRow), 0xDC);
    EXPECT_EQ(s.Attr(46, c.okRow), 0x47);
    EXPECT_EQ(s.Char(35, c.okRow + 1), 0xDF);
    EXPECT_EQ(s.Attr(35, c.okRow + 1), 0x47);
    // Closed: the page is as it was, the operation window is set.
    EXPECT_EQ(PageCopy(), before);
    int wl, wt, wr, wb;
    ConGetWindow(&wl, &wt, &wr, &wb);
    EXPECT_EQ(wl, 4);
    EXPECT_EQ(wt, 3);
    EXPECT_EQ(wr, 77);
    EXPECT_EQ(wb, 17);
    EXPECT_EQ(ConGetTextAttr(), 0x8F);
    // The box draws its button shadow in 0x47, yet the shared button colour must read 0x78
    // afterwards, or later dialogs would pick up the colour of the error box.
    EXPECT_EQ(Layout.ButtonColour, 0x78);
  }
}

TEST_F(DialogTest, MessageBoxWithOverlongLineStaysOnTheScreen) {
  // By the usual sum 120 letters would need 62 columns on each side of the middle, from -22 to
  // 102. The frame is held to columns 1 to 79 instead and the text is cut inside it. No key is
  // scripted, so the box ends through the script's final Esc.
  std::string line(120, 'L');
  MessageBox(line.c_str(), "x");
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(1, 9), 0xC9);
  EXPECT_EQ(s.Char(79, 9), 0xBB);
  EXPECT_EQ(s.Char(79, 10), 0xBA);  // the text does not run over the frame
  EXPECT_EQ(s.Char(2, 10), 'L');
}

TEST_F(DialogTest, MessageBoxReportsItsTextWithoutATerminal) {
  // One Enter for two boxes: the first is answered with Ok, the second finds the script empty and
  // reports Esc. The report also shows that an empty second line is left out and not printed as a
  // blank one.
  Push({13});
  MessageBox("Not Enough", "MEMORY");
  MessageBox("There is nothing to do", "");
  EXPECT_STREQ(HeadlessReport(),
               "== Error ==\nNot Enough\nMEMORY\n[Ok]\n> Ok\n"
               "== Error ==\nThere is nothing to do\n[Ok]\n> Esc\n");
}

// ---- The input line ----------------------------------------------------------------

struct EditCase {
  const char* name;
  int width;
  const char* previous;
  // When set, the field opens with previous, cut to the width; if previous is empty, defaultText
  // is used after all.
  int usePrevious;
  const char* defaultText;
  int masked;
  std::vector<int> keys;
  // 1 for an accepted line, -1 for a cancelled one.
  int answer;
  const char* result;
  const char* shown;  // the field's cells afterwards
};

TEST_F(DialogTest, InputLineEditing) {
  // Some cases hold two rules at once. "abcdefg" in five cells drops f and g, so Home and Delete
  // leave "bcde". With "abc", Left puts the cursor on c and Backspace takes the b before it. The
  // third Backspace on "ab" finds nothing to delete and is ignored, so z still becomes the text.
  const EditCase cases[] = {
      {"seven letters into five",
       5,
       "",
       0,
       "",
       0,
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 13},
       1,
       "abcde",
       "abcde"},
      {"home then delete",
       5,
       "",
       0,
       "",
       0,
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', X(K_HOME), X(K_DELETE), 13},
       1,
       "bcde",
       "bcde "},
      {"trailing blanks go", 8, "", 0, "", 0, {'a', ' ', ' ', 13}, 1, "a", "a       "},
      {"a single blank stays", 8, "", 0, "", 0, {' ', 13}, 1, " ", "        "},
      {"insert is the start mode",
       8,
       "",
       0,
       "",
       0,
       {'a', 'b', 'c', X(K_HOME), 'X', 13},
       1,
       "Xabc",
       "Xabc    "},
      {"overwrite after Insert",
       8,
       "",
       0,
       "",
       0,
       {'a', 'b', 'c', X(K_HOME), X(K_INSERT), 'X', 13},
       1,
       "Xbc",
       "Xbc     "},
      {"backspace inside", 8, "", 0, "", 0, {'a', 'b', 'c', X(K_LEFT), 8, 13}, 1, "ac", "ac      "},
      {"backspace at the end", 8, "", 0, "", 0, {'a', 'b', 8, 8, 8, 'z', 13}, 1, "z", "z       "},
      {"right past the end adds a blank",
       8,
       "",
       0,
       "",
       0,
       {'a', X(K_RIGHT), 'b', 13},
       1,
       "a b",
       "a b     "},
      {"delete at the end does nothing",
       8,
       "",
       0,
       "",
       0,
       {'a', 'b', X(K_DELETE), 13},
       1,
       "ab",
       "ab      "},
      {"default text", 8, "", 0, "*.*", 0, {13}, 1, "*.*", "*.*     "},
      {"previous cut to the width", 5, "hello world", 1, "x", 0, {13}, 1, "hello", "hello"},
      {"empty previous gives the default", 5, "", 1, "x", 0, {'y', 13}, 1, "xy", "xy   "},
      {"insert into a full field is refused",
       3,
       "",
       0,
       "",
       0,
       {'a', 'b', 'c', X(K_HOME), 'Z', 13},
       1,
       "abc",
       "abc"},
      {"Esc cancels", 8, "", 0, "old", 0, {'n', 27}, -1, "unchanged", "oldn    "},
      {"masked shows stars, overwrites",
       8,
       "",
       0,
       "",
       1,
       {'p', 'w', X(K_HOME), 'q', 13},
       1,
       "qw",
       "**      "},
      {"control keys are not text", 8, "", 0, "", 0, {1, 'a', 13}, 1, "a", "a       "},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetUi();
    FillPage('.', 0x07);
    // A marker text: after Esc it must still be there, which shows that a cancelled line does not
    // touch the caller's buffer.
    char result[300] = "unchanged";
    char previous[300];
    // InputLine writes an accepted answer back into previous, so it needs a writable copy and not
    // the literal from the table.
    strcpy(previous, c.previous);
    PushPause();
    Push(c.keys);
    int answer = InputLine(10, 4, c.width, result, c.usePrevious, previous, c.defaultText, nullptr,
                           0, c.masked, 0, 0);
    EXPECT_EQ(answer, c.answer);
    EXPECT_STREQ(result, c.result);
    // The field appears on row 5 though the call says 4: the row passed to InputLine lies one
    // above the screen row, while the column is used as it is.
    EXPECT_EQ(RowText(5, 10, 10 + c.width - 1), c.shown);
    EXPECT_EQ(HeadlessAttr(10, 5), 0x8F);
    EXPECT_EQ(HeadlessChar(10 + c.width, 5), '.');  // nothing past the field
    EXPECT_EQ(HeadlessPending(), 0);
    // previous is the remembered answer for the next call. A cancelled line must not replace it,
    // and a masked one must not be remembered in it.
    if (c.masked || answer < 0)
      EXPECT_STREQ(previous, c.previous);
    else
      EXPECT_STREQ(previous, c.result);
  }
}

TEST_F(DialogTest, InputLineDropsKeysTypedBeforeItOpened) {
  // No PushPause here, unlike the other input tests, so these keys are already waiting when the
  // line opens.
  Push({'z', 'z'});
  char result[40] = "";
  char previous[40] = "";
  // The typed-ahead keys are discarded; the script then ends with Esc.
  EXPECT_EQ(InputLine(10, 4, 8, result, 0, previous, "", nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(RowText(5, 10, 11), "  ");
}

TEST_F(DialogTest, InputLineTabEndsWhenAsked) {
  char result[40] = "";
  char previous[40] = "";
  PushPause();
  Push({'a', 9});
  // There is no Tab handler in this call; the last argument alone makes Tab end the line, and it
  // counts as accepted, like Enter.
  EXPECT_EQ(InputLine(10, 4, 8, result, 0, previous, "", nullptr, 0, 0, 0, 1), 1);
  EXPECT_STREQ(result, "a");
}

static std::vector<std::string> Searched;
static void RecordSearch(const char* text) {
  Searched.push_back(text);
}

TEST_F(DialogTest, InputLineSearchModeRunsThePrefixSearch) {
  Searched.clear();
  UiHooks.PrefixSearch = RecordSearch;
  char result[40] = "";
  char previous[40] = "";
  PushPause();
  // From the default "a" the line grows to "ab" and "abc". Left puts the cursor on c, the two
  // backspaces take b and then a, and Enter searches for the remaining "c". The steps through "ac"
  // and "c" start no search of their own.
  Push({'b', 'c', X(K_LEFT), 8, 8, 13});
  EXPECT_EQ(InputLine(30, 22, 12, result, 0, previous, "a", nullptr, 0, 0, 1, 0), 1);
  EXPECT_EQ(HeadlessAttr(30, 23), 0x8A);
  // At once, after each character and on Enter; not after the editing keys.
  EXPECT_EQ(Searched, (std::vector<std::string>{"a", "ab", "abc", "c"}));
  EXPECT_STREQ(result, "c");
  // Backspace on an empty search line ends it.
  Searched.clear();
  PushPause();
  // The first Backspace removes the x, the second finds the line empty and ends it. The answer is
  // still 1, so an empty result with 1 is a normal outcome that callers have to expect.
  Push({8, 8});
  EXPECT_EQ(InputLine(30, 22, 12, result, 0, previous, "x", nullptr, 0, 0, 1, 0), 1);
  EXPECT_STREQ(result, "");
  EXPECT_EQ(HeadlessPending(), 0);
}

TEST_F(DialogTest, AskLineOkCancelThroughTheTabHandler) {
  struct Case {
    std::vector<int> keys;
    int8_t answer;
    const char* text;
  };
  const Case cases[] = {
      {{13}, 1, "*.*"},
      {{'a', 13}, 1, "*.*a"},
      {{9, 9, 13, 13}, -1, "keep"},  // Tab into the buttons, Tab to "Cancel"
      {{9, X(K_RIGHT), X(K_LEFT), 13, 13}, 1, "*.*"},
      {{9, X(K_DOWN), 'b', 13}, 1, "*.*b"},  // Down goes back to the text
      {{27}, -1, "keep"},
  };
  for (const Case& c : cases) {
    ResetUi();
    PatternPage();
    std::vector<uint8_t> before = PageCopy();
    char text[80] = "";
    PushPause();
    Push(c.keys);
    int8_t answer = 0;
    AskLine(" Select Items ", text, "*.*", &answer);
    EXPECT_EQ(answer, c.answer);
    // On a cancel the caller's text must stay as it was passed in, which is empty here; the text
    // column of the table counts only for accepted cases.
    EXPECT_STREQ(text, c.answer > 0 ? c.text : "");
    EXPECT_EQ(PageCopy(), before);
    ASSERT_FALSE(Shots.Shots.empty());
    const PageShot& s = Shots.Shots[0];
    EXPECT_EQ(s.Char(20, 8), 0xC9);
    EXPECT_EQ(s.Char(60, 14), 0xBC);
    EXPECT_EQ(s.Text(14, 21, 23), "[*]");
    EXPECT_EQ(s.Text(8, 33, 46), " Select Items ");
    EXPECT_EQ(s.Text(10, 27, 29), "*.*");
    EXPECT_EQ(s.Text(12, 27, 28), "Ok");
    // The Ok button shows the focus from the start, while keys still go to the text line; Tab is
    // what hands them to the buttons.
    EXPECT_EQ(s.Attr(22, 12), 0xFF);
    EXPECT_EQ(s.Text(12, 49, 54), "Cancel");
    EXPECT_EQ(s.Attr(46, 12), 0x00);
  }
}

TEST_F(DialogTest, AskLineOpensWithTheLastValue) {
  // A text that is not empty takes precedence over the default, so "1.exe" must not appear.
  char text[80] = "OLD*.TXT";
  PushPause();
  Push({13});
  int8_t answer = 0;
  AskLine(" Look For A File ", text, "1.exe", &answer);
  EXPECT_EQ(answer, 1);
  EXPECT_STREQ(text, "OLD*.TXT");
}

TEST_F(DialogTest, CheckBoxToggledWithSpaceInTheButtonArea) {
  // FocusButtons gets no positions through InputLine; the check box and the buttons are found
  // through Layout, which therefore has to be filled before drawing and before the line opens.
  Layout.CheckColumn = 10;
  Layout.CheckRow = 8;
  Layout.CheckWidth = 20;
  Layout.CheckState = 0;
  Layout.OkColumn = 15;
  Layout.CancelColumn = 52;
  Layout.ButtonRow = 12;
  Layout.Focus = 0;
  DrawCheckLine(10, 8, "Xtract with PathNames", 0);
  // The check line counts from one above in the other direction than InputLine: row 8 lands on
  // screen row 7. Column 10 is where the X goes, with the brackets on 9 and 11.
  EXPECT_EQ(RowText(7, 9, 11), "[ ]");
  EXPECT_EQ(HeadlessAttr(9, 7), 0x7E);
  EXPECT_EQ(HeadlessAttr(10, 7), 0x7B);
  EXPECT_EQ(RowText(7, 13, 33), "Xtract with PathNames");
  EXPECT_EQ(HeadlessAttr(13, 7), 0x7F);
  EXPECT_EQ(HeadlessAttr(15, 12), 0xFF);
  EXPECT_EQ(HeadlessAttr(52, 12), 0x00);

  char path[80] = "";
  PushPause();
  Push({9, ' ', 13, 13});
  // The same buffer serves as result and as previous. It is empty on this first call, so the
  // default fills it. CheckState is kept between the calls, which is why the same keys switch the
  // box on here and off in the second run.
  EXPECT_EQ(InputLine(7, 9, 40, path, 1, path, "C:\\", FocusButtons, 1, 0, 0, 0), 1);
  EXPECT_EQ(Layout.CheckState, 1);
  EXPECT_EQ(HeadlessChar(10, 7), 'X');
  PushPause();
  Push({9, ' ', 13, 13});
  InputLine(7, 9, 40, path, 1, path, "C:\\", FocusButtons, 1, 0, 0, 0);
  EXPECT_EQ(Layout.CheckState, 0);
  EXPECT_EQ(HeadlessChar(10, 7), ' ');
}

TEST_F(DialogTest, ClickOnCancelEndsTheDialogCancelled) {
  // This dialog has no check box: the state is -1, neither off nor on, and no position is set for
  // one.
  Layout.CheckState = -1;
  Layout.OkColumn = 22;
  Layout.CancelColumn = 46;
  Layout.ButtonRow = 12;
  Layout.Focus = 0;
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  char text[40] = "";
  PushPause();
  Push({'a'});
  PushHeld(50, 12, 1);
  HeadlessPushMouse(50, 12, 0);
  // The 'a' typed before the click is dropped with the cancelled line, so the second call finds
  // the buffer empty and opens with "go".
  EXPECT_EQ(InputLine(27, 9, 24, text, 1, text, "", FocusButtons, 1, 0, 0, 0), -1);
  EXPECT_STREQ(text, "");
  PushHeld(24, 12, 1);
  HeadlessPushMouse(24, 12, 0);
  EXPECT_EQ(InputLine(27, 9, 24, text, 1, text, "go", FocusButtons, 1, 0, 0, 0), 1);
  EXPECT_STREQ(text, "go");
}

// ---- The list picker -------------------------------------------------------------------

static const char* const Items[] = {"One", "Two", "Three", "Four", "Five"};

TEST_F(DialogTest, ListPickerMovesWrapsAndPicks) {
  struct Case {
    int start;
    std::vector<int> keys;
    // result is the return value and selected the caller's variable. They agree on a pick and
    // differ on Esc, where the return is -1 and the variable keeps its start.
    int result, selected;
  };
  const Case cases[] = {
      {0, {X(K_UP), 13}, 4, 4},    // up from the first wraps to the last
      {4, {X(K_DOWN), 13}, 0, 0},  // down from the last wraps to the first
      {2, {X(K_LEFT), X(K_LEFT), 13}, 0, 0},
      {1, {X(0x9D), X(0xA0), 13}, 3, 3},  // ALT-Right and ALT-Down move too
      {3, {27}, -1, 3},                   // Esc leaves *selected alone
      {0, {X(0x12)}, 2, 2},               // ALT-E picks item 2 directly
      {0, {X(0x2F), 13}, 0, 0},           // ALT-V is item 8: not in a list of 5
      {0, {X(0x26)}, 4, 4},               // ALT-L is item 4
      {1, {'P', 13}, 1, 1},               // a plain letter is no ALT key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start);
    ResetUi();
    PatternPage();
    std::vector<uint8_t> before = PageCopy();
    // Set to something other than 0 so that the check below proves the list itself resets the main
    // menu's remembered choice.
    Menus.LastChoice = 9;
    Push(c.keys);
    int selected = c.start;
    EXPECT_EQ(ListPicker(10, 30, 4, Items, 5, " Pick ", &selected, 0), c.result);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(Menus.LastChoice, 0);
    EXPECT_EQ(PageCopy(), before);
    EXPECT_EQ(HeadlessPending(), 0);
  }
}

TEST_F(DialogTest, ListPickerDrawing) {
  int selected = 2;
  ListPicker(10, 30, 4, Items, 5, " Pick ", &selected, 0);
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(10, 4), 0xC9);
  EXPECT_EQ(s.Char(30, 10), 0xBC);
  EXPECT_EQ(s.Text(10, 11, 13), "[*]");
  EXPECT_EQ(s.Text(4, 17, 22), " Pick ");
  EXPECT_EQ(s.Attr(17, 4), 0x70);
  // Centred: 11 + 19 / 2 - len / 2.
  EXPECT_EQ(s.Text(5, 19, 21), "One");
  EXPECT_EQ(s.Text(7, 18, 22), "Three");
  // The highlight fills the whole inside of the box, columns 11 to 29, and not just the text; the
  // frame at column 30 is left alone.
  for (int x = 11; x < 30; ++x) {
    EXPECT_EQ(s.Attr(x, 7), 0x9E) << x;
    EXPECT_EQ(s.Attr(x, 6), 0x7F) << x;
  }
  EXPECT_EQ(s.Char(30, 7), 0xBA);
}

TEST_F(DialogTest, ListPickerMouse) {
  struct Case {
    int col, row;
    uint16_t buttons;
    int result;
  };
  // Item n is on row 5 + n, so row 8 picks item 3. Column 29 is the last one inside the frame, and
  // the second button picks like the first.
  const Case cases[] = {
      {15, 8, 1, 3},  // a press on the fourth item
      {29, 5, 2, 0},
      {12, 10, 1, -1},  // the close mark on the bottom edge
      {31, 8, 1, -1},   // outside the box: nothing, then the script's Esc
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
    ResetUi();
    HeadlessSetMousePresent(1);
    MouseInit(46, 1);
    PushHeld(c.col, c.row, c.buttons);
    HeadlessPushMouse(c.col, c.row, 0);
    int selected = 1;
    EXPECT_EQ(ListPicker(10, 30, 4, Items, 5, " Pick ", &selected, 0), c.result);
  }
}

TEST_F(DialogTest, ListPickerHighlightFollowsThePointer) {
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  // No button is pressed: resting on row 9 is enough to move the highlight to item 4, which Enter
  // then picks.
  PushHeld(20, 9, 0);
  Push({13});
  int selected = 0;
  EXPECT_EQ(ListPicker(10, 30, 4, Items, 5, " Pick ", &selected, 0), 4);
}

// ---- Menus ---------------------------------------------------------------------------

TEST_F(DialogTest, MainMenuUpFromTheFirstItemIsExit) {
  Push({X(K_UP), 13});
  MainMenu();
  EXPECT_EQ(Ran, std::vector<int>{17});
  EXPECT_EQ(Menus.LastChoice, 17);
  // Two passes are needed, one before and one after the move, since the first and the last
  // recorded page are compared with different highlights.
  ASSERT_GE(Shots.Shots.size(), 2u);
  const PageShot& opened = Shots.Shots[0];
  EXPECT_EQ(opened.Text(2, 34, 43), " PEL MENU ");
  EXPECT_EQ(opened.Text(3, 27, 52), "Help                    F1");
  EXPECT_EQ(opened.Attr(27, 3), 0x9E);
  const PageShot& moved = Shots.Shots.back();
  EXPECT_EQ(moved.Text(20, 27, 52), "Exit PEL               F10");
  EXPECT_EQ(moved.Attr(27, 20), 0x9E);
  EXPECT_EQ(moved.Attr(27, 3), 0x7F);
  EXPECT_EQ(moved.Char(24, 21), 0xC8);
}

TEST_F(DialogTest, MainMenuOpensOnTheLastChoiceUntilAnotherList) {
  Push({X(K_DOWN), 13});
  MainMenu();
  EXPECT_EQ(Menus.LastChoice, 1);
  Push({13});
  MainMenu();
  EXPECT_EQ(Ran, (std::vector<int>{1, 1}));
  // Any other list resets the choice.
  int selected = 0;
  Push({13});
  ListPicker(10, 30, 4, Items, 5, "", &selected, 0);
  Push({13});
  MainMenu();
  EXPECT_EQ(Ran, (std::vector<int>{1, 1, 0}));
  // A cancelled menu leaves it at 0.
  Menus.LastChoice = 5;
  // A cancelled menu runs nothing, so Ran keeps its three entries while the remembered choice goes
  // from 5 to 0.
  Push({27});
  MainMenu();
  EXPECT_EQ(Menus.LastChoice, 0);
  EXPECT_EQ(Ran.size(), 3u);
}

TEST_F(DialogTest, MenuCommandRowsAndArchiveMode) {
  // The loop runs one past both ends on purpose: -1 and COMMAND_COUNT must be ignored, so only the
  // real rows appear in Ran.
  for (int i = -1; i <= COMMAND_COUNT; ++i) MenuCommand(i);
  std::vector<int> all;
  for (int i = 0; i < COMMAND_COUNT; ++i) all.push_back(i);
  EXPECT_EQ(Ran, all);
  Ran.clear();
  // In an archive view rows 0, 8, 9, 10, 12 and 13 must do nothing; the others run as before.
  Prog.ArchiveView = 1;
  for (int i = 0; i < COMMAND_COUNT; ++i) MenuCommand(i);
  EXPECT_EQ(Ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 11, 14, 15, 16, 17}));
  // A row without an action does nothing.
  Commands.Action[3] = nullptr;
  Ran.clear();
  MenuCommand(3);
  EXPECT_TRUE(Ran.empty());
  // Both menus show these texts in exactly 26 columns (27 to 52 and 5 to 30), so a longer or
  // shorter one would spoil the layout.
  for (int i = 0; i < COMMAND_COUNT; ++i) EXPECT_EQ(strlen(CommandTexts[i]), 26u) << i;
}

// ALT as a held key (a terminal that reports modifiers): the list opens when
// ALT goes down and releasing ALT closes it.
static void ReleaseAltWhenScriptEnds(int) {
  if (HeadlessPending() == 0) HeadlessSetKeyFlags(0);
}

TEST_F(DialogTest, AltMenuHoldAndRelease) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::vector<int> ran;
    int stillHeld;
  };
  // The ALT list covers commands 8 to 16 and opens on 8. Two steps down and a release run 10, one
  // step up wraps to 16, and the letter with scan code 0x32 is entry 5, so 8 + 5 = 13. Released
  // without any move, the menu runs nothing.
  const Case cases[] = {
      {"release at once", {}, {}, 0},
      {"down twice then release", {X(K_DOWN), X(K_DOWN)}, {10}, 0},
      {"up wraps to the last", {X(0x98)}, {16}, 0},
      {"a letter picks while ALT is down", {X(0x32)}, {13}, 1},
      {"Esc while held", {X(K_DOWN), 27}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetUi();
    Ran.clear();
    // Installed again after ResetUi, so that the recorders are what AltMenu finds, whatever the
    // reset did to the command table.
    InstallRecorders(std::make_integer_sequence<int, COMMAND_COUNT>{});
    Shots.OnPass = ReleaseAltWhenScriptEnds;
    HeadlessSetKeyFlags(KF_ALT);
    Push(c.keys);
    AltMenu();
    EXPECT_EQ(Ran, c.ran);
    // Closed by a key while ALT is down, the mark stays until ALT is let go.
    EXPECT_EQ(AltHeld(), c.stillHeld);
    EXPECT_EQ(Menus.AltOpen, c.stillHeld);
    ASSERT_FALSE(Shots.Shots.empty());
    const PageShot& s = Shots.Shots[0];
    EXPECT_EQ(s.Text(12, 9, 24), " ALT - Commands ");
    EXPECT_EQ(s.Text(13, 5, 30), "Set comment file     ALT-C");
    EXPECT_EQ(s.Attr(5, 13), 0x9E);
    EXPECT_EQ(s.Text(21, 5, 30), "Set volume           ALT-V");
    EXPECT_EQ(s.Char(2, 22), 0xC8);
  }
}

TEST_F(DialogTest, AltMenuIsNotReopenedWhileAltStaysDown) {
  HeadlessSetKeyFlags(KF_ALT);
  Push({X(0x1F)});  // ALT-S picks "Save setup" while ALT is still held
  AltMenu();
  EXPECT_EQ(Ran, std::vector<int>{15});
  EXPECT_EQ(Menus.AltOpen, 1);
  int passes = Shots.Passes;
  // AltOpen is still 1 from the first list, so this call returns without a pass. Only a call made
  // with ALT up clears the mark, and that one opens no list either.
  AltMenu();
  EXPECT_EQ(Shots.Passes, passes);  // no list this time
  HeadlessSetKeyFlags(0);
  AltMenu();
  EXPECT_EQ(Menus.AltOpen, 0);
  EXPECT_EQ(Ran.size(), 1u);
}

// ALT+letter as one key (no modifier reports): the command runs directly.
TEST_F(DialogTest, AltLetterKeysRunTheirCommand) {
  // In the order of the ALT list, since the position of a scan code here is its index and
  // ALT_FIRST plus that index is the command.
  const uint8_t scans[9] = {0x2E, 0x20, 0x12, 0x21, 0x26, 0x32, 0x19, 0x1F, 0x2F};
  for (int i = 0; i < 9; ++i) {
    Ran.clear();
    EXPECT_EQ(AltLetterIndex(scans[i]), i);
    EXPECT_EQ(AltCommandKey(scans[i]), 1);
    EXPECT_EQ(Ran, std::vector<int>{ALT_FIRST + i});
  }
  Ran.clear();
  EXPECT_EQ(AltCommandKey(0x1E), 0);  // ALT-A is no command
  EXPECT_EQ(AltCommandKey(0x48), 0);
  EXPECT_TRUE(Ran.empty());
  EXPECT_EQ(Shots.Passes, 0);  // no list opened
}

TEST_F(DialogTest, AltLetterWhileTheFlagShowsAltKeepsTheListShut) {
  HeadlessSetKeyFlags(KF_ALT);
  // Running the command by its letter also sets the mark that ALT has been used. Without it the
  // AltMenu call below would open the list under a key that was already answered.
  EXPECT_EQ(AltCommandKey(0x2E), 1);
  EXPECT_EQ(Ran, std::vector<int>{8});
  AltMenu();
  EXPECT_EQ(Shots.Passes, 0);
  HeadlessSetKeyFlags(0);
  AltMenu();
  EXPECT_EQ(Menus.AltOpen, 0);
  EXPECT_EQ(Ran.size(), 1u);
}

TEST_F(DialogTest, PointerOnTheCheckBoxTogglesItWithAClickAndLeavesWhenMovedAway) {
  Layout.CheckColumn = 10;
  Layout.CheckRow = 8;
  Layout.CheckWidth = 20;
  Layout.CheckState = 0;
  Layout.OkColumn = 15;
  Layout.CancelColumn = 52;
  Layout.ButtonRow = 12;
  Layout.Focus = 0;
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  DrawCheckLine(10, 8, "Xtract with PathNames", 0);
  // Three reads resting on the box, then press and release to toggle it, then the pointer moves
  // off, which gives the keys back to the text line so that Enter accepts the path. The mouse
  // events stand ahead of the Enter, so no PushPause is needed.
  PushHeld(12, 7, 0, 3);
  PushHeld(12, 7, 1);
  HeadlessPushMouse(12, 7, 0);
  PushHeld(40, 2, 0, 3);
  HeadlessPushKey(13);
  char path[80] = "";
  EXPECT_EQ(InputLine(7, 9, 40, path, 1, path, "D:\\", FocusButtons, 1, 0, 0, 0), 1);
  EXPECT_EQ(Layout.CheckState, 1);
  EXPECT_EQ(HeadlessChar(10, 7), 'X');
  EXPECT_STREQ(path, "D:\\");
  EXPECT_EQ(HeadlessPending(), 0);
}

TEST_F(DialogTest, HoldModeCloseMarkRunsNothing) {
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  HeadlessSetKeyFlags(KF_ALT);
  // One step down puts the highlight on command 9, which letting go of ALT would run. Closing by
  // the mark must cancel that, also when ALT is released afterwards.
  Push({X(K_DOWN)});
  PushHeld(4, 22, 1);
  HeadlessPushMouse(4, 22, 0);
  AltMenu();
  EXPECT_TRUE(Ran.empty());
  HeadlessSetKeyFlags(0);
  AltMenu();
  EXPECT_EQ(Menus.AltOpen, 0);
}
