// The panel array: reading a directory or an archive, sorting and marking.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "format/format.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/temp_drive.h"

namespace {

// A temporary host folder mapped as drive T: and made current.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    ASSERT_TRUE(support::MapTempDrive("pel-panel", &root_));
    // Both are globals that outlive a test, and one test below leaves ArchiveDir set to a
    // subdirectory.
    Panel.ArchiveMode = 0;
    Op.ArchiveDir[0] = 0;
  }
  void TearDown() override {
    // An open archive lies on the temporary drive, so it is closed before the drive is unmapped.
    CloseArchive();
    FreePanel();
    ASSERT_TRUE(support::UnmapTempDrive(root_));
  }
  void MakeFile(const std::string& rel, size_t size) { support::PutSizedFile(root_, rel, size); }
  void MakeDir(const std::string& rel) { support::MakeHostDir(root_, rel); }
  std::vector<std::string> Names() { return support::PanelNames(); }
  // An archive whose entries carry no data: enough for enlisting.
  void MakeArchive(const std::string& rel, const std::vector<std::string>& names, int commented) {
    support::PutBareArchive(root_, rel, names, commented);
  }
  std::string root_;
};

TEST_F(PanelTest, RootListsDirectoriesFirstThenNames) {
  MakeFile("B.TXT", 3);
  MakeFile("A", 5);
  MakeDir("Z");
  ASSERT_EQ(LoadPanel(0), 0);
  // The root has no up line, so the directory comes first, followed by the files in name order.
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
    // The panel takes over this array and FreePanel lets it go, in the next round and again in
    // TearDown, hence heap memory. Being zeroed, the records have empty extensions and no flags.
    Panel.Items = static_cast<PanelEntry*>(calloc(3, sizeof(PanelEntry)));
    ASSERT_NE(Panel.Items, nullptr);
    Panel.Room = 3;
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
  // The answer tells whether anything matched. The counters follow the marks: 10 + 20 = 30 bytes.
  EXPECT_EQ(MarkByMask("*.TXT", 1), 1);
  EXPECT_EQ(Panel.Marked, 2u);
  EXPECT_EQ(Panel.MarkedSize, 30u);
  EXPECT_EQ(MarkByMask("*.PAS", 1), 0);
  // Files that are already marked must not be counted twice: only C.DOC is new, so the size goes
  // from 30 to 70.
  EXPECT_EQ(MarkByMask("*.*", 1), 1);
  EXPECT_FALSE(IsMarked(0));  // ".." never
  EXPECT_EQ(Panel.Marked, 3u);
  EXPECT_EQ(Panel.MarkedSize, 70u);
  // A second argument of 0 takes marks away, here 70 - 10 = 60 bytes.
  EXPECT_EQ(MarkByMask("A.TXT", 0), 1);
  EXPECT_EQ(Panel.Marked, 2u);
  EXPECT_EQ(Panel.MarkedSize, 60u);
  // B and C lose their marks and A gains one, which leaves 1 file of 10 bytes. The up line stays
  // unmarked here too.
  InvertMarks();
  EXPECT_EQ(Panel.Marked, 1u);
  EXPECT_EQ(Panel.MarkedSize, 10u);
  EXPECT_FALSE(IsMarked(0));
}

TEST_F(PanelTest, ArchiveRootAndSubdirectory) {
  MakeArchive("T.PEL", {"COMMENT", "DIR\\A.TXT", "DIR\\B.TXT", "C.TXT"}, 1);
  ASSERT_EQ(OpenArchive("T:\\T.PEL"), 1);
  ASSERT_EQ(LoadPanel(1), 0);
  // The comment entry of a commented archive is not listed.
  EXPECT_EQ(Names(), (std::vector<std::string>{"<RETURN>\\", "DIR\\", "C.TXT"}));
  EXPECT_EQ(MarkByMask("*", 1), 1);
  EXPECT_FALSE(IsMarked(0));
  EXPECT_TRUE(IsMarked(1));

  strcpy(Op.ArchiveDir, "DIR\\");
  ASSERT_EQ(LoadPanel(1), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"..\\", "A.TXT", "B.TXT"}));
  // A.TXT comes after the main header and the comment entry, which is a header plus the 7 letters
  // of COMMENT without data.
  EXPECT_EQ(uint32_t{Panel.Items[1].Position}, ARH_SIZE + KLM_SIZE + 7u);
}

TEST_F(PanelTest, RereadKeepsViewInsideTheList) {
  for (int i = 0; i < 30; i++) MakeFile("F" + std::to_string(i + 10) + ".TXT", 1);
  ASSERT_EQ(LoadPanel(0), 0);
  ASSERT_EQ(Panel.Last, 29);
  Panel.Top = 12;
  // Index 29 = 12 + 20 - PANEL_FIRST_ROW, so the first row is 3.
  Panel.CursorRow = 20;  // index 29, the last record
  SetMark(3, 1);
  std::string cmd = "rm '" + root_ + "/F39.TXT' '" + root_ + "/F38.TXT'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  RereadPanel(0);
  EXPECT_EQ(Panel.Last, 27);
  EXPECT_EQ(Panel.Top, 12u);
  // Two files fewer make 27 the last index. Top stays at 12, so the cursor moves up to row 27 - 12
  // + 3 = 18.
  EXPECT_EQ(Panel.CursorRow, 27 - 12 + PANEL_FIRST_ROW);
  EXPECT_EQ(Panel.Cursor, 27u);
  // Rereading drops the marks, even though the marked file is still there.
  EXPECT_EQ(Panel.Marked, 0u);
}

}  // namespace
