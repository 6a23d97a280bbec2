// File collection and the builder's small rules, in process: what the
// counting walk counts, which names are excepted or are the archive itself,
// which old entries a selection replaces, and the elapsed-time line.
#include "drivers/collect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "drivers/volume_writer.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/build_support.h"

using buildtest::Bytes;
using buildtest::Tree;

namespace {

// Every test works on the program's own global records, so SetUp puts them back to a known state
// before each one. A test then sets only the fields it is about and need not undo them.
class Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    // The variable is set before DosResetDrives, the order the volume size test also uses, so a
    // drive mapped by one test does not stay for the next.
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
    DosResetFaults();
    Prog = ProgramFlags{};
    Op = OperationState{};
    ::Setup.Exceptions = 0;
    // The extension test overwrites this list and the counting test switches the exceptions on, so
    // both are put back here.
    snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, "%s", DEFAULT_EXCEPTIONS);
    Build.TargetHost[0] = 0;
    Collect.Excepted = 0;
  }
  // LoadPanel and FillPanel leave their records in the global panel, so they are released after
  // each test.
  void TearDown() override { FreePanel(); }
  // Makes the tree the current directory, as the command line leaves it.
  void Enter() {
    dos = buildtest::DosPath(t.Dir);
    ASSERT_FALSE(dos.empty());
    // Drives are numbered from A as 0, so a path on C: selects drive 2.
    DosSetDrive(dos[0] - 'A');
    ASSERT_EQ(0, DosChDir(dos.c_str()));
  }
  // Sets the masks as the command line would. relDir is empty or ends in a backslash, and name and
  // ext are given apart, without the dot; "*" in both stands for *.*.
  void CommandMask(const char* relDir, const char* name, const char* ext, int recurse) {
    Prog.CommandMode = 1;
    snprintf(Prog.RelDir, sizeof Prog.RelDir, "%s", relDir);
    snprintf(Prog.NameMask, sizeof Prog.NameMask, "%s", name);
    snprintf(Prog.ExtMask, sizeof Prog.ExtMask, "%s", ext);
    Prog.Recurse = static_cast<uint8_t>(recurse);
  }
  Tree t;
  std::string dos;
};

// The expected values agree with a search of the upper-cased list for a blank, the extension and a
// comma. README therefore looks for " ,", which " zip, ," contains, and ZIP is not found in "
// ZIPX," because an X follows where the comma should be.
TEST_F(Collection, ExceptedExtensionsFollowTheListText) {
  const struct {
    const char* list;
    const char* name;
    int excepted;
  } cases[] = {
      {DEFAULT_EXCEPTIONS, "BACKUP.ZIP", 1},
      {DEFAULT_EXCEPTIONS, "backup.zip", 1},
      {DEFAULT_EXCEPTIONS, "OLD.PEL", 1},
      {DEFAULT_EXCEPTIONS, "README.TXT", 0},
      {DEFAULT_EXCEPTIONS, "README", 0},  // no " ," in the list
      {" zip, ,", "README", 1},           // the bare " ," takes extension-less names
      {" zip, ,", "A.ZIP", 1},            // the list is compared upper-cased
      {" ZIPX,", "A.ZIP", 0},             // whole extensions only
      {"ZIP,", "A.ZIP", 0},               // each entry starts with a blank
  };
  for (const auto& c : cases) {
    snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, "%s", c.list);
    EXPECT_EQ(c.excepted, IsExcepted(c.name)) << c.list << " / " << c.name;
  }
}

// The found count leaves out the excepted files, but the byte sum still includes them. With
// recursion and exceptions the tree gives 3 found and 2 excepted, and the 1330 bytes still hold
// the 20 and 200 of the two ZIP files.
struct CountCase {
  const char* what;
  const char* relDir;
  const char* name;
  const char* ext;
  int recurse;
  int exceptions;
  uint32_t found;
  uint16_t excepted;
  uint32_t bytes;
};

// The sizes differ so that each sum tells which files went into it: 1300 can only be 100 + 200 +
// 1000, the whole of SRC. EMPTY.TXT is missing from the found counts; without recursion only
// TOP.TXT and OLD.ZIP make up the 2. The TXT masks stay in their own directory even with recursion
// on, so SRC\SUB\C.TXT is not among them.
TEST_F(Collection, TheCountingWalkCountsWhatThePackingWalkTakes) {
  t.Put("TOP.TXT", Bytes(10, 'a'));
  t.Put("OLD.ZIP", Bytes(20, 'z'));
  t.Put("EMPTY.TXT", Bytes());
  t.Put("SRC/A.TXT", Bytes(100, 'b'));
  t.Put("SRC/B.ZIP", Bytes(200, 'c'));
  t.Put("SRC/SUB/C.TXT", Bytes(1000, 'd'));
  Enter();
  const CountCase cases[] = {
      {"all, no recursion", "", "*", "*", 0, 0, 2, 0, 30},
      {"all, recursion", "", "*", "*", 1, 0, 5, 0, 1330},
      {"all, recursion, exceptions", "", "*", "*", 1, 1, 3, 2, 1330},
      {"SRC\\*.*, recursion", "SRC\\", "*", "*", 1, 0, 3, 0, 1300},
      {"SRC\\*.*", "SRC\\", "*", "*", 0, 0, 2, 0, 300},
      {"SRC\\*.TXT, recursion", "SRC\\", "*", "TXT", 1, 0, 1, 0, 100},
      {"*.TXT", "", "*", "TXT", 1, 0, 1, 0, 10},  // an empty file adds only bytes
  };
  for (const CountCase& c : cases) {
    CommandMask(c.relDir, c.name, c.ext, c.recurse);
    ::Setup.Exceptions = static_cast<uint8_t>(c.exceptions);
    // Op.Total and the excepted count are cleared by the caller. Op.BytesToPack is not, so the
    // expected sums hold only if CountFiles starts that one afresh on each call.
    Op.Total = 0;
    Collect.Excepted = 0;
    // No panel is loaded here. A last record of -1 lies before record 0, so the masks alone decide
    // what is counted.
    EXPECT_EQ(c.found, CountFiles(-1)) << c.what;
    EXPECT_EQ(c.excepted, Collect.Excepted) << c.what;
    EXPECT_EQ(c.bytes, Op.BytesToPack) << c.what;
  }
}

TEST_F(Collection, TheShellCountsMarkedRecordsAndWalksMarkedDirectoriesFully) {
  t.Put("TOP.TXT", Bytes(10, 'a'));
  t.Put("NOT.TXT", Bytes(7, 'n'));
  t.Put("SRC/A.TXT", Bytes(100, 'b'));
  t.Put("SRC/SUB/C.TXT", Bytes(1000, 'd'));
  Enter();
  // The panel is read after the files are made and the directory is entered, since marks can only
  // be set on records that are already loaded.
  ASSERT_EQ(0, LoadPanel(0));
  MarkByMask("TOP.TXT", 1);
  MarkByMask("SRC", 1);
  Prog.CommandMode = 0;
  Prog.Recurse = 0;  // the shell walks marked directories whatever the switch says
  // TOP.TXT, SRC\A.TXT and SRC\SUB\C.TXT give 10 + 100 + 1000 bytes. The 7 bytes of the unmarked
  // NOT.TXT would show in the sum.
  EXPECT_EQ(3u, CountFiles(Panel.Last));
  EXPECT_EQ(1110u, Op.BytesToPack);
}

TEST_F(Collection, TheListLineCountsExceptedFilesAsFound) {
  // The number shown is the total plus the excepted files: 345 + 2 gives 347.
  Op.Total = 345;
  Collect.Excepted = 2;
  HeadlessClearTranscript();
  ReportListProgress(1);
  EXPECT_NE(nullptr, strstr(HeadlessTranscript(), "Building list :  347 found,  2 excepted."))
      << HeadlessTranscript();
  Op.Total = 346;
  HeadlessClearTranscript();
  // With argument 1 the line may be held back, as it is here for 348; with 0 the same numbers are
  // printed. Clearing the transcript first is what makes the empty string prove it.
  ReportListProgress(1);
  EXPECT_STREQ("", HeadlessTranscript());
  ReportListProgress(0);
  EXPECT_NE(nullptr, strstr(HeadlessTranscript(), " 348 found, "));
}

TEST_F(Collection, TheArchiveAndTheTemporaryFileAreNeverPacked) {
  t.Put("WORK.PEL", "archive");
  t.Put("SUB/WORK.PEL", "another file of that name");
  t.Put("OTHER.PEL", "other");
  Enter();
  snprintf(Prog.ArchivePath, sizeof Prog.ArchivePath, "%sWORK.PEL", (dos + "\\").c_str());
  // The target is kept as a full host path, so a file named WORK.PEL in SUB is still packed. The
  // temporary name, in contrast, is refused in SUB as well.
  ASSERT_EQ(0, DosToHostPath(Prog.ArchivePath, Build.TargetHost, sizeof Build.TargetHost));
  snprintf(Build.TargetListed, sizeof Build.TargetListed, "WORK.PEL");
  const struct {
    const char* name;
    int packable;
  } cases[] = {
      {"WORK.PEL", 0},     {"work.pel", 0},          {"SUB\\WORK.PEL", 1},  {"OTHER.PEL", 1},
      {"PEL_1890.)1(", 0}, {"SUB\\PEL_1890.)1(", 0}, {Prog.ArchivePath, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.packable, IsNotArchiveFile(c.name)) << c.name;
}

// Panel records as the command line leaves them: "..", then the records.
void FillPanel(const std::vector<std::pair<std::string, int>>& records) {
  FreePanel();
  // One more record than the caller gives, for "..". The zeroed memory leaves its extension empty
  // and all records unmarked.
  Panel.Items = static_cast<PanelEntry*>(calloc(records.size() + 1, sizeof(PanelEntry)));
  Panel.Room = static_cast<uint32_t>(records.size() + 1);
  Panel.Last = 0;
  strcpy(Panel.Items[0].Name, "..");
  Panel.Items[0].Flags = PE_DIRECTORY;
  Panel.Marked = 0;
  Panel.Cursor = 0;
  for (const auto& r : records) {
    // Last is the index of the last record, not a count: three records take places 1 to 3, with
    // Last at 3 and Room at 4.
    PanelEntry& e = Panel.Items[++Panel.Last];
    NameParts parts;
    SplitName(r.first.c_str(), &parts);
    snprintf(e.Name, sizeof e.Name, "%s", parts.Name);
    snprintf(e.Ext, sizeof e.Ext, "%s", parts.Ext);
    e.Flags = r.second ? PE_DIRECTORY : 0;
  }
}

TEST_F(Collection, ReplaceTargetsFollowTheMarksAndTheFileMask) {
  struct Case {
    const char* stored;
    const char* relDir;
    const char* name;
    const char* ext;
    int replaced;
  };
  const Case cases[] = {
      {"A.TXT", "", "*", "*", 1},
      {"B.DOC", "", "*", "*", 0},     // not marked
      {"SRC\\X.C", "", "*", "*", 1},  // below a marked directory
      {"SRC\\X.C", "SRC\\", "*", "*", 1},
      {"SRC\\DEEP\\X.C", "SRC\\", "*", "*", 1},
      {"SRC\\X.C", "SRC\\", "*", "H", 0},  // extension does not fit
      {"SRC\\X.H", "SRC\\", "*", "H", 1},
      {"SRC\\DEEP\\X.H", "SRC\\", "*", "H", 0},  // a mask other than *.* keeps to its directory
      {"A.TXT", "", "A", "TXT", 1},
      {"SRCX\\Y.C", "", "*", "*", 0},  // "SRC\" does not cover "SRCX\"
  };
  for (const Case& c : cases) {
    // The panel is built again for every case, because a match on a file record takes its mark
    // away and would spoil the next case. Records 1 and 3 are A.TXT and SRC; B.DOC at 2 stays
    // unmarked.
    FillPanel({{"A.TXT", 0}, {"B.DOC", 0}, {"SRC", 1}});
    SetMark(1, 1);
    SetMark(3, 1);
    Build.AnyMarked = 1;
    CommandMask(c.relDir, c.name, c.ext, 0);
    EXPECT_EQ(c.replaced, IsReplaceTarget(c.stored, Panel.Last)) << c.stored << " " << c.relDir;
  }
  // A replaced file record is unmarked so the main loop does not add it again.
  FillPanel({{"A.TXT", 0}});
  SetMark(1, 1);
  Build.AnyMarked = 1;
  CommandMask("", "*", "*", 0);
  ASSERT_EQ(1, IsReplaceTarget("A.TXT", Panel.Last));
  EXPECT_FALSE(IsMarked(1));
  // The shell replaces whatever a marked record covers.
  FillPanel({{"SRC", 1}});
  SetMark(1, 1);
  Prog.CommandMode = 0;
  EXPECT_EQ(1, IsReplaceTarget("SRC\\DEEP\\X.H", Panel.Last));
}

// The expected texts fit a clock of 18.2 ticks a second, with tenths cut off and not rounded: 18
// ticks show as 0.9. The rate is worked out from the shortened time, so 7 files in 2 ticks are 7 /
// 0.1 = 70.0. With no ticks there is nothing to divide by and the rate is left out.
TEST_F(Collection, ElapsedTimeInSecondsAndTenths) {
  const struct {
    uint32_t ticks, files;
    const char* text;
  } cases[] = {
      {0, 5, " 0.0 sec"},
      {182, 10, " 10.0 sec,  1.0 files/sec. "},
      {91, 3, " 5.0 sec,  0.6 files/sec. "},
      {18, 0, " 0.9 sec,  0.0 files/sec. "},
      {2, 7, " 0.1 sec,  70.0 files/sec. "},
  };
  for (const auto& c : cases) {
    char out[96];
    FormatElapsedTime(out, sizeof out, c.ticks, c.files);
    EXPECT_STREQ(c.text, out) << c.ticks;
  }
}

TEST_F(Collection, WritesAreRepeatedAfterAShortOneAndFailWhenNothingIsStored) {
  std::string path = t / "OUT.BIN";
  std::string dosPath = buildtest::DosPath(path);
  Bytes data = buildtest::NoiseBytes(1000);
  DosFile* f = DosOpen(dosPath.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  // The first write stores only part of the data, and WriteAll still returns 0 because it goes on
  // with the rest.
  DosInjectFault(FAULT_WRITE, 1, FAULT_SHORT);
  EXPECT_EQ(0, WriteAll(f, data.data(), static_cast<uint32_t>(data.size())));
  DosInjectFault(FAULT_WRITE, 1, FAULT_DISK_FULL);
  EXPECT_EQ(1, WriteAll(f, data.data(), static_cast<uint32_t>(data.size())));
  DosClose(f);
  // Exactly one copy of the 1000 bytes must be there: the short write was completed without a gap
  // or repeat, and the failed call added nothing.
  EXPECT_EQ(data, buildtest::ReadBytes(path));
}

TEST_F(Collection, TheAutomaticVolumeSizeIsTheDrivesFreeSpace) {
  setenv("PEL_DRIVES", ("D=" + t.Dir + ":20000").c_str(), 1);
  DosResetDrives();
  Op.VolumeCode = 1;
  EXPECT_EQ(0, CheckFreeSpace("D:\\ARCH.PEL"));
  // CheckFreeSpace has to run before VolumeLimit is asked for code 1, since it does the measuring.
  // The limit keeps at least 2048 bytes back, so it is 17952 at most.
  EXPECT_LE(VolumeLimit(1), 20000u - 2048u);
  EXPECT_GT(VolumeLimit(1), 10000u);
  // This leaves no more than 3000 of the 20000 bytes, which is too little for a volume.
  t.Put("FILL.BIN", Bytes(17000, 0));
  EXPECT_EQ(1, CheckFreeSpace("D:\\ARCH.PEL"));
  Op.VolumeCode = 2;  // a fixed size measures nothing
  EXPECT_EQ(0, CheckFreeSpace("D:\\ARCH.PEL"));
  EXPECT_EQ(51200u, VolumeLimit(2));
  EXPECT_EQ(1440000u, VolumeLimit(9));
}

}  // namespace
