// Every reader says when an archive is damaged, missing or no archive at
// all, and ends with status 2 then; an archive the user may only read is
// listed, tested and extracted, and refused by the commands that change it;
// positions past 2 GiB are walked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/extract_support.h"

namespace {

using fixture::Bytes;
using xcli::Count;
using xcli::Plain;

class DamagedArchive : public xcli::PelFolder {};

// The one line a script reads on standard error: "PEL: <path>: <reason>".
void ExpectOneLine(const xcli::Result& r, const std::string& file, const std::string& reason,
                   const std::string& what) {
  EXPECT_EQ(0u, r.err.find("PEL: C:\\")) << what << "\n" << r.err;
  EXPECT_NE(std::string::npos, r.err.find("\\" + file + ": " + reason + "\n")) << what << r.err;
  EXPECT_EQ(1, Count(r.err, "\n")) << what << "\n" << r.err;
  EXPECT_EQ(2, r.status) << what;
}

TEST_F(DamagedArchive, TestAndListSayWhereTheArchiveIsDamaged) {
  Bytes a;
  fixture::AppendMain(a);
  size_t one = fixture::AppendEntry(a, Plain("ONE.TXT", "first entry"));
  size_t two = fixture::AppendEntry(a, Plain("TWO.TXT", "second entry"));
  size_t three = fixture::AppendEntry(a, Plain("THREE.TXT", "third entry"));
  Bytes empty;
  fixture::AppendMain(empty);
  auto cut = [&](size_t n) { return Bytes(a.begin(), a.begin() + static_cast<long>(n)); };
  auto flip = [&](size_t at, uint8_t bits) {
    Bytes b = a;
    b[at] ^= bits;
    return b;
  };
  Bytes junk = a;
  for (char c : std::string("no entry here")) junk.push_back(static_cast<uint8_t>(c));

  const struct {
    const char* what;
    Bytes bytes;
    int listed;        // entries the listing shows
    int processed;     // entries the test decodes
    int errors;        // in the test's summary
    int damagedAfter;  // -1: no damage box
  } cases[] = {
      {"whole", a, 3, 3, 0, -1},
      {"empty", empty, 0, 0, 0, -1},
      {"cut in an entry header", cut(three + 10), 2, 2, 1, 2},
      {"cut in a name", cut(three + KLM_SIZE + 3), 2, 2, 1, 2},
      {"cut in the data", cut(a.size() - 5), 3, 3, 2, 3},
      {"entry 2's check byte flipped", flip(two + 3, 0x40), 1, 1, 1, 1},
      {"entry 2's size flipped", flip(two + 8, 0x01), 1, 1, 1, 1},
      {"entry 1's signature flipped", flip(one, 0x01), 0, 0, 1, 0},
      {"bytes after the last entry", junk, 3, 3, 1, 3},
  };
  for (const auto& c : cases) {
    Write("ARCH.PEL", c.bytes);
    std::string box = " Archive damaged after entry " + std::to_string(c.damagedAfter) + " ";
    int status = c.damagedAfter >= 0 || c.errors ? 2 : 1;

    xcli::Result l = Pel({"l", "ARCH"});
    EXPECT_NE(std::string::npos, l.out.find(", " + std::to_string(c.listed) + " files\n"))
        << c.what << "\n"
        << l.out;
    EXPECT_EQ(c.damagedAfter >= 0 ? 1 : 0, Count(l.err, " Archive damaged after entry "))
        << c.what << "\n"
        << l.err;
    if (c.damagedAfter >= 0) {
      EXPECT_EQ(1, Count(l.err, box)) << c.what << "\n" << l.err;
    }
    EXPECT_EQ(c.damagedAfter >= 0 ? 2 : 1, l.status) << c.what;

    xcli::Result t = Pel({"t", "ARCH"});
    EXPECT_NE(std::string::npos,
              t.out.find("Done, " + std::to_string(c.processed) + " file(s) processed, " +
                         std::to_string(c.errors) + " error(s), "))
        << c.what << "\n"
        << t.out;
    EXPECT_EQ(c.damagedAfter >= 0 ? 1 : 0, Count(t.err, " Archive damaged after entry "))
        << c.what << "\n"
        << t.err;
    if (c.damagedAfter >= 0) {
      EXPECT_EQ(1, Count(t.err, box)) << c.what << "\n" << t.err;
    }
    EXPECT_EQ(status, t.status) << c.what;
  }
}

// An archive that cannot be had at all: every reading command names it and
// the reason on one line, and does nothing else.
TEST_F(DamagedArchive, ArchiveThatCannotBeHadIsNamedWithTheReason) {
  Bytes a;
  fixture::AppendMain(a);
  fixture::AppendEntry(a, Plain("A.TXT", "a"));
  Bytes wrongMain = a;
  wrongMain[4] = 11;  // the version, behind the check byte's back
  const std::string text = "plain text, not an archive";
  const struct {
    const char* what;
    const char* name;
    Bytes bytes;
    bool directory;
    const char* reason;
  } cases[] = {
      {"missing", "NOSUCH", {}, false, "Archive Not Found"},
      {"not an archive", "TEXT", Bytes(text.begin(), text.end()), false, "Is Not a PEL Archive"},
      {"shorter than a main header", "SHORT", Bytes(a.begin(), a.begin() + 7), false,
       "Archive Header DAMAGED"},
      {"wrong main header", "WRONG", wrongMain, false, "Archive Header DAMAGED"},
      {"a directory", "FOLDER", {}, true, "Is a Directory, Not an Archive"},
  };
  for (const auto& c : cases) {
    std::string file = std::string(c.name) + ".PEL";
    if (c.directory)
      ASSERT_EQ(0, mkdir((dir + "/" + file).c_str(), 0755));
    else if (!c.bytes.empty())
      Write(file, c.bytes);
    for (const char* cmd : {"l", "v", "t", "e", "x"}) {
      std::vector<std::string> args = {cmd, c.name};
      if (cmd[0] == 'e' || cmd[0] == 'x') args.insert(args.end(), {"*.*", "OUT"});
      xcli::Result r = Pel(args);
      ExpectOneLine(r, file, c.reason, std::string(c.what) + ", " + cmd);
      EXPECT_EQ(std::string::npos, r.out.find("Done")) << c.what << cmd;
      EXPECT_EQ(std::string::npos, r.out.find(" Name ")) << c.what << cmd;
    }
    EXPECT_FALSE(Has("OUT")) << c.what;
  }
}

TEST_F(DamagedArchive, ReadOnlyArchiveIsReadAndNotChanged) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "alpha"), Plain("B.TXT", "beta")});
  ASSERT_EQ(0, chmod((dir + "/ARCH.PEL").c_str(), 0444));
  Bytes before = xcli::ReadBytes(dir + "/ARCH.PEL");

  xcli::Result l = Pel({"l", "ARCH"});
  EXPECT_NE(std::string::npos, l.out.find(", 2 files\n")) << l.out;
  EXPECT_EQ(1, l.status) << l.err;
  xcli::Result t = Pel({"t", "ARCH"});
  EXPECT_EQ(2, Count(t.out, "Ok!")) << t.out;
  EXPECT_EQ(1, t.status) << t.err;
  xcli::Result x = Pel({"x", "ARCH", "*.*", "OUT"});
  EXPECT_EQ("alpha", Text("OUT/A.TXT"));
  EXPECT_EQ("beta", Text("OUT/B.TXT"));
  EXPECT_EQ(1, x.status) << x.err;

  // The commands that change it say why they cannot.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"d", "ARCH", "A.TXT"}, std::vector<std::string>{"k", "ARCH"}}) {
    xcli::Result r = Pel(args);
    ExpectOneLine(r, "ARCH.PEL", "Is Read-Only, Cannot Be MODIFIED", args[0]);
  }
  WriteText("C.TXT", "gamma");
  xcli::Result add = Pel({"a", "ARCH", "C.TXT"});
  EXPECT_NE(std::string::npos, add.err.find("Is Read-Only, Cannot Be MODIFIED")) << add.err;
  EXPECT_EQ(2, add.status);
  EXPECT_EQ(before, xcli::ReadBytes(dir + "/ARCH.PEL"));
}

// The first entry's stated length puts the second header past 2 GiB; the
// file is sparse, so nothing of that size is written.
TEST_F(DamagedArchive, EntriesPastTwoGigabytesAreReached) {
  const uint32_t hole = 0x90000000u;  // 2.25 GiB of packed bytes
  Bytes head;
  fixture::AppendMain(head);
  fixture::AppendRawEntry(head, "HOLE.BIN", hole, 0, fixture::Date(1997, 10, 17), 0, 0);
  // AppendRawEntry gave no data: the header's _NextFile is fixed up below.
  KLM_Header h;
  KlmFromBytes(head.data() + ARH_SIZE, &h);
  h._NextFile = KLM_SIZE + h._NamLen + hole;
  SealKlmHeader(&h);
  KlmToBytes(h, head.data() + ARH_SIZE);
  Bytes tail;
  fixture::AppendEntry(tail, Plain("TAIL.TXT", "the tail entry"));

  std::string path = dir + "/BIG.PEL";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  off_t tailAt = static_cast<off_t>(ARH_SIZE) + h._NextFile;
  bool written = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                 pwrite(fd, tail.data(), tail.size(), tailAt) == static_cast<ssize_t>(tail.size());
  close(fd);
  if (!written) GTEST_SKIP() << "no sparse file of 2.25 GiB here";

  xcli::Result l = Pel({"v", "BIG"});
  EXPECT_NE(std::string::npos, l.out.find(" TAIL.TXT ")) << l.out;
  EXPECT_NE(std::string::npos, l.out.find(", 2 files\n")) << l.out;
  EXPECT_EQ(1, l.status) << l.err;

  xcli::Result x = Pel({"x", "BIG", "TAIL.TXT", "OUT"});
  EXPECT_EQ("the tail entry", Text("OUT/TAIL.TXT"));
  EXPECT_EQ(1, x.status) << x.out << x.err;

  // The hole itself holds no stream: it is damaged, the tail is not.
  xcli::Result t = Pel({"t", "BIG"});
  EXPECT_EQ(1, Count(t.out, "Ok!")) << t.out;
  EXPECT_EQ(1, Count(t.out, "BAD!")) << t.out;
  EXPECT_EQ(0, Count(t.err, " Archive damaged after entry ")) << t.err;
  EXPECT_EQ(2, t.status);
}

}  // namespace
