// The user stops a build half-way (a key, then "Cancel" in the stop
// question): a new archive goes unless files were moved into it, an updated
// one keeps the old entries and those added so far, and only the files the
// archive under its name holds are deleted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/build_support.h"
#include "ui/dialogs.h"

using buildtest::Archive;
using buildtest::Bytes;
using buildtest::ReadArchive;
using buildtest::Tree;

namespace {

// The keys of the two boxes the run meets: Enter for the error box of the
// file that vanished, with one more key waiting behind it, which the next
// stop check finds; then Tab and Enter choose "Cancel" in the stop question.
struct StopScript {
  int Stage;
};
StopScript Script;

void PressKeys() {
  if (Script.Stage == 0) {
    HeadlessPushKey(13);
    HeadlessPushKey('x');
  } else if (Script.Stage == 1) {
    HeadlessPushKey(9);
    HeadlessPushKey(13);
  }
  Script.Stage++;
}

class BuildStop : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
    DosResetFaults();
    ASSERT_EQ(0, EngineAllocDefault());
    Prog = ProgramFlags{};
    Op = OperationState{};
    ::Setup.Level = 3;
    ::Setup.Comment = 0;
    ::Setup.Exceptions = 0;
    ::Setup.Volume = 0;
    dos = buildtest::DosPath(t.Dir);
    DosSetDrive(dos[0] - 'A');
    ASSERT_EQ(0, DosChDir(dos.c_str()));
    Prog.CommandMode = 1;
    strcpy(Prog.NameMask, "*");
    strcpy(Prog.ExtMask, "*");
    snprintf(Prog.ArchivePath, sizeof Prog.ArchivePath, "%s\\ARCH.PEL", dos.c_str());
    snprintf(Prog.BuildPath, sizeof Prog.BuildPath, "%s", Prog.ArchivePath);
    files["A.TXT"] = buildtest::TextBytes(3000, 1);
    files["B.TXT"] = buildtest::TextBytes(3000, 2);
    files["C.TXT"] = buildtest::TextBytes(3000, 3);
    for (const auto& f : files) t.Put(f.first, f.second);
    Script.Stage = 0;
    UiHooks.Waiting = PressKeys;
  }
  void TearDown() override {
    UiHooks.Waiting = nullptr;
    FreePanel();
  }
  // Reads the directory as the command line does, then B.TXT vanishes
  // before the build reaches it, and the build runs.
  int RunStopped(int move) {
    LoadPanel(0);
    MarkByMask("*.*", 1);
    unlink((t / "B.TXT").c_str());
    Op.MoveMode = static_cast<uint8_t>(move);
    int r = BuildArchive(Prog.BuildPath, Panel.Last);
    Op.MoveMode = 0;
    return r;
  }
  bool Decodes(const Archive& a, const std::string& name, const Bytes& want) {
    const buildtest::Stored* e = a.Find(name);
    Bytes got;
    return e && buildtest::DecodeEntry(dos + "\\ARCH.PEL", a.Main, *e, "", &got) && got == want;
  }
  Tree t;
  std::string dos;
  std::map<std::string, Bytes> files;
};

TEST_F(BuildStop, AStoppedNewArchiveIsNotKept) {
  EXPECT_EQ(1, RunStopped(0));
  EXPECT_GE(Script.Stage, 2) << "both boxes were answered";
  EXPECT_FALSE(t.Has("ARCH.PEL"));
  EXPECT_FALSE(t.Has("PEL_1890.)1("));
  EXPECT_TRUE(t.Has("A.TXT"));
  EXPECT_TRUE(t.Has("C.TXT"));
}

TEST_F(BuildStop, AStoppedMoveKeepsWhatItPackedAndDeletesOnlyThat) {
  EXPECT_EQ(1, RunStopped(1));
  Archive a = ReadArchive(t / "ARCH.PEL");
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), a.Names());
  EXPECT_TRUE(Decodes(a, "A.TXT", files["A.TXT"]));
  EXPECT_FALSE(t.Has("A.TXT"));
  EXPECT_TRUE(t.Has("C.TXT")) << "not reached, not moved";
  EXPECT_FALSE(t.Has("PEL_1890.)1("));
}

TEST_F(BuildStop, AStoppedUpdateKeepsTheOldEntriesAndThoseAddedSoFar) {
  // The old archive holds X.TXT, whose file is gone from the disk by now.
  t.Put("X.TXT", buildtest::TextBytes(500, 9));
  std::string cmd = "cd " + buildtest::Quote(t.Dir) + " && " +
                    buildtest::Quote(std::string(PEL_BIN_DIR) + "/pel") +
                    " a ARCH X.TXT < /dev/null > /dev/null 2>&1";
  ASSERT_NE(-1, system(cmd.c_str()));
  ASSERT_TRUE(ReadArchive(t / "ARCH.PEL").Valid);
  unlink((t / "X.TXT").c_str());
  EXPECT_EQ(1, RunStopped(0));
  Archive a = ReadArchive(t / "ARCH.PEL");
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ((std::vector<std::string>{"X.TXT", "A.TXT"}), a.Names());
  EXPECT_TRUE(Decodes(a, "X.TXT", buildtest::TextBytes(500, 9)));
  EXPECT_TRUE(Decodes(a, "A.TXT", files["A.TXT"]));
  EXPECT_FALSE(t.Has("PEL_1890.)1("));
}

// A file split over two volumes, then the stop: the chain goes with the new
// archive, or stays whole in move mode.
TEST_F(BuildStop, AStoppedChainGoesUnlessFilesWereMovedIntoIt) {
  files["A.TXT"] = buildtest::NoiseBytes(60000, 4);
  t.Put("A.TXT", files["A.TXT"]);
  ::Setup.Volume = 2;
  for (int move = 0; move < 2; move++) {
    Script.Stage = 0;
    t.Put("B.TXT", files["B.TXT"]);
    EXPECT_EQ(1, RunStopped(move));
    EXPECT_GE(Script.Stage, 2) << move;
    EXPECT_FALSE(t.Has("PEL_1890.)1(")) << move;
    EXPECT_FALSE(t.Has("ARCH.X01")) << move;
    EXPECT_TRUE(t.Has("C.TXT")) << move;
    EXPECT_EQ(move == 1, t.Has("ARCH.PEL")) << move;
    EXPECT_EQ(move == 1, t.Has("ARCH.X00")) << move;
    EXPECT_EQ(move == 0, t.Has("A.TXT")) << move;
  }
  Bytes first = t.Get("ARCH.PEL"), second = t.Get("ARCH.X00");
  ASSERT_GT(first.size(), ARH_SIZE + KLM_SIZE);
  ASSERT_GT(second.size(), ARH_SIZE + KLM_SIZE);
  KLM_Header h;
  KlmFromBytes(first.data() + ARH_SIZE, &h);
  EXPECT_EQ(FLAG_FIRST, h._Flag);
  KlmFromBytes(second.data() + ARH_SIZE, &h);
  EXPECT_EQ(FLAG_LAST, h._Flag);
  EXPECT_EQ(buildtest::Crc32(files["A.TXT"]), h._FileCRC);
  EXPECT_EQ(second.size() - ARH_SIZE, h._NextFile) << "A.TXT is all the last volume holds";
}

}  // namespace
