// The panel array: reading a directory or an archive, sorting and marking.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/globals.h"
#include "archive/catalogue.h"
#include "archive/format.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "shell/panel.h"

namespace {

// A temporary host folder mapped as drive T: and made current.
class PanelTest : public ::testing::Test {
 protected:
  // The panel, Op and the drive map are globals, so each test resets them here;
  // ArchiveRootAndSubdirectory, for one, leaves "DIR\" in Op.ArchiveDir.
  void SetUp() override {
    PlatformStartHeadless();
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/pel-panel-XXXXXX";
    root_ = mkdtemp(tmpl);
    std::string map = "T=" + root_;
    setenv("PEL_DRIVES", map.c_str(), 1);
    DosResetDrives();
    DosSetDrive('T' - 'A');
    ASSERT_EQ(DosChDir("T:\\"), 0);
    Panel.ArchiveMode = 0;
    Op.ArchiveDir[0] = 0;
  }
  void TearDown() override {
    CloseArchive();
    FreePanel();
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    unsetenv("PEL_DRIVES");
    DosResetDrives();
  }
  // Opening with "wb" creates no folders, so a path such as "W/A.TXT" needs MakeDir("W") first.
  // The helper returns void because ASSERT_ macros contain a plain return.
  void MakeFile(const std::string& rel, size_t size) {
    FILE* f = fopen((root_ + "/" + rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string bytes(size, 'x');
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  void MakeDir(const std::string& rel) {
    std::string cmd = "mkdir -p '" + root_ + "/" + rel + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    // Panel.Last is an index and not a count, hence the inclusive bound.
    for (int32_t i = 0; i <= Panel.Last; i++) {
      char name[16];
      PanelEntryName(name, Panel.Items[i], IsDirectoryRecord(static_cast<uint32_t>(i)));
      out.push_back(name);
    }
    return out;
  }
  // An archive whose entries carry no data: enough for enlisting.
  void MakeArchive(const std::string& rel, const std::vector<std::string>& names, int commented) {
    std::string bytes;
    ARH_Header h;
    FillArhHeader(&h, 0, static_cast<uint8_t>(commented), 0, 0);
    uint8_t raw[ARH_SIZE];
    ArhToBytes(h, raw);
    bytes.append(reinterpret_cast<char*>(raw), ARH_SIZE);
    for (const std::string& n : names) {
      KLM_Header k = {};
      k._NamLen = static_cast<uint8_t>(n.size());
      k._SizeCom = 100;
      // With no data behind the name, the next header lies one header plus the name away: KLM_SIZE
      // + 5 for "C.TXT". Sealing comes after the last field is set.
      k._NextFile = KLM_SIZE + k._NamLen;
      SealKlmHeader(&k);
      uint8_t kb[KLM_SIZE];
      KlmToBytes(k, kb);
      bytes.append(reinterpret_cast<char*>(kb), KLM_SIZE);
      bytes += n;
    }
    FILE* f = fopen((root_ + "/" + rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string root_;
};

// The root has no "..\" line, so the directory Z takes index 0 and the five-byte A index 1.
TEST_F(PanelTest, RootListsDirectoriesFirstThenNames) {
  MakeFile("B.TXT", 3);
  MakeFile("A", 5);
  MakeDir("Z");
  ASSERT_EQ(LoadPanel(0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Z\\", "A", "B.TXT"}));
  EXPECT_EQ(uint32_t{Panel.Items[1].Size}, 5u);  // by value: the record is packed
  EXPECT_EQ(Panel.Cursor, 0u);
}

TEST_F(PanelTest, SubdirectoryPutsUpLineFirst) {
  MakeDir("SUB/Z");
  MakeFile("SUB/B.TXT", 1);
  MakeFile("SUB/A", 1);
  ASSERT_EQ(DosChDir("T:\\SUB"), 0);
  ASSERT_EQ(LoadPanel(0), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"..\\", "Z\\", "A", "B.TXT"}));
}

// Sorting starts at three records: two stay in the order they were read.
TEST_F(PanelTest, SortingNeedsThreeRecords) {
  const char* names[] = {"B", "A", "C"};
  for (int count = 2; count <= 3; count++) {
    FreePanel();
    Panel.Items = static_cast<PanelEntry*>(calloc(3, sizeof(PanelEntry)));
    ASSERT_NE(Panel.Items, nullptr);
    Panel.Room = 3;
    // calloc left the other fields zero, so the records differ only in name.
    for (int i = 0; i < count; i++) strcpy(Panel.Items[i].Name, names[i]);
    Panel.Last = count - 1;
    SortPanel();
    EXPECT_STREQ(Panel.Items[0].Name, count == 2 ? "B" : "A") << count << " records";
  }
}

TEST_F(PanelTest, MarkByMaskKeepsCountersAndSkipsUpLine) {
  MakeDir("W");
  MakeFile("W/A.TXT", 10);
  MakeFile("W/B.TXT", 20);
  MakeFile("W/C.DOC", 40);
  ASSERT_EQ(DosChDir("T:\\W"), 0);
  ASSERT_EQ(LoadPanel(0), 0);
  // The result tells whether anything matched, not how many: two files match here and it is still
  // 1.
  EXPECT_EQ(MarkByMask("*.TXT", 1), 1);
  EXPECT_EQ(Panel.Marked, 2u);
  EXPECT_EQ(Panel.MarkedSize, 30u);
  EXPECT_EQ(MarkByMask("*.PAS", 1), 0);
  // A.TXT and B.TXT are already marked and must not be counted twice: 30 + 40 gives 70.
  EXPECT_EQ(MarkByMask("*.*", 1), 1);
  EXPECT_FALSE(IsMarked(0));  // ".." never
  EXPECT_EQ(Panel.Marked, 3u);
  EXPECT_EQ(Panel.MarkedSize, 70u);
  EXPECT_EQ(MarkByMask("A.TXT", 0), 1);
  EXPECT_EQ(Panel.Marked, 2u);
  EXPECT_EQ(Panel.MarkedSize, 60u);
  // Only A.TXT was unmarked, so after the inversion it alone is marked, with its 10 bytes.
  InvertMarks();
  EXPECT_EQ(Panel.Marked, 1u);
  EXPECT_EQ(Panel.MarkedSize, 10u);
  EXPECT_FALSE(IsMarked(0));
}

TEST_F(PanelTest, ArchiveRootAndSubdirectory) {
  MakeArchive("T.PEL", {"COMMENT", "DIR\\A.TXT", "DIR\\B.TXT", "C.TXT"}, 1);
  ASSERT_EQ(OpenArchive("T:\\T.PEL"), 1);
  ASSERT_EQ(LoadPanel(1), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"<RETURN>\\", "DIR\\", "C.TXT"}));
  EXPECT_EQ(MarkByMask("*", 1), 1);
  EXPECT_FALSE(IsMarked(0));
  EXPECT_TRUE(IsMarked(1));

  strcpy(Op.ArchiveDir, "DIR\\");
  ASSERT_EQ(LoadPanel(1), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"..\\", "A.TXT", "B.TXT"}));
  // A.TXT is the second entry: its header follows the archive header, the first entry's header and
  // the seven letters of "COMMENT".
  EXPECT_EQ(uint32_t{Panel.Items[1].Position}, ARH_SIZE + KLM_SIZE + 7u);
}

TEST_F(PanelTest, RereadKeepsViewInsideTheList) {
  // Numbers from 10 to 39 keep two digits, so name order equals number order and F38 and F39 are
  // the last two records.
  for (int i = 0; i < 30; i++) MakeFile("F" + std::to_string(i + 10) + ".TXT", 1);
  ASSERT_EQ(LoadPanel(0), 0);
  ASSERT_EQ(Panel.Last, 29);
  Panel.Top = 12;
  Panel.CursorRow = 20;  // index 29, the last record
  SetMark(3, 1);
  std::string cmd = "rm '" + root_ + "/F39.TXT' '" + root_ + "/F38.TXT'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  RereadPanel(0);
  EXPECT_EQ(Panel.Last, 27);
  EXPECT_EQ(Panel.Top, 12u);
  // The old index 29 is gone, so the cursor falls back to the new last record, 27, while Top stays
  // and the row moves up by two.
  EXPECT_EQ(Panel.CursorRow, 27 - 12 + PANEL_FIRST_ROW);
  EXPECT_EQ(Panel.Cursor, 27u);
  EXPECT_EQ(Panel.Marked, 0u);
}

}  // namespace
