// The critical-error handler: its texts, Retry and Fail, the mouse kept out
// of the box, and a real DOS call on a drive that is not ready.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/mouse.h"
#include "support/ui_fixture.h"
#include "ui/critical.h"

namespace {

std::vector<int> PresentInBox;
// TakeShot calls this on each pass of the wait loop, so the list holds the mouse state as it was
// while the box was open.
void NotePresent(int) {
  PresentInBox.push_back(Mouse.Present);
}

class CriticalTest : public UiTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: ResetUi sets Shots.OnPass to null and would drop the
    // hook.
    UiTest::SetUp();
    PresentInBox.clear();
    Shots.OnPass = NotePresent;
  }
  void TearDown() override {
    DosSetCriticalHandler(nullptr);
    unsetenv("PEL_DRIVES");
    DosResetDrives();
    UiTest::TearDown();
  }
};

}  // namespace

// The position in the table matters, because error codes select by it: code 10 gives "Write
// fault.". Entry 15 is checked here although code 15 shows entry 2, as the next test expects.
TEST_F(CriticalTest, TheSixteenTexts) {
  const char* expect[16] = {
      "Write protect.",        "Unknown unit.",       "Drive or device not ready.",
      "Unknown command.",      "Data error (CRC).",   "Bad request.",
      "Seek error.",           "Unknown media type.", "Sector not found.",
      "Printer out of paper.", "Write fault.",        "Read fault.",
      "General failure.",      "Reserved.",           "Reserved.",
      "Invalid disk change.",
  };
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(CriticalTexts[i], expect[i]) << i;
}

TEST_F(CriticalTest, AnswersPerErrorKind) {
  struct Case {
    uint16_t code, device;
    std::vector<int> keys;  // 13 takes "Abort", 9 13 takes "Retry"
    int action;
    const char* message;
    int mouseInBox;
  };
  // Device 1 shows as B: and 3 as D:, while 0x8000 drops the drive letter. Codes 2 and 7 and the
  // character device expect CRIT_FAIL even when Retry is chosen.
  const Case cases[] = {
      {0, 1, {9, 13}, CRIT_RETRY, "B: Write protect.", 1},
      {0, 1, {13}, CRIT_FAIL, "B: Write protect.", 1},
      {0, 1, {27}, CRIT_FAIL, "B: Write protect.", 1},
      {10, 2, {9, 13}, CRIT_RETRY, "C: Write fault.", 1},
      {11, 0, {13}, CRIT_FAIL, "A: Read fault.", 1},
      {2, 0, {9, 13}, CRIT_FAIL, "A: Drive or device not ready.", 0},  // fails whatever the choice
      {7, 3, {9, 13}, CRIT_FAIL, "D: Unknown media type.", 0},
      {12, 0, {13}, CRIT_FAIL, "A: General failure.", 0},
      {15, 0, {9, 13}, CRIT_RETRY, "A: Drive or device not ready.", 1},  // 15 and up: code 2's text
      {0x103, 0, {9, 13}, CRIT_RETRY, "A: Unknown command.", 1},         // the low byte counts
      {10, 0x8000, {9, 13}, CRIT_FAIL, "Printer out of paper.", 0},      // a character device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // SetUp ran once for the whole table, so each case resets the screen itself and then hooks
    // NotePresent in again.
    ResetUi();
    PresentInBox.clear();
    Shots.OnPass = NotePresent;
    // Announced before MouseInit so that it finds a mouse; the next test leaves this out and gets
    // Mouse.Present 0.
    HeadlessSetMousePresent(1);
    MouseInit(46, 1);
    // The keys are queued beforehand because CriticalError returns only after it has its answer.
    for (int k : c.keys) HeadlessPushKey(k);
    PatternPage();
    std::vector<uint8_t> before = PageCopy();
    EXPECT_EQ(CriticalError(c.code, c.device), c.action);
    ASSERT_FALSE(Shots.Shots.empty());
    // The box can be examined only in a shot, since the page is back to its old content once the
    // call returns.
    const PageShot& s = Shots.Shots[0];
    EXPECT_EQ(s.Char(15, 6), 0xC9);
    EXPECT_EQ(s.Char(65, 12), 0xBC);
    EXPECT_EQ(s.Text(6, 37, 43), " Error ");
    int len = (int)strlen(c.message);
    // Centred on column 40: "B: Write protect." has 17 characters, so it starts at 40 - 8 = 32 and
    // ends at 48.
    int start = 15 + 25 - len / 2;
    EXPECT_EQ(s.Text(8, start, start + len - 1), c.message);
    EXPECT_EQ(s.Text(10, 26, 30), "Abort");
    EXPECT_EQ(s.Text(10, 54, 58), "Retry");
    for (int present : PresentInBox) EXPECT_EQ(present, c.mouseInBox);
    EXPECT_EQ(Mouse.Present, 1);
    // Zero means that each hiding of the pointer was matched by a showing.
    EXPECT_EQ(MouseDrvHideCount(), 0);
    EXPECT_EQ(PageCopy(), before);
  }
}

TEST_F(CriticalTest, WithoutAMouseNothingCallsTheDriver) {
  MouseInit(46, 1);
  ASSERT_EQ(Mouse.Present, 0);
  int hides = MouseDrvHideCount();
  HeadlessPushKey(13);
  EXPECT_EQ(CriticalError(0, 0), CRIT_FAIL);
  EXPECT_EQ(Mouse.Present, 0);
  EXPECT_EQ(MouseDrvHideCount(), hides);
}

TEST_F(CriticalTest, DriveNotReadyThroughTheDosServices) {
  char tmpl[] = "/tmp/pel-crit-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // This folder is not created yet, which is what makes drive A: not ready.
  std::string gone = std::string(tmpl) + "/floppy";
  setenv("PEL_DRIVES", ("A=" + gone).c_str(), 1);
  DosResetDrives();
  InstallCriticalHandler();
  struct Case {
    std::vector<int> keys;
  };
  const Case cases[] = {{{13}}, {{9, 13}}, {{27}}};
  for (const Case& c : cases) {
    // There is no ResetUi in this loop, so without clearing, Shots[0] would still show the first
    // case's box.
    Shots.Shots.clear();
    HeadlessClearReport();
    for (int k : c.keys) HeadlessPushKey(k);
    // Whatever the answer, the call fails and the program sees the error.
    EXPECT_EQ(DosOpen("A:\\OUT.TXT", "wb"), nullptr);
    // No key is left over, so the box took the whole script, and Retry did not leave it waiting
    // for more.
    EXPECT_EQ(HeadlessPending(), 0);
    ASSERT_FALSE(Shots.Shots.empty());
    // 29 characters centred on column 40 run from 40 - 14 = 26 to 54.
    EXPECT_EQ(Shots.Shots[0].Text(8, 26, 54), "A: Drive or device not ready.");
    EXPECT_NE(
        std::string(HeadlessReport()).find("A: Drive or device not ready.\n[Abort] [Retry]\n"),
        std::string::npos);
  }
  // Once the drive is there the same call works and asks nothing.
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  // Emptied so that the check after DosClose proves no box opened during either call.
  Shots.Shots.clear();
  DosFile* f = DosOpen("A:\\OUT.TXT", "wb");
  ASSERT_NE(f, nullptr);
  DosClose(f);
  EXPECT_TRUE(Shots.Shots.empty());
  // rmdir takes only empty folders, so the order is file, drive folder, then its parent.
  unlink((gone + "/OUT.TXT").c_str());
  rmdir(gone.c_str());
  rmdir(tmpl);
}
