// Drives: free space and the byte cap of a mapped drive, drives that are not
// ready, write-protected disks, and the injected faults the tests of the
// drivers rely on.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos_fixture.h"

namespace {

struct CritCall {
  int code, drive, isWrite;
};
std::vector<CritCall> Calls;
std::string MakeOnRetry;  // a directory the handler creates before Retry

int FailHandler(int code, int drive, int isWrite) {
  Calls.push_back({code, drive, isWrite});
  return CRIT_FAIL;
}

int CreateThenRetry(int code, int drive, int isWrite) {
  Calls.push_back({code, drive, isWrite});
  mkdir(MakeOnRetry.c_str(), 0777);
  return CRIT_RETRY;
}

// Puts a disk that holds F.TXT in, then retries.
int InsertDiskThenRetry(int code, int drive, int isWrite) {
  Calls.push_back({code, drive, isWrite});
  mkdir(MakeOnRetry.c_str(), 0777);
  WriteHost(MakeOnRetry + "/F.TXT", "on disk");
  return CRIT_RETRY;
}

class DosDrives : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override {
    Calls.clear();
    MapDrives("A=" + Dir.Path + ":1000");
  }
  void TearDown() override { MapDrives(""); }
};

TEST_F(DosDrives, CappedDriveReportsWhatIsLeft) {
  mkdir((Dir / "SUB").c_str(), 0777);
  WriteHost(Dir / "SUB/OLD", std::string(300, 'o'));
  EXPECT_EQ(DosDiskFree(1), 700u);
  DosSetDrive(0);
  EXPECT_EQ(DosDiskFree(0), 700u);  // 0 is the current drive
  EXPECT_EQ(DosDiskFree(7), 0u);    // G: is not mapped
  EXPECT_EQ(DosLastError(), DOSERR_INVALID_DRIVE);
}

TEST_F(DosDrives, WritesPastTheCapStoreWhatFitsThenReportDiskFull) {
  WriteHost(Dir / "OLD", std::string(300, 'o'));
  std::string data(1000, 'x');
  DosFile* f = DosOpen("A:\\NEW", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosWrite(f, data.data(), 400), 400);
  EXPECT_EQ(DosWrite(f, data.data(), 400), 300);  // 300 of 400 fit
  EXPECT_EQ(DosLastError(), DOSERR_DISK_FULL);
  EXPECT_EQ(DosWrite(f, data.data(), 10), 0);
  EXPECT_EQ(DosDiskFree(1), 0u);
  // Bytes that overwrite what the file holds need no room.
  ASSERT_EQ(DosSeek(f, 0, 0), 0);
  EXPECT_EQ(DosWrite(f, "yyyy", 4), 4);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadHost(Dir / "NEW").size(), 700u);
  EXPECT_EQ(ReadHost(Dir / "NEW").substr(0, 5), "yyyyx");
  // Room comes back when a file goes.
  ASSERT_EQ(DosDelete("A:\\OLD"), 0);
  EXPECT_EQ(DosDiskFree(1), 300u);
}

TEST_F(DosDrives, UncappedDriveReportsTheHostsFreeSpace) {
  TempDir plain;
  MapDrives("D=" + plain.Path);
  EXPECT_GT(DosDiskFree(4), 0u);
}

TEST_F(DosDrives, MissingDirectoryMeansNotReady) {
  std::string missing = Dir / "floppy";
  MapDrives("A=" + missing);
  EXPECT_EQ(DosDriveExists(0), 1);  // the drive is there, its disk is not
  // No handler: the call fails.
  EXPECT_EQ(DosOpen("A:\\F.TXT", "wb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_NOT_READY);
  // Fail: the handler is asked once, with code 2, drive A, and the call fails.
  DosSetCriticalHandler(FailHandler);
  EXPECT_EQ(DosOpen("A:\\F.TXT", "wb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_NOT_READY);
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].code, 2);
  EXPECT_EQ(Calls[0].drive, 0);
  EXPECT_EQ(Calls[0].isWrite, 1);
  DosFindData fd;
  EXPECT_EQ(DosFindFirst("A:\\*.*", 0x37, &fd), -1);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[1].isWrite, 0);
  EXPECT_EQ(DosDiskFree(1), 0u);
  EXPECT_EQ(DosMkDir("A:\\D"), -1);
  EXPECT_FALSE(HostExists(missing));
  // Retry after the disk went in: the same call goes through.
  MakeOnRetry = missing;
  Calls.clear();
  DosSetCriticalHandler(CreateThenRetry);
  DosFile* f = DosOpen("A:\\F.TXT", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Calls.size(), 1u);
  EXPECT_EQ(DosWrite(f, "ok", 2), 2);
  DosClose(f);
  EXPECT_EQ(ReadHost(missing + "/F.TXT"), "ok");
}

// A name looked up while the disk was out is looked at again once it is in.
TEST_F(DosDrives, AfterARetryTheDiskPutInIsWhatCounts) {
  std::string missing = Dir / "floppy";
  MapDrives("A=" + missing);
  MakeOnRetry = missing;
  DosSetCriticalHandler(InsertDiskThenRetry);
  EXPECT_EQ(DosExists("A:\\F.TXT"), 1);
  EXPECT_EQ(Calls.size(), 1u);
  // The disk goes out again; the next call waits for it.
  ASSERT_EQ(unlink((missing + "/F.TXT").c_str()), 0);
  ASSERT_EQ(rmdir(missing.c_str()), 0);
  uint8_t attr = 0;
  EXPECT_EQ(DosGetAttr("A:\\F.TXT", &attr), 0);
  EXPECT_EQ(attr & FA_DIREC, 0);
  EXPECT_EQ(Calls.size(), 2u);
}

TEST_F(DosDrives, OrdinaryErrorsDoNotAskTheHandler) {
  DosSetCriticalHandler(FailHandler);
  EXPECT_EQ(DosOpen("A:\\NONE", "rb"), nullptr);
  EXPECT_EQ(DosDelete("A:\\NONE"), -1);
  EXPECT_EQ(DosChDir("A:\\NONE"), -1);
  EXPECT_EQ(DosOpen("Q:\\NONE", "rb"), nullptr);
  EXPECT_TRUE(Calls.empty());
}

// Runs body in a child with its own mount namespace, where Dir/ro is a
// read-only file system; the child's exit code is the result.
int InReadOnlyMount(const std::string& dir, int (*body)(const std::string&)) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string ro = dir + "/ro";
    mkdir(ro.c_str(), 0777);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
      _exit(77);
    _exit(body(ro));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

std::string RoDir;
int Unprotect(int code, int drive, int isWrite) {
  Calls.push_back({code, drive, isWrite});
  mount(nullptr, RoDir.c_str(), nullptr, MS_REMOUNT, nullptr);  // read-write again
  return CRIT_RETRY;
}

int WriteProtectBody(const std::string& ro) {
  MapDrives("A=" + ro);
  DosSetCriticalHandler(FailHandler);
  Calls.clear();
  if (DosOpen("A:\\F", "wb") != nullptr) return 1;
  if (DosLastError() != DOSERR_WRITE_PROTECT) return 2;
  if (Calls.size() != 1 || Calls[0].code != 0 || Calls[0].drive != 0 || Calls[0].isWrite != 1)
    return 3;
  RoDir = ro;
  DosSetCriticalHandler(Unprotect);
  DosFile* f = DosOpen("A:\\F", "wb");
  if (!f) return 4;
  if (DosWrite(f, "x", 1) != 1 || DosClose(f) != 0) return 5;
  return Calls.size() == 2 ? 0 : 6;
}

TEST_F(DosDrives, WriteProtectAsksTheHandlerAndRetryWorks) {
  int r = InReadOnlyMount(Dir.Path, WriteProtectBody);
  if (r == 77) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(r, 0);
}

int RetryOnce(int code, int drive, int isWrite) {
  Calls.push_back({code, drive, isWrite});
  return Calls.size() == 1 ? CRIT_RETRY : CRIT_FAIL;
}

// The process's own memory file answers I/O errors for addresses that are
// not mapped (page 0 never is): a disk with a bad sector, in effect.
TEST_F(DosDrives, InputOutputErrorsAreReadAndWriteFaults) {
  MapDrives("P=/proc/self");
  DosFile* f = DosOpen("P:\\MEM", "rb+");
  if (!f) GTEST_SKIP() << "no memory file here";
  DosSetCriticalHandler(RetryOnce);
  ASSERT_EQ(DosSeek(f, 0, 0), 0);
  char buf[16];
  EXPECT_EQ(DosRead(f, buf, sizeof buf), -1);
  EXPECT_EQ(DosLastError(), DOSERR_READ_FAULT);
  ASSERT_EQ(Calls.size(), 2u);  // asked, retried, asked again, failed
  EXPECT_EQ(Calls[0].code, 11);
  EXPECT_EQ(Calls[0].drive, 'P' - 'A');
  EXPECT_EQ(Calls[0].isWrite, 0);
  Calls.clear();
  ASSERT_EQ(DosSeek(f, 0, 0), 0);
  EXPECT_EQ(DosWrite(f, buf, sizeof buf), -1);
  EXPECT_EQ(DosLastError(), DOSERR_WRITE_FAULT);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].code, 10);
  EXPECT_EQ(Calls[0].isWrite, 1);
  DosClose(f);
}

// ---- Injected faults ----------------------------------------------------------

class DosFaults : public DosDrives {
 protected:
  void SetUp() override {
    Calls.clear();
    MapDrives("D=" + Dir.Path);
  }
};

TEST_F(DosFaults, TheNthWriteFailsAsAsked) {
  struct Case {
    FaultKind kind;
    int32_t third;  // what the faulty third write returns
    int error;      // and DosLastError after it
    size_t stored;  // bytes in the file after four writes of 10
  } cases[] = {
      {FAULT_SHORT, 5, DOSERR_DISK_FULL, 35},
      {FAULT_DISK_FULL, 0, DOSERR_DISK_FULL, 30},
      {FAULT_IO, -1, DOSERR_WRITE_FAULT, 30},
  };
  DosSetCriticalHandler(FailHandler);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DosFile* f = DosOpen("D:\\OUT", "wb");
    ASSERT_NE(f, nullptr);
    DosInjectFault(FAULT_WRITE, 3, c.kind);
    EXPECT_EQ(DosWrite(f, "0123456789", 10), 10);
    EXPECT_EQ(DosWrite(f, "0123456789", 10), 10);
    EXPECT_EQ(DosWrite(f, "0123456789", 10), c.third);
    EXPECT_EQ(DosLastError(), c.error);
    EXPECT_EQ(DosWrite(f, "0123456789", 10), 10);  // only the n-th fails
    EXPECT_EQ(DosFaultCount(FAULT_WRITE), 4);
    DosClose(f);
    EXPECT_EQ(ReadHost(Dir / "OUT").size(), c.stored);
  }
  EXPECT_TRUE(Calls.empty());  // injected I/O errors are plain failures
  DosResetFaults();
  EXPECT_EQ(DosFaultCount(FAULT_WRITE), 0);
}

TEST_F(DosFaults, CountThenFailEveryWriteInTurn) {
  auto run = [&]() {
    DosFile* f = DosOpen("D:\\OUT", "wb");
    if (!f) return -1;
    int failedAt = 0;
    for (int i = 1; i <= 5; i++)
      if (DosWrite(f, "abcd", 4) != 4 && !failedAt) failedAt = i;
    DosClose(f);
    return failedAt;
  };
  DosResetFaults();
  ASSERT_EQ(run(), 0);
  int count = DosFaultCount(FAULT_WRITE);
  ASSERT_EQ(count, 5);
  for (int n = 1; n <= count; n++) {
    DosInjectFault(FAULT_WRITE, n, FAULT_DISK_FULL);
    EXPECT_EQ(run(), n);
    EXPECT_EQ(ReadHost(Dir / "OUT").size(), 16u);
  }
}

TEST_F(DosFaults, TheNthRenameOrDeleteFailsAndChangesNothing) {
  WriteHost(Dir / "A", "a");
  WriteHost(Dir / "B", "b");
  DosInjectFault(FAULT_RENAME, 2, FAULT_IO);
  ASSERT_EQ(DosRename("D:\\A", "D:\\A1"), 0);
  EXPECT_EQ(DosReplace("D:\\A1", "D:\\B"), -1);  // a replace is a rename too
  EXPECT_EQ(ReadHost(Dir / "A1"), "a");
  EXPECT_EQ(ReadHost(Dir / "B"), "b");
  ASSERT_EQ(DosRename("D:\\A1", "D:\\A2"), 0);
  EXPECT_EQ(DosFaultCount(FAULT_RENAME), 3);

  DosInjectFault(FAULT_DELETE, 1, FAULT_IO);
  EXPECT_EQ(DosDelete("D:\\B"), -1);
  EXPECT_EQ(ReadHost(Dir / "B"), "b");
  EXPECT_EQ(DosDelete("D:\\B"), 0);
  EXPECT_FALSE(HostExists(Dir / "B"));
  EXPECT_EQ(DosFaultCount(FAULT_DELETE), 2);
  EXPECT_TRUE(Calls.empty());
}

}  // namespace
