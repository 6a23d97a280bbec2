// What the format can hold and what the build side says when it cannot:
// files past 2 GiB stored whole, files of 4 GiB and more named, an archive
// that would pass 4 GiB - 1, a file that shrinks while it is packed, files
// that share the archive's name, automatic volumes on a small file system,
// and the exit status of a run with such a failure.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "drivers/builder.h"
#include "support/build_support.h"
#include "support/child_run.h"

using buildtest::Archive;
using buildtest::Bytes;
using buildtest::Pel;
using buildtest::PelRun;
using buildtest::ReadArchive;
using buildtest::Tree;

namespace {

using Files = std::map<std::string, Bytes>;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every entry decodes with its CRC-32 and size; what each holds.
bool TestsClean(const std::string& hostArchive, Files* held) {
  held->clear();
  Archive a = ReadArchive(hostArchive);
  if (!a.Valid) return false;
  std::string dos = buildtest::DosPath(hostArchive);
  for (const buildtest::Stored& e : a.Entries) {
    Bytes got;
    if (!buildtest::DecodeEntry(dos, a.Main, e, "", &got)) return false;
    (*held)[e.Name] = got;
  }
  return true;
}

void Sparse(const std::string& path, long long size) {
  std::ofstream(path, std::ios::binary).flush();
  ASSERT_EQ(0, truncate(path.c_str(), size)) << path;
}

class BuildLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
  }
  Tree t;
};

// 3 GiB: past every signed 32-bit count, still a DOS file. It is stored
// whole, listed with its size, tests clean and extracts to the same bytes.
TEST_F(BuildLimits, AFileOfThreeGigabytesIsStoredWhole) {
  const long long size = 3221225472LL;
  Sparse(t / "BIG.BIN", size);
  t.Put("A.TXT", "small");
  PelRun a = Pel(t.Dir, {"a", "-m0", "ARCH"});
  ASSERT_EQ(1, a.Status) << a.Err;
  Archive arch = ReadArchive(t / "ARCH.PEL");
  ASSERT_TRUE(arch.Valid);
  const buildtest::Stored* big = arch.Find("BIG.BIN");
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(static_cast<uint32_t>(size), big->Header._SizeCom);
  PelRun l = Pel(t.Dir, {"l", "ARCH"});
  EXPECT_TRUE(Has(l.Out, " BIG.BIN        3221225472 ")) << l.Out;
  PelRun test = Pel(t.Dir, {"t", "ARCH"});
  EXPECT_EQ(1, test.Status) << test.Out;
  EXPECT_FALSE(Has(test.Out, "BAD!")) << test.Out;

  // Extracted back (when the disk has room for 3 GiB more).
  struct statvfs vs;
  if (statvfs(t.Dir.c_str(), &vs) != 0 ||
      static_cast<unsigned long long>(vs.f_bavail) * vs.f_frsize < 4ULL << 30)
    GTEST_SKIP() << "no room to extract 3 GiB";
  Tree out;
  PelRun e = Pel(out.Dir, {"e", t / "ARCH.PEL", "BIG.BIN"});
  EXPECT_EQ(1, e.Status) << e.Err;
  struct stat st;
  ASSERT_EQ(0, stat((out / "BIG.BIN").c_str(), &st));
  EXPECT_EQ(size, st.st_size);
  EXPECT_EQ(0, system(("cmp -s " + buildtest::Quote(out / "BIG.BIN") + " " +
                       buildtest::Quote(t / "BIG.BIN"))
                          .c_str()));
}

// 4 GiB and more: no entry can hold it. It is named, the run ends with 2,
// the other files are stored, and move mode leaves it where it is.
TEST_F(BuildLimits, AFileOfFourGigabytesOrMoreIsNamedAndLeftOut) {
  Sparse(t / "HUGE.BIN", 5LL << 30);
  ASSERT_EQ(0, mkdir((t / "SUB").c_str(), 0755));
  Sparse(t / "SUB/DEEP.BIN", (4LL << 30) + 1);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> named;
    size_t stored;
  } cases[] = {
      {{"a", "-r", "ARCH"}, {"HUGE.BIN", "SUB\\DEEP.BIN"}, 2},
      {{"a", "ARCH", "HUGE.BIN"}, {"HUGE.BIN"}, 0},
      {{"m", "-r", "ARCH"}, {"HUGE.BIN", "SUB\\DEEP.BIN"}, 2},
  };
  for (const Case& c : cases) {
    unlink((t / "ARCH.PEL").c_str());
    t.Put("A.TXT", "small");
    t.Put("SUB/B.TXT", "bee");
    PelRun r = Pel(t.Dir, c.args);
    std::string label = c.args[0] + " " + c.args.back();
    EXPECT_EQ(2, r.Status) << label;
    for (const std::string& n : c.named)
      EXPECT_TRUE(Has(r.Err, " Too large to store: " + n + " ")) << label << "\n" << r.Err;
    Files held;
    ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held)) << label;
    EXPECT_EQ(0u, held.count("HUGE.BIN")) << label;
    EXPECT_EQ(0u, held.count("SUB\\DEEP.BIN")) << label;
    EXPECT_EQ(c.stored, held.size()) << label << ": the others are stored";
    EXPECT_TRUE(t.Has("HUGE.BIN")) << label;
    EXPECT_TRUE(t.Has("SUB/DEEP.BIN")) << label;
  }
}

// The largest archive the run may write, lowered so that a test can reach
// it: a file that would take the archive past it is refused, named, and
// leaves no trace; what fits is stored, the archive stays whole; an update
// whose replaced entry would pass it keeps the old entry; a move keeps the
// file it could not store.
TEST_F(BuildLimits, AnArchiveThatWouldPassItsLimitKeepsWhatFits) {
  const uint32_t limit = 300000;
  auto lowered = [] { Build.SizeLimit = limit; };
  const Files files = {{"A.BIN", buildtest::NoiseBytes(100000, 1)},
                       {"B.BIN", buildtest::NoiseBytes(250000, 2)},
                       {"C.TXT", buildtest::TextBytes(5000, 3)}};
  for (const auto& f : files) t.Put(f.first, f.second);
  PelRun a = support::RunProgramInChild(t.Dir, {"a", "ARCH"}, lowered);
  EXPECT_EQ(2, a.Status) << a.Err;
  EXPECT_TRUE(Has(a.Err, " Archive would pass 4 GB \nB.BIN")) << a.Err;
  Files held;
  ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held));
  EXPECT_EQ((Files{{"A.BIN", files.at("A.BIN")}, {"C.TXT", files.at("C.TXT")}}), held);
  Bytes archive = t.Get("ARCH.PEL");
  EXPECT_LE(archive.size(), limit);

  // A.BIN grows too much to be replaced: the old entry stays, byte for byte.
  // Grown a little less, it fits, but the entries copied after it do not:
  // the update as a whole is refused.
  // (C.TXT's entry is copied after A.BIN's: half of it would not fit.)
  const uint32_t cEntry =
      static_cast<uint32_t>(ReadArchive(t / "ARCH.PEL").Find("C.TXT")->Raw.size());
  const struct {
    uint32_t size;
    const char* said;
  } grown[] = {{310000, " Archive would pass 4 GB \nA.BIN"},
               {limit - 12 - cEntry / 2 - 200, " Archive would pass 4 GB \nCannot Be UPDATED"}};
  for (const auto& g : grown) {
    t.Put("A.BIN", buildtest::NoiseBytes(g.size, 4));
    PelRun u = support::RunProgramInChild(t.Dir, {"u", "ARCH", "A.BIN"}, lowered);
    EXPECT_EQ(2, u.Status) << g.size << u.Err;
    EXPECT_TRUE(Has(u.Err, g.said)) << g.size << u.Err;
    EXPECT_EQ(archive, t.Get("ARCH.PEL")) << g.size;
  }

  PelRun m = support::RunProgramInChild(t.Dir, {"m", "ARCH", "B.BIN"}, lowered);
  EXPECT_EQ(2, m.Status) << m.Err;
  EXPECT_EQ(files.at("B.BIN"), t.Get("B.BIN")) << "not stored, so not moved";
  EXPECT_EQ(archive, t.Get("ARCH.PEL"));

  // The same runs without the lowered limit store everything.
  PelRun whole = support::RunProgramInChild(t.Dir, {"a", "ARCH", "B.BIN"}, [] {});
  EXPECT_EQ(1, whole.Status) << whole.Err;
}

// The file descriptor of `name` in process `pid`, and how far it has read.
long long ReadPosition(pid_t pid, const std::string& name) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (int fd = 3; fd < 64; fd++) {
    char link[4096];
    ssize_t n = readlink((fds + "/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = 0;
    std::string target = link;
    if (target.size() < name.size() ||
        target.compare(target.size() - name.size(), name.size(), name))
      continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string key;
    long long pos = -1;
    while (info >> key)
      if (key == "pos:" && info >> pos) return pos;
  }
  return -1;
}

// A file cut short while it is packed: the entry holds what was read (its
// size says so and it tests clean), the run names the file and ends with 2,
// and a move does not delete it.
TEST_F(BuildLimits, AFileThatShrinksWhilePackedIsStoredAsReadAndNamed) {
  const Bytes data = buildtest::NoiseBytes(60000000, 5);
  for (const char* cmd : {"a", "m"}) {
    unlink((t / "ARCH.PEL").c_str());
    t.Put("BIG.BIN", data);
    support::Started run = support::StartPel(t.Dir, {cmd, "ARCH", "BIG.BIN"});
    long long seen = -1;
    auto start = std::chrono::steady_clock::now();
    while (seen < 8000000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      seen = ReadPosition(run.Pid, "/BIG.BIN");
    ASSERT_EQ(0, truncate((t / "BIG.BIN").c_str(), 4000000)) << cmd;
    PelRun r = support::Finish(run);
    ASSERT_GE(seen, 8000000) << cmd << ": the cut came after 8 MB were read";
    EXPECT_EQ(2, r.Status) << cmd << r.Err;
    EXPECT_TRUE(Has(r.Err, " BIG.BIN changed while packing ")) << cmd << r.Err;
    Archive a = ReadArchive(t / "ARCH.PEL");
    ASSERT_TRUE(a.Valid) << cmd;
    ASSERT_EQ(1u, a.Entries.size()) << cmd;
    Bytes got;
    EXPECT_TRUE(
        buildtest::DecodeEntry(buildtest::DosPath(t / "ARCH.PEL"), a.Main, a.Entries[0], "", &got))
        << cmd;
    EXPECT_EQ(got.size(), a.Entries[0].Header._SizeCom) << cmd;
    EXPECT_GE(got.size(), 8000000u) << cmd;
    EXPECT_LT(got.size(), data.size()) << cmd;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << cmd << ": what was read";
    PelRun test = Pel(t.Dir, {"t", "ARCH"});
    EXPECT_EQ(1, test.Status) << cmd << test.Out;
    EXPECT_TRUE(t.Has("BIG.BIN")) << cmd << ": a changed file is never moved";
  }
}

// LOG.001 ... beside the archive LOG are files like any other, with volumes
// or without; only volumes this run writes are left out.
TEST_F(BuildLimits, FilesThatShareTheArchivesNameAreStored) {
  const Files files = {{"A.TXT", buildtest::TextBytes(100, 1)},
                       {"LOG.001", buildtest::TextBytes(200, 2)},
                       {"LOG.002", buildtest::TextBytes(300, 3)},
                       {"LOG.003", buildtest::TextBytes(400, 4)}};
  for (const auto& f : files) t.Put(f.first, f.second);
  for (const char* volumes : {"-v9", "-v0"}) {
    unlink((t / "LOG.PEL").c_str());
    PelRun r = Pel(t.Dir, {"a", volumes, "LOG"});
    EXPECT_EQ(1, r.Status) << volumes << r.Err;
    EXPECT_TRUE(Has(r.Out, "Done, 4 file(s) processed")) << volumes << r.Out;
    Files held;
    ASSERT_TRUE(TestsClean(t / "LOG.PEL", &held)) << volumes;
    EXPECT_EQ(files, held) << volumes;
  }
}

// Automatic volumes take the room of the file system the archive goes to: a
// 1 MB file system mounted below the drive's root fills one volume and asks
// for the next disk, where the root's room would have let the first volume
// run into a write fault.
TEST_F(BuildLimits, AutomaticVolumesMeasureTheFileSystemOfTheArchive) {
  std::string stick = t / "STICK";
  ASSERT_EQ(0, mkdir(stick.c_str(), 0755));
  if (geteuid() != 0 || mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{stick};
  t.Put("R.BIN", buildtest::NoiseBytes(3000000, 6));
  std::string archive = buildtest::DosPath(stick) + "\\AUTO";
  PelRun r = Pel(t.Dir, {"a", "-v1", archive, "R.BIN"});
  EXPECT_TRUE(Has(r.Out, " Creating PEL Volume Archive " + archive + ".X00")) << r.Out;
  EXPECT_TRUE(Has(r.Err, "FREE SPACE !")) << r.Err;
  EXPECT_FALSE(Has(r.Err, "Write fault.")) << r.Err;
  // With no disk to change, the run cannot go on: the chain goes.
  EXPECT_EQ(3, r.Status);
  EXPECT_EQ(0, system(("test -z \"$(ls -A " + buildtest::Quote(stick) + ")\"").c_str()));
}

// A moved file that cannot be deleted is named and the run ends with 2.
TEST_F(BuildLimits, AMovedFileThatCannotBeDeletedIsNamed) {
  t.Put("A.TXT", "locked");
  t.Put("B.TXT", "free");
  ASSERT_EQ(0, chmod((t / "A.TXT").c_str(), 0444));
  PelRun r = Pel(t.Dir, {"m", "ARCH"});
  EXPECT_EQ(2, r.Status) << r.Err;
  EXPECT_TRUE(Has(r.Out, " Could Not Delete A.TXT")) << r.Out;
  EXPECT_TRUE(t.Has("A.TXT"));
  EXPECT_FALSE(t.Has("B.TXT"));
  Files held;
  ASSERT_TRUE(TestsClean(t / "ARCH.PEL", &held));
  EXPECT_EQ(2u, held.size());
}

}  // namespace
