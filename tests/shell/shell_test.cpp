// The shell on the headless screen: the frame, the information panel and the
// bars, the panel page with its cursor, scrolling, marking, walking into
// directories and archives and out again, and leaving the loop.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "engine/engine.h"
#include "format/format.h"
#include "platform/dos.h"
#include "shell/frame.h"
#include "shell/frontends.h"
#include "shell/help.h"
#include "shell/panel_view.h"
#include "shell/setup.h"
#include "shell/shell_loop.h"
#include "support/archive_builder.h"
#include "support/host_files.h"
#include "support/protected_archive.h"
#include "support/temp_drive.h"
#include "support/ui_fixture.h"
#include "ui/menus.h"

namespace {

void ResetShell() {
  CloseArchive();
  FreePanel();
  Panel.ArchiveMode = 0;
  Panel.LastHit = -1;
  Panel.Cursor = 0;
  Panel.Top = 0;
  Panel.CursorRow = PANEL_FIRST_ROW;
  Panel.Marked = 0;
  Panel.MarkedSize = 0;
  PanelDraw = PanelHooks{};
  Frame = FrameState{};
  Frame.FirstDraw = 1;
  Shell = ShellState{0, {}, -1, 0, {}};
  memset(&::Setup, 0, sizeof ::Setup);
}

// A temporary host folder mapped as drive T: and made current, and the shell
// back at its start.
class ShellTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetShell();
    ASSERT_TRUE(support::MapTempDrive("pel-shell", &root_));
  }
  void TearDown() override {
    ResetShell();
    ASSERT_TRUE(support::UnmapTempDrive(root_));
    UiTest::TearDown();
  }
  void MakeFile(const std::string& rel, size_t size) { support::PutSizedFile(root_, rel, size); }
  void MakeDir(const std::string& rel) { support::MakeHostDir(root_, rel); }
  // An archive whose entries carry no data: enough for browsing.
  void MakeArchive(const std::string& rel, const std::vector<std::string>& names) {
    support::PutBareArchive(root_, rel, names);
  }
  // Runs the loop over the scripted keys; F10 at the end leaves it.
  int RunKeys(const std::vector<int>& keys) {
    for (int k : keys) {
      if (k >= 0x100)
        HeadlessPushExtended(static_cast<uint8_t>(k - 0x100));
      else
        HeadlessPushKey(k);
    }
    HeadlessPushExtended(68);
    Shell.Running = 1;
    int passes = 0;
    while (MainLoop() && passes++ < 10) {
    }
    return Shell.Running;
  }
  std::string root_;
};

constexpr int KEY_DOWN = 0x100 + 80, KEY_PGDN = 0x100 + 81, KEY_END = 0x100 + 79;

// Name and extension as a panel line shows them (columns 25-37).
std::string LineName(int row) {
  return RowText(row, 25, 37);
}

TEST_F(ShellTest, FrameRowsTitleAndHeadings) {
  MakeFile("A.TXT", 3);
  ShowPanel(PANEL_DIRECTORY, 1);
  EXPECT_EQ(HeadlessChar(0, 0), 0xC9);
  EXPECT_EQ(HeadlessChar(79, 0), 0xBB);
  EXPECT_EQ(HeadlessChar(1, 0), 0xC4);
  std::string top = RowText(0, 0, 79);
  EXPECT_NE(top.find("PEL"), std::string::npos);
  EXPECT_EQ(HeadlessAttr(40, 0), 0x8F);
  struct Heading {
    int Col;
    const char* Text;
  };
  for (Heading h : {Heading{27, "Name"}, {40, "Size"}, {51, "Date"}, {60, "Time"}}) {
    EXPECT_EQ(RowText(1, h.Col, h.Col + 3), h.Text);
    EXPECT_EQ(HeadlessAttr(h.Col, 1), 0x8E) << h.Text;
  }
  for (int col : {24, 38, 48, 57, 67}) EXPECT_EQ(HeadlessChar(col, 2), 0xC2) << col;
  EXPECT_EQ(HeadlessChar(60, 2), 0xC4);
  for (int col : {24, 38, 57, 67}) EXPECT_EQ(HeadlessChar(col, 21), 0xC1) << col;
  EXPECT_EQ(HeadlessChar(48, 21), 0xC5);
  EXPECT_EQ(HeadlessChar(48, 22), 0xB3);
  EXPECT_EQ(HeadlessChar(0, 23), 0xC8);
  EXPECT_EQ(HeadlessChar(79, 23), 0xBC);
  EXPECT_EQ(HeadlessChar(40, 23), 0xCD);
  for (int row = 3; row <= 20; row++) {
    EXPECT_EQ(HeadlessChar(0, row), 0xBA);
    EXPECT_EQ(HeadlessChar(79, row), 0xBA);
    EXPECT_EQ(HeadlessChar(24, row), 0xB3);
  }
  EXPECT_EQ(RowText(22, 50, 77), "T:                          ");
  EXPECT_EQ(HeadlessAttr(50, 22), 0x8E);
}

TEST_F(ShellTest, InformationPanelRowsAndColours) {
  ::Setup.Level = 3;
  ::Setup.Volume = 9;
  ::Setup.Log = 1;
  ShowPanel(PANEL_DIRECTORY, 1);
  struct Cell {
    int Row, Col;
    const char* Text;
    uint8_t Attr;
  };
  const Cell cells[] = {
      {7, 5, "ALT - Commands", 0x8B},
      {8, 1, " Password ", 0x8F},
      {8, 16, "No ", 0x8B},
      {9, 1, " Method ", 0x8F},
      {9, 15, " Normal ", 0x8B},
      {10, 1, " Log errors", 0x8F},
      {10, 16, "Yes", 0x8B},
      {11, 1, " Comment File ", 0x8F},
      {11, 16, "No ", 0x8B},
      {12, 1, " Exceptions", 0x8F},
      {12, 16, "No ", 0x8B},
      {13, 1, " Volumes", 0x8F},
      {13, 15, "1,44 M", 0x8B},
      {14, 1, " Save Setup", 0x8F},
      {17, 8, "Ver 1.02", 0x8B},
      {19, 2, "Free memory", 0x8F},
      {20, 1, " Free space on T", 0x8F},
  };
  for (const Cell& c : cells) {
    int len = static_cast<int>(strlen(c.Text));
    EXPECT_EQ(RowText(c.Row, c.Col, c.Col + len - 1), c.Text) << "row " << c.Row;
    EXPECT_EQ(HeadlessAttr(c.Col + 1, c.Row), c.Attr) << "row " << c.Row;
  }
  for (int row : {7, 16, 18}) {
    EXPECT_EQ(HeadlessChar(2, row), 0xC4) << row;
    EXPECT_EQ(HeadlessChar(22, row), 0xC4) << row;
  }
  EXPECT_EQ(HeadlessChar(22, 19), 'K');
  EXPECT_EQ(HeadlessChar(22, 20), 'M');
  EXPECT_EQ(HeadlessAttr(22, 20), 0x8B);
  // A setting row repaints alone after its dialog changed it.
  Prog.PasswordOn = 1;
  ShowPassword();
  EXPECT_EQ(RowText(8, 16, 18), "Yes");
  // The logo sits in its 8 x 17 box.
  EXPECT_EQ(HeadlessAttr(70, 3), 0x8B);
  EXPECT_EQ(HeadlessChar(70, 4), 0xDB);
}

TEST_F(ShellTest, KeyBarAndDriveBar) {
  ShowPanel(PANEL_DIRECTORY, 1);
  struct Item {
    int Col;
    const char* Digit;
    const char* Label;
  };
  const Item items[] = {{0, "1", "Help"},     {7, "2", "Add"},    {13, "3", "Test"},
                        {20, "4", "Extract"}, {30, "5", "Lock"},  {37, "6", "Move"},
                        {44, "7", "Volumes"}, {54, "8", "Erase"}, {62, "9", "Menu"},
                        {69, "10", "Exit"}};
  for (const Item& it : items) {
    int d = static_cast<int>(strlen(it.Digit)), l = static_cast<int>(strlen(it.Label));
    EXPECT_EQ(RowText(24, it.Col, it.Col + d - 1), it.Digit);
    EXPECT_EQ(HeadlessAttr(it.Col, 24), 0x34) << it.Label;
    EXPECT_EQ(RowText(24, it.Col + d, it.Col + d + l - 1), it.Label);
    EXPECT_EQ(HeadlessAttr(it.Col + d, 24), 0x30) << it.Label;
  }
  EXPECT_EQ(HeadlessAttr(6, 24), 0x38);
  EXPECT_EQ(HeadlessChar(6, 24), ' ');
  // C: is the host root, T: the test's folder.
  EXPECT_EQ(RowText(23, 1, 8), "[ C T ]\xcd");
  EXPECT_EQ(HeadlessAttr(3, 23), 0x8B);
  EXPECT_EQ(Drives.Count, 2);
  EXPECT_STREQ(Drives.Texts[1], " T ");

  // The pointer over "Extract" lights it; moving away puts it back.
  EXPECT_GT(HoverLabels(22, 24), 0);
  EXPECT_EQ(HeadlessAttr(22, 24), 0x3E);
  EXPECT_EQ(HoverLabels(22, 10), 0);
  EXPECT_EQ(HeadlessAttr(22, 24), 0x30);
  // Labels are registered once: a second full drawing adds none.
  int labels = Frame.LabelCount, spots = Frame.SpotCount;
  ShowPanel(PANEL_DIRECTORY, 1);
  EXPECT_EQ(Frame.LabelCount, labels);
  EXPECT_EQ(Frame.SpotCount, spots);
  EXPECT_EQ(spots, 6);
}

TEST_F(ShellTest, DirectoryPageCursorAndStatusLine) {
  MakeDir("SUB");
  MakeFile("README.TXT", 1234);
  MakeFile("NOTES", 7);
  ShowPanel(PANEL_DIRECTORY, 1);
  // The root of T: has no "..": SUB, NOTES, README.TXT.
  std::string sub = RowText(3, 25, 65);
  EXPECT_EQ(sub.substr(0, 23),
            "SUB          \xb3\x10SUB\xc4"
            "DIR\x11");
  EXPECT_EQ(HeadlessAttr(25, 3), 0x9E);  // the cursor line
  EXPECT_EQ(LineName(4), "notes        ");
  EXPECT_EQ(HeadlessAttr(25, 4), 0x8F);
  std::string readme = RowText(5, 25, 65);
  EXPECT_EQ(readme.substr(0, 23), "readme    txt\xb3     1234");
  EXPECT_EQ(readme[32], '\xb3');
  EXPECT_EQ(HeadlessChar(57, 5), 0xB3);
  EXPECT_EQ(RowText(22, 1, 15), "     SUB       ");
  // An empty row keeps its column lines.
  EXPECT_EQ(HeadlessChar(38, 10), 0xB3);
  EXPECT_EQ(HeadlessChar(57, 10), 0xB3);
  EXPECT_EQ(HeadlessChar(30, 10), ' ');
  // Scroll bar: arrows and the thumb.
  EXPECT_EQ(HeadlessChar(67, 3), 0x18);
  EXPECT_EQ(HeadlessAttr(67, 3), 0x8E);
  EXPECT_EQ(HeadlessChar(67, 20), 0x19);
  EXPECT_EQ(RowText(4, 66, 68), "PEL");
  EXPECT_EQ(HeadlessAttr(66, 4), 0x8D);

  EXPECT_EQ(RunKeys({KEY_DOWN, KEY_DOWN}), 0);
  EXPECT_EQ(Panel.Cursor, 2u);
  EXPECT_EQ(HeadlessAttr(25, 3), 0x8B);  // the directory, plain again
  EXPECT_EQ(HeadlessAttr(25, 5), 0x9E);
  EXPECT_EQ(RowText(22, 1, 14), "  README.TXT  ");
  EXPECT_EQ(RowText(19, 66, 68), "PEL");  // 2 x 16 / 2: row 3 + 16
}

TEST_F(ShellTest, ScrollingPastAPage) {
  for (int i = 0; i < 40; i++) {
    char name[16];
    snprintf(name, sizeof name, "F%02d.TXT", i);
    MakeFile(name, 10);
  }
  ShowPanel(PANEL_DIRECTORY, 1);
  struct Step {
    int Key;
    uint32_t Cursor, Top;
    int Row;
  };
  const Step steps[] = {
      {KEY_PGDN, 17, 0, 20},   {KEY_PGDN, 34, 17, 20}, {KEY_PGDN, 39, 22, 20},
      {0x100 + 73, 22, 5, 20}, {0x100 + 71, 0, 0, 3},  {KEY_END, 39, 22, 20},
  };
  for (const Step& s : steps) {
    RunKeys({s.Key});
    EXPECT_EQ(Panel.Cursor, s.Cursor) << "key " << s.Key;
    EXPECT_EQ(Panel.Top, s.Top) << "key " << s.Key;
    EXPECT_EQ(Panel.CursorRow, s.Row) << "key " << s.Key;
    char name[16];
    snprintf(name, sizeof name, "f%02d       txt", s.Cursor);
    EXPECT_EQ(LineName(s.Row), name);
    EXPECT_EQ(HeadlessAttr(25, s.Row), 0x9E);
    snprintf(name, sizeof name, "f%02d       txt", s.Top);
    EXPECT_EQ(LineName(3), name);
  }
  // Down from the last row of the page scrolls the page by one.
  RunKeys({0x100 + 71, KEY_PGDN, KEY_DOWN});
  EXPECT_EQ(Panel.Top, 1u);
  EXPECT_EQ(LineName(3), "f01       txt");
  EXPECT_EQ(LineName(20), "f18       txt");
  EXPECT_EQ(HeadlessAttr(25, 20), 0x9E);
  EXPECT_EQ(HeadlessAttr(25, 19), 0x8F);
}

TEST_F(ShellTest, MarkingShowsCountersAndColours) {
  MakeFile("A.TXT", 100);
  MakeFile("B.TXT", 20);
  MakeFile("C.DOC", 3);
  ShowPanel(PANEL_DIRECTORY, 1);
  RunKeys({' '});
  EXPECT_EQ(Panel.Marked, 1u);
  EXPECT_EQ(HeadlessAttr(25, 3), 0x8E);  // marked, no longer under the cursor
  EXPECT_EQ(HeadlessAttr(25, 4), 0x9E);
  EXPECT_EQ(RowText(22, 1, 34), "  1 item(s), total       100 bytes");
  RunKeys({' '});
  EXPECT_EQ(RowText(22, 1, 34), "  2 item(s), total       120 bytes");
  // Back onto a marked entry: the marked cursor colour.
  RunKeys({0x100 + 72});
  EXPECT_EQ(HeadlessAttr(25, 4), 0x93);
  RunKeys({'*'});
  EXPECT_EQ(Panel.Marked, 1u);
  EXPECT_EQ(HeadlessAttr(25, 5), 0x8E);
  EXPECT_EQ(HeadlessAttr(25, 3), 0x8F);
  EXPECT_EQ(RowText(22, 1, 34), "  1 item(s), total         3 bytes");
}

// The held Insert key marks one entry and steps down on each pass.
TEST_F(ShellTest, HeldInsertMarksWhileMovingDown) {
  MakeFile("A.TXT", 1);
  MakeFile("B.TXT", 2);
  MakeFile("C.TXT", 4);
  ShowPanel(PANEL_DIRECTORY, 1);
  HeadlessSetKeyFlags2(0x80);
  Shots.OnPass = [](int pass) {
    if (pass == 3) HeadlessSetKeyFlags2(0);
  };
  RunKeys({});
  EXPECT_EQ(Panel.Marked, 2u);
  EXPECT_EQ(Panel.MarkedSize, 3u);
  EXPECT_EQ(Panel.Cursor, 2u);
}

TEST_F(ShellTest, SubdirectoryInAndOut) {
  MakeDir("AAA");
  MakeDir("WORK/INNER");
  MakeFile("WORK/X.TXT", 1);
  MakeFile("ZED.TXT", 1);
  ShowPanel(PANEL_DIRECTORY, 1);
  RunKeys({KEY_DOWN, 13});
  char cwd[256];
  ASSERT_EQ(DosGetCwd(cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "T:\\WORK");
  EXPECT_EQ(LineName(3), "..           ");
  EXPECT_EQ(RowText(3, 39, 47),
            "\x10UP\xc4\xc4"
            "DIR\x11");
  EXPECT_EQ(LineName(4), "INNER        ");
  EXPECT_EQ(RowText(22, 50, 56), "T:\\WORK");
  EXPECT_EQ(Panel.Cursor, 0u);
  // ".." comes back with the cursor on the directory just left.
  RunKeys({13});
  ASSERT_EQ(DosGetCwd(cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "T:\\");
  EXPECT_EQ(Panel.Cursor, 1u);
  EXPECT_EQ(LineName(4), "WORK         ");
  EXPECT_EQ(HeadlessAttr(25, 4), 0x9E);
}

TEST_F(ShellTest, ArchiveInAndOut) {
  MakeFile("AAA.TXT", 5);
  MakeArchive("BOX.PEL", {"DIR\\A.TXT", "DIR\\B.TXT", "C.TXT"});
  MakeFile("NOTPEL.PEL", 30);
  ShowPanel(PANEL_DIRECTORY, 1);
  // A file that is not an archive of ours: nothing happens.
  RunKeys({KEY_END, 13});
  EXPECT_EQ(Panel.ArchiveMode, 0);
  EXPECT_EQ(Panel.Cursor, 2u);

  RunKeys({0x100 + 72, 13});
  ASSERT_EQ(Panel.ArchiveMode, 1);
  EXPECT_EQ(Prog.ArchiveView, 1);
  EXPECT_EQ(RowText(1, 50, 55), "Packed");
  EXPECT_EQ(RowText(1, 60, 64), "Ratio");
  for (int col : {24, 38, 48, 60, 67}) EXPECT_EQ(HeadlessChar(col, 2), 0xC2) << col;
  EXPECT_EQ(HeadlessChar(57, 2), 0xC4);
  EXPECT_EQ(HeadlessChar(60, 21), 0xC1);
  EXPECT_EQ(LineName(3), "<RETURN>     ");
  EXPECT_EQ(LineName(4), "DIR          ");
  EXPECT_EQ(LineName(5), "c         txt");
  EXPECT_EQ(RowText(5, 61, 65), "  0.0");
  EXPECT_EQ(RowText(4, 2, 8), "Archive");
  EXPECT_EQ(RowText(4, 11, 22), "     BOX.PEL");
  EXPECT_EQ(HeadlessAttr(11 + 6, 4), 0x8E);
  EXPECT_EQ(RowText(9, 2, 6), "Files");
  EXPECT_EQ(RowText(9, 12, 22), "          3");
  EXPECT_EQ(RowText(14, 2, 8), "Version");
  EXPECT_EQ(RowText(13, 2, 22), "Dictionary        64K");

  // Into the archive's directory and back to its top.
  RunKeys({KEY_DOWN, 13});
  EXPECT_STREQ(Op.ArchiveDir, "DIR\\");
  EXPECT_EQ(LineName(3), "..           ");
  EXPECT_EQ(LineName(4), "a         txt");
  EXPECT_EQ(RowText(22, 50, 53), "DIR\\");
  RunKeys({13});
  EXPECT_STREQ(Op.ArchiveDir, "");
  EXPECT_EQ(Panel.Cursor, 1u);
  EXPECT_EQ(LineName(4), "DIR          ");

  // "<RETURN>" leaves the archive with the cursor on its file.
  RunKeys({0x100 + 71, 13});
  EXPECT_EQ(Panel.ArchiveMode, 0);
  EXPECT_EQ(Prog.ArchiveView, 0);
  EXPECT_EQ(Arc.In, nullptr);
  EXPECT_EQ(RowText(1, 51, 54), "Date");
  EXPECT_EQ(HeadlessChar(57, 2), 0xC2);
  EXPECT_EQ(LineName(Panel.CursorRow), "box       pel");
  EXPECT_EQ(RowText(8, 1, 10), " Password ");
}

// Archive file lines drawn from records as the catalogue leaves them: the
// ratio column, the packed estimate, the split marks and colours, and the
// method row they write into the information panel.
TEST_F(ShellTest, ArchiveFileLinesRatioSplitAndMethod) {
  struct Case {
    int8_t Ratio;
    uint8_t Tenths;
    uint32_t Size;
    uint8_t Split;
    const char* RatioText;
    const char* Packed;  // the two marker cells and the packed column
    const char* Method;
    uint8_t Colour;
  };
  const Case cases[] = {
      {100, 0, 10, 0, "100.0", "         10", "     Stored", 0x8F},
      {37, 5, 2000000, 0, " 37.5", "     750000", "    Pressed", 0x8F},
      {0, 0, 100, 0, "  0.0", "          0", "    Pressed", 0x8F},
      // Grown in packing: the byte holds 110, or 250 taken modulo 256.
      {110, 3, 40, 0, "100.0", "         40", "     Stored", 0x8F},
      {static_cast<int8_t>(250), 0, 6, 0, "100.0", "          6", "     Stored", 0x8F},
      {50, 0, 1000, 1, " 50.0", "\x11       500", "    Pressed", 0x8A},
      {50, 0, 1000, 2, " 50.0", "\x10       500", "    Pressed", 0x8A},
      {50, 0, 1000, 3, " 50.0", "\x11\x10      500", "    Pressed", 0x8A},
  };
  Panel.ArchiveMode = 1;
  Arc.Main._PassWord = 0;
  Panel.Items = static_cast<PanelEntry*>(calloc(2, sizeof(PanelEntry)));
  ASSERT_NE(Panel.Items, nullptr);
  Panel.Room = 2;
  Panel.Last = 1;
  snprintf(Panel.Items[0].Name, sizeof Panel.Items[0].Name, "<RETURN>");
  Panel.Items[0].Flags = 0x04;
  PanelEntry& e = Panel.Items[1];
  snprintf(e.Name, sizeof e.Name, "DATA");
  snprintf(e.Ext, sizeof e.Ext, "BIN");
  for (const Case& c : cases) {
    e.Ratio = c.Ratio;
    e.Tenths = c.Tenths;
    e.Size = c.Size;
    e.Flags = static_cast<uint8_t>(c.Split << 4);
    DrawPanelLine(4, 0, 1, 0, 0);
    SCOPED_TRACE(c.RatioText + std::to_string(c.Split));
    EXPECT_EQ(LineName(4), "data      bin");
    EXPECT_EQ(RowText(4, 61, 65), c.RatioText);
    EXPECT_EQ(RowText(4, 49, 59), c.Packed);
    EXPECT_EQ(RowText(15, 12, 22), c.Method);
    EXPECT_EQ(HeadlessAttr(25, 4), c.Colour);
    EXPECT_EQ(HeadlessAttr(12 + 10, 15), 0x8B);
  }
  // An encrypted archive puts a star before the extension.
  Arc.Main._PassWord = 1;
  DrawPanelLine(4, 1, 1, 0, 0);
  EXPECT_EQ(LineName(4), "data     *bin");
  EXPECT_EQ(HeadlessAttr(25, 4), 0x9A);
  Arc.Main._PassWord = 0;
}

// Switching the password off from the shell repaints its row: row 8 on the
// disk, row 19 while an archive is shown (row 8 then says whether the archive
// is locked).
// Entries whose packed bytes reach their size show as stored at 100.0, with
// their own size as the packed column: small ones that grew by their block
// headers (2 bytes in 11 would be 550 %, 38 % in the ratio byte) included.
TEST_F(ShellTest, EntriesThatGrewShowAsStored) {
  struct Case {
    const char* Name;
    uint32_t Size, Packed;
    const char* Line;  // columns 38-65: size, marks, packed, ratio
    const char* Method;
  };
  const Case cases[] = {
      {"A", 2, 11, "\xb3        2\xb3          2\xb3" "100.0", "     Stored"},
      {"B", 5, 16, "\xb3        5\xb3          5\xb3" "100.0", "     Stored"},
      {"C", 40, 40, "\xb3       40\xb3         40\xb3" "100.0", "     Stored"},
      {"D", 1000, 375, "\xb3     1000\xb3        375\xb3" " 37.5", "    Pressed"},
  };
  fixture::Bytes a;
  fixture::AppendMain(a);
  for (const Case& c : cases)
    fixture::AppendRawEntry(a, c.Name, c.Size, c.Packed, fixture::Date(1997, 3, 1),
                            fixture::Time(10, 0, 0), 0);
  ASSERT_TRUE(fixture::WriteHostFile(root_ + "/BOX.PEL", a));
  ShowPanel(PANEL_DIRECTORY, 1);
  RunKeys({13});
  ASSERT_EQ(Panel.ArchiveMode, 1);
  int row = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(RowText(row, 38, 65), c.Line);
    DrawPanelLine(row, 0, static_cast<uint32_t>(row - 3), 0, 0);
    EXPECT_EQ(RowText(15, 12, 22), c.Method);
    row++;
  }
}

// F8 brings the screen up to date: in an archive the information panel's
// counts and sums, on a drive the free space; a list that lost its last
// entry is drawn empty.
TEST_F(ShellTest, EraseRepaintsWhatItChanged) {
  fixture::Bytes a;
  fixture::AppendMain(a);
  fixture::AppendRawEntry(a, "A.TXT", 100, 50, fixture::Date(1997, 3, 1), 0, 0);
  fixture::AppendRawEntry(a, "B.TXT", 200, 100, fixture::Date(1997, 3, 1), 0, 0);
  fixture::AppendRawEntry(a, "C.TXT", 300, 150, fixture::Date(1997, 3, 1), 0, 0);
  ASSERT_TRUE(fixture::WriteHostFile(root_ + "/BOX.PEL", a));
  ShowPanel(PANEL_DIRECTORY, 1);
  RunKeys({13});
  ASSERT_EQ(Panel.ArchiveMode, 1);
  EXPECT_EQ(RowText(9, 2, 22), "Files               3");
  EXPECT_EQ(RowText(10, 2, 22), "Total             600");
  // F8 on A.TXT, "Yes".
  RunKeys({KEY_DOWN, 0x100 + 66, 13});
  ASSERT_EQ(Panel.Last, 2);
  EXPECT_EQ(LineName(4), "b         txt");
  EXPECT_EQ(RowText(9, 2, 22), "Files               2");
  EXPECT_EQ(RowText(10, 2, 22), "Total             500");
  EXPECT_EQ(RowText(11, 2, 22), "Packed            250");
  EXPECT_EQ(RowText(12, 2, 22), "Global ratio    50.0%");
  RunKeys({0x100 + 71, 13});  // back to the drive
  ASSERT_EQ(Panel.ArchiveMode, 0);

  // A drive of 4 MiB with a file of 3 MiB as all it holds.
  remove((root_ + "/BOX.PEL").c_str());
  MakeFile("BIG.DAT", 3u << 20);
  setenv("PEL_DRIVES", ("T=" + root_ + ":" + std::to_string(4u << 20)).c_str(), 1);
  DosResetDrives();
  DosSetDrive('T' - 'A');
  ASSERT_EQ(0, DosChDir("T:\\"));
  ShowPanel(PANEL_DIRECTORY, 1);
  EXPECT_EQ(RowText(20, 1, 22), " Free space on T    1M");
  EXPECT_EQ(LineName(3), "big       dat");
  RunKeys({0x100 + 66, 13});
  EXPECT_EQ(Panel.Last, -1);
  EXPECT_EQ(RowText(20, 1, 22), " Free space on T    4M");
  EXPECT_EQ(RowText(3, 24, 37), "\xb3             ");
  EXPECT_EQ(RowText(22, 1, 20), std::string(20, ' '));
}

TEST_F(ShellTest, PasswordRowFollowsTheMode) {
  MakeArchive("BOX.PEL", {"A.TXT"});
  ShowPanel(PANEL_DIRECTORY, 1);
  RunKeys({KEY_END, 13});
  ASSERT_EQ(Panel.ArchiveMode, 1);
  const std::string locked = RowText(8, 1, 23);
  EXPECT_EQ(RowText(8, 2, 7), "Locked");
  Prog.PasswordOn = 1;
  SetPassword();
  EXPECT_EQ(Prog.PasswordOn, 0);
  EXPECT_EQ(RowText(8, 1, 23), locked);
  EXPECT_EQ(RowText(19, 1, 18), " Password      No ");
  EXPECT_EQ(HeadlessAttr(1, 19), 0x8F);
  EXPECT_EQ(HeadlessAttr(16, 19), 0x8B);

  RunKeys({0x100 + 71, 13});
  ASSERT_EQ(Panel.ArchiveMode, 0);
  Prog.PasswordOn = 1;
  SetPassword();
  EXPECT_EQ(RowText(8, 1, 18), " Password      No ");
  EXPECT_EQ(RowText(19, 2, 12), "Free memory");
}

TEST_F(ShellTest, LeavingAndIgnoredKeys) {
  MakeFile("BETA.TXT", 1);
  MakeFile("ALPHA.TXT", 1);
  ShowPanel(PANEL_DIRECTORY, 1);
  // Esc ends the loop at once.
  HeadlessPushKey(27);
  HeadlessPushKey(' ');
  Shell.Running = 1;
  EXPECT_EQ(MainLoop(), 0);
  EXPECT_EQ(Shell.Running, 0);
  EXPECT_EQ(Panel.Marked, 0u);
  EXPECT_EQ(HeadlessPending(), 1);
  while (HeadlessPending()) ReadKey();
  // Keys the loop does not know, and upper-case letters, change nothing.
  std::vector<uint8_t> before = PageCopy();
  RunKeys({'B', '!', 0x100 + 30, 0x100 + 100});
  EXPECT_EQ(Panel.Cursor, 0u);
  EXPECT_TRUE(PageCopy() == before);
  // The F10 menu row ends the loop like the key.
  WireCommands();
  Shell.Running = 1;
  MenuCommand(17);
  EXPECT_EQ(Shell.Running, 0);
}

// Right-button sweeps toggle each entry once; the first press after start
// only records where it was.
TEST_F(ShellTest, MouseRightSweepMarksAndKeyBarExits) {
  for (int i = 0; i < 8; i++) MakeFile("F" + std::to_string(i) + ".TXT", 10);
  ShowPanel(PANEL_DIRECTORY, 1);
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  // Each pass of the loop reads the pointer four times: twice for the
  // double-click test, the hover poll and the buttons.
  auto pass = [](int col, int row, uint16_t buttons) {
    for (int i = 0; i < 4; i++) HeadlessPushMouse(col, row, buttons);
  };
  pass(30, 3, 2);
  pass(30, 3, 0);
  for (int row = 5; row <= 9; row++) pass(30, row, 2);
  pass(30, 9, 0);
  // A left click on "Exit" of the key bar ends the loop.
  for (int i = 0; i < 3; i++) HeadlessPushMouse(72, 24, 0);
  HeadlessPushMouse(72, 24, 1);
  HeadlessPushMouse(72, 24, 0);
  HeadlessPushKey('*');  // would be taken only if the loop went on
  Shell.Running = 1;
  EXPECT_EQ(MainLoop(), 0);
  EXPECT_EQ(HeadlessPending(), 1);
  EXPECT_EQ(Panel.Cursor, 6u);
  EXPECT_EQ(Panel.Marked, 5u);
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(IsMarked(i), i >= 2 && i <= 6) << i;
  EXPECT_EQ(HeadlessAttr(25, 4), 0x8F);
  EXPECT_EQ(HeadlessAttr(25, 5), 0x8E);
}

// A terminal reports a press where it happened: a click that comes with the
// pointer's move onto a key-bar label (the hover poll of the pass still saw
// the pointer elsewhere) runs that label.
TEST_F(ShellTest, AClickThatMovesThePointerRunsTheLabelItLandsOn) {
  MakeFile("A.TXT", 10);
  ShowPanel(PANEL_DIRECTORY, 1);
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  // The double-click test and the hover poll see the pointer in the left
  // panel; the click's own reads find it pressed on "Exit" and let go.
  for (int i = 0; i < 3; i++) HeadlessPushMouse(10, 10, 0);
  HeadlessPushMouse(72, 24, 1);
  HeadlessPushMouse(72, 24, 0);
  HeadlessPushKey('*');  // would be taken only if the loop went on
  Shell.Running = 1;
  EXPECT_EQ(MainLoop(), 0);
  EXPECT_EQ(HeadlessPending(), 1);
}

// Held on the scroll track, the button walks the cursor toward the pointer
// until the thumb gets there; held on an arrow it moves one line a pass.
TEST_F(ShellTest, ScrollTrackAndArrowsByMouse) {
  for (int i = 0; i < 40; i++) MakeFile("F" + std::to_string(100 + i) + ".TXT", 1);
  ShowPanel(PANEL_DIRECTORY, 1);
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  // Four pointer reads a pass: twice the double-click test, the hover poll,
  // the buttons.
  auto passes = [](int count, int col, int row, uint16_t buttons) {
    for (int i = 0; i < 4 * count; i++) HeadlessPushMouse(col, row, buttons);
  };
  passes(50, 67, 15, 1);
  passes(1, 67, 15, 0);
  Shell.Running = 1;
  EXPECT_EQ(MainLoop(), 0);
  EXPECT_EQ(Panel.Cursor, 30u);  // 30 x 16 / 39 = 12: the thumb on row 15
  EXPECT_EQ(RowText(15, 66, 68), "PEL");
  EXPECT_EQ(Shell.DragLatch, 0);

  // The arrow: one line up on each pass while the button is held.
  static std::vector<uint32_t> seen;
  seen.clear();
  Shots.OnPass = [](int) { seen.push_back(Panel.Cursor); };
  passes(5, 67, 3, 1);
  passes(1, 67, 3, 0);
  Shell.Running = 1;
  EXPECT_EQ(MainLoop(), 0);
  EXPECT_LT(Panel.Cursor, 30u);
  for (size_t i = 1; i < seen.size(); i++) EXPECT_LE(seen[i - 1] - seen[i], 1u) << i;
  EXPECT_EQ(RowText(Panel.CursorRow, 25, 28), "f" + std::to_string(100 + Panel.Cursor));
}

// The root of an empty drive lists nothing: every key leaves it so.
TEST_F(ShellTest, EmptyRootTakesEveryKeyQuietly) {
  ShowPanel(PANEL_DIRECTORY, 1);
  EXPECT_EQ(Panel.Last, -1);
  EXPECT_EQ(HeadlessChar(38, 3), 0xB3);
  EXPECT_EQ(RowText(3, 66, 68), " \xb3 ");  // no scroll bar
  EXPECT_EQ(RowText(22, 1, 41), std::string(41, ' '));
  RunKeys({' ', '*', 13, KEY_DOWN, KEY_END, KEY_PGDN, 0x100 + 71, 0x100 + 73, 0x100 + 72, 'a',
           0x100 + 60, 0x100 + 66, 0x100 + 62, 0x100 + 61, 0x100 + 63});
  EXPECT_EQ(Panel.Last, -1);
  EXPECT_EQ(Panel.Marked, 0u);
}

// A double click on a subdirectory enters it; the loop returns so that the
// caller starts it again on the new list.
TEST_F(ShellTest, DoubleClickEntersADirectory) {
  MakeDir("AAA");
  MakeDir("SUB");
  MakeFile("SUB/IN.TXT", 1);
  ShowPanel(PANEL_DIRECTORY, 1);
  HeadlessSetMousePresent(1);
  MouseInit(46, 1);
  for (int i = 0; i < 4; i++) HeadlessPushMouse(30, 4, 1);
  for (int i = 0; i < 4; i++) HeadlessPushMouse(30, 4, 0);
  HeadlessPushMouse(30, 4, 1);
  HeadlessPushMouse(30, 4, 0);
  Shell.Running = 1;
  uint64_t before = HeadlessClockMs();
  EXPECT_EQ(MainLoop(), 1);
  char cwd[256];
  ASSERT_EQ(DosGetCwd(cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "T:\\SUB");
  EXPECT_EQ(Panel.Cursor, 0u);
  EXPECT_EQ(Panel.CursorRow, 3);
  EXPECT_EQ(LineName(4), "in        txt");
  // The pause keeps the second release off the new list.
  EXPECT_GE(HeadlessClockMs() - before, 200u);
}

// "+" and "-" mark and unmark by the mask kept between uses; "-" with
// nothing marked opens no dialog.
TEST_F(ShellTest, SelectAndUnselectItemsByMask) {
  MakeFile("A.TXT", 1);
  MakeFile("B.TXT", 2);
  MakeFile("C.DOC", 4);
  ShowPanel(PANEL_DIRECTORY, 1);
  static int dialogs;
  dialogs = 0;
  // Enter accepts the dialog's line once the dialog stands on the screen.
  Shots.OnPass = [](int) {
    if (RowText(8, 20, 60).find("Select Items ") == std::string::npos) return;
    if (HeadlessPending()) return;
    dialogs++;
    HeadlessPushKey(13);
  };
  RunKeys({'-'});
  EXPECT_EQ(dialogs, 0);
  snprintf(Shell.Mask, sizeof Shell.Mask, "*.TXT");
  RunKeys({'+'});
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Panel.Marked, 2u);
  EXPECT_EQ(RowText(22, 1, 34), "  2 item(s), total         3 bytes");
  EXPECT_EQ(HeadlessAttr(25, 4), 0x8E);
  EXPECT_EQ(HeadlessAttr(25, 5), 0x8F);
  snprintf(Shell.Mask, sizeof Shell.Mask, "A.*");
  RunKeys({'-'});
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(Panel.Marked, 1u);
  EXPECT_FALSE(IsMarked(0));
  EXPECT_TRUE(IsMarked(1));
  // A mask that matches nothing says so in the error box.
  snprintf(Shell.Mask, sizeof Shell.Mask, "*.PAS");
  RunKeys({'+'});
  EXPECT_EQ(dialogs, 3);
  EXPECT_NE(std::string(HeadlessReport()).find("There is no file matching"), std::string::npos)
      << HeadlessReport();
  EXPECT_EQ(Panel.Marked, 1u);
}

// A lower-case letter opens the search line; the cursor follows the prefix.
TEST_F(ShellTest, QuickSearchFollowsThePrefix) {
  MakeFile("ALPHA.TXT", 1);
  MakeFile("BETA.TXT", 1);
  MakeFile("BRAVO.TXT", 1);
  ShowPanel(PANEL_DIRECTORY, 1);
  // Typed while the search line waits: "r", then Enter.
  static int typed;
  static PageShot during;
  typed = 0;
  Shots.OnPass = [](int) {
    if (HeadlessChar(6, 21) != 'L' || HeadlessPending()) return;
    if (typed == 0) {
      memcpy(during.Cells, TextPage(), sizeof during.Cells);
      EXPECT_EQ(Panel.Cursor, 1u);  // "b" alone found BETA
      HeadlessPushText("r");
    } else if (typed == 1) {
      HeadlessPushKey(13);
    }
    typed++;
  };
  RunKeys({'b'});
  EXPECT_EQ(typed, 2);
  EXPECT_EQ(Panel.Cursor, 2u);
  EXPECT_EQ(LineName(5), "bravo     txt");
  // The search title stood on row 21 while the line ran, and went after.
  EXPECT_EQ(during.Text(21, 5, 21), " Look For A File ");
  EXPECT_EQ(during.Attr(6, 21), 0x8A);
  EXPECT_EQ(HeadlessChar(6, 21), 0xC4);
  EXPECT_EQ(HeadlessChar(24, 21), 0xC1);
  EXPECT_EQ(RowText(22, 1, 14), "   BRAVO.TXT  ");
}

// While an archive is shown the menu's Help row does nothing, but F1 and the
// key bar's "Help" label, which does what F1 does, open the help window.
TEST_F(ShellTest, HelpFromTheKeyBarAndTheMenuInAnArchive) {
  MakeArchive("BOX.PEL", {"A.TXT"});
  ShowPanel(PANEL_DIRECTORY, 1);
  RunKeys({13});
  ASSERT_EQ(Panel.ArchiveMode, 1);
  LabelAction label = nullptr;
  for (int i = 1; i <= Frame.LabelCount; i++)
    if (!strcmp(Frame.Labels[i].Text, "Help")) label = Frame.Labels[i].Action;
  ASSERT_NE(label, nullptr);
  auto helpShown = [] {
    for (const PageShot& s : Shots.Shots)
      if (s.Text(5, 5, 11) == "F1 Help") return true;
    return false;
  };

  Shots.Shots.clear();
  HeadlessPushKey(27);
  MenuCommand(0);
  EXPECT_FALSE(helpShown());
  EXPECT_EQ(HeadlessPending(), 1);
  EXPECT_EQ(ReadKey(), 27);

  Shots.Shots.clear();
  RunKeys({0x100 + 59, 27});
  EXPECT_TRUE(helpShown()) << "F1";

  Shots.Shots.clear();
  HeadlessPushKey(27);
  label();
  EXPECT_TRUE(helpShown()) << "key bar";
  EXPECT_EQ(HeadlessPending(), 0);
  EXPECT_EQ(Panel.ArchiveMode, 1);
}

TEST_F(ShellTest, HelpWindowShowsTheKeysInsideItsFrame) {
  ShowPanel(PANEL_DIRECTORY, 1);
  std::vector<uint8_t> before = PageCopy();
  HeadlessPushKey(27);
  EXPECT_EQ(Help(), 0);
  ASSERT_FALSE(Shots.Shots.empty());
  const PageShot& s = Shots.Shots[0];
  EXPECT_EQ(s.Char(2, 1), 0xC9);  // the window's frame
  EXPECT_EQ(s.Text(5, 5, 11), "F1 Help");
  EXPECT_EQ(s.Attr(5, 5), 143);
  EXPECT_EQ(s.Text(19, 5, 28), "ALT-V Set Volume Size   ");
  EXPECT_NE(s.Text(1, 3, 76).find("Help"), std::string::npos);
  // Escape closes it and the shell's screen comes back whole.
  EXPECT_TRUE(PageCopy() == before);
}

}  // namespace

namespace {

fixture::Entry Named(const std::string& name, const std::string& text) {
  fixture::Entry e;
  e.name = name;
  e.plain.assign(text.begin(), text.end());
  return e;
}

std::vector<std::string> HostNames(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Keys typed one at a time whenever a dialog waits, then Enter for every
// further wait.
std::string Typing;
void TypeThenEnter() {
  if (HeadlessPending() != 0) return;
  if (!Typing.empty()) {
    HeadlessPushKey(static_cast<uint8_t>(Typing[0]));
    Typing.erase(0, 1);
  } else {
    HeadlessPushKey(13);
  }
}

// F4's front-end over an encrypted archive with no password, a wrong one
// set, or a wrong one typed into the password dialog: each entry is BAD!
// and no file is made or changed. The right one typed there extracts and
// overwrites.
TEST_F(ShellTest, ExtractWithoutTheRightPasswordTouchesNoFile) {
  ASSERT_EQ(0, EngineAllocDefault());
  const struct {
    const char* what;
    const char* set;    // the run's password before F4, null for none
    const char* typed;  // typed twice into the password dialog, null for none
    bool right;
  } cases[] = {
      {"no password", nullptr, nullptr, false},
      {"a wrong one set", "wrong", nullptr, false},
      {"a wrong one typed", nullptr, "wrong", false},
      {"the right one typed", nullptr, "right", true},
  };
  for (const auto& c : cases) {
    ResetShell();
    Prog = {};
    Prog.Overwrite = 3;
    Op = {};
    WireCommands();
    ASSERT_TRUE(fixture::WriteHostFile(
        root_ + "/ARCH.PEL", fixture::ProtectedArchive("right", {Named("A.TXT", "secret a"),
                                                                 Named("B.TXT", "secret b")})));
    ASSERT_TRUE(fixture::WriteHostFile(root_ + "/A.TXT", {'o', 'l', 'd'}));
    unlink((root_ + "/B.TXT").c_str());
    if (c.set) {
      Prog.PasswordOn = 1;
      snprintf(Prog.Password, sizeof Prog.Password, "%s", c.set);
    }
    ShowPanel(PANEL_DIRECTORY, 1);
    // Into the archive, every entry marked.
    RunKeys({KEY_END, 13});
    ASSERT_EQ(1, Panel.ArchiveMode) << c.what;
    RunKeys({'*'});
    ASSERT_EQ(2u, Panel.Marked) << c.what;
    UiHooks.Waiting = TypeThenEnter;
    if (c.typed) {
      Typing = std::string(c.typed) + "\r" + c.typed + "\r";
      SetPassword();
      ASSERT_EQ(1, Prog.PasswordOn) << c.what;
    }
    // F4: Ok to the destination (the current directory), "Yes" to
    // overwriting when asked, a key after the summary.
    Typing.clear();
    ExtractFiles();
    UiHooks.Waiting = nullptr;
    EXPECT_EQ(2u, Op.Processed) << c.what;
    std::vector<uint8_t> a = support::ReadBytes(root_ + "/A.TXT");
    std::vector<uint8_t> b = support::ReadBytes(root_ + "/B.TXT");
    if (c.right) {
      EXPECT_EQ(0, Op.Errors) << c.what;
      EXPECT_EQ(std::string("secret a"), std::string(a.begin(), a.end())) << c.what;
      EXPECT_EQ(std::string("secret b"), std::string(b.begin(), b.end())) << c.what;
      EXPECT_EQ((std::vector<std::string>{"A.TXT", "ARCH.PEL", "B.TXT"}), HostNames(root_));
    } else {
      EXPECT_EQ(2, Op.Errors) << c.what;
      EXPECT_EQ(std::string("old"), std::string(a.begin(), a.end())) << c.what;
      // Nothing else appeared beside them: no B.TXT, no temporary file.
      EXPECT_EQ((std::vector<std::string>{"A.TXT", "ARCH.PEL"}), HostNames(root_)) << c.what;
    }
  }
}

}  // namespace
