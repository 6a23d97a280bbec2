// Creating, updating and moving with the n-th write or rename failing, for
// every n the run makes: the archive under its name is always either the old
// one, byte for byte, or the complete new one, and no moved file is gone
// unless the archive holds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "catalogue/masks.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/build_support.h"
#include "support/fault_run.h"

using buildtest::Archive;
using buildtest::Bytes;
using buildtest::ReadArchive;
using buildtest::Tree;

namespace {

using support::RunWithFault;
using Outcome = support::FaultRun;

class BuildFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
    files["A.TXT"] = buildtest::TextBytes(40000, 1);
    files["B.BIN"] = buildtest::NoiseBytes(20000, 2);
    files["C.TXT"] = buildtest::TextBytes(3000, 3);
  }
  // The files on the disk as the scenario starts.
  void Restore(const std::map<std::string, Bytes>& set, const Bytes* archive) {
    for (const char* f : {"A.TXT", "B.BIN", "C.TXT", "D.TXT", "ARCH.PEL", "PEL_1890.)1("})
      unlink((t / f).c_str());
    for (const auto& f : set) t.Put(f.first, f.second);
    if (archive) t.Put("ARCH.PEL", *archive);
  }
  // The archive under its name holds exactly `expected`, each entry decoding
  // to its bytes.
  bool HoldsExactly(const std::map<std::string, Bytes>& expected, std::string* why) {
    Archive a = ReadArchive(t / "ARCH.PEL");
    if (!a.Valid) return *why = "the archive does not walk to its end", false;
    if (a.Entries.size() != expected.size()) return *why = "wrong number of entries", false;
    std::string dos = buildtest::DosPath(t / "ARCH.PEL");
    for (const buildtest::Stored& e : a.Entries) {
      auto it = expected.find(e.Name);
      if (it == expected.end()) return *why = "unexpected entry " + e.Name, false;
      Bytes got;
      if (!buildtest::DecodeEntry(dos, a.Main, e, "", &got) || got != it->second)
        return *why = "entry " + e.Name + " does not test clean", false;
    }
    return true;
  }

  // Loops n over every call of `op` the command makes, for each kind, and
  // checks the archive after each run.
  void Sweep(const std::vector<std::string>& args, const Bytes* oldArchive,
             const std::map<std::string, Bytes>& before, const std::map<std::string, Bytes>& after,
             bool move) {
    Restore(before, oldArchive);
    Outcome clean = RunWithFault(t.Dir, args, FAULT_WRITE, 0, FAULT_NONE);
    ASSERT_GE(clean.operations, 1);
    std::string why;
    ASSERT_TRUE(HoldsExactly(after, &why)) << "without faults: " << why;
    int writes = clean.operations;
    Restore(before, oldArchive);
    int renames = RunWithFault(t.Dir, args, FAULT_RENAME, 0, FAULT_NONE).operations;
    ASSERT_GE(renames, 1);
    Restore(before, oldArchive);
    int deletes = RunWithFault(t.Dir, args, FAULT_DELETE, 0, FAULT_NONE).operations;
    EXPECT_EQ(move ? static_cast<int>(before.size()) : 0, deletes) << "one delete per moved file";

    struct Plan {
      FaultOp op;
      FaultKind kind;
      int count;
    };
    const Plan plans[] = {{FAULT_WRITE, FAULT_SHORT, writes},
                          {FAULT_WRITE, FAULT_DISK_FULL, writes},
                          {FAULT_WRITE, FAULT_IO, writes},
                          {FAULT_RENAME, FAULT_IO, renames},
                          {FAULT_DELETE, FAULT_IO, deletes}};
    int sawOld = 0, sawNew = 0, aborted = 0;
    for (const Plan& p : plans) {
      for (int n = 1; n <= p.count; n++) {
        Restore(before, oldArchive);
        Outcome o = RunWithFault(t.Dir, args, p.op, n, p.kind);
        std::string label = "op " + std::to_string(p.op) + " kind " + std::to_string(p.kind) +
                            " n " + std::to_string(n) + " exit " + std::to_string(o.exitCode);
        ASSERT_GE(o.exitCode, 0) << label;
        bool isNew = t.Has("ARCH.PEL") && HoldsExactly(after, &why);
        bool isOld =
            oldArchive ? t.Has("ARCH.PEL") && t.Get("ARCH.PEL") == *oldArchive : !t.Has("ARCH.PEL");
        EXPECT_TRUE(isNew || isOld) << label << ": " << why;
        // A short write is only slower: the rest is written by the next call.
        if (p.kind == FAULT_SHORT) {
          EXPECT_TRUE(isNew) << label << ": " << why;
        }
        EXPECT_FALSE(t.Has("PEL_1890.)1(")) << label;
        sawOld += isOld;
        sawNew += isNew;
        aborted += o.exitCode == 2;  // the write-failure stop ended the program
        if (move) {
          // A source gone from the disk is in the archive under its name.
          for (const auto& f : before) {
            if (t.Has(f.first)) continue;
            EXPECT_TRUE(isNew) << label << ": " << f.first << " deleted, archive not replaced";
          }
          if (isOld) {
            for (const auto& f : before) EXPECT_TRUE(t.Has(f.first)) << label << " " << f.first;
          }
        }
      }
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    EXPECT_GT(aborted, 0);
  }

  // Every entry of the archive under its name decodes with its CRC-32 and
  // size (it may hold less of a file than the file has: a read failed).
  bool TestsClean(std::map<std::string, Bytes>* held, std::string* why) {
    Archive a = ReadArchive(t / "ARCH.PEL");
    if (!a.Valid) return *why = "the archive does not walk to its end", false;
    std::string dos = buildtest::DosPath(t / "ARCH.PEL");
    for (const buildtest::Stored& e : a.Entries) {
      Bytes got;
      if (!buildtest::DecodeEntry(dos, a.Main, e, "", &got))
        return *why = "entry " + e.Name + " does not test clean", false;
      (*held)[e.Name] = got;
    }
    return true;
  }

  // Loops n over every read the command makes, the n-th failing: the archive
  // under its name is the old one or one that tests clean, no temporary file
  // stays, and a moved file is gone only when the archive holds it whole.
  void ReadSweep(const std::vector<std::string>& args, const Bytes* oldArchive,
                 const std::map<std::string, Bytes>& before) {
    Restore(before, oldArchive);
    int reads = RunWithFault(t.Dir, args, FAULT_READ, 0, FAULT_NONE).operations;
    ASSERT_GT(reads, 5);
    int kept = 0, moved = 0;
    for (int n = 1; n <= reads; n++) {
      Restore(before, oldArchive);
      Outcome o = RunWithFault(t.Dir, args, FAULT_READ, n, FAULT_IO);
      std::string label = "read " + std::to_string(n) + " exit " + std::to_string(o.exitCode);
      ASSERT_GE(o.exitCode, 0) << label;
      EXPECT_FALSE(t.Has("PEL_1890.)1(")) << label;
      std::map<std::string, Bytes> held;
      std::string why;
      bool old = oldArchive ? t.Get("ARCH.PEL") == *oldArchive : !t.Has("ARCH.PEL");
      if (!old) {
        EXPECT_TRUE(TestsClean(&held, &why)) << label << ": " << why;
      } else if (oldArchive) {
        ASSERT_TRUE(TestsClean(&held, &why)) << label << ": " << why;
      }
      for (const auto& f : before) {
        if (t.Has(f.first)) {
          kept++;
          continue;
        }
        moved++;
        auto it = held.find(f.first);
        EXPECT_TRUE(it != held.end() && it->second == f.second)
            << label << ": " << f.first << " deleted, the archive does not hold it whole";
      }
    }
    // Both happened: runs that moved files and runs that kept them.
    EXPECT_GT(kept, 0);
    EXPECT_GT(moved, 0);
  }

  Tree t;
  std::map<std::string, Bytes> files;
};

TEST_F(BuildFaults, CreateLeavesNoArchiveOrTheWholeNewOne) {
  Sweep({"a", "ARCH"}, nullptr, files, files, false);
}

TEST_F(BuildFaults, UpdateLeavesTheOldArchiveOrTheWholeNewOne) {
  Restore(files, nullptr);
  ASSERT_EQ(0, RunWithFault(t.Dir, {"a", "ARCH"}, FAULT_WRITE, 0, FAULT_NONE).exitCode);
  Bytes old = t.Get("ARCH.PEL");
  std::map<std::string, Bytes> now = files;
  now["B.BIN"] = buildtest::NoiseBytes(25000, 9);  // replaced
  now["D.TXT"] = buildtest::TextBytes(5000, 4);    // added
  Sweep({"u", "ARCH"}, &old, now, now, false);
}

TEST_F(BuildFaults, MoveDeletesNothingTheArchiveUnderItsNameLacks) {
  Restore(files, nullptr);
  ASSERT_EQ(0, RunWithFault(t.Dir, {"a", "ARCH", "A.TXT"}, FAULT_WRITE, 0, FAULT_NONE).exitCode);
  Bytes old = t.Get("ARCH.PEL");
  Sweep({"m", "ARCH"}, &old, files, files, true);
  // And into a new archive.
  Sweep({"m", "ARCH"}, nullptr, files, files, true);
}

}  // namespace

namespace {

// A read that fails while a file is packed, while the old archive is copied
// or while a moved file's entry is read back from the finished archive:
// nothing is deleted that the archive under its name does not hold whole.
TEST_F(BuildFaults, MoveWithAFailingReadDeletesOnlyWhatTheArchiveHoldsWhole) {
  ReadSweep({"m", "ARCH"}, nullptr, files);
  Restore(files, nullptr);
  ASSERT_EQ(0, RunWithFault(t.Dir, {"a", "ARCH", "C.TXT"}, FAULT_WRITE, 0, FAULT_NONE).exitCode);
  Bytes old = t.Get("ARCH.PEL");
  ReadSweep({"m", "ARCH"}, &old, files);
}

// A write that the disk garbles without a word: the archive may be taken
// into place, but no moved file whose entry does not read back whole from it
// is deleted, and the run reports the file it kept.
TEST_F(BuildFaults, MoveDeletesNothingWhoseEntryDoesNotReadBackWhole) {
  Restore(files, nullptr);
  int writes = RunWithFault(t.Dir, {"m", "ARCH"}, FAULT_WRITE, 0, FAULT_NONE).operations;
  ASSERT_GT(writes, 5);
  int keptAfterPlacing = 0;
  for (int n = 1; n <= writes; n++) {
    Restore(files, nullptr);
    Outcome o = RunWithFault(t.Dir, {"m", "ARCH"}, FAULT_WRITE, n, FAULT_GARBLE);
    std::string label = "write " + std::to_string(n) + " exit " + std::to_string(o.exitCode);
    ASSERT_GE(o.exitCode, 0) << label;
    std::map<std::string, Bytes> held;
    Archive a = ReadArchive(t / "ARCH.PEL");
    std::string dos = buildtest::DosPath(t / "ARCH.PEL");
    for (const buildtest::Stored& e : a.Entries) {
      Bytes got;
      if (buildtest::DecodeEntry(dos, a.Main, e, "", &got)) held[e.Name] = got;
    }
    for (const auto& f : files) {
      if (t.Has(f.first)) {
        keptAfterPlacing += t.Has("ARCH.PEL");
        continue;
      }
      auto it = held.find(f.first);
      EXPECT_TRUE(it != held.end() && it->second == f.second)
          << label << ": " << f.first << " deleted, the archive does not hold it whole";
    }
  }
  // Some garbled entries were only found by reading them back.
  EXPECT_GT(keptAfterPlacing, 0);
}

}  // namespace
