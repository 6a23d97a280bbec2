// The setup dialogs driven by scripted keys: the method and volume lists,
// the comment file, the password with its masked field, the exception list,
// the disk list and the file search.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "shell/frame.h"
#include "shell/setup.h"
#include "support/ui_fixture.h"

namespace {

enum : int { K_UP = 0x148, K_DOWN = 0x150, K_HOME = 0x147, K_END = 0x14F };

void Push(const std::vector<int>& keys) {
  for (int k : keys) {
    if (k >= 0x100)
      HeadlessPushExtended((uint8_t)(k - 0x100));
    else
      HeadlessPushKey(k);
  }
}

// The input line drops keys typed before it opens; a mouse event ahead of
// them keeps them for it.
void PushPause() {
  HeadlessPushMouse(0, 0, 0);
}

std::vector<int> Typed(const std::string& text) {
  return std::vector<int>(text.begin(), text.end());
}

// What the dialogs asked of the frame and the panel, in order.
std::vector<std::string> Calls;
void RecPassword() {
  Calls.push_back("password");
}
void RecMethod() {
  Calls.push_back("method");
}
void RecComment() {
  Calls.push_back("comment");
}
void RecExceptions() {
  Calls.push_back("exceptions");
}
void RecVolume() {
  Calls.push_back("volume");
}
void RecDrive(int d) {
  Calls.push_back("drive " + std::string(1, (char)('A' + d)));
}
void RecFind(const char* text, int incremental) {
  Calls.push_back("find " + std::string(text) + (incremental ? " +" : ""));
}

typedef std::vector<std::string> Strings;

class SetupTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::Setup = Settings{0, 0, 0, 3, 0, 0, {}, {}, 0};
    SetupDialogs = SetupDialogState{0, {}};
    SetupShell =
        SetupCalls{RecPassword, RecMethod, RecComment, RecExceptions, RecVolume, RecDrive, RecFind};
    Calls.clear();
    FreePanel();
    Panel.ArchiveMode = 0;
  }
  void TearDown() override {
    FreePanel();
    ResetSetupCalls();
    UiTest::TearDown();
  }
  // The first shot in which the row shows the text at the column.
  const PageShot* ShotWith(int row, int col, const std::string& text) {
    for (const PageShot& s : Shots.Shots)
      if (s.Text(row, col, col + (int)text.size() - 1) == text) return &s;
    return nullptr;
  }
};

// ---- Method and volume lists ------------------------------------------------------

TEST_F(SetupTest, MethodAndVolumeListsPickWithArrowsAndEnter) {
  struct Case {
    const char* name;
    int volume;  // 0 the method list, 1 the volume list
    int start;
    std::vector<int> keys;
    int result;
    Strings calls;
  };
  const Case cases[] = {
      {"method down", 0, 3, {K_DOWN, 13}, 4, {"method"}},
      {"method up wraps", 0, 0, {K_UP, 13}, 7, {"method"}},
      {"method Esc", 0, 5, {K_DOWN, 27}, 5, {}},
      {"volume up wraps", 1, 0, {K_UP, 13}, 10, {"volume"}},
      {"volume down twice", 1, 0, {K_DOWN, K_DOWN, 13}, 2, {"volume"}},
      {"volume Esc", 1, 9, {K_UP, 27}, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetUi();
    Calls.clear();
    PatternPage();
    std::vector<uint8_t> before = PageCopy();
    uint8_t& field = c.volume ? ::Setup.Volume : ::Setup.Level;
    field = (uint8_t)c.start;
    Push(c.keys);
    if (c.volume)
      ChooseVolume();
    else
      ChooseMethod();
    EXPECT_EQ(field, c.result);
    EXPECT_EQ(Calls, c.calls);
    EXPECT_EQ(PageCopy(), before);
    EXPECT_EQ(HeadlessPending(), 0);
    EXPECT_EQ(Focused.Row, 0);
  }
}

TEST_F(SetupTest, MethodListGeometry) {
  ::Setup.Level = 3;
  Push({27});
  ChooseMethod();
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(25, 7), 0xC9);
  EXPECT_EQ(s.Char(38, 16), 0xBC);  // eight items below the top edge
  EXPECT_EQ(s.Text(7, 27, 34), " Method ");
  EXPECT_EQ(s.Text(8, 28, 35), " Fastest");
  EXPECT_EQ(s.Text(15, 28, 35), " Max    ");
  EXPECT_EQ(s.Text(11, 28, 35), " Normal ");  // opens on the current method
  EXPECT_EQ(s.Attr(27, 11), 0x9E);
  EXPECT_EQ(s.Attr(27, 10), 0x7F);
}

TEST_F(SetupTest, VolumeListGeometryAndArchiveMode) {
  ::Setup.Volume = 9;
  Panel.ArchiveMode = 1;
  Push({K_DOWN, 13});
  ChooseVolume();
  // While an archive is shown its facts hold the panel: the value changes,
  // no row is repainted.
  EXPECT_EQ(::Setup.Volume, 10);
  EXPECT_TRUE(Calls.empty());
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(25, 6), 0xC9);
  EXPECT_EQ(s.Char(36, 18), 0xBC);
  EXPECT_EQ(s.Text(6, 27, 33), "Volumes");
  EXPECT_EQ(s.Text(7, 28, 33), " None ");
  EXPECT_EQ(s.Text(16, 28, 33), "1,44 M");
  EXPECT_EQ(s.Attr(28, 16), 0x9E);
  EXPECT_EQ(s.Text(17, 28, 33), "2,88 M");
}

// With the shell's own row painters the information panel shows the change.
TEST_F(SetupTest, ChangedSettingsShowOnTheirPanelRows) {
  ResetSetupCalls();
  ::Setup.Level = 3;
  Push({K_DOWN, 13});
  ChooseMethod();
  EXPECT_EQ(RowText(9, 1, 22), " Method        Good   ");
  Push({K_UP, 13});
  ChooseVolume();
  EXPECT_EQ(RowText(13, 1, 20), " Volumes      2,88 M");
  PushPause();
  Push(Typed("pw\r"));
  PushPause();
  Push(Typed("pw\r"));
  SetPassword();
  EXPECT_EQ(RowText(8, 1, 18), " Password      Yes");
  SetPassword();
  EXPECT_EQ(RowText(8, 16, 18), "No ");
}

// ---- Comment file -----------------------------------------------------------------------

TEST_F(SetupTest, CommentFileDialog) {
  PushPause();
  Push(Typed("C:\\NOTES\\READ.ME"));
  Push({13});
  SetCommentFile();
  EXPECT_EQ(::Setup.Comment, 1);
  EXPECT_STREQ(::Setup.CommentFile, "C:\\NOTES\\READ.ME");
  EXPECT_EQ(Calls, Strings{"comment"});
  EXPECT_EQ(Focused.Row, 0);
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(5, 8), 0xC9);
  EXPECT_EQ(s.Char(73, 14), 0xBC);
  EXPECT_EQ(s.Text(8, 28, 50), " Enter Commentary File ");
  EXPECT_EQ(s.Text(14, 6, 8), "[*]");  // close mark
  EXPECT_EQ(s.Attr(7, 10), 0x8F);      // the field, columns 7-71
  EXPECT_EQ(s.Attr(71, 10), 0x8F);
  EXPECT_EQ(s.Attr(72, 10), 0x7F);
  EXPECT_EQ(s.Text(12, 20, 21), "Ok");
  EXPECT_EQ(s.Attr(15, 12), 0xFF);  // focused
  EXPECT_EQ(s.Text(12, 55, 60), "Cancel");
  EXPECT_EQ(s.Attr(52, 12), 0x00);
}

TEST_F(SetupTest, CommentFileOnTurnsOffWithoutDialogThenReopensWithTheName) {
  snprintf(::Setup.CommentFile, sizeof ::Setup.CommentFile, "%s", "OLD.TXT");
  ::Setup.Comment = 1;
  PatternPage();
  std::vector<uint8_t> before = PageCopy();
  SetCommentFile();
  EXPECT_EQ(::Setup.Comment, 0);
  EXPECT_STREQ(::Setup.CommentFile, "OLD.TXT");
  EXPECT_EQ(Calls, Strings{"comment"});
  EXPECT_EQ(Shots.Passes, 0);  // no dialog
  EXPECT_EQ(PageCopy(), before);

  PushPause();
  Push({13});
  SetCommentFile();
  EXPECT_EQ(::Setup.Comment, 1);
  EXPECT_STREQ(::Setup.CommentFile, "OLD.TXT");
  ASSERT_FALSE(Shots.Shots.empty());
  EXPECT_EQ(Shots.Shots[0].Text(10, 7, 14), "OLD.TXT ");
}

TEST_F(SetupTest, CommentFileEntries) {
  const std::string long70(70, 'N');
  struct Case {
    const char* name;
    const char* before;
    std::vector<int> keys;
    int on;
    std::string file;
    Strings calls;
  };
  const Case cases[] = {
      {"Esc keeps it off", "KEEP.TXT", {'X', 27}, 0, "KEEP.TXT", {}},
      {"Cancel button", "KEEP.TXT", {'X', 9, 9, 13, 13}, 0, "KEEP.TXT", {}},
      {"emptied and accepted", "KEEP.TXT", {8, 8, 8, 8, 8, 8, 8, 8, 13}, 1, "", {"comment"}},
      {"65 characters at most", "", Typed(long70 + "\r"), 1, long70.substr(0, 65), {"comment"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetUi();
    Calls.clear();
    ::Setup.Comment = 0;
    snprintf(::Setup.CommentFile, sizeof ::Setup.CommentFile, "%s", c.before);
    PatternPage();
    std::vector<uint8_t> page = PageCopy();
    PushPause();
    Push(c.keys);
    SetCommentFile();
    EXPECT_EQ(::Setup.Comment, c.on);
    EXPECT_EQ(std::string(::Setup.CommentFile), c.file);
    EXPECT_EQ(Calls, c.calls);
    EXPECT_EQ(PageCopy(), page);
    EXPECT_EQ(Focused.Row, 0);
  }
}

// ---- Password ---------------------------------------------------------------------------

TEST_F(SetupTest, PasswordTypedTwiceIsTakenAndNeverShown) {
  const std::string secret = "Qz7#kv";
  PushPause();
  Push(Typed(secret + "\r"));
  PushPause();
  Push(Typed(secret + "\r"));
  SetPassword();
  EXPECT_EQ(Prog.PasswordOn, 1);
  EXPECT_STREQ(Prog.Password, secret.c_str());
  EXPECT_EQ(Calls, Strings{"password"});
  EXPECT_EQ(Layout.ButtonColour, 0x78);
  EXPECT_EQ(Focused.Row, 0);
  EXPECT_EQ(HeadlessPending(), 0);

  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(7, 8), 0xC9);
  EXPECT_EQ(s.Char(70, 14), 0xBC);
  EXPECT_EQ(s.Attr(8, 9), 0x4F);
  EXPECT_EQ(s.Text(8, 28, 47), " Enter The Password ");
  EXPECT_EQ(s.Attr(28, 8), 0x4E);
  EXPECT_EQ(s.Char(9, 14), 0xCD);  // no close mark
  EXPECT_EQ(s.Attr(9, 10), 0x8F);  // the field, columns 9-68
  EXPECT_EQ(s.Attr(68, 10), 0x8F);
  EXPECT_EQ(s.Attr(69, 10), 0x4F);
  EXPECT_EQ(s.Attr(15, 12), 0xFF);  // "Ok" focused
  EXPECT_EQ(s.Char(16, 13), 0xDF);  // the buttons' shadow in the red box colour
  EXPECT_EQ(s.Attr(16, 13), 0x47);
  EXPECT_EQ(s.Attr(52, 12), 0x00);

  // Every character typed shows as '*', in both entries.
  const PageShot* typed = ShotWith(10, 9, std::string(secret.size(), '*'));
  ASSERT_NE(typed, nullptr);
  const PageShot* again = ShotWith(8, 24, " Please Reenter The Password ");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Attr(24, 8), 0x4E);
  int reentered = 0;
  for (const PageShot& shot : Shots.Shots) {
    for (int row = 0; row < 25; ++row) {
      std::string text = shot.Text(row, 0, 79);
      EXPECT_EQ(text.find("Qz7"), std::string::npos) << "row " << row;
      EXPECT_EQ(text.find("kv"), std::string::npos) << "row " << row;
    }
    if (&shot > again && shot.Text(10, 9, 14) == "******") reentered = 1;
  }
  EXPECT_TRUE(reentered);
}

TEST_F(SetupTest, PasswordEntriesThatFailLeaveItOff) {
  struct Case {
    const char* name;
    std::vector<int> first, second;  // second empty: no second entry is scripted
    int box;                         // the mismatch box is shown
  };
  const Case cases[] = {
      {"different texts", Typed("abc\r"), Typed("abd\r"), 1},
      {"Esc on the first", {'a', 27}, {}, 0},
      {"Esc on the second", Typed("abc\r"), {'a', 'b', 'c', 27}, 0},
      {"Cancel on the second", Typed("abc\r"), {'a', 'b', 'c', 9, 9, 13, 13}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetUi();
    Calls.clear();
    PatternPage();
    std::vector<uint8_t> page = PageCopy();
    PushPause();
    Push(c.first);
    if (!c.second.empty()) {
      PushPause();
      Push(c.second);
    }
    SetPassword();
    EXPECT_EQ(Prog.PasswordOn, 0);
    EXPECT_STREQ(Prog.Password, "");
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Layout.ButtonColour, 0x78);
    EXPECT_EQ(PageCopy(), page);
    std::string report = HeadlessReport();
    EXPECT_EQ(report.find(" Password do not match ") != std::string::npos, c.box == 1) << report;
    if (c.box) {
      const PageShot* box = ShotWith(10, 29, " Password do not match ");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->Char(53, 14), 0xBC);  // one line: the box ends on row 14
    }
    // A cancelled first entry never asks again.
    if (c.second.empty()) {
      EXPECT_EQ(ShotWith(8, 24, " Please Reenter The Password "), nullptr);
    }
  }
}

TEST_F(SetupTest, PasswordOnTurnsOffAndClearsTheText) {
  Prog.PasswordOn = 1;
  memset(Prog.Password, 'x', sizeof Prog.Password);
  Prog.Password[5] = 0;
  SetPassword();
  EXPECT_EQ(Prog.PasswordOn, 0);
  for (size_t i = 0; i < sizeof Prog.Password; ++i) ASSERT_EQ(Prog.Password[i], 0) << i;
  EXPECT_EQ(Calls, Strings{"password"});
  EXPECT_EQ(Shots.Passes, 0);
}

// Two empty entries agree: the password is on with an empty text, which the
// builder then refuses.
TEST_F(SetupTest, PasswordEmptyTwiceIsTaken) {
  PushPause();
  Push({13});
  PushPause();
  Push({13});
  SetPassword();
  EXPECT_EQ(Prog.PasswordOn, 1);
  EXPECT_STREQ(Prog.Password, "");
  EXPECT_EQ(Calls, Strings{"password"});
}

TEST_F(SetupTest, PasswordIsNotSavedInTheSettingsFile) {
  PushPause();
  Push(Typed("Secret9\r"));
  PushPause();
  Push(Typed("Secret9\r"));
  SetPassword();
  ASSERT_EQ(Prog.PasswordOn, 1);
  ::Setup.Comment = 1;
  snprintf(::Setup.CommentFile, sizeof ::Setup.CommentFile, "%s", "C:\\A.TXT");
  char dir[] = "/tmp/pel-setup-cfg-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string host = std::string(dir) + "/PEL_.cfg";
  char dos[1100];
  ASSERT_EQ(DosFromHostPath(host.c_str(), dos, sizeof dos), 0);
  SaveSettingsTo(dos);
  FILE* f = fopen(host.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  int ch;
  while ((ch = fgetc(f)) != EOF) bytes.push_back((char)ch);
  fclose(f);
  remove(host.c_str());
  rmdir(dir);
  EXPECT_EQ(bytes.size(), 6u + 1u + 8u);
  EXPECT_EQ(bytes.find("Secret9"), std::string::npos);
}

// ---- Exception list ---------------------------------------------------------------------

TEST_F(SetupTest, ExceptionListDialog) {
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, "%s", " ARC, ZIP, ");
  PushPause();
  Push({K_END});
  Push(Typed("TMP, \r"));
  SetExceptionList();
  EXPECT_EQ(::Setup.Exceptions, 1);
  // Trailing blanks go.
  EXPECT_STREQ(::Setup.ExceptionList, " ARC, ZIP, TMP,");
  EXPECT_EQ(Calls, Strings{"exceptions"});
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(5, 8), 0xC9);
  EXPECT_EQ(s.Char(73, 14), 0xBC);
  EXPECT_EQ(s.Text(8, 24, 53), " Enter Extension File To Skip ");
  EXPECT_EQ(s.Char(6, 14), 0xCD);  // no close mark
  EXPECT_EQ(s.Text(10, 7, 17), " ARC, ZIP, ");
  EXPECT_EQ(s.Attr(15, 12), 0xFF);
  EXPECT_EQ(s.Text(12, 55, 60), "Cancel");

  // On again: the command turns it off, no dialog, the text stays.
  int passes = Shots.Passes;
  SetExceptionList();
  EXPECT_EQ(::Setup.Exceptions, 0);
  EXPECT_STREQ(::Setup.ExceptionList, " ARC, ZIP, TMP,");
  EXPECT_EQ(Shots.Passes, passes);
  EXPECT_EQ(Calls, (Strings{"exceptions", "exceptions"}));
}

TEST_F(SetupTest, EmptiedExceptionListComesBackAsTheDefault) {
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, "%s", " ARC, ");
  PushPause();
  Push({8, 8, 8, 8, 8, 8, 13});
  SetExceptionList();
  EXPECT_EQ(::Setup.Exceptions, 1);
  EXPECT_STREQ(::Setup.ExceptionList, "");

  SetExceptionList();  // off
  ASSERT_EQ(::Setup.Exceptions, 0);
  Shots.Shots.clear();
  PushPause();
  Push({27});
  SetExceptionList();
  // Cancelled: still off, but the default list is back in the text.
  EXPECT_EQ(::Setup.Exceptions, 0);
  EXPECT_STREQ(::Setup.ExceptionList, DEFAULT_EXCEPTIONS);
  ASSERT_FALSE(Shots.Shots.empty());
  EXPECT_EQ(Shots.Shots[0].Text(10, 7, 7 + (int)strlen(DEFAULT_EXCEPTIONS) - 1),
            DEFAULT_EXCEPTIONS);
  EXPECT_EQ(Calls, (Strings{"exceptions", "exceptions"}));
}

TEST_F(SetupTest, ExceptionListEditKeepsTheFieldWidth) {
  // 78 characters in the record: the field shows and keeps 65 of them.
  std::string list;
  while (list.size() < 78) list += " ABC,";
  list.resize(78);
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, "%s", list.c_str());
  PushPause();
  Push({'Q', 13});  // the field is full: the letter is not taken
  SetExceptionList();
  EXPECT_EQ(::Setup.Exceptions, 1);
  EXPECT_EQ(std::string(::Setup.ExceptionList), list.substr(0, 65));
}

// ---- Disks ------------------------------------------------------------------------------

class DiskTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    char tmpl[] = "/tmp/pel-setup-disk-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    unsetenv("PEL_DRIVES");
    DosResetDrives();
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    SetupTest::TearDown();
  }
  // Maps each letter to a folder of its own.
  void MapDrives(const std::string& letters) {
    std::string map;
    for (char l : letters) {
      std::string dir = root_ + "/" + l;
      mkdir(dir.c_str(), 0755);
      map += (map.empty() ? "" : ",") + std::string(1, l) + "=" + dir;
    }
    setenv("PEL_DRIVES", map.c_str(), 1);
    DosResetDrives();
    // The list is the one the drive bar made.
    DrawDriveBar();
  }
  std::string root_;
};

TEST_F(DiskTest, ListsTheDrivesThatExistAndSelectsThePick) {
  MapDrives("DA");
  Push({K_DOWN, K_DOWN, 13});
  ChooseDisk();
  EXPECT_EQ(Calls, Strings{"drive D"});
  EXPECT_EQ(SetupDialogs.LastDisk, 2);
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  // Three drives: the box starts on row 11 - 3 / 2.
  EXPECT_EQ(s.Char(25, 10), 0xC9);
  EXPECT_EQ(s.Char(35, 14), 0xBC);
  EXPECT_EQ(s.Text(10, 27, 33), " Disks ");
  EXPECT_EQ(s.Text(11, 29, 31), " A ");
  EXPECT_EQ(s.Text(12, 29, 31), " C ");
  EXPECT_EQ(s.Text(13, 29, 31), " D ");
  EXPECT_EQ(s.Attr(28, 11), 0x9E);

  // The list opens on the last drive chosen; Esc selects nothing.
  Shots.Shots.clear();
  Push({27});
  ChooseDisk();
  EXPECT_EQ(Calls, Strings{"drive D"});
  EXPECT_EQ(SetupDialogs.LastDisk, 2);
  ASSERT_FALSE(Shots.Shots.empty());
  EXPECT_EQ(Shots.Shots[0].Attr(28, 13), 0x9E);
  EXPECT_EQ(Shots.Shots[0].Attr(28, 11), 0x7F);
}

TEST_F(DiskTest, OnlyTheFirstTwentyOneDrivesAreOffered) {
  MapDrives("ABDEFGHIJKLMNOPQRSTUVWXYZ");
  Push({K_UP, 13});  // up from the first wraps to the last offered
  ChooseDisk();
  EXPECT_EQ(Calls, Strings{"drive U"});
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(25, 1), 0xC9);
  EXPECT_EQ(s.Text(2, 29, 31), " A ");
  EXPECT_EQ(s.Text(22, 29, 31), " U ");
  EXPECT_EQ(s.Char(35, 23), 0xBC);
}

// The shell's own drive choice makes the picked drive current.
TEST_F(DiskTest, PickedDriveBecomesCurrent) {
  ResetSetupCalls();
  MapDrives("D");
  FILE* f = fopen((root_ + "/D/A.TXT").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  DosSetDrive(2);
  Push({K_DOWN, 13});
  ChooseDisk();
  EXPECT_EQ(DosGetDrive(), 3);
}

// ---- Look for a file -------------------------------------------------------------------

class LookTest : public SetupTest {
 protected:
  // A panel of records by name; a trailing "\" makes a directory.
  void FillPanel(const std::vector<std::string>& names) {
    Panel.Items = (PanelEntry*)calloc(names.size(), sizeof(PanelEntry));
    ASSERT_NE(Panel.Items, nullptr);
    Panel.Room = (uint32_t)names.size();
    Panel.Last = (int32_t)names.size() - 1;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string n = names[i];
      PanelEntry& e = Panel.Items[i];
      if (!n.empty() && n.back() == '\\') {
        n.pop_back();
        e.Flags = PE_DIRECTORY;
      }
      size_t dot = n[0] == '.' ? std::string::npos : n.find('.');
      snprintf(e.Name, sizeof e.Name, "%s", n.substr(0, dot).c_str());
      if (dot != std::string::npos) snprintf(e.Ext, sizeof e.Ext, "%s", n.substr(dot + 1).c_str());
    }
  }
};

TEST_F(LookTest, DialogOpensWithTheDefaultThenWithTheLastText) {
  FillPanel({"..\\", "1.EXE", "README.TXT"});
  PushPause();
  Push({13});
  LookForFile();
  EXPECT_STREQ(SetupDialogs.LookFor, "1.exe");
  EXPECT_EQ(Calls, Strings{"find 1.exe"});
  EXPECT_EQ(Focused.Row, 0);
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(20, 8), 0xC9);
  EXPECT_EQ(s.Char(60, 14), 0xBC);
  EXPECT_EQ(s.Text(8, 32, 48), " Look For A File ");
  EXPECT_EQ(s.Text(10, 27, 31), "1.exe");

  Shots.Shots.clear();
  Calls.clear();
  PushPause();
  Push({8, 8, 8, 8, 8});
  Push(Typed("rea\r"));
  LookForFile();
  EXPECT_STREQ(SetupDialogs.LookFor, "rea");
  EXPECT_EQ(Calls, Strings{"find rea"});

  Shots.Shots.clear();
  Calls.clear();
  PushPause();
  Push({27});
  LookForFile();
  ASSERT_FALSE(Shots.Shots.empty());
  EXPECT_EQ(Shots.Shots[0].Text(10, 27, 30), "rea ");
  EXPECT_TRUE(Calls.empty());
  EXPECT_STREQ(SetupDialogs.LookFor, "rea");
}

TEST_F(LookTest, TextsAndWhereTheyLead) {
  struct Case {
    const char* text;
    Strings calls;
    int box;
  };
  const Case cases[] = {
      {"read", {"find read"}, 0},    // the beginning of a name, any case
      {"DOCS", {"find DOCS"}, 0},    // a directory too
      {"*.txt", {"find B.TXT"}, 0},  // a mask: the first record it matches
      {"?.c", {"find Z.C"}, 0},      // "?" stands for one character
      {"*", {"find DOCS"}, 0},       // the up-line record is not a file
      {"nothing", {}, 1},           {"*.pas", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetUi();
    Calls.clear();
    FreePanel();
    FillPanel({"..\\", "DOCS\\", "AB", "B.TXT", "README.TXT", "Z.C"});
    snprintf(SetupDialogs.LookFor, sizeof SetupDialogs.LookFor, "%s", c.text);
    PushPause();
    Push({13});
    LookForFile();
    EXPECT_EQ(Calls, c.calls);
    std::string report = HeadlessReport();
    EXPECT_EQ(report.find("There is no file matching") != std::string::npos, c.box == 1) << report;
    if (c.box) {
      EXPECT_NE(report.find(c.text), std::string::npos) << report;
    }
  }
}

// The panel's own name search puts the cursor on the record found.
TEST_F(LookTest, CursorLandsOnTheRecordFound) {
  ResetSetupCalls();
  struct Case {
    const char* text;
    uint32_t cursor;
  };
  const Case cases[] = {{"*.txt", 3}, {"read", 4}, {"z", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FreePanel();
    FillPanel({"..\\", "DOCS\\", "AB", "B.TXT", "README.TXT", "Z.C"});
    Panel.Cursor = 0;
    Panel.Top = 0;
    Panel.CursorRow = PANEL_FIRST_ROW;
    snprintf(SetupDialogs.LookFor, sizeof SetupDialogs.LookFor, "%s", c.text);
    PushPause();
    Push({13});
    LookForFile();
    EXPECT_EQ(Panel.Cursor, c.cursor);
  }
}

// ---- The ALT menu's mark ---------------------------------------------------------------

// Picked from the ALT menu with ALT still down, a dialog leaves the menu
// marked so that it does not open again over the panel until ALT is let go.
TEST_F(SetupTest, AltMenuMarkAfterADialog) {
  struct Case {
    uint8_t flags;
    int markBefore, markAfter;
  };
  const Case cases[] = {
      {KF_ALT, 0, 1},
      {KF_ALT, 1, 1},
      {0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (int)c.flags << " " << c.markBefore);
    ResetUi();
    HeadlessSetKeyFlags(c.flags);
    Menus.AltOpen = (uint8_t)c.markBefore;
    Push({27});
    ChooseVolume();
    EXPECT_EQ(Menus.AltOpen, c.markAfter);
  }
  // The menu does not reopen while ALT stays down after the command.
  ResetUi();
  Commands.Action[16] = ChooseVolume;
  HeadlessSetKeyFlags(KF_ALT);
  Push({0x100 + 0x2F});  // ALT-V in the ALT menu
  Push({13});            // Enter in the volume list
  AltMenu();
  int passes = Shots.Passes;
  AltMenu();
  EXPECT_EQ(Shots.Passes, passes);
  HeadlessSetKeyFlags(0);
  AltMenu();
  EXPECT_EQ(Menus.AltOpen, 0);
}

}  // namespace
