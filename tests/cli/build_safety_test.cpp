// Runs that would lose an archive or a file if the build side were careless:
// two runs at once in one directory or on one archive, runs ended by a signal
// at any moment, a name planted where the temporary file goes, and an archive
// another run holds.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/build_support.h"
#include "support/child_run.h"

using buildtest::Archive;
using buildtest::Bytes;
using buildtest::PelRun;
using buildtest::ReadArchive;
using buildtest::Tree;
using support::Finish;
using support::Started;
using support::StartPel;

namespace {

using Files = std::map<std::string, Bytes>;

// The temporary files of any run (PEL_nnnn.)1() in a directory.
std::vector<std::string> TempFiles(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() == 12 && strncasecmp(n.c_str(), "PEL_", 4) == 0 && n.substr(8) == ".)1(")
      found.push_back(n);
  }
  closedir(d);
  return found;
}

// What the archive holds, entry by entry, when every entry decodes with its
// CRC-32 and size and the headers walk to its very end; false otherwise.
bool TestsClean(const std::string& hostArchive, Files* held, std::string* why = nullptr) {
  held->clear();
  Archive a = ReadArchive(hostArchive);
  if (!a.Valid) {
    if (why) *why = "the archive does not walk to its end";
    return false;
  }
  std::string dos = buildtest::DosPath(hostArchive);
  for (const buildtest::Stored& e : a.Entries) {
    Bytes got;
    if (!buildtest::DecodeEntry(dos, a.Main, e, "", &got)) {
      if (why) *why = "entry " + e.Name + " does not test clean";
      return false;
    }
    (*held)[e.Name] = got;
  }
  return true;
}

bool Refused(const PelRun& r) {
  return r.Status == 2 && r.Err.find(" Archive is in use by another run ") != std::string::npos;
}

class BuildSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
  }
  void Put(const Files& files) {
    for (const auto& f : files) t.Put(f.first, f.second);
  }
  Tree t;
};

// Two moves into two archives of one directory, many times over: each
// archive holds its own file and nothing else, each file is gone only into
// its archive.
TEST_F(BuildSafety, TwoMovesInOneDirectoryKeepTheirArchivesApart) {
  const Files files = {{"X1.TXT", buildtest::NoiseBytes(1500000, 11)},
                       {"X2.LOG", buildtest::NoiseBytes(1500000, 12)}};
  for (int round = 0; round < 10; round++) {
    for (const char* f : {"P1.PEL", "P2.PEL"}) unlink((t / f).c_str());
    Put(files);
    Started one = StartPel(t.Dir, {"m", "P1", "X1.TXT"});
    Started two = StartPel(t.Dir, {"m", "P2", "X2.LOG"});
    PelRun r1 = Finish(one), r2 = Finish(two);
    std::string label = "round " + std::to_string(round);
    EXPECT_EQ(1, r1.Status) << label << r1.Err;
    EXPECT_EQ(1, r2.Status) << label << r2.Err;
    Files held;
    std::string why;
    EXPECT_TRUE(TestsClean(t / "P1.PEL", &held, &why)) << label << " P1: " << why;
    EXPECT_EQ((Files{{"X1.TXT", files.at("X1.TXT")}}), held) << label;
    EXPECT_TRUE(TestsClean(t / "P2.PEL", &held, &why)) << label << " P2: " << why;
    EXPECT_EQ((Files{{"X2.LOG", files.at("X2.LOG")}}), held) << label;
    EXPECT_FALSE(t.Has("X1.TXT")) << label;
    EXPECT_FALSE(t.Has("X2.LOG")) << label;
    EXPECT_TRUE(TempFiles(t.Dir).empty()) << label;
  }
}

// Two moves that create the same new archive at once: the first to finish
// has it; the other finds it there (and adds to it) or finds its name taken
// at its last step, refuses, and deletes nothing.
TEST_F(BuildSafety, TwoRunsCreatingOneArchiveNeverOverwriteEachOther) {
  const Files files = {{"X1.TXT", buildtest::NoiseBytes(1500000, 13)},
                       {"X2.LOG", buildtest::NoiseBytes(1500000, 14)}};
  int refused = 0;
  for (int round = 0; round < 10; round++) {
    unlink((t / "SAME.PEL").c_str());
    Put(files);
    Started one = StartPel(t.Dir, {"m", "SAME", "X1.TXT"});
    Started two = StartPel(t.Dir, {"m", "SAME", "X2.LOG"});
    PelRun r1 = Finish(one), r2 = Finish(two);
    std::string label = "round " + std::to_string(round);
    Files held;
    std::string why;
    ASSERT_TRUE(TestsClean(t / "SAME.PEL", &held, &why)) << label << ": " << why;
    const PelRun* runs[2] = {&r1, &r2};
    const char* names[2] = {"X1.TXT", "X2.LOG"};
    for (int k = 0; k < 2; k++) {
      const PelRun& r = *runs[k];
      EXPECT_TRUE(r.Status == 1 || Refused(r)) << label << " " << names[k] << r.Err;
      if (r.Status == 1) {
        EXPECT_EQ(files.at(names[k]), held[names[k]]) << label << " " << names[k];
        EXPECT_FALSE(t.Has(names[k])) << label << " " << names[k];
      } else {
        refused++;
        EXPECT_EQ(files.at(names[k]), t.Get(names[k])) << label << " " << names[k] << " kept";
      }
    }
    EXPECT_TRUE(r1.Status == 1 || r2.Status == 1) << label;
    EXPECT_TRUE(TempFiles(t.Dir).empty()) << label;
  }
  EXPECT_GT(refused, 0) << "some runs met the name taken at their last step";
}

// Two updates of one archive at once: the second waits for the first and
// works on what it left, or refuses; no update is ever lost.
TEST_F(BuildSafety, TwoUpdatesOfOneArchiveLoseNeitherUpdate) {
  const Files files = {{"A.TXT", buildtest::TextBytes(20000, 1)},
                       {"X1.TXT", buildtest::NoiseBytes(1000000, 2)},
                       {"X2.TXT", buildtest::NoiseBytes(1000000, 3)}};
  Put(files);
  ASSERT_EQ(1, buildtest::Pel(t.Dir, {"a", "ARCH", "A.TXT"}).Status);
  Bytes original = t.Get("ARCH.PEL");
  int both = 0;
  for (int round = 0; round < 10; round++) {
    t.Put("ARCH.PEL", original);
    Started one = StartPel(t.Dir, {"u", "ARCH", "X1.TXT"});
    Started two = StartPel(t.Dir, {"u", "ARCH", "X2.TXT"});
    PelRun r1 = Finish(one), r2 = Finish(two);
    std::string label = "round " + std::to_string(round);
    EXPECT_TRUE(r1.Status == 1 || Refused(r1)) << label << r1.Err;
    EXPECT_TRUE(r2.Status == 1 || Refused(r2)) << label << r2.Err;
    Files held;
    std::string why;
    ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held, &why)) << label << ": " << why;
    EXPECT_EQ(files.at("A.TXT"), held["A.TXT"]) << label;
    if (r1.Status == 1) {
      EXPECT_EQ(files.at("X1.TXT"), held["X1.TXT"]) << label << " X1 lost";
    }
    if (r2.Status == 1) {
      EXPECT_EQ(files.at("X2.TXT"), held["X2.TXT"]) << label << " X2 lost";
    }
    both += r1.Status == 1 && r2.Status == 1;
    EXPECT_TRUE(TempFiles(t.Dir).empty()) << label;
  }
  EXPECT_GT(both, 0) << "the second run waited for the first";
}

// An add and a delete on one archive at once: both changes are there, or the
// one that refused changed nothing.
TEST_F(BuildSafety, AnAddBesideADeleteLosesNeitherChange) {
  Files kept, gone;
  for (int k = 1; k <= 4; k++)
    kept["K" + std::to_string(k) + ".TXT"] = buildtest::NoiseBytes(400000, 20 + k);
  for (int k = 1; k <= 3; k++)
    gone["D" + std::to_string(k) + ".DOC"] = buildtest::NoiseBytes(400000, 30 + k);
  Put(kept);
  Put(gone);
  ASSERT_EQ(1, buildtest::Pel(t.Dir, {"a", "ARCH"}).Status);
  for (const auto& f : gone) unlink((t / f.first).c_str());
  Bytes original = t.Get("ARCH.PEL");
  const Bytes fresh = buildtest::NoiseBytes(1500000, 40);
  for (int round = 0; round < 10; round++) {
    t.Put("ARCH.PEL", original);
    t.Put("NEW.TXT", fresh);
    Started add = StartPel(t.Dir, {"a", "ARCH", "NEW.TXT"});
    Started del = StartPel(t.Dir, {"d", "ARCH", "*.DOC"});
    PelRun ra = Finish(add), rd = Finish(del);
    std::string label = "round " + std::to_string(round);
    EXPECT_TRUE(ra.Status == 1 || Refused(ra)) << label << ra.Err;
    EXPECT_TRUE(rd.Status == 1 || Refused(rd)) << label << rd.Err;
    Files held;
    std::string why;
    ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held, &why)) << label << ": " << why;
    for (const auto& f : kept) {
      EXPECT_EQ(f.second, held[f.first]) << label << " " << f.first;
    }
    EXPECT_EQ(ra.Status == 1, held.count("NEW.TXT") == 1) << label;
    if (ra.Status == 1) {
      EXPECT_EQ(fresh, held["NEW.TXT"]) << label;
    }
    for (const auto& f : gone) {
      EXPECT_EQ(rd.Status != 1, held.count(f.first) == 1) << label;
    }
    EXPECT_TRUE(TempFiles(t.Dir).empty()) << label;
  }
}

// A run ended by SIGTERM at moments spread over its whole length: the name
// holds the old archive or the complete new one, no temporary file stays,
// and a moved file is gone only into the new archive.
TEST_F(BuildSafety, ARunEndedBySigtermLeavesTheOldArchiveOrTheNewOne) {
  Files sources;
  for (int k = 1; k <= 3; k++)
    sources["F" + std::to_string(k) + ".BIN"] = buildtest::NoiseBytes(3000000, 50 + k);
  sources["T.TXT"] = buildtest::TextBytes(2000000, 9);
  const Bytes oldText = buildtest::TextBytes(5000, 8);
  Files all = sources;
  all["OLD.TXT"] = oldText;
  // The old archives: OLD.TXT alone (update, move), and everything (delete).
  Tree seed, seedAll;
  seed.Put("OLD.TXT", oldText);
  ASSERT_EQ(1, buildtest::Pel(seed.Dir, {"a", "ARCH"}).Status);
  Bytes oldArchive = seed.Get("ARCH.PEL");
  for (const auto& f : all) seedAll.Put(f.first, f.second);
  ASSERT_EQ(1, buildtest::Pel(seedAll.Dir, {"a", "ARCH"}).Status);
  Bytes fullArchive = seedAll.Get("ARCH.PEL");
  Files afterDelete = all;
  afterDelete.erase("F2.BIN");

  struct Scenario {
    const char* what;
    std::vector<std::string> args;
    const Bytes* old;  // the archive before the run (none: created)
    Files after;       // what the new archive holds
    bool move;
  };
  const Scenario scenarios[] = {
      {"a", {"a", "ARCH", "*.*"}, nullptr, sources, false},
      {"u", {"u", "ARCH", "*.*"}, &oldArchive, all, false},
      {"m", {"m", "ARCH", "*.*"}, &oldArchive, all, true},
      {"d", {"d", "ARCH", "F2.BIN"}, &fullArchive, afterDelete, false},
  };
  for (const Scenario& s : scenarios) {
    const Files& after = s.after;
    auto restore = [&] {
      for (const auto& f : sources) t.Put(f.first, f.second);
      unlink((t / "ARCH.PEL").c_str());
      if (s.old) t.Put("ARCH.PEL", *s.old);
    };
    // A whole run gives its length; the others are ended at points over it.
    restore();
    auto t0 = std::chrono::steady_clock::now();
    PelRun whole = Finish(StartPel(t.Dir, s.args));
    long wholeUs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count());
    ASSERT_EQ(1, whole.Status) << s.what << whole.Err;
    Files held;
    ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held)) << s.what;
    ASSERT_EQ(after, held) << s.what;
    int ended = 0;
    for (int k = 1; k <= 9; k++) {
      restore();
      Started run = StartPel(t.Dir, s.args);
      std::this_thread::sleep_for(std::chrono::microseconds(wholeUs * k / 10));
      support::Signal(run, SIGTERM);
      PelRun r = Finish(run);
      std::string label = std::string(s.what) + " at " + std::to_string(k) + "/10, status " +
                          std::to_string(r.Status);
      ASSERT_TRUE(r.Status == 1 || r.Status == 128 + SIGTERM) << label << r.Err;
      ended += r.Status == 128 + SIGTERM;
      EXPECT_TRUE(TempFiles(t.Dir).empty()) << label;
      bool isOld = s.old ? t.Has("ARCH.PEL") && t.Get("ARCH.PEL") == *s.old : !t.Has("ARCH.PEL");
      bool isNew = t.Has("ARCH.PEL") && TestsClean(t / "ARCH.PEL", &held) && held == after;
      EXPECT_TRUE(isOld || isNew) << label;
      for (const auto& f : sources) {
        if (t.Has(f.first)) continue;
        EXPECT_TRUE(s.move && isNew) << label << ": " << f.first << " gone";
      }
    }
    EXPECT_GT(ended, 0) << s.what << ": some runs were ended by the signal";
  }
}

// Whatever has the temporary file's first name (a leftover of a killed run,
// a link to a file elsewhere, a dangling link, a directory) is left as it is,
// is never packed, and the run works through the next free name.
TEST_F(BuildSafety, WhatHasTheTemporaryNameIsNeverTouched) {
  Tree elsewhere;
  const Bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
  const std::string temp = t / "PEL_1890.)1(";
  struct Plant {
    const char* what;
    std::function<void()> make;
  };
  const Plant plants[] = {
      {"a leftover", [&] { t.Put("PEL_1890.)1(", precious); }},
      {"a link to a file",
       [&] {
         elsewhere.Put("TARGET.TXT", precious);
         ASSERT_EQ(0, symlink((elsewhere / "TARGET.TXT").c_str(), temp.c_str()));
       }},
      {"a dangling link",
       [&] { ASSERT_EQ(0, symlink((elsewhere / "NONE.TXT").c_str(), temp.c_str())); }},
      {"a directory", [&] { ASSERT_EQ(0, mkdir(temp.c_str(), 0755)); }},
  };
  const Files files = {{"A.TXT", buildtest::TextBytes(30000, 1)},
                       {"B.TXT", buildtest::TextBytes(20000, 2)}};
  for (const Plant& p : plants) {
    if (system(("rm -rf " + buildtest::Quote(temp)).c_str()) != 0) FAIL();
    unlink((t / "ARCH.PEL").c_str());
    Put(files);
    p.make();
    struct stat before;
    ASSERT_EQ(0, lstat(temp.c_str(), &before)) << p.what;
    // Create, update, then delete from the archive.
    PelRun a = buildtest::Pel(t.Dir, {"a", "ARCH", "*.*"});
    EXPECT_EQ(1, a.Status) << p.what << a.Err;
    t.Put("A.TXT", buildtest::TextBytes(25000, 7));
    PelRun u = buildtest::Pel(t.Dir, {"u", "ARCH", "A.TXT"});
    EXPECT_EQ(1, u.Status) << p.what << u.Err;
    Files held;
    ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held)) << p.what;
    EXPECT_EQ((Files{{"A.TXT", t.Get("A.TXT")}, {"B.TXT", files.at("B.TXT")}}), held) << p.what;
    PelRun d = buildtest::Pel(t.Dir, {"d", "ARCH", "B.TXT"});
    EXPECT_EQ(1, d.Status) << p.what << d.Err;
    ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held)) << p.what;
    EXPECT_EQ((Files{{"A.TXT", t.Get("A.TXT")}}), held) << p.what;

    struct stat after;
    ASSERT_EQ(0, lstat(temp.c_str(), &after)) << p.what << ": the planted name is gone";
    EXPECT_EQ(before.st_ino, after.st_ino) << p.what;
    EXPECT_EQ(before.st_mode, after.st_mode) << p.what;
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(precious, t.Get("PEL_1890.)1(")) << p.what;
    }
    if (elsewhere.Has("TARGET.TXT")) {
      EXPECT_EQ(precious, elsewhere.Get("TARGET.TXT")) << p.what;
    }
    EXPECT_FALSE(elsewhere.Has("NONE.TXT")) << p.what;
    EXPECT_EQ((std::vector<std::string>{"PEL_1890.)1("}), TempFiles(t.Dir)) << p.what;
  }
}

// An archive another run holds: every command that would change it waits a
// moment and refuses, changing nothing; one that gets it in time goes on.
TEST_F(BuildSafety, AnArchiveInUseIsWaitedForThenRefused) {
  const Files files = {{"A.TXT", buildtest::TextBytes(3000, 1)},
                       {"B.TXT", buildtest::TextBytes(3000, 2)}};
  Put(files);
  ASSERT_EQ(1, buildtest::Pel(t.Dir, {"a", "ARCH", "A.TXT"}).Status);
  Bytes original = t.Get("ARCH.PEL");
  std::string dos = buildtest::DosPath(t / "ARCH.PEL");
  DosLock* held = DosLockFile(dos.c_str(), 0);
  ASSERT_NE(nullptr, held);
  const std::vector<std::vector<std::string>> commands = {{"u", "ARCH", "B.TXT"},
                                                          {"a", "ARCH", "B.TXT"},
                                                          {"m", "ARCH", "B.TXT"},
                                                          {"d", "ARCH", "A.TXT"},
                                                          {"k", "ARCH"}};
  std::vector<Started> runs;
  auto t0 = std::chrono::steady_clock::now();
  for (const auto& c : commands) runs.push_back(StartPel(t.Dir, c));
  for (size_t k = 0; k < runs.size(); k++) {
    PelRun r = Finish(runs[k]);
    EXPECT_TRUE(Refused(r)) << commands[k][0] << " status " << r.Status << "\n" << r.Err;
  }
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "they waited";
  EXPECT_EQ(original, t.Get("ARCH.PEL"));
  EXPECT_TRUE(t.Has("B.TXT")) << "the move deleted nothing";
  EXPECT_TRUE(TempFiles(t.Dir).empty());

  // Given up half a second into the wait: the update goes through.
  Started late = StartPel(t.Dir, {"u", "ARCH", "B.TXT"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  DosUnlockFile(held);
  PelRun r = Finish(late);
  EXPECT_EQ(1, r.Status) << r.Err;
  Files now;
  ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &now));
  EXPECT_EQ(files, now);
}

}  // namespace

namespace {

// Extraction over existing files ended by SIGTERM at moments spread over the
// run: no temporary file of the extraction stays, and every file is either
// as it was or wholly the entry's.
TEST(ExtractKilled, EveryFileIsOldOrNewAndNoTemporaryFileStays) {
  setenv("PEL_DRIVES", "", 1);
  DosResetDrives();
  Tree src, out;
  Files entries, old;
  for (int k = 1; k <= 4; k++) {
    std::string name = "F" + std::to_string(k) + ".BIN";
    entries[name] = buildtest::NoiseBytes(2500000, 70 + k);
    old[name] = buildtest::TextBytes(1000 + k, k);
  }
  for (const auto& f : entries) src.Put(f.first, f.second);
  ASSERT_EQ(1, buildtest::Pel(src.Dir, {"a", "ARCH"}).Status);
  const std::string archive = src / "ARCH.PEL";
  const std::vector<std::string> args = {"e", "-o+", archive.substr(0, archive.size() - 4)};
  auto restore = [&] {
    for (const auto& f : old) out.Put(f.first, f.second);
  };
  restore();
  auto t0 = std::chrono::steady_clock::now();
  PelRun whole = Finish(StartPel(out.Dir, args));
  long wholeUs = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count());
  ASSERT_EQ(1, whole.Status) << whole.Out << whole.Err;
  for (const auto& f : entries) ASSERT_EQ(f.second, out.Get(f.first)) << f.first;
  int ended = 0;
  for (int k = 1; k <= 9; k++) {
    restore();
    Started run = StartPel(out.Dir, args);
    std::this_thread::sleep_for(std::chrono::microseconds(wholeUs * k / 10));
    support::Signal(run, SIGTERM);
    PelRun r = Finish(run);
    std::string label = "at " + std::to_string(k) + "/10, status " + std::to_string(r.Status);
    ended += r.Status == 128 + SIGTERM;
    DIR* d = opendir(out.Dir.c_str());
    ASSERT_NE(nullptr, d);
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      EXPECT_FALSE(n.size() == 12 && n.substr(8) == ".)X(") << label << ": " << n << " stayed";
    }
    closedir(d);
    for (const auto& f : entries) {
      Bytes now = out.Get(f.first);
      EXPECT_TRUE(now == old[f.first] || now == f.second) << label << ": " << f.first;
    }
  }
  EXPECT_GT(ended, 0) << "some runs were ended by the signal";
}

}  // namespace
