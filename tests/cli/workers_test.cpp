// Runs with several workers give what one gives: the same archive byte for
// byte, the same lines, the same files and statuses, whatever the level,
// the password and the mix of file sizes (files shorter than the one
// before them look at what it left in the window; large ones are packed by
// the writer itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/build_support.h"

using buildtest::Bytes;
using buildtest::Pel;
using buildtest::PelRun;
using buildtest::ReadBytes;
using buildtest::Tree;

namespace {

const char* const WORKERS[] = {"1", "2", "8"};

std::string With(const char* workers) {
  return std::string("PEL_THREADS=") + workers;
}

// Every file has one time: the archives of two runs differ in nothing else.
constexpr time_t WHEN = 1700000000;

// Files of every kind the writer treats apart: empty, a few bytes, shorter
// than the one before (so that its end meets the earlier file's bytes),
// sharing text with others, larger than the window, larger than what a
// worker takes, noise.
void PutMix(const Tree& t) {
  t.Put("SRC/EMPTY.TXT", Bytes(), WHEN);
  t.Put("SRC/TINY.TXT", std::string("ab"), WHEN);
  t.Put("SRC/A_LONG.TXT", buildtest::TextBytes(90000, 3), WHEN);
  t.Put("SRC/B_SHORT.TXT", buildtest::TextBytes(700, 3), WHEN);
  t.Put("SRC/C_SHORT.TXT", buildtest::TextBytes(1500, 4), WHEN);
  for (int i = 0; i < 24; i++)
    t.Put("SRC/SUB/F" + std::to_string(i) + ".C", buildtest::TextBytes(300 + 997 * i, 10 + i % 3),
          WHEN);
  t.Put("SRC/SUB/BIG.LOG", buildtest::TextBytes(700000, 5), WHEN);
  t.Put("SRC/NOISE.BIN", buildtest::NoiseBytes(120000, 9), WHEN);
  t.Put("SRC/Z_AFTER.TXT", buildtest::TextBytes(2000, 3), WHEN);
}

// A run's lines without what differs between any two runs: the folder's
// name and the times taken.
std::string Same(std::string text, const Tree& t) {
  std::string folder = t.Dir.substr(t.Dir.rfind('/') + 1);
  std::transform(folder.begin(), folder.end(), folder.begin(), ::toupper);
  for (size_t at; (at = text.find(folder)) != std::string::npos;)
    text.replace(at, folder.size(), "DIR");
  static const std::regex times("[0-9]+\\.[0-9] sec(,? +[0-9.]+ files/sec\\.)?");
  return std::regex_replace(text, times, "T sec");
}

PelRun Normal(PelRun r, const Tree& t) {
  r.Out = Same(r.Out, t);
  r.Err = Same(r.Err, t);
  return r;
}

struct Result {
  PelRun Run;
  Bytes Archive;
};

// The same command in a fresh copy of the same tree.
Result RunIn(const std::vector<std::string>& args, const char* workers,
             void (*prepare)(const Tree&), void (*between)(const Tree&) = nullptr,
             const std::vector<std::string>& second = {}) {
  Tree t;
  PutMix(t);
  if (prepare) prepare(t);
  Result r;
  r.Run = Normal(Pel(t.Dir, args, nullptr, "", With(workers)), t);
  if (between) {
    between(t);
    r.Run = Normal(Pel(t.Dir, second, nullptr, "", With(workers)), t);
  }
  // The archive, and every volume of a chain, one after another.
  for (const char* ext : {"PEL", "X00", "X01", "X02", "X03", "X04", "X05", "X06", "X07", "X08"}) {
    Bytes part = ReadBytes(t / (std::string("ARCH.") + ext));
    r.Archive.insert(r.Archive.end(), part.begin(), part.end());
  }
  return r;
}

void ChangeSome(const Tree& t) {
  t.Put("SRC/B_SHORT.TXT", buildtest::TextBytes(800, 8), WHEN + 100);
  t.Put("SRC/SUB/F3.C", buildtest::TextBytes(5000, 2), WHEN + 100);
  t.Put("SRC/NEW.TXT", buildtest::TextBytes(3000, 6), WHEN + 100);
}

TEST(Workers, BuildsAreTheSameWithAnyNumberOfWorkers) {
  struct Case {
    const char* what;
    std::vector<std::string> first;
    void (*between)(const Tree&);
    std::vector<std::string> second;
  } cases[] = {
      {"a -m0", {"a", "-r", "-m0", "ARCH", "SRC/*.*"}, nullptr, {}},
      {"a -m1", {"a", "-r", "-m1", "ARCH", "SRC/*.*"}, nullptr, {}},
      {"a -m3", {"a", "-r", "-m3", "ARCH", "SRC/*.*"}, nullptr, {}},
      {"a -m5", {"a", "-r", "-m5", "ARCH", "SRC/*.*"}, nullptr, {}},
      {"a -m7", {"a", "-r", "-m7", "ARCH", "SRC/*.*"}, nullptr, {}},
      {"a -m3 password", {"a", "-r", "-m3", "-psecret", "ARCH", "SRC/*.*"}, nullptr, {}},
      {"a -m3 volumes of 50K", {"a", "-r", "-m3", "-v2", "ARCH", "SRC/*.*"}, nullptr, {}},
      {"u after changes",
       {"a", "-r", "-m4", "ARCH", "SRC/*.*"},
       ChangeSome,
       {"u", "-r", "-m4", "ARCH", "SRC/*.*"}},
      {"f after changes",
       {"a", "-r", "-m2", "ARCH", "SRC/*.*"},
       ChangeSome,
       {"f", "-r", "-m2", "ARCH", "SRC/*.*"}},
  };
  for (const Case& c : cases) {
    Result one = RunIn(c.first, "1", nullptr, c.between, c.second);
    ASSERT_EQ(one.Run.Status, 1) << c.what << "\n" << one.Run.Out << one.Run.Err;
    ASSERT_GT(one.Archive.size(), 1000u) << c.what;
    for (const char* n : WORKERS) {
      Result many = RunIn(c.first, n, nullptr, c.between, c.second);
      EXPECT_EQ(many.Run.Status, one.Run.Status) << c.what << " workers " << n;
      EXPECT_TRUE(many.Archive == one.Archive) << c.what << " workers " << n;
      EXPECT_EQ(many.Run.Out, one.Run.Out) << c.what << " workers " << n;
      EXPECT_EQ(many.Run.Err, one.Run.Err) << c.what << " workers " << n;
    }
  }
}

// Move mode with workers deletes exactly the files one worker deletes, and
// only those of the archive it wrote.
TEST(Workers, MoveDeletesTheSameFiles) {
  std::vector<std::string> left[2];
  Bytes archive[2];
  for (int k = 0; k < 2; k++) {
    Tree t;
    PutMix(t);
    PelRun r = Pel(t.Dir, {"m", "-r", "ARCH", "SRC/*.*"}, nullptr, "", With(k ? "8" : "1"));
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    archive[k] = ReadBytes(t / "ARCH.PEL");
    for (const char* f :
         {"SRC/EMPTY.TXT", "SRC/TINY.TXT", "SRC/SUB/F5.C", "SRC/SUB/BIG.LOG", "SRC/NOISE.BIN"})
      if (t.Has(f)) left[k].push_back(f);
  }
  EXPECT_TRUE(archive[0] == archive[1]);
  EXPECT_EQ(left[0], left[1]);
  // An empty file is never stored, so it stays.
  EXPECT_EQ(left[0], std::vector<std::string>{"SRC/EMPTY.TXT"});
}

// Testing and extracting with workers: the same lines, the same files, the
// same verdicts, also for an entry whose data was damaged and for a wrong
// password.
TEST(Workers, TestAndExtractAreTheSameWithAnyNumberOfWorkers) {
  Tree src;
  PutMix(src);
  ASSERT_EQ(Pel(src.Dir, {"a", "-r", "-m3", "ARCH", "SRC/*.*"}).Status, 1);
  ASSERT_EQ(Pel(src.Dir, {"a", "-r", "-m6", "-psecret", "LOCKED", "SRC/*.*"}).Status, 1);
  Bytes good = ReadBytes(src / "ARCH.PEL");
  Bytes bad = good;
  bad[bad.size() / 3] ^= 0x55;  // inside an entry's data
  Bytes locked = ReadBytes(src / "LOCKED.PEL");
  struct Case {
    const char* what;
    const Bytes* archive;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"t", &good, {"t", "ARCH"}, 1},
      {"x", &good, {"x", "ARCH"}, 1},
      {"e", &good, {"e", "ARCH"}, 1},
      {"t damaged", &bad, {"t", "ARCH"}, 2},
      {"x damaged", &bad, {"x", "-o+", "ARCH"}, 2},
      {"x password", &locked, {"x", "-psecret", "ARCH"}, 1},
      {"t wrong password", &locked, {"t", "-pother", "ARCH"}, 2},
  };
  for (const Case& c : cases) {
    PelRun runs[3];
    std::vector<Bytes> files[3];
    for (int k = 0; k < 3; k++) {
      Tree t;
      t.Put("ARCH.PEL", *c.archive);
      runs[k] = Normal(Pel(t.Dir, c.args, nullptr, "", With(WORKERS[k])), t);
      for (const char* f : {"SRC/EMPTY.TXT", "SRC/A_LONG.TXT", "SRC/B_SHORT.TXT", "SRC/SUB/F7.C",
                            "SRC/SUB/BIG.LOG", "SRC/NOISE.BIN", "F7.C"})
        files[k].push_back(t.Has(f) ? t.Get(f) : Bytes{'-'});
    }
    EXPECT_EQ(runs[0].Status, c.status) << c.what << "\n" << runs[0].Out << runs[0].Err;
    if (c.args[0] == "x" && c.status == 1) {
      EXPECT_EQ(files[0][1].size(), 90000u) << c.what;
    }
    for (int k = 1; k < 3; k++) {
      EXPECT_EQ(runs[k].Status, runs[0].Status) << c.what << " workers " << WORKERS[k];
      EXPECT_EQ(runs[k].Out, runs[0].Out) << c.what << " workers " << WORKERS[k];
      EXPECT_EQ(runs[k].Err, runs[0].Err) << c.what << " workers " << WORKERS[k];
      EXPECT_TRUE(files[k] == files[0]) << c.what << " workers " << WORKERS[k];
    }
  }
}

// Every file and directory below the tree's top, with the files' bytes (a
// link that leads nowhere as such).
std::map<std::string, Bytes> Listing(const Tree& t) {
  std::map<std::string, Bytes> all;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(t.Dir, ec)) {
    std::string rel = std::filesystem::relative(e.path(), t.Dir).string();
    all[rel] = e.is_regular_file() ? ReadBytes(e.path().string()) : Bytes{'/'};
  }
  return all;
}

struct Extracted {
  PelRun Run;
  std::map<std::string, Bytes> Files;
};

// `pel x` of the archive with 1, 2 and 8 workers, each in a fresh folder
// (readied by `prepare`), the shell's `limits` set first: every run like the
// first. The first is handed back.
Extracted ExtractWithAnyWorkers(const Bytes& archive, const std::vector<std::string>& args,
                                const std::string& what, const std::string& limits = "",
                                void (*prepare)(const Tree&) = nullptr) {
  Extracted runs[3];
  for (int k = 0; k < 3; k++) {
    Tree t;
    t.Put("ARCH.PEL", archive);
    if (prepare) prepare(t);
    runs[k].Run = Normal(Pel(t.Dir, args, nullptr, "", limits + With(WORKERS[k])), t);
    runs[k].Files = Listing(t);
  }
  for (int k = 1; k < 3; k++) {
    EXPECT_EQ(runs[k].Run.Status, runs[0].Run.Status) << what << " workers " << WORKERS[k];
    EXPECT_EQ(runs[k].Run.Out, runs[0].Run.Out) << what << " workers " << WORKERS[k];
    EXPECT_EQ(runs[k].Run.Err, runs[0].Run.Err) << what << " workers " << WORKERS[k];
    EXPECT_TRUE(runs[k].Files == runs[0].Files) << what << " workers " << WORKERS[k];
  }
  return runs[0];
}

// A file that cannot be written whole (the host lets files grow only so
// far) ends the run after it, whatever was written ahead of it: the same
// lines, and no file or directory the walk would not have come to.
TEST(Workers, AFileThatCannotBeWrittenEndsTheRunAsWithOne) {
  Tree src;
  PutMix(src);
  ASSERT_EQ(Pel(src.Dir, {"a", "-r", "-m3", "ARCH", "SRC/*.*"}).Status, 1);
  Bytes archive = ReadBytes(src / "ARCH.PEL");
  // 512-byte blocks: A_LONG.TXT (the first file) is too large for the
  // first, NOISE.BIN (further on) for the second.
  for (const char* blocks : {"40", "200"}) {
    std::string limits = std::string("trap '' XFSZ; ulimit -f ") + blocks + "; ";
    Extracted first = ExtractWithAnyWorkers(archive, {"x", "ARCH"}, blocks, limits);
    EXPECT_EQ(first.Run.Status, 2) << blocks << "\n" << first.Run.Out << first.Run.Err;
    EXPECT_NE((first.Run.Out + first.Run.Err).find("Write fault."), std::string::npos) << blocks;
    EXPECT_EQ(first.Files.count("SRC/Z_AFTER.TXT"), 0u) << blocks;
    EXPECT_EQ(first.Files.count("SRC/SUB"), 0u) << blocks;
  }
}

// Entries of 5,000 bytes each (a worker decodes them) under these names.
Bytes ArchiveOf(const std::vector<const char*>& names) {
  fixture::Bytes archive;
  fixture::AppendMain(archive);
  uint32_t seed = 1;
  for (const char* name : names)
    fixture::AppendEntry(archive, {name, fixture::Noise(5000, seed++)});
  return Bytes(archive.begin(), archive.end());
}

// An archive that holds a name more than once (in any case): the later
// entry finds the file the earlier one made, and is asked about (or, with
// -o+, replaces it) in its turn, whichever worker is done first.
TEST(Workers, ANameGivenTwiceIsFoundAsWithOne) {
  Bytes archive = ArchiveOf({"DUP.TXT", "A1.TXT", "A2.TXT", "A3.TXT", "DUP.TXT", "dup.txt",
                             "B1.TXT", "Dup.Txt", "B2.TXT", "DUP.TXT", "B3.TXT", "LAST.TXT"});
  for (const char* overwrite : {"-o-", "-o+"}) {
    Extracted first = ExtractWithAnyWorkers(archive, {"x", overwrite, "ARCH"}, overwrite);
    EXPECT_EQ(first.Run.Status, 1) << overwrite << "\n" << first.Run.Out << first.Run.Err;
    // With -o+ the last entry of the name is what stays.
    fixture::Bytes kept = fixture::Noise(5000, std::string(overwrite) == "-o+" ? 10 : 1);
    EXPECT_TRUE(first.Files["DUP.TXT"] == Bytes(kept.begin(), kept.end())) << overwrite;
  }
}

// A name that a link leading nowhere holds cannot be made, and the
// listing does not show the link: the file is found taken only when it is
// made, and then asked about in its turn, the files planned after it taken
// away when the run ends there.
TEST(Workers, ANameALinkHoldsIsReportedAsWithOne) {
  Bytes archive =
      ArchiveOf({"A1.TXT", "A2.TXT", "A3.TXT", "LINK.TXT", "B1.TXT", "B2.TXT", "B3.TXT", "B4.TXT"});
  auto link = [](const Tree& t) { ASSERT_EQ(symlink("NOWHERE/X", (t / "LINK.TXT").c_str()), 0); };
  Extracted first = ExtractWithAnyWorkers(archive, {"x", "ARCH"}, "link", "", link);
  EXPECT_NE((first.Run.Out + first.Run.Err).find("Can not create the file"), std::string::npos)
      << first.Run.Out << first.Run.Err;
  EXPECT_EQ(first.Files.count("A3.TXT"), 1u);
  EXPECT_EQ(first.Files.count("B1.TXT"), 0u) << first.Run.Out;
}

}  // namespace
