// A delete that meets a failing write at every possible point, or a failing
// rename, never loses the archive: under its name there is always either
// the old archive, unchanged, or the complete new one, and no temporary
// file is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "drivers/delete.h"
#include "drivers/extract.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/extract_support.h"
#include "support/temp_drive.h"

namespace {

using fixture::Bytes;
using fixture::Entry;

class DeleteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    ASSERT_EQ(0, EngineAllocDefault());
    ASSERT_TRUE(support::MapTempDrive("pel-dfault", &root));
    Prog = {};
    Prog.Overwrite = 3;
    Prog.CommandMode = 1;
    Op = {};
    Panel.Last = -1;

    Bytes a;
    fixture::AppendMain(a);
    Entry big;
    big.name = "BIG.BIN";
    big.plain = fixture::Noise(30000);  // several pieces of the copy buffer
    for (const Entry& e : {xcli::Plain("A.TXT", "first"), big, xcli::Plain("B.TXT", "second"),
                           xcli::Plain("C.DOC", "third"), xcli::Plain("D.TXT", "fourth")})
      fixture::AppendEntry(a, e);
    original = a;
    for (const xcli::StoredEntry& e : xcli::ReadEntries(a))
      if (e.name.find(".TXT") == std::string::npos) kept.push_back(e);
  }
  void TearDown() override {
    DosResetFaults();
    CloseArchive();
    ASSERT_TRUE(support::UnmapTempDrive(root));
  }

  // Deletes *.TXT from a fresh copy of the archive.
  int RunDelete() {
    EXPECT_TRUE(fixture::WriteHostFile(root + "/ARCH.PEL", original));
    EXPECT_EQ(1, OpenArchive("T:\\ARCH.PEL"));
    EXPECT_EQ(0, ReadMainHeader());
    snprintf(Prog.RelDir, sizeof Prog.RelDir, "%s", "");
    snprintf(Prog.NameMask, sizeof Prog.NameMask, "%s", "*");
    snprintf(Prog.ExtMask, sizeof Prog.ExtMask, "%s", "TXT");
    int r = Delete();
    CloseArchive();
    return r;
  }

  // What the name holds now: 0 the old archive, 1 the new one; -1 neither.
  int Outcome() {
    Bytes now = xcli::ReadBytes(root + "/ARCH.PEL");
    if (now == original) return 0;
    std::vector<xcli::StoredEntry> entries = xcli::ReadEntries(now);
    if (entries.size() != kept.size()) return -1;
    size_t total = ARH_SIZE;
    for (size_t i = 0; i < kept.size(); i++) {
      if (entries[i].raw != kept[i].raw) return -1;
      total += entries[i].raw.size();
    }
    if (total != now.size()) return -1;
    if (!std::equal(original.begin(), original.begin() + ARH_SIZE, now.begin())) return -1;
    return 1;
  }

  // Every entry under the archive's name decodes with its CRC.
  void ExpectTestsClean(uint32_t entries) {
    ASSERT_EQ(1, OpenArchive("T:\\ARCH.PEL"));
    ASSERT_EQ(0, ReadMainHeader());
    Xt.Mode = TEST_MODE;
    Op.Destination[0] = 0;
    Prog.NameMask[0] = '*';
    Prog.NameMask[1] = 0;
    Prog.ExtMask[0] = '*';
    Prog.ExtMask[1] = 0;
    ExtractArchive(Prog.ArchivePath, Panel.Last);
    EXPECT_EQ(entries, Op.Processed);
    EXPECT_EQ(0, Op.Errors);
    CloseArchive();
  }

  std::string root;
  Bytes original;
  std::vector<xcli::StoredEntry> kept;
};

TEST_F(DeleteFaults, EveryFailingWriteLeavesTheOldArchive) {
  for (FaultKind kind : {FAULT_SHORT, FAULT_DISK_FULL, FAULT_IO}) {
    int n = 1;
    for (;; n++) {
      DosInjectFault(FAULT_WRITE, n, kind);
      Prog.Failures = 0;
      RunDelete();
      int calls = DosFaultCount(FAULT_WRITE);
      DosResetFaults();
      int outcome = Outcome();
      EXPECT_FALSE(xcli::Exists(root + "/PEL_1890.)1(")) << "kind " << kind << " write " << n;
      // A delete that could not be written says so: a failure of the run.
      EXPECT_EQ(calls >= n, Prog.Failures > 0) << "kind " << kind << " write " << n;
      if (calls < n) {
        // The fault came after the last write: the delete went through.
        EXPECT_EQ(1, outcome) << "kind " << kind;
        ExpectTestsClean(static_cast<uint32_t>(kept.size()));
        break;
      }
      EXPECT_EQ(0, outcome) << "kind " << kind << " write " << n;
      if (outcome == 0 && n % 3 == 1) ExpectTestsClean(5);
      ASSERT_LT(n, 200) << "the writes never end";
    }
    EXPECT_GT(n, 5) << "a delete writes the main header and each kept entry";
  }
}

TEST_F(DeleteFaults, FailingRenameLeavesTheOldArchive) {
  DosInjectFault(FAULT_RENAME, 1, FAULT_IO);
  RunDelete();
  EXPECT_GE(DosFaultCount(FAULT_RENAME), 1);
  DosResetFaults();
  EXPECT_EQ(0, Outcome());
  EXPECT_FALSE(xcli::Exists(root + "/PEL_1890.)1("));
  ExpectTestsClean(5);

  // Without the fault the same delete goes through.
  RunDelete();
  EXPECT_EQ(1, Outcome());
  EXPECT_EQ(3u, Del.Count);
}

// A delete killed at any moment leaves the old archive or the new one under
// the name (the temporary file may stay behind).
TEST(DeleteKilled, AnyMomentLeavesOldOrNew) {
  char tmpl[] = "/tmp/pel-dkill-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string root = tmpl;
  Bytes a;
  fixture::AppendMain(a);
  std::vector<Bytes> kept;
  for (int k = 0; k < 12; k++) {
    Entry e;
    e.name = "F" + std::to_string(k) + (k % 2 ? ".TXT" : ".BIN");
    e.plain = fixture::Noise(1500000, static_cast<uint32_t>(k + 1));
    size_t at = fixture::AppendEntry(a, e);
    if (k % 2 == 0) kept.push_back(Bytes(a.begin() + static_cast<long>(at), a.end()));
  }
  Bytes fresh(a.begin(), a.begin() + ARH_SIZE);
  for (const Bytes& k : kept) fresh.insert(fresh.end(), k.begin(), k.end());

  // One run to its end gives the time a whole delete takes; the others are
  // killed at points spread over that time.
  int outcomes[2] = {0, 0};
  long wholeUs = 0;
  for (int round = -1; round < 12; round++) {
    ASSERT_TRUE(fixture::WriteHostFile(root + "/ARCH.PEL", a));
    unlink((root + "/PEL_1890.)1(").c_str());
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(root.c_str()) != 0) _exit(2);
      FILE* quiet = freopen("/dev/null", "w", stdout);
      (void)quiet;
      execl((std::string(PEL_BIN_DIR) + "/pel").c_str(), "pel", "d", "ARCH", "*.TXT",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    long delayUs = round < 0 ? -1 : wholeUs * round / 11;
    if (delayUs >= 0) {
      usleep(static_cast<useconds_t>(delayUs));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (round < 0) {
      wholeUs = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;
      ASSERT_TRUE(WIFEXITED(status));
    }
    Bytes now = xcli::ReadBytes(root + "/ARCH.PEL");
    bool old = now == a, renewed = now == fresh;
    EXPECT_TRUE(old || renewed) << "killed after " << delayUs << " us: " << now.size() << " bytes";
    if (round < 0) {
      EXPECT_TRUE(renewed) << "the delete ran to its end";
    }
    outcomes[renewed ? 1 : 0]++;
  }
  // Both ends were seen: killed before the rename and finished before the kill.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
  ASSERT_EQ(0, system(("rm -rf '" + root + "'").c_str()));
}

}  // namespace
