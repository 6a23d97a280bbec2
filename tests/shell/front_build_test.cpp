// The shell's Add (F2) and Move (F6) front-ends with the headless screen:
// the name the dialog proposes, its title and check box, and what accepting
// it builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "platform/ui_support.h"
#include "records/globals.h"
#include "shell/front_build.h"
#include "shell/frontends.h"
#include "support/build_support.h"
#include "ui/dialogs.h"

using buildtest::ReadArchive;
using buildtest::Tree;

namespace {

// What the screen showed on the first pass of the dialog's wait, and the
// keys then given to it.
struct DialogSeen {
  int Passes;
  char Title[81];
  char Field[81];
  char Check[81];
  const char* Keys;
};
// Shared between the tests and the wait hook: a test sets Keys before it calls a front-end and
// reads the captured rows after it returns.
DialogSeen Seen;

void LookAndAnswer() {
  // The hook can run many times during one dialog. Only the pass that finds Passes at 0 copies the
  // rows and queues the keys, so later passes neither overwrite the first picture nor type the
  // answer again.
  if (Seen.Passes++ != 0) return;
  HeadlessRowText(6, 2, 76, Seen.Title);
  HeadlessRowText(8, 4, 73, Seen.Field);
  HeadlessRowText(10, 30, 52, Seen.Check);
  // Keys must point to a string by now, since the loop reads through it at once. The cast keeps a
  // byte above 127 from turning into a negative key code.
  for (const char* k = Seen.Keys; *k; k++) HeadlessPushKey(static_cast<unsigned char>(*k));
}

std::string Trim(const char* s) {
  std::string t = s;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // Trailing blanks are gone by now, so "  A.pel  " is "  A.pel" here, a is 2 and the result is
  // "A.pel". A row of blanks gives an empty string.
  size_t a = t.find_first_not_of(' ');
  return a == std::string::npos ? "" : t.substr(a);
}

class ShellAdd : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
    ASSERT_EQ(0, EngineAllocDefault());
    Prog = ProgramFlags{};
    Op = OperationState{};
    ::Setup.Level = 3;
    ::Setup.Comment = 0;
    ::Setup.Volume = 0;
    Seen = DialogSeen{};
    // Enter accepts the dialog unless a test sets other keys. This has to follow the reset above,
    // which leaves Keys null.
    Seen.Keys = "\r";
    UiHooks.Waiting = LookAndAnswer;
    AddDialog = AddDialogState{};
  }
  void TearDown() override {
    UiHooks.Waiting = nullptr;
    FreePanel();
  }
  void EnterDir(const std::string& host) {
    std::string dos = buildtest::DosPath(host);
    // Drives count from 0, so a path starting "C:" selects drive 2.
    DosSetDrive(dos[0] - 'A');
    ASSERT_EQ(0, DosChDir(dos.c_str()));
    ASSERT_EQ(0, LoadPanel(0));
  }
  // Panel.Last is the index of the last entry, hence the inclusive bound. A missing name fails the
  // test without stopping it, because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  uint32_t IndexOf(const char* name) {
    for (int32_t i = 0; i <= Panel.Last; i++) {
      char full[16];
      PanelEntryName(full, Panel.Items[i], 0);
      if (!strcmp(full, name)) return static_cast<uint32_t>(i);
    }
    ADD_FAILURE() << name << " is not in the panel";
    return 0;
  }
  Tree t;
};

TEST_F(ShellAdd, TheCursorFileNamesTheArchive) {
  t.Put("WORK/REPORT.TXT", buildtest::TextBytes(2000));
  t.Put("WORK/OTHER.TXT", buildtest::TextBytes(1000, 2));
  EnterDir(t / "WORK");
  Panel.Cursor = IndexOf("REPORT.TXT");
  AddFiles();
  EXPECT_NE(std::string::npos, std::string(Seen.Title).find(" Add To Archive ")) << Seen.Title;
  EXPECT_EQ(std::string::npos, std::string(Seen.Check).find("X")) << "not ticked: " << Seen.Check;
  EXPECT_EQ("REPORT.pel", Trim(Seen.Field));
  // The dialog proposes a lower-case extension, but the file on the host is looked up in capitals.
  buildtest::Archive a = ReadArchive(t / "WORK/REPORT.PEL");
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ((std::vector<std::string>{"REPORT.TXT"}), a.Names()) << "only the cursor file";
  EXPECT_TRUE(t.Has("WORK/REPORT.TXT"));
}

TEST_F(ShellAdd, MarkedFilesNameTheArchiveAfterTheirDirectory) {
  t.Put("WORK/A.TXT", "a");
  t.Put("WORK/B.TXT", "b");
  t.Put("WORK/C.DOC", "c");
  EnterDir(t / "WORK");
  // C.DOC stays unmarked and must be absent from the archive.
  MarkByMask("*.TXT", 1);
  AddFiles();
  EXPECT_EQ("WORK.pel", Trim(Seen.Field));
  buildtest::Archive a = ReadArchive(t / "WORK/WORK.PEL");
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), a.Names());
}

TEST_F(ShellAdd, MoveTicksTheBoxAndDeletesThePackedFiles) {
  t.Put("WORK/A.TXT", "a");
  t.Put("WORK/SUB/B.TXT", "b");
  EnterDir(t / "WORK");
  MarkByMask("*.*", 1);
  MoveFiles();
  EXPECT_NE(std::string::npos, std::string(Seen.Title).find(" Move Files To Archive "));
  EXPECT_NE(std::string::npos, std::string(Seen.Check).find("X")) << Seen.Check;
  buildtest::Archive a = ReadArchive(t / "WORK/WORK.PEL");
  ASSERT_TRUE(a.Valid);
  // A marked directory is walked to its full depth in the shell.
  EXPECT_EQ((std::vector<std::string>{"SUB\\B.TXT", "A.TXT"}), a.Names());
  EXPECT_FALSE(t.Has("WORK/A.TXT"));
  EXPECT_FALSE(t.Has("WORK/SUB/B.TXT"));
  // Build outlives the call, so the move setting must be cleared once the operation ends.
  EXPECT_EQ(0, Build.MoveFlag);
}

TEST_F(ShellAdd, CancelBuildsNothingAndTheUpLineHasNothingToDo) {
  t.Put("WORK/A.TXT", "a");
  EnterDir(t / "WORK");
  Panel.Cursor = IndexOf("A.TXT");
  Seen.Keys = "\x1b";
  AddFiles();
  EXPECT_EQ("A.pel", Trim(Seen.Field));
  EXPECT_FALSE(t.Has("WORK/A.PEL"));
  // On "..", the error box instead of the dialog.
  Panel.Cursor = IndexOf("..");
  // Passes must return to 0, or the hook would take the next wait for a later pass and never queue
  // the Enter.
  Seen = DialogSeen{};
  Seen.Keys = "\r";
  HeadlessClearReport();
  AddFiles();
  EXPECT_NE(nullptr, strstr(HeadlessReport(), "There is nothing to do")) << HeadlessReport();
  EXPECT_FALSE(t.Has("WORK/A.PEL"));
}

}  // namespace
