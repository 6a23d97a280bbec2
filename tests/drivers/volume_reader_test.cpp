// The volume reader from the driver's side: stepping names along the chain,
// the shell's marked entries of the inserted volume (an entry that began two
// volumes back is searched for and extracted, and the walk comes back), and a
// first volume that is not there.
#include "drivers/volume_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "drivers/extract.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "shell/frontends.h"
#include "support/archive_builder.h"
#include "support/extract_support.h"
#include "support/temp_drive.h"
#include "support/volume_builder.h"
#include "ui/dialogs.h"

namespace {

using fixture::Bytes;

// The chain runs from PEL through X00 to X99 and then from 100 to 999. The cases stand at the
// places where a step changes more than the last digit: X09 to X10, X99 to 100, 199 to 200, and
// the same the other way. Before PEL and after 999 there is no neighbour, and an extension outside
// the chain has none either.
TEST(VolumeNames, StepAlongTheChain) {
  const struct {
    const char* from;
    int direction;
    const char* to;  // null: no such volume
  } cases[] = {
      {"C:\\A\\NAME.PEL", 1, "C:\\A\\NAME.X00"},
      {"C:\\A\\NAME.X00", 1, "C:\\A\\NAME.X01"},
      {"C:\\A\\NAME.X09", 1, "C:\\A\\NAME.X10"},
      {"C:\\A\\NAME.X19", 1, "C:\\A\\NAME.X20"},
      {"C:\\A\\NAME.X99", 1, "C:\\A\\NAME.100"},
      {"C:\\A\\NAME.109", 1, "C:\\A\\NAME.110"},
      {"C:\\A\\NAME.199", 1, "C:\\A\\NAME.200"},
      {"C:\\A\\NAME.998", 1, "C:\\A\\NAME.999"},
      {"C:\\A\\NAME.999", 1, nullptr},
      {"C:\\A\\NAME.X00", -1, "C:\\A\\NAME.PEL"},
      {"C:\\A\\NAME.X01", -1, "C:\\A\\NAME.X00"},
      {"C:\\A\\NAME.X20", -1, "C:\\A\\NAME.X19"},
      {"C:\\A\\NAME.X10", -1, "C:\\A\\NAME.X09"},
      {"C:\\A\\NAME.100", -1, "C:\\A\\NAME.X99"},
      {"C:\\A\\NAME.200", -1, "C:\\A\\NAME.199"},
      {"C:\\A\\NAME.110", -1, "C:\\A\\NAME.109"},
      {"C:\\A\\NAME.PEL", -1, nullptr},
      // Lower case as typed, and a dot in a directory name.
      {"c:\\a.b\\name.pel", 1, "c:\\a.b\\name.X00"},
      {"C:\\A.B\\NAME", 1, nullptr},
      {"C:\\A\\NAME.TXT", 1, nullptr},
  };
  for (const auto& c : cases) {
    char out[64] = "unchanged";
    int r = AdjacentVolumeName(c.from, c.direction, out, sizeof out);
    if (c.to) {
      EXPECT_EQ(0, r) << c.from << " " << c.direction;
      EXPECT_STREQ(c.to, out) << c.from << " " << c.direction;
    } else {
      // Without a neighbour only the return value counts; the output buffer is not looked at.
      EXPECT_EQ(-1, r) << c.from << " " << c.direction;
    }
  }
}

// What the screen showed where the boxes stand whenever the driver waited
// (for a box's answer, or for the key after the summary).
std::vector<std::string> Boxes;
void WatchBoxes() {
  // Columns 0 to 79 and the terminator.
  char row[81];
  for (int r = 9; r <= 11; r++) {
    HeadlessRowText(r, 0, 79, row);
    Boxes.push_back(row);
  }
  // Enter is pushed only when no key is waiting. Keys that a test has queued for a menu are
  // therefore used up first and not mixed with this one.
  if (HeadlessPending() == 0) HeadlessPushKey(13);
}
// Looks at one row at a time, so a text broken over two rows would not be found. The rows pile up
// over the whole test, and SetUp empties them.
bool BoxSaid(const std::string& text) {
  for (const std::string& s : Boxes)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// ARC.PEL: A.TXT whole, BIG.DAT's first portion. ARC.X00: its middle
// portion. ARC.X01: its last portion, then C.TXT whole.
class InsertedVolume : public ::testing::Test {
 protected:
  // Builds a single archive, cuts it into three volumes and opens the last one. A test then begins
  // with a panel that lists only what ARC.X01 holds, the end of BIG.DAT and C.TXT, while the data
  // needed for BIG.DAT starts two volumes earlier.
  void SetUp() override {
    PlatformStartHeadless();
    ASSERT_EQ(0, EngineAllocDefault());
    ASSERT_TRUE(support::MapTempDrive("pel-xvol", &root));
    Prog = {};
    Prog.Overwrite = 3;
    Op = {};
    Op.InShell = 1;
    Xt = {};
    Boxes.clear();

    big = fixture::Noise(9000, 7);
    Bytes single;
    fixture::AppendMain(single);
    fixture::AppendEntry(single, xcli::Plain("A.TXT", std::string(500, 'a')));
    fixture::Entry b;
    b.name = "BIG.DAT";
    b.plain = big;
    fixture::AppendEntry(single, b);
    fixture::AppendEntry(single, xcli::Plain("C.TXT", std::string(300, 'c')));
    chain = volfix::SplitArchive(single, 4000, 1000);
    // The tests depend on this layout, so a split that comes out differently stops here. Entry 1
    // is BIG.DAT in three portions and entry 2 is C.TXT; volumes count from 0, so 2 is ARC.X01.
    ASSERT_EQ(3u, chain.volumes.size());
    ASSERT_EQ(3u, chain.entries[1].size());
    ASSERT_EQ(2u, chain.entries[2][0].volume);
    ASSERT_TRUE(volfix::WriteChain(chain, root + "/ARC"));

    ASSERT_EQ(1, OpenArchive("T:\\ARC.X01"));
    ASSERT_EQ(0, ReadMainHeader());
    Panel.ArchiveMode = 1;
    ASSERT_EQ(0, ReadPanel(Prog.ArchivePath));
    UiHooks.Waiting = WatchBoxes;
  }
  void TearDown() override {
    UiHooks.Waiting = nullptr;
    CloseArchive();
    FreePanel();
    Panel.ArchiveMode = 0;
    ASSERT_TRUE(support::UnmapTempDrive(root));
  }
  int32_t Find(const char* name) {
    for (int32_t i = 0; i <= Panel.Last; i++) {
      char n[32];
      PanelEntryName(n, Panel.Items[i], 0);
      if (strcmp(n, name) == 0) return i;
    }
    return -1;
  }
  // With 0 the run takes the chosen records of the inserted volume; with 1 it takes the whole
  // chain from its first volume on. The stored names have no directories, so the files land
  // directly in OUT.
  void Extract(uint8_t allVolumes) {
    Xt.Mode = EXTRACT_MODE;
    Xt.AllVolumes = allVolumes;
    Op.KeepPaths = 0;
    snprintf(Op.Destination, sizeof Op.Destination, "T:\\OUT\\");
    HeadlessClearTranscript();
    ExtractArchive(Prog.ArchivePath, Panel.Last);
  }
  std::string root;
  Bytes big;
  volfix::Chain chain;
};

TEST_F(InsertedVolume, MarkedEntryIsFoundInEarlierVolumesAndTheWalkComesBack) {
  int32_t bigRec = Find("BIG.DAT"), cRec = Find("C.TXT");
  ASSERT_GT(bigRec, 0);
  ASSERT_GT(cRec, 0);
  // The upper four bits of a record's flags tell which portion of the entry this volume holds.
  EXPECT_EQ(FLAG_LAST, Panel.Items[bigRec].Flags >> 4);
  EXPECT_EQ(FLAG_WHOLE, Panel.Items[cRec].Flags >> 4);
  SetMark(static_cast<uint32_t>(bigRec), 1);
  SetMark(static_cast<uint32_t>(cRec), 1);
  // Kept to prove at the end that the search through other volumes left the inserted one at the
  // same place.
  int32_t before = DosTell(Arc.In);

  Extract(0);
  std::string text = HeadlessTranscript();
  // The search steps back one volume at a time, so X00 is named before PEL is reached. The total
  // of 2 shows that the inserted volume is not searched and that C.TXT, which is whole, starts no
  // search.
  EXPECT_EQ(1, xcli::Count(text, " Searching in volume T:\\ARC.X00\r"));
  EXPECT_EQ(1, xcli::Count(text, " Searching in volume T:\\ARC.PEL\r"));
  EXPECT_EQ(2, xcli::Count(text, " Searching in volume ")) << text;
  char found[80];
  // The position must be that of the first portion in ARC.PEL, since unpacking can only begin
  // there.
  snprintf(found, sizeof found, " Found file at position %ld, in volume T:\\ARC.PEL\r\n",
           static_cast<long>(chain.entries[1][0].offset));
  EXPECT_EQ(1, xcli::Count(text, found)) << text;
  EXPECT_EQ(1, xcli::Count(text, " Found file at position ")) << text;
  EXPECT_EQ(2, xcli::Count(text, " Restarting from position ")) << text;
  // BIG.DAT counts as one file although it is read from three volumes.
  EXPECT_NE(std::string::npos, text.find(" Done, 2 file(s) processed, 0 error(s), ")) << text;

  EXPECT_EQ(big, xcli::ReadBytes(root + "/OUT/BIG.DAT"));
  EXPECT_EQ(std::string(300, 'c'), xcli::ReadText(root + "/OUT/C.TXT"));
  EXPECT_FALSE(xcli::Exists(root + "/OUT/A.TXT")) << "only the marked entries";
  EXPECT_EQ(0u, Panel.Marked);
  // Back in the inserted volume, where it stood.
  EXPECT_STREQ("T:\\ARC.X01", Prog.ArchivePath);
  ASSERT_NE(nullptr, Arc.In);
  EXPECT_EQ(before, DosTell(Arc.In));
  EXPECT_FALSE(BoxSaid(" Error ")) << "no volume was missing";
}

// BIG.DAT's record as each volume lists it: its first portion is there, one
// volume back, or two volumes back.
TEST_F(InsertedVolume, SplitRecordFromEveryVolumeOfTheChain) {
  const struct {
    const char* volume;
    uint8_t bits;
    std::vector<const char*> searched;
  } cases[] = {
      {"T:\\ARC.PEL", FLAG_FIRST, {}},
      {"T:\\ARC.X00", FLAG_MIDDLE, {"T:\\ARC.PEL"}},
      {"T:\\ARC.X01", FLAG_LAST, {"T:\\ARC.X00", "T:\\ARC.PEL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    // Without this, a BIG.DAT written by an earlier case could hide a failure in this one.
    ASSERT_EQ(0, system(("rm -rf '" + root + "/OUT'").c_str()));
    // The volume changes with each case, so the old records go before the new volume is listed.
    FreePanel();
    ASSERT_EQ(1, OpenArchive(c.volume));
    ASSERT_EQ(0, ReadMainHeader());
    ASSERT_EQ(0, ReadPanel(Prog.ArchivePath));
    int32_t rec = Find("BIG.DAT");
    ASSERT_GT(rec, 0);
    EXPECT_EQ(c.bits, Panel.Items[rec].Flags >> 4);
    // No record is marked in this test, so the cursor record is the one extracted.
    Panel.Cursor = static_cast<uint32_t>(rec);
    int32_t before = DosTell(Arc.In);

    Extract(0);
    std::string text = HeadlessTranscript();
    EXPECT_EQ(static_cast<int>(c.searched.size()), xcli::Count(text, " Searching in volume "))
        << text;
    for (const char* v : c.searched)
      EXPECT_EQ(1, xcli::Count(text, std::string(" Searching in volume ") + v + "\r"));
    // When the inserted volume already holds the first portion, nothing is searched for and so
    // nothing is reported as found.
    EXPECT_EQ(c.searched.empty() ? 0 : 1, xcli::Count(text, " Found file at position "));
    EXPECT_EQ(2, xcli::Count(text, " Restarting from position ")) << text;
    EXPECT_EQ(big, xcli::ReadBytes(root + "/OUT/BIG.DAT"));
    EXPECT_NE(std::string::npos, text.find(" Done, 1 file(s) processed, 0 error(s), ")) << text;
    EXPECT_STREQ(c.volume, Prog.ArchivePath);
    ASSERT_NE(nullptr, Arc.In);
    // Each volume has to be left as it was, whether the run searched backwards, went on to later
    // volumes, or did both as with ARC.X00.
    EXPECT_EQ(before, DosTell(Arc.In));
  }
}

// The cursor record alone, when nothing is marked; its earlier volumes gone.
TEST_F(InsertedVolume, MissingEarlierVolumePassesTheRecordOver) {
  // Removing the middle volume is enough. ARC.PEL is still there, but the search has to pass
  // through X00 and ends at the gap.
  ASSERT_EQ(0, unlink((root + "/ARC.X00").c_str()));
  Panel.Cursor = static_cast<uint32_t>(Find("BIG.DAT"));
  Extract(0);
  std::string text = HeadlessTranscript();
  EXPECT_TRUE(BoxSaid(" Unable to find PEL Volume ")) << text;
  EXPECT_TRUE(BoxSaid("T:\\ARC.X00"));
  EXPECT_FALSE(xcli::Exists(root + "/OUT/BIG.DAT"));
  // The record counts as an error and the run still finishes with its summary, with the inserted
  // volume open again.
  EXPECT_NE(std::string::npos, text.find(" Done, 0 file(s) processed, 1 error(s), ")) << text;
  EXPECT_STREQ("T:\\ARC.X01", Prog.ArchivePath);
  EXPECT_NE(nullptr, Arc.In);
}

TEST_F(InsertedVolume, AllVolumesStartAtTheFirst) {
  // The panel does not list A.TXT, so finding it in OUT shows that the choice in the panel plays
  // no part here.
  Extract(1);
  std::string text = HeadlessTranscript();
  EXPECT_NE(std::string::npos, text.find(" Searching for T:\\ARC.X01\r\n")) << text;
  // Three files from five stored pieces: the portions of BIG.DAT are counted together.
  EXPECT_NE(std::string::npos, text.find(" Done, 3 file(s) processed, 0 error(s), ")) << text;
  EXPECT_EQ(std::string(500, 'a'), xcli::ReadText(root + "/OUT/A.TXT"));
  EXPECT_EQ(big, xcli::ReadBytes(root + "/OUT/BIG.DAT"));
  EXPECT_EQ(std::string(300, 'c'), xcli::ReadText(root + "/OUT/C.TXT"));
}

TEST_F(InsertedVolume, MissingFirstVolumeIsNamedAndEndsTheRun) {
  ASSERT_EQ(0, unlink((root + "/ARC.PEL").c_str()));
  Extract(1);
  std::string text = HeadlessTranscript();
  EXPECT_TRUE(BoxSaid(" Unable to find PEL Volume ")) << text;
  EXPECT_TRUE(BoxSaid(" Error "));
  EXPECT_TRUE(BoxSaid("T:\\ARC.PEL"));
  EXPECT_NE(std::string::npos, text.find(" Done, 0 file(s) processed, 1 error(s), ")) << text;
  // C.TXT lies whole in the inserted volume, yet it must not be written: the run does not fall
  // back to the volume at hand when the first is missing.
  EXPECT_FALSE(xcli::Exists(root + "/OUT/C.TXT"));
}

// F3 on the inserted middle volume, "Use ALL the VOLUMES and ALL the Files":
// the walk ends in the last volume, the front-end brings the panel's volume
// back at the place it stood.
TEST_F(InsertedVolume, TestFrontEndComesBackToTheInsertedVolume) {
  // SetUp has listed ARC.X01, so its records are dropped and the middle volume takes its place.
  FreePanel();
  ASSERT_EQ(1, OpenArchive("T:\\ARC.X00"));
  ASSERT_EQ(0, ReadMainHeader());
  ASSERT_EQ(0, ReadPanel(Prog.ArchivePath));
  Prog.ArchiveView = 1;
  Panel.Cursor = static_cast<uint32_t>(Find("BIG.DAT"));
  ASSERT_GT(Panel.Cursor, 0u);
  int32_t before = DosTell(Arc.In);
  // Both keys are queued before the front-end runs. WatchBoxes adds nothing while they wait, so
  // the menu receives exactly these two.
  HeadlessPushExtended(0x50);  // down to the second choice
  HeadlessPushKey(13);
  HeadlessClearTranscript();
  TestFiles();
  std::string text = HeadlessTranscript();
  EXPECT_NE(std::string::npos, text.find(" Done, 3 file(s) processed, 0 error(s), ")) << text;
  EXPECT_NE(std::string::npos, text.find("from T:\\ARC.X01")) << "the walk went on to the end";
  // The walk had moved on to ARC.X01, so both the path and the read position must have been put
  // back.
  EXPECT_STREQ("T:\\ARC.X00", Prog.ArchivePath);
  ASSERT_NE(nullptr, Arc.In);
  EXPECT_EQ(before, DosTell(Arc.In));
  // The front-end has to leave extract mode behind. If test mode stayed set, a later extraction
  // would write no files.
  EXPECT_EQ(EXTRACT_MODE, Xt.Mode);
}

}  // namespace
