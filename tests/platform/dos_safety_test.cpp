// The services a run that rewrites an archive relies on: the exclusive
// create that never follows a link, the advisory lock between runs,
// temporary files removed when a signal ends the program, files of 4 GiB and
// more, positions up to 4 GiB - 1, cutting a file, and the free space of the
// file system a path is on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "dos_fixture.h"

namespace {

class DosSafety : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}

// Whatever has the name, an exclusive create leaves it as it is and writes
// nowhere: a file, a link to a file elsewhere, a dangling link, a directory.
TEST_F(DosSafety, ExclusiveCreateNeverOpensOrFollowsWhatHasTheName) {
  TempDir elsewhere;
  WriteHost(elsewhere / "TARGET.TXT", "precious");
  WriteHost(Dir / "FILE.TMP", "leftover");
  ASSERT_EQ(0, symlink((elsewhere / "TARGET.TXT").c_str(), (Dir / "LINK.TMP").c_str()));
  ASSERT_EQ(0, symlink((elsewhere / "NONE.TXT").c_str(), (Dir / "DANGLE.TMP").c_str()));
  ASSERT_EQ(0, mkdir((Dir / "DIR.TMP").c_str(), 0755));
  for (const char* name : {"D:\\FILE.TMP", "D:\\LINK.TMP", "D:\\DANGLE.TMP", "D:\\DIR.TMP"}) {
    for (const char* mode : {"wbx", "wb+x"}) {
      EXPECT_EQ(nullptr, DosOpen(name, mode)) << name << " " << mode;
      EXPECT_EQ(DOSERR_FILE_EXISTS, DosLastError()) << name << " " << mode;
    }
  }
  EXPECT_EQ("precious", ReadHost(elsewhere / "TARGET.TXT"));
  EXPECT_EQ("leftover", ReadHost(Dir / "FILE.TMP"));
  EXPECT_FALSE(HostExists(elsewhere / "NONE.TXT")) << "the dangling link created nothing";
}

// A second holder waits its time and is refused; once the lock is given up it
// is had at once.
TEST_F(DosSafety, LockIsRefusedWhileHeldAndHadOnceReleased) {
  WriteHost(Dir / "ARCH.PEL", "TIVA");
  DosLock* first = DosLockFile("D:\\ARCH.PEL", 0);
  ASSERT_NE(nullptr, first);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, DosLockFile("D:\\arch.pel", 300));
  EXPECT_EQ(DOSERR_LOCK_VIOLATION, DosLastError());
  // (The wait is counted in whole milliseconds: it may end a fraction early.)
  EXPECT_GE(ElapsedMs(start), 295) << "it waited before refusing";
  DosUnlockFile(first);
  DosLock* second = DosLockFile("D:\\ARCH.PEL", 0);
  EXPECT_NE(nullptr, second);
  DosUnlockFile(second);
  // Only an existing file has a lock.
  EXPECT_EQ(nullptr, DosLockFile("D:\\NONE.PEL", 0));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, DosLastError());
}

// The holder puts a new file under the name and lets go: the waiter ends up
// holding the new file (the one the name has now), not the old one.
TEST_F(DosSafety, LockFollowsAFileReplacedWhileWaiting) {
  WriteHost(Dir / "ARCH.PEL", "old");
  WriteHost(Dir / "NEW.TMP", "new");
  DosLock* holder = DosLockFile("D:\\ARCH.PEL", 0);
  ASSERT_NE(nullptr, holder);
  std::string from = Dir / "NEW.TMP", to = Dir / "ARCH.PEL";
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(0, rename(from.c_str(), to.c_str()));
    DosUnlockFile(holder);
  });
  DosLock* waiter = DosLockFile("D:\\ARCH.PEL", 3000);
  other.join();
  ASSERT_NE(nullptr, waiter);
  // The new file is held: nobody else gets it.
  EXPECT_EQ(nullptr, DosLockFile("D:\\ARCH.PEL", 0));
  EXPECT_EQ(DOSERR_LOCK_VIOLATION, DosLastError());
  DosUnlockFile(waiter);
}

// A child registers temporary files and is ended by a signal: the files it
// registered go, one it forgot stays, and a name that another file has taken
// since it was registered is left to that file. The signal still ends it.
TEST_F(DosSafety, ASignalRemovesTheRegisteredTemporaryFilesOnly) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const char* f : {"ONE.TMP", "TWO.TMP", "KEPT.TMP", "TAKEN.TMP", "NEW.TMP", "OTHER.TMP"})
      unlink((Dir / f).c_str());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      MapDrives("D=" + Dir.Path);
      for (const char* f : {"D:\\ONE.TMP", "D:\\TWO.TMP", "D:\\KEPT.TMP", "D:\\TAKEN.TMP"}) {
        DosFile* out = DosOpen(f, "wbx");
        if (!out || DosWrite(out, "x", 1) != 1 || DosClose(out) != 0) _exit(3);
        if (DosRegisterTemp(f) != 0) _exit(4);
      }
      DosForgetTemp("D:\\KEPT.TMP");
      // TAKEN.TMP is renamed away and another file takes its name.
      if (DosRename("D:\\TAKEN.TMP", "D:\\NEW.TMP") != 0) _exit(5);
      DosFile* other = DosOpen("D:\\TAKEN.TMP", "wbx");
      if (!other || DosWrite(other, "someone else's", 14) != 14 || DosClose(other) != 0) _exit(6);
      // A file registered under the name it will have, while it has another.
      DosFile* o = DosOpen("D:\\OTHER.TMP", "wbx");
      if (!o || DosClose(o) != 0 || DosRegisterTemp("D:\\TWO.TMP", "D:\\OTHER.TMP") != 0) _exit(7);
      raise(sig);
      _exit(8);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(sig, WTERMSIG(status));
    EXPECT_FALSE(HostExists(Dir / "ONE.TMP")) << sig;
    EXPECT_TRUE(HostExists(Dir / "KEPT.TMP")) << sig;
    EXPECT_EQ("someone else's", ReadHost(Dir / "TAKEN.TMP")) << sig;
    EXPECT_TRUE(HostExists(Dir / "NEW.TMP")) << sig;
    // TWO.TMP was registered again, as the file now at OTHER.TMP: the file
    // under the name is not that one, so it stays.
    EXPECT_TRUE(HostExists(Dir / "TWO.TMP")) << sig;
    EXPECT_TRUE(HostExists(Dir / "OTHER.TMP")) << sig;
  }
}

// A signal the program was started with ignored stays ignored.
TEST_F(DosSafety, AnIgnoredSignalStaysIgnored) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    MapDrives("D=" + Dir.Path);
    DosFile* out = DosOpen("D:\\IGN.TMP", "wbx");
    if (!out || DosClose(out) != 0 || DosRegisterTemp("D:\\IGN.TMP") != 0) _exit(3);
    raise(SIGHUP);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(HostExists(Dir / "IGN.TMP"));
}

// Positions run to 4 GiB - 1 (in a sparse file); a cut leaves the file at
// the length asked and the position where it was.
TEST_F(DosSafety, PositionsPastTwoGigabytesAndCutting) {
  DosFile* f = DosOpen("D:\\BIG.BIN", "wb+");
  ASSERT_NE(nullptr, f);
  const int64_t far = 0xC0000000;  // 3 GiB
  ASSERT_EQ(0, DosSeek(f, far, 0));
  EXPECT_EQ(far, DosTell(f));
  ASSERT_EQ(4, DosWrite(f, "TIVA", 4));
  EXPECT_EQ(far + 4, DosFileLength(f));
  EXPECT_EQ(far + 4, DosTell(f));
  ASSERT_EQ(0, DosSeek(f, -4, 1));
  char got[4] = {};
  ASSERT_EQ(4, DosRead(f, got, 4));
  EXPECT_EQ(0, memcmp(got, "TIVA", 4));
  ASSERT_EQ(0, DosSetLength(f, 10));
  EXPECT_EQ(10, DosFileLength(f));
  EXPECT_EQ(far + 4, DosTell(f));
  ASSERT_EQ(0, DosSeek(f, 0, 2));
  EXPECT_EQ(10, DosTell(f));
  DosClose(f);
  struct stat st;
  ASSERT_EQ(0, stat((Dir / "BIG.BIN").c_str(), &st));
  EXPECT_EQ(10, st.st_size);
}

// A file of 4 GiB or more is no DOS file: a search lists it only when asked,
// with the size field full; an open stream tells its real length.
TEST_F(DosSafety, FilesOfFourGigabytesOrMoreAreListedOnlyWhenAskedFor) {
  WriteHost(Dir / "SMALL.TXT", "small");
  WriteHost(Dir / "HUGE.BIN", "");
  ASSERT_EQ(0, truncate((Dir / "HUGE.BIN").c_str(), 0x140000000LL));  // 5 GiB, sparse
  WriteHost(Dir / "EDGE.BIN", "");
  ASSERT_EQ(0, truncate((Dir / "EDGE.BIN").c_str(), 0xFFFFFFFFLL));  // 4 GiB - 1: still DOS

  auto list = [](uint8_t mask) {
    std::string seen;
    DosFindData fd;
    for (int r = DosFindFirst("D:\\*.*", mask, &fd); r == 0; r = DosFindNext(&fd)) {
      seen += std::string(fd.name) + ":" + std::to_string(fd.size) +
              ((fd.attrib & FA_OVERSIZE) ? "+" : "") + " ";
    }
    return seen;
  };
  EXPECT_EQ("EDGE.BIN:4294967295 SMALL.TXT:5 ", list(FA_ARCH));
  EXPECT_EQ("EDGE.BIN:4294967295 HUGE.BIN:4294967295+ SMALL.TXT:5 ", list(FA_ARCH | FA_OVERSIZE));
  DosFile* f = DosOpen("D:\\HUGE.BIN", "rb");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0x140000000LL, DosFileLength(f));
  DosClose(f);
}

// Free space is that of the file system the path's directory is on, not of
// the drive's root, and a capped drive gives no more than its cap leaves.
TEST_F(DosSafety, PathFreeSpaceIsThatOfTheFileSystemHoldingTheDirectory) {
  struct statvfs root, shm;
  if (statvfs("/", &root) != 0 || statvfs("/dev/shm", &shm) != 0 || root.f_fsid == shm.f_fsid)
    GTEST_SKIP() << "no second file system at /dev/shm";
  MapDrives("");
  uint64_t expect = static_cast<uint64_t>(shm.f_bavail) * shm.f_frsize;
  if (expect > 0xFFFFFFFFu) expect = 0xFFFFFFFFu;
  uint64_t got = DosPathFree("C:\\DEV\\SHM\\ARCH.PEL");
  uint64_t slack = 64u << 20;  // other programs use /dev/shm meanwhile
  EXPECT_LE(got, expect + slack);
  EXPECT_GE(got + slack, expect);
  uint64_t rootFree = static_cast<uint64_t>(root.f_bavail) * root.f_frsize;
  if (rootFree > 0xFFFFFFFFu) rootFree = 0xFFFFFFFFu;
  if (rootFree > expect + 2 * slack || rootFree + 2 * slack < expect) {
    EXPECT_NE(DosDiskFree(3), got) << "C:'s root says something else";
  }

  MapDrives("D=" + Dir.Path + ":100000");
  WriteHost(Dir / "USED.BIN", std::string(30000, 'u'));
  EXPECT_EQ(70000u, DosPathFree("D:\\NEW.PEL"));
}

}  // namespace
