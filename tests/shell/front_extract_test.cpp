// The shell's side of delete and lock: the confirmation questions, deleting
// marked files of a directory (a directory among them cannot go), and the
// lock that only a "Yes" stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "drivers/delete.h"
#include "drivers/extract.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "shell/frontends.h"
#include "support/archive_builder.h"
#include "support/host_files.h"
#include "support/temp_drive.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace {

using fixture::Bytes;

// What the screen showed while the front-end waited for the user.
std::vector<std::string> Seen;
void Watch() {
  char row[81];
  for (int r = 6; r <= 14; r++) {
    HeadlessRowText(r, 0, 79, row);
    Seen.push_back(row);
  }
}
void WatchAndGoOn() {
  Watch();
  if (HeadlessPending() == 0) HeadlessPushKey(13);
}
// Answers given one at a time: each wait that finds no key left gets the
// next one (an input line drops keys typed before it opened).
std::vector<std::string> Answers;
void WatchAndAnswer() {
  Watch();
  if (HeadlessPending() == 0 && !Answers.empty()) {
    HeadlessPushText(Answers.front().c_str());
    Answers.erase(Answers.begin());
  }
}
bool SawText(const char* text) {
  for (const std::string& s : Seen)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

class ShellFrontEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    ASSERT_TRUE(support::MapTempDrive("pel-xfront", &root));
    Prog = {};
    Prog.Overwrite = 3;
    Op = {};
    Op.InShell = 1;
    Seen.clear();
  }
  void TearDown() override {
    UiHooks.Waiting = nullptr;
    CloseArchive();
    FreePanel();
    Panel.ArchiveMode = 0;
    ASSERT_TRUE(support::UnmapTempDrive(root));
  }
  bool Has(const std::string& rel) {
    struct stat st;
    return stat((root + "/" + rel).c_str(), &st) == 0;
  }
  int32_t Find(const char* name) {
    for (int32_t i = 0; i <= Panel.Last; i++) {
      char n[32];
      PanelEntryName(n, Panel.Items[i], 0);
      if (strcmp(n, name) == 0) return i;
    }
    return -1;
  }
  Bytes Archive() {
    Bytes a;
    fixture::AppendMain(a);
    fixture::Entry e;
    e.name = "A.TXT";
    e.plain = {'a'};
    fixture::AppendEntry(a, e);
    return a;
  }
  std::string root;
};

TEST_F(ShellFrontEnds, DirectoryDeleteTakesFilesAndRefusesADirectory) {
  ASSERT_TRUE(fixture::WriteHostFile(root + "/X.TXT", {'x'}));
  ASSERT_TRUE(fixture::WriteHostFile(root + "/Y.TXT", {'y'}));
  ASSERT_TRUE(fixture::WriteHostFile(root + "/KEEP.TXT", {'k'}));
  ASSERT_EQ(0, DosMkDir("T:\\D"));
  ASSERT_EQ(0, ReadPanel("T:\\"));
  for (const char* m : {"X.TXT", "Y.TXT", "D"}) SetMark(static_cast<uint32_t>(Find(m)), 1);
  Prog.ArchiveView = 0;
  UiHooks.Waiting = WatchAndGoOn;  // "Yes" to the question, a key after the refusal
  DeleteFiles();
  EXPECT_FALSE(Has("X.TXT"));
  EXPECT_FALSE(Has("Y.TXT"));
  EXPECT_TRUE(Has("KEEP.TXT"));
  EXPECT_TRUE(Has("D"));
  EXPECT_TRUE(SawText("Do you wish to delete the file(s)?"));
  EXPECT_TRUE(SawText("Cannot be DELETED"));
}

TEST_F(ShellFrontEnds, DeleteQuestionAnsweredNoDeletesNothing) {
  ASSERT_TRUE(fixture::WriteHostFile(root + "/X.TXT", {'x'}));
  ASSERT_EQ(0, ReadPanel("T:\\"));
  SetMark(static_cast<uint32_t>(Find("X.TXT")), 1);
  Prog.ArchiveView = 0;
  UiHooks.Waiting = Watch;
  HeadlessPushKey(9);  // Tab to "No"
  HeadlessPushKey(13);
  DeleteFiles();
  EXPECT_TRUE(Has("X.TXT"));
}

TEST_F(ShellFrontEnds, LockOnlyAfterYes) {
  const struct {
    std::vector<int> keys;
    bool locked;
  } cases[] = {{{13}, true}, {{9, 13}, false}, {{27}, false}};
  for (const auto& c : cases) {
    Bytes a = Archive();
    ASSERT_TRUE(fixture::WriteHostFile(root + "/ARCH.PEL", a));
    ASSERT_EQ(1, OpenArchive("T:\\ARCH.PEL"));
    ASSERT_EQ(0, ReadMainHeader());
    Prog.ArchiveView = 1;
    Seen.clear();
    UiHooks.Waiting = Watch;
    for (int k : c.keys) HeadlessPushKey(k);
    LockArchive();
    if (c.locked) {  // the information panel's "Locked" row follows at once
      char row[81];
      HeadlessRowText(8, 2, 22, row);
      EXPECT_EQ("Locked" + std::string(12, ' ') + "Yes", std::string(row, 21));
    }
    CloseArchive();
    FILE* f = fopen((root + "/ARCH.PEL").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    uint8_t head[ARH_SIZE] = {};
    ASSERT_EQ(ARH_SIZE, fread(head, 1, ARH_SIZE, f));
    fclose(f);
    EXPECT_EQ(c.locked, head[9] != PEL_UNLOCKED) << c.keys.size();
    EXPECT_TRUE(SawText("Do you REALLY wish to LOCK the archive ?"));
    EXPECT_TRUE(SawText("Locking Archive"));
  }
}

// An archive made with a password, opened in the panel with the cursor on
// its one entry, as Enter on it in the shell leaves things.
class ShellPassword : public ShellFrontEnds {
 protected:
  void SetUp() override {
    ShellFrontEnds::SetUp();
    ASSERT_EQ(0, EngineAllocDefault());
    ASSERT_TRUE(fixture::WriteHostFile(root + "/A.TXT", Plain()));
    std::string cmd = "cd '" + root + "' && " + PEL_BIN_DIR +
                      "/pel a \"-p'secret'\" ENC A.TXT >/dev/null 2>&1 </dev/null";
    ASSERT_NE(-1, system(cmd.c_str()));
    ASSERT_TRUE(Has("ENC.PEL"));
    ASSERT_EQ(0, remove((root + "/A.TXT").c_str()));
    ASSERT_EQ(1, OpenArchive("T:\\ENC.PEL"));
    Panel.ArchiveMode = 1;
    Prog.ArchiveView = 1;
    Op.ArchiveDir[0] = 0;
    ASSERT_EQ(0, ReadPanel(Prog.ArchivePath));
    ASSERT_EQ(1, Panel.Last);
    ASSERT_EQ(1, Arc.Main._PassWord);
    Panel.Cursor = 1;
    Prog.PasswordOn = 0;
    memset(Prog.Password, 0, sizeof Prog.Password);
    Layout = DialogLayout{32, 11, 20, 0, 0, 5, 62, 10, 0x78};
    HeadlessClearTranscript();
  }
  void TearDown() override {
    Prog.PasswordOn = 0;
    memset(Prog.Password, 0, sizeof Prog.Password);
    ShellFrontEnds::TearDown();
  }
  static Bytes Plain() {
    std::string text = "The same words, and the same words again, make a text that packs.\r\n";
    Bytes b;
    for (int i = 0; i < 20; i++) b.insert(b.end(), text.begin(), text.end());
    return b;
  }
};

TEST_F(ShellPassword, TestAndExtractAskForThePasswordFirst) {
  struct Case {
    const char* Name;
    void (*FrontEnd)();
    std::vector<std::string> Keys;  // the password twice, the extract dialog's Enter
    bool Done;         // the operation ran (and found the entry good)
  };
  const Case cases[] = {
      {"F3", TestFiles, {"secret\r", "secret\r"}, true},
      {"F4", ExtractFiles, {"secret\r", "secret\r", "\r"}, true},
      // Cancelled, or typed differently twice: no password, nothing is run.
      {"F3 cancelled", TestFiles, {"\x1b"}, false},
      {"F4 cancelled", ExtractFiles, {"\x1b"}, false},
      {"F4 mismatch", ExtractFiles, {"secret\r", "secreT\r", "\r"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Prog.PasswordOn = 0;
    memset(Prog.Password, 0, sizeof Prog.Password);
    remove((root + "/A.TXT").c_str());
    HeadlessClearTranscript();
    Seen.clear();
    Answers = c.Keys;
    UiHooks.Waiting = WatchAndAnswer;
    c.FrontEnd();
    UiHooks.Waiting = nullptr;
    EXPECT_TRUE(SawText("Enter The Password"));
    std::string said = HeadlessTranscript();
    EXPECT_EQ(std::string::npos, said.find("BAD!")) << said;
    EXPECT_EQ(c.Done, Prog.PasswordOn == 1);
    if (c.FrontEnd == TestFiles) {
      EXPECT_EQ(c.Done, said.find("Ok!") != std::string::npos) << said;
    } else if (c.Done) {
      EXPECT_EQ(Plain(), support::ReadBytes(root + "/A.TXT"));
    } else {
      EXPECT_FALSE(Has("A.TXT"));
    }
    if (!c.Done) {
      EXPECT_EQ(std::string::npos, said.find("archive")) << said;
    }
    EXPECT_EQ(EXTRACT_MODE, Xt.Mode);
  }
}

// A password already set, or an archive without one: no dialog.
TEST_F(ShellPassword, NoDialogWhenThePasswordIsSetOrNotNeeded) {
  Prog.PasswordOn = 1;
  snprintf(Prog.Password, sizeof Prog.Password, "secret");
  UiHooks.Waiting = Watch;
  TestFiles();
  UiHooks.Waiting = nullptr;
  EXPECT_FALSE(SawText("Enter The Password"));
  EXPECT_NE(std::string::npos, std::string(HeadlessTranscript()).find("Ok!"))
      << HeadlessTranscript();
}

}  // namespace
