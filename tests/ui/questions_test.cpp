// The question box, the stop check, the comment window and the key waits.
#include "support/ui_fixture.h"

namespace {

void PushPause() {
  HeadlessPushMouse(0, 0, 0);
}

int Deleted;
void CountDelete() {
  Deleted++;
}

int Ask(const std::vector<int>& keys) {
  for (int k : keys) {
    if (k >= 0x100)
      HeadlessPushExtended((uint8_t)(k - 0x100));
    else
      HeadlessPushKey(k);
  }
  return QuestionBox(10, 70, 7, 12, " Exist ", "C:\\WORK\\FILE.TXT", "Already Exists, OVERWRITE ?",
                     "Yes", 12, "No", 27, "All", 41, "Cancel", 56);
}

using QuestionTest = UiTest;

}  // namespace

TEST_F(QuestionTest, AnswersAreTheFocusedButtonOrSevenForEsc) {
  struct Case {
    std::vector<int> keys;
    int answer;
  };
  const Case cases[] = {
      {{13}, 0},          {{9, 13}, 1},          {{9, 9, 13}, 2},
      {{9, 9, 9, 13}, 3}, {{9, 9, 9, 9, 13}, 0}, {{0x14B, 13}, 3},
      {{27}, 7},          {{9, 27}, 7},          {{}, 7},  // the end of the script reads as Esc
  };
  for (const Case& c : cases) {
    ResetUi();
    EXPECT_EQ(Ask(c.keys), c.answer);
    EXPECT_EQ(HeadlessPending(), 0);
  }
}

TEST_F(QuestionTest, LayoutWithSubject) {
  PatternPage();
  std::vector<uint8_t> before = PageCopy();
  Ask({13});
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(10, 7), 0xC9);
  EXPECT_EQ(s.Char(70, 12), 0xBC);
  EXPECT_EQ(s.Attr(10, 7), 0x7F);
  EXPECT_EQ(s.Text(7, 37, 43), " Exist ");
  EXPECT_EQ(s.Attr(37, 7), 0x7F);
  // Subject centred between 12 and 42, question between 43 and 70.
  EXPECT_EQ(s.Text(8, 19, 34), "C:\\WORK\\FILE.TXT");
  EXPECT_EQ(s.Attr(19, 8), 0x7E);
  EXPECT_EQ(s.Text(8, 43, 69), "Already Exists, OVERWRITE ?");
  EXPECT_EQ(s.Attr(43, 8), 0x70);
  // Four buttons on row bottom - 2, the first focused, in 0x78.
  EXPECT_EQ(s.Attr(12, 10), 0xFF);
  EXPECT_EQ(s.Attr(27, 10), 0x00);
  EXPECT_EQ(s.Char(24, 10), 0xDC);
  EXPECT_EQ(s.Attr(24, 10), 0x78);
  EXPECT_EQ(s.Text(10, 59, 64), "Cancel");
  EXPECT_EQ(PageCopy(), before);
  EXPECT_EQ(Windows.Saved[12], nullptr);
}

TEST_F(QuestionTest, LongSubjectIsShortenedToThirty) {
  HeadlessPushKey(13);
  QuestionBox(10, 70, 7, 12, " Path ", "C:\\A_VERY_LONG\\DIRECTORY\\NAMES\\HERE\\FILE.TXT",
              " Is Not Valid, CONTINUE ? ", "Yes", 18, "Cancel", 53, nullptr, 0, nullptr, 0);
  const PageShot& s = Shots.Shots[0];
  // 12 + 15 - 15 = 12: the shortened subject fills columns 12-41.
  EXPECT_EQ(s.Text(8, 12, 41), "C:\\...TORY\\NAMES\\HERE\\FILE.TXT");
}

TEST_F(QuestionTest, WithoutSubjectTheQuestionIsCentredLower) {
  HeadlessPushKey(13);
  QuestionBox(23, 59, 7, 13, " Please Confirm ", "", "Abort Extracting ?", "Ok", 26, "Cancel", 45,
              nullptr, 0, nullptr, 0);
  const PageShot& s = Shots.Shots[0];
  // 23 + 18 - 9 = 32.
  EXPECT_EQ(s.Text(9, 32, 49), "Abort Extracting ?");
  EXPECT_EQ(s.Attr(32, 9), 0x70);
  EXPECT_EQ(s.Text(8, 24, 58), std::string(35, ' '));
  EXPECT_EQ(s.Attr(26, 11), 0xFF);
  EXPECT_EQ(s.Attr(45, 11), 0x00);
}

TEST_F(QuestionTest, TextWindowAfterTheBox) {
  struct Case {
    uint8_t running, inShell;
    int left, top, right, bottom;
  };
  const Case cases[] = {{1, 0, 4, 3, 77, 17}, {0, 1, 4, 3, 77, 17}, {0, 0, 1, 1, 80, 25}};
  for (const Case& c : cases) {
    ResetUi();
    Op.Running = c.running;
    Op.InShell = c.inShell;
    ConWindow(4, 3, 77, 17);
    ConGotoXY(5, 6);
    Ask({13});
    int l, t, r, b;
    ConGetWindow(&l, &t, &r, &b);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(t, c.top);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(b, c.bottom);
    EXPECT_EQ(ConWhereX(), 5);
    EXPECT_EQ(ConWhereY(), 6);
  }
}

TEST_F(QuestionTest, ReportsTheQuestionAndTheAnswerWithoutATerminal) {
  Ask({9, 9, 13});
  EXPECT_STREQ(HeadlessReport(),
               "== Exist ==\nC:\\WORK\\FILE.TXT\nAlready Exists, OVERWRITE ?\n"
               "[Yes] [No] [All] [Cancel]\n> All\n");
  HeadlessClearReport();
  HeadlessPushKey(27);
  QuestionBox(23, 59, 7, 13, " Please Confirm ", "", "Abort Testing ?", "Ok", 26, "Cancel", 45,
              nullptr, 0, nullptr, 0);
  EXPECT_STREQ(HeadlessReport(), "== Please Confirm ==\nAbort Testing ?\n[Ok] [Cancel]\n> Esc\n");
}

TEST_F(QuestionTest, CheckAbortWithoutAKeyReturnsAtOnce) {
  Op.Stop = 1;
  EXPECT_EQ(CheckAbort("Abort Extracting ?", 1), 0);
  EXPECT_EQ(Op.Stop, 0);
  EXPECT_EQ(Shots.Passes, 0);
  EXPECT_STREQ(HeadlessReport(), "");
}

TEST_F(QuestionTest, CheckAbortAsksAfterAKey) {
  struct Case {
    std::vector<int> answerKeys;
    uint8_t move, updating;
    int answer, deleted;
  };
  const Case cases[] = {
      {{13}, 0, 0, 0, 0},    {{9, 13}, 0, 0, 1, 1},
      {{9, 13}, 1, 0, 1, 0},  // move mode keeps the archive
      {{9, 13}, 0, 1, 1, 0},  // an existing archive is not removed
      {{27}, 0, 0, 7, 0},
  };
  for (const Case& c : cases) {
    ResetUi();
    Deleted = 0;
    StopHooks.DeleteArchive = CountDelete;
    Op.MoveMode = c.move;
    Op.Updating = c.updating;
    // The keys that made the stop test ask are thrown away first.
    HeadlessPushKey('x');
    HeadlessPushKey('y');
    PushPause();
    for (int k : c.answerKeys) HeadlessPushKey(k);
    EXPECT_EQ(CheckAbort("Abort Compression", 1), c.answer);
    EXPECT_EQ(Op.Stop, c.answer);
    EXPECT_EQ(Deleted, c.deleted);
    EXPECT_EQ(HeadlessPending(), 0);
    ASSERT_FALSE(Shots.Shots.empty());
    EXPECT_EQ(Shots.Shots[0].Text(7, 33, 48), " Please Confirm ");
  }
  // Without delete-on-stop nothing is removed.
  ResetUi();
  Deleted = 0;
  StopHooks.DeleteArchive = CountDelete;
  HeadlessPushKey('x');
  PushPause();
  HeadlessPushKey(9);
  HeadlessPushKey(13);
  EXPECT_EQ(CheckAbort("Abort Deleting ?", 0), 1);
  EXPECT_EQ(Deleted, 0);
}

TEST_F(QuestionTest, CommentWindowShowsTheBlockAndWaits) {
  PatternPage();
  std::vector<uint8_t> before = PageCopy();
  ConWindow(4, 3, 77, 17);
  ConGotoXY(3, 4);
  const char text[] = "Hello\r\nWorld";
  HeadlessPushMouse(0, 0, 0);  // the key arrives while the window waits
  HeadlessPushKey('k');
  ShowCommentBlock((const uint8_t*)text, (uint16_t)strlen(text));
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(1, 1), 0xC9);
  EXPECT_EQ(s.Attr(1, 1), 0x8B);
  EXPECT_EQ(s.Text(1, 32, 45), " Comment File ");
  EXPECT_EQ(s.Attr(32, 1), 0x8E);
  EXPECT_EQ(s.Text(2, 2, 6), "Hello");
  EXPECT_EQ(s.Attr(2, 2), 0x8F);
  EXPECT_EQ(s.Text(3, 2, 6), "World");
  EXPECT_EQ(s.Text(23, 33, 45), " Press A Key ");
  EXPECT_EQ(s.Attr(33, 23), 0x8E);
  EXPECT_EQ(HeadlessPending(), 0);
  EXPECT_EQ(PageCopy(), before);
  int l, t, r, b;
  ConGetWindow(&l, &t, &r, &b);
  EXPECT_EQ(l, 4);
  EXPECT_EQ(b, 17);
  EXPECT_EQ(ConWhereX(), 3);
  EXPECT_EQ(ConWhereY(), 4);
}

// A comment written with line feeds alone (or mixed) shows line by line
// from the window's first column, never as a staircase.
TEST_F(QuestionTest, CommentLinesEndedByLineFeedsAloneStartAtTheLeft) {
  const char text[] = "one\ntwo\r\nthree\n\nfive";
  HeadlessPushMouse(0, 0, 0);
  HeadlessPushKey('k');
  ShowCommentBlock((const uint8_t*)text, (uint16_t)strlen(text));
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Text(2, 2, 8), "one    ");
  EXPECT_EQ(s.Text(3, 2, 8), "two    ");
  EXPECT_EQ(s.Text(4, 2, 8), "three  ");
  EXPECT_EQ(s.Text(5, 2, 8), "       ");
  EXPECT_EQ(s.Text(6, 2, 8), "five   ");
}

TEST_F(QuestionTest, WaitKeyOrClickReadsTheWholeKeyAfterADelay) {
  HeadlessPushExtended(0x3B);
  HeadlessPushKey('n');
  uint64_t start = HeadlessClockMs();
  WaitKeyOrClick();
  EXPECT_EQ(HeadlessClockMs() - start, 100u);
  EXPECT_EQ(HeadlessPending(), 1);
  EXPECT_EQ(ReadKey(), 'n');
  // A click ends the wait too.
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  HeadlessPushMouse(5, 5, 1);
  HeadlessPushMouse(5, 5, 1);
  HeadlessPushMouse(5, 5, 0);
  HeadlessPushKey('m');
  WaitKeyOrClick();
  EXPECT_EQ(HeadlessPending(), 1);
}

TEST_F(QuestionTest, FlushKeyboardDropsWaitingKeys) {
  HeadlessPushText("abc");
  HeadlessPushExtended(0x48);
  FlushKeyboard();
  EXPECT_EQ(HeadlessPending(), 0);
  EXPECT_EQ(KeyAvailable(), 0);
}
