// Streams, delete, rename and replace on a drive mapped to a temporary
// directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "dos_fixture.h"
#include "platform/signals.h"

namespace {

class DosFiles : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

TEST_F(DosFiles, WriteReadSeekRoundTrip) {
  DosFile* f = DosOpen("D:\\DATA.BIN", "wb+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosWrite(f, "hello world", 11), 11);
  EXPECT_EQ(DosTell(f), 11);
  EXPECT_EQ(DosFileLength(f), 11);
  ASSERT_EQ(DosSeek(f, 6, 0), 0);
  char buf[16] = {};
  EXPECT_EQ(DosRead(f, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(DosRead(f, buf, sizeof buf), 0);
  ASSERT_EQ(DosSeek(f, -5, 2), 0);
  EXPECT_EQ(DosTell(f), 6);
  ASSERT_EQ(DosSeek(f, -1, 1), 0);
  EXPECT_EQ(DosTell(f), 5);
  EXPECT_EQ(DosClose(f), 0);
  // New names are created as the program wrote them.
  EXPECT_EQ(ReadHost(Dir / "DATA.BIN"), "hello world");
}

TEST_F(DosFiles, ModesTruncateAppendAndRequireExisting) {
  WriteHost(Dir / "A.TXT", "abc");
  EXPECT_EQ(DosOpen("D:\\MISSING.TXT", "rb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(DosOpen("D:\\NODIR\\X.TXT", "wb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);

  DosFile* f = DosOpen("D:\\A.TXT", "a+");
  ASSERT_NE(f, nullptr);
  DosSeek(f, 0, 0);
  EXPECT_EQ(DosWrite(f, "de", 2), 2);  // appends whatever the position
  char buf[8] = {};
  DosSeek(f, 0, 0);
  EXPECT_EQ(DosRead(f, buf, 8), 5);
  EXPECT_STREQ(buf, "abcde");
  DosClose(f);

  f = DosOpen("D:\\A.TXT", "rb+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosWrite(f, "X", 1), 1);
  DosClose(f);
  EXPECT_EQ(ReadHost(Dir / "A.TXT"), "Xbcde");

  f = DosOpen("D:\\A.TXT", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosFileLength(f), 0);
  DosClose(f);
  EXPECT_EQ(ReadHost(Dir / "A.TXT"), "");
}

// "wbx" creates only what nothing has the name of: a file there in any
// case is left as it is, and so is a directory (the name is taken), a name
// that is taken after a first look is found on the next.
TEST_F(DosFiles, ExclusiveCreateLeavesWhatIsThere) {
  WriteHost(Dir / "old.txt", "keep");
  mkdir((Dir / "SUB").c_str(), 0755);
  struct Case {
    const char* path;
    int error;
  } cases[] = {
      {"D:\\OLD.TXT", DOSERR_FILE_EXISTS},
      {"D:\\old.txt", DOSERR_FILE_EXISTS},
      {"D:\\SUB", DOSERR_FILE_EXISTS},
      {"D:\\NODIR\\NEW.TXT", DOSERR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosOpen(c.path, "wbx"), nullptr) << c.path;
    EXPECT_EQ(DosLastError(), c.error) << c.path;
  }
  EXPECT_EQ(ReadHost(Dir / "old.txt"), "keep");

  DosFile* f = DosOpen("D:\\SUB\\NEW.TXT", "wbx");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosWrite(f, "new", 3), 3);
  EXPECT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadHost(Dir / "SUB/NEW.TXT"), "new");
  EXPECT_EQ(DosOpen("D:\\SUB\\new.txt", "wbx"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_EXISTS);
  EXPECT_EQ(ReadHost(Dir / "SUB/NEW.TXT"), "new");
}

// A file made by DosCreateTemp is the run's temporary file from the moment
// it exists: a signal that ends the run takes it away, also one that came
// while it was being made (held until it was registered). A file made by
// DosOpen stays.
TEST_F(DosFiles, TemporaryFileGoesWithTheSignalThatEndsTheRun) {
  struct Case {
    const char* mode;
    bool temp;        // made by DosCreateTemp
    bool heldBefore;  // the signal comes, held, before the file is made
  } cases[] = {
      {"wbx", true, false}, {"wb+", true, false}, {"wbx", true, true}, {"wbx", false, false}};
  for (const Case& c : cases) {
    std::string name =
        std::string("T") + c.mode + (c.temp ? "T" : "O") + (c.heldBefore ? "1" : "0") + ".TMP";
    std::string dos = "D:\\" + name;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sigset_t term, old;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      if (c.heldBefore) {
        sigprocmask(SIG_BLOCK, &term, &old);
        kill(getpid(), SIGTERM);
      }
      DosFile* f = c.temp ? DosCreateTemp(dos.c_str(), c.mode) : DosOpen(dos.c_str(), c.mode);
      if (!f || DosWrite(f, "part", 4) != 4) _exit(3);
      if (c.heldBefore) sigprocmask(SIG_SETMASK, &old, nullptr);
      kill(getpid(), SIGTERM);
      _exit(4);  // SIGTERM ends the process before this
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.mode << " " << status;
    EXPECT_EQ(!HostExists(Dir / name), c.temp) << c.mode << " held " << c.heldBefore;
  }
}

// The position seen by Tell and relative seeks follows every way of moving
// it: reads, writes, appending writes (which land at the end whatever the
// position) and refused seeks (which leave it where it was).
// Positions and lengths past 2 GiB, as a reader of a large archive needs
// them (a sparse file: nothing of that size is written).
TEST_F(DosFiles, UnsignedPositionsReachPastTwoGigabytes) {
  const uint32_t far = 0xC0000000u;  // 3 GiB
  FILE* host = fopen((Dir / "BIG.BIN").c_str(), "wb");
  ASSERT_NE(host, nullptr);
  bool placed = fseeko(host, static_cast<off_t>(far), SEEK_SET) == 0 && fputs("tail", host) >= 0;
  fclose(host);
  if (!placed) GTEST_SKIP() << "no sparse file of 3 GiB here";
  DosFile* f = DosOpen("D:\\BIG.BIN", "rb");
  ASSERT_NE(f, nullptr);
  uint32_t size = 0, pos = 0;
  ASSERT_EQ(DosGetSize(f, &size), 0);
  EXPECT_EQ(size, far + 4);
  ASSERT_EQ(DosSeekTo(f, far), 0);
  ASSERT_EQ(DosGetPos(f, &pos), 0);
  EXPECT_EQ(pos, far);
  char buf[8] = {};
  EXPECT_EQ(DosRead(f, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "tail");
  ASSERT_EQ(DosGetPos(f, &pos), 0);
  EXPECT_EQ(pos, far + 4);
  // The last position there can be; nothing is read there.
  ASSERT_EQ(DosSeekTo(f, 0xFFFFFFFFu), 0);
  EXPECT_EQ(DosRead(f, buf, sizeof buf), 0);
  DosClose(f);
}

TEST_F(DosFiles, PositionFollowsReadsWritesAppendsAndRefusedSeeks) {
  WriteHost(Dir / "P.TXT", "0123456789");
  DosFile* f = DosOpen("D:\\P.TXT", "a+");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(DosRead(f, buf, 3), 3);
  EXPECT_EQ(DosTell(f), 3);
  EXPECT_EQ(DosWrite(f, "ab", 2), 2);
  EXPECT_EQ(DosTell(f), 12);  // appended: the position is the new end
  ASSERT_EQ(DosSeek(f, -4, 1), 0);
  EXPECT_EQ(DosTell(f), 8);
  EXPECT_EQ(DosRead(f, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "89ab");
  // A DOS position holds 32 bits, unsigned: 4 GiB - 1 is the last one.
  struct Refused {
    int64_t offset;
    int whence;
  } refused[] = {{-1, 0},
                 {-13, 1},
                 {-13, 2},
                 {0, 3},
                 {0x100000000, 0},
                 {0xFFFFFFFF - 11, 1},
                 {0xFFFFFFFF - 11, 2},
                 {INT64_MAX, 1},
                 {INT64_MIN, 1}};
  for (const Refused& r : refused) {
    EXPECT_EQ(DosSeek(f, r.offset, r.whence), -1) << r.offset << " " << r.whence;
    EXPECT_EQ(DosTell(f), 12) << r.offset << " " << r.whence;
  }
  ASSERT_EQ(DosSeek(f, 0xFFFFFFFF - 12, 2), 0);
  EXPECT_EQ(DosTell(f), 0xFFFFFFFF);
  ASSERT_EQ(DosSeek(f, 0x80000000u, 0), 0);
  EXPECT_EQ(DosTell(f), 0x80000000);
  ASSERT_EQ(DosSeek(f, 2, 0), 0);
  EXPECT_EQ(DosRead(f, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "23");
  ASSERT_EQ(DosSeek(f, 20, 0), 0);  // past the end, as the host allows
  EXPECT_EQ(DosTell(f), 20);
  EXPECT_EQ(DosRead(f, buf, 2), 0);
  EXPECT_EQ(DosClose(f), 0);

  // A plain write stream writes where it was moved to.
  f = DosOpen("D:\\P.TXT", "rb+");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(DosSeek(f, 4, 0), 0);
  ASSERT_EQ(DosSeek(f, 1, 1), 0);
  EXPECT_EQ(DosWrite(f, "XY", 2), 2);
  EXPECT_EQ(DosTell(f), 7);
  ASSERT_EQ(DosSeek(f, -1, 2), 0);
  EXPECT_EQ(DosWrite(f, "Z", 1), 1);
  EXPECT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadHost(Dir / "P.TXT"), "01234XY789aZ");
}

}  // namespace

namespace {

class DosNames : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

TEST_F(DosNames, RenameNeverReplaces) {
  WriteHost(Dir / "OLD.TXT", "old");
  WriteHost(Dir / "NEW.TXT", "new");
  ASSERT_EQ(symlink("NOWHERE", (Dir / "LINK").c_str()), 0);
  EXPECT_EQ(DosRename("D:\\OLD.TXT", "D:\\NEW.TXT"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_EXISTS);
  EXPECT_EQ(ReadHost(Dir / "OLD.TXT"), "old");
  EXPECT_EQ(ReadHost(Dir / "NEW.TXT"), "new");
  // Whatever the host has under the new name blocks it, listed or not.
  EXPECT_EQ(DosRename("D:\\OLD.TXT", "D:\\LINK"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_EXISTS);
  EXPECT_EQ(ReadHost(Dir / "OLD.TXT"), "old");
  // Case-insensitive: new.txt is NEW.TXT.
  EXPECT_EQ(DosRename("D:\\OLD.TXT", "D:\\new.txt"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_EXISTS);
}

TEST_F(DosNames, RenameMovesFilesAndDirectoriesWithinADrive) {
  TempDir other;
  MapDrives("D=" + Dir.Path + ",E=" + other.Path);
  mkdir((Dir / "A").c_str(), 0777);
  mkdir((Dir / "B").c_str(), 0777);
  WriteHost(Dir / "A/F.TXT", "f");
  ASSERT_EQ(DosRename("D:\\A\\F.TXT", "D:\\B\\G.TXT"), 0);
  EXPECT_FALSE(HostExists(Dir / "A/F.TXT"));
  EXPECT_EQ(ReadHost(Dir / "B/G.TXT"), "f");
  ASSERT_EQ(DosRename("D:\\B", "D:\\A\\C"), 0);
  EXPECT_EQ(ReadHost(Dir / "A/C/G.TXT"), "f");
  EXPECT_EQ(DosRename("D:\\A\\C\\G.TXT", "E:\\G.TXT"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_NOT_SAME_DEVICE);
  EXPECT_EQ(DosRename("D:\\MISSING", "D:\\X"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(DosRename("D:\\A\\C\\G.TXT", "D:\\NODIR\\G.TXT"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(ReadHost(Dir / "A/C/G.TXT"), "f");
}

TEST_F(DosNames, ReplaceTakesThePlaceOfTheOldFile) {
  WriteHost(Dir / "PEL_1890.)1(", "finished");
  WriteHost(Dir / "WORK.PEL", "old archive");
  ASSERT_EQ(DosReplace("D:\\PEL_1890.)1(", "D:\\WORK.PEL"), 0);
  EXPECT_EQ(ReadHost(Dir / "WORK.PEL"), "finished");
  EXPECT_FALSE(HostExists(Dir / "PEL_1890.)1("));
  // No old file: a plain rename.
  WriteHost(Dir / "T", "t");
  ASSERT_EQ(DosReplace("D:\\T", "D:\\FRESH"), 0);
  EXPECT_EQ(ReadHost(Dir / "FRESH"), "t");
  // A missing source leaves the target alone.
  EXPECT_EQ(DosReplace("D:\\GONE", "D:\\WORK.PEL"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadHost(Dir / "WORK.PEL"), "finished");
  // A read-only file is not replaced, as DOS would not delete it.
  WriteHost(Dir / "NEW", "new");
  chmod((Dir / "WORK.PEL").c_str(), 0444);
  EXPECT_EQ(DosReplace("D:\\NEW", "D:\\WORK.PEL"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
  EXPECT_EQ(ReadHost(Dir / "WORK.PEL"), "finished");
  EXPECT_EQ(ReadHost(Dir / "NEW"), "new");
  // A link at the name is replaced itself: the file it leads to stays.
  WriteHost(Dir / "ELSEWHERE", "elsewhere");
  ASSERT_EQ(symlink((Dir / "ELSEWHERE").c_str(), (Dir / "LINK.TXT").c_str()), 0);
  ASSERT_EQ(DosReplace("D:\\NEW", "D:\\LINK.TXT"), 0);
  struct stat st;
  ASSERT_EQ(lstat((Dir / "LINK.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadHost(Dir / "LINK.TXT"), "new");
  EXPECT_EQ(ReadHost(Dir / "ELSEWHERE"), "elsewhere");
}

// What the host holds under a name that DOS cannot see; only those names
// are hidden ones, whatever their case or place.
TEST_F(DosNames, HiddenNamesAreWhatDosCannotSee) {
  mkdir((Dir / "SUB").c_str(), 0777);
  WriteHost(Dir / "FILE.TXT", "f");
  ASSERT_EQ(symlink((Dir / "FILE.TXT").c_str(), (Dir / "FLINK").c_str()), 0);
  ASSERT_EQ(symlink((Dir / "SUB").c_str(), (Dir / "DLINK").c_str()), 0);
  ASSERT_EQ(symlink((Dir / "NOWHERE").c_str(), (Dir / "GONE").c_str()), 0);
  ASSERT_EQ(mkfifo((Dir / "PIPE").c_str(), 0644), 0);
  ASSERT_EQ(symlink((Dir / "SUB").c_str(), (Dir / "SUB/UP").c_str()), 0);
  const struct {
    const char* path;
    int hidden;
  } cases[] = {
      {"D:\\FILE.TXT", 0}, {"D:\\SUB", 0},  {"D:\\FLINK", 0}, {"D:\\MISSING", 0},
      {"D:\\DLINK", 1},    {"D:\\GONE", 1}, {"D:\\PIPE", 1},  {"D:\\SUB\\UP", 1},
      {"D:\\DLINK\\X", 0},  // below a hidden name: the name above is the one to ask about
  };
  for (const auto& c : cases) EXPECT_EQ(DosHiddenName(c.path), c.hidden) << c.path;
}

TEST_F(DosNames, DeleteRefusesDirectoriesAndReadOnlyFiles) {
  mkdir((Dir / "SUB").c_str(), 0777);
  WriteHost(Dir / "F", "f");
  WriteHost(Dir / "RO", "r");
  WriteHost(Dir / "TARGET", "t");
  chmod((Dir / "RO").c_str(), 0444);
  ASSERT_EQ(symlink("TARGET", (Dir / "LINK").c_str()), 0);
  struct Case {
    const char* path;
    int result;
    int error;
  } cases[] = {
      {"D:\\F", 0, 0},
      {"D:\\F", -1, DOSERR_FILE_NOT_FOUND},
      {"D:\\NODIR\\F", -1, DOSERR_PATH_NOT_FOUND},
      {"D:\\SUB", -1, DOSERR_ACCESS_DENIED},
      {"D:\\RO", -1, DOSERR_ACCESS_DENIED},
      {"D:\\LINK", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosDelete(c.path), c.result) << c.path;
    if (c.result) {
      EXPECT_EQ(DosLastError(), c.error) << c.path;
    }
  }
  EXPECT_TRUE(HostExists(Dir / "SUB"));
  EXPECT_EQ(ReadHost(Dir / "RO"), "r");
  EXPECT_EQ(ReadHost(Dir / "TARGET"), "t");  // the link went, not its file
  EXPECT_FALSE(HostExists(Dir / "LINK"));
}

TEST_F(DosNames, ReadOnlyFilesCannotBeOpenedForWriting) {
  WriteHost(Dir / "RO.TXT", "keep");
  chmod((Dir / "RO.TXT").c_str(), 0444);
  for (const char* mode : {"wb", "wb+", "rb+", "a+"}) {
    EXPECT_EQ(DosOpen("D:\\RO.TXT", mode), nullptr) << mode;
    EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED) << mode;
  }
  EXPECT_EQ(ReadHost(Dir / "RO.TXT"), "keep");
  DosFile* f = DosOpen("D:\\RO.TXT", "rb");
  ASSERT_NE(f, nullptr);
  DosClose(f);
  EXPECT_EQ(DosOpen("D:\\", "rb"), nullptr);  // a directory is no file
  EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
}

TEST_F(DosNames, MakeAndRemoveDirectories) {
  ASSERT_EQ(DosMkDir("D:\\NEW"), 0);
  EXPECT_EQ(DosExists("D:\\NEW"), 1);
  EXPECT_EQ(DosMkDir("D:\\NEW"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
  EXPECT_EQ(DosMkDir("D:\\NO\\DEEPER"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
  WriteHost(Dir / "NEW/F", "f");
  EXPECT_EQ(DosRmDir("D:\\NEW"), -1);  // not empty
  EXPECT_EQ(DosLastError(), DOSERR_ACCESS_DENIED);
  ASSERT_EQ(DosDelete("D:\\NEW\\F"), 0);
  ASSERT_EQ(DosChDir("D:\\NEW"), 0);
  EXPECT_EQ(DosRmDir("D:\\NEW"), -1);  // the drive's current directory
  EXPECT_EQ(DosLastError(), DOSERR_CURRENT_DIR);
  ASSERT_EQ(DosChDir("D:\\"), 0);
  ASSERT_EQ(DosRmDir("D:\\NEW"), 0);
  EXPECT_FALSE(HostExists(Dir / "NEW"));
  EXPECT_EQ(DosExists("D:\\NEW"), 0);
  EXPECT_EQ(DosRmDir("D:\\NEW"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
}

}  // namespace
