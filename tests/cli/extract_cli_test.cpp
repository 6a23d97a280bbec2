// e, x and t from the command line on archives the tests build themselves:
// where files land, which entries the masks choose, the overwrite question
// and its switches, the comment entry, CRC verdicts, damaged archives, dates
// and times, and stored names that try to leave the destination.
#include <sys/stat.h>

#include <ctime>

#include "support/extract_support.h"

namespace {

using fixture::Bytes;
using fixture::Entry;
using xcli::Count;
using xcli::Plain;

class ExtractCli : public xcli::PelFolder {};

TEST_F(ExtractCli, ExtractDropsStoredPathsAndXtractKeepsThem) {
  MakeArchive("ARCH.PEL", {Plain("DOCS\\README.TXT", "read me\r\n"), Plain("TOP.TXT", "top")});

  xcli::Result e = Pel({"e", "ARCH", "*.*", "FLAT"});
  EXPECT_EQ("read me\r\n", Text("FLAT/README.TXT"));
  EXPECT_EQ("top", Text("FLAT/TOP.TXT"));
  EXPECT_FALSE(Has("FLAT/DOCS"));
  EXPECT_NE(std::string::npos, e.out.find("Done, 2 file(s) processed, 0 error(s), ")) << e.out;
  EXPECT_EQ(2, Count(e.out, "Ok!"));

  xcli::Result x = Pel({"x", "ARCH", "*.*", "TREE"});
  EXPECT_EQ("read me\r\n", Text("TREE/DOCS/README.TXT"));
  EXPECT_EQ("top", Text("TREE/TOP.TXT"));
  EXPECT_FALSE(Has("TREE/README.TXT"));
  EXPECT_NE(std::string::npos, x.out.find("Done, 2 file(s) processed, 0 error(s), ")) << x.out;

  // Without a destination the files go to the current directory.
  Pel({"e", "ARCH", "TOP.TXT"});
  EXPECT_EQ("top", Text("TOP.TXT"));
  EXPECT_FALSE(Has("README.TXT"));
}

TEST_F(ExtractCli, DatesAndTimesAreRestored) {
  Entry a = Plain("A.TXT", "dated");
  a.date = fixture::Date(1995, 3, 7);
  a.time = fixture::Time(21, 15, 42);
  Entry b = Plain("B.TXT", "also dated");
  b.date = fixture::Date(2031, 12, 31);
  b.time = fixture::Time(0, 0, 0);
  MakeArchive("ARCH.PEL", {a, b});
  Pel({"e", "ARCH", "*.*", "OUT"});
  const struct {
    const char* rel;
    int year, month, day, hour, minute, second;
  } cases[] = {{"OUT/A.TXT", 1995, 3, 7, 21, 15, 42}, {"OUT/B.TXT", 2031, 12, 31, 0, 0, 0}};
  for (const auto& c : cases) {
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/" + c.rel).c_str(), &st)) << c.rel;
    struct tm t;
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(c.year, t.tm_year + 1900) << c.rel;
    EXPECT_EQ(c.month, t.tm_mon + 1) << c.rel;
    EXPECT_EQ(c.day, t.tm_mday) << c.rel;
    EXPECT_EQ(c.hour, t.tm_hour) << c.rel;
    EXPECT_EQ(c.minute, t.tm_min) << c.rel;
    EXPECT_EQ(c.second, t.tm_sec) << c.rel;
  }
}

TEST_F(ExtractCli, MasksChooseEntries) {
  MakeArchive("ARCH.PEL",
              {Plain("DOCS\\A.TXT", "a"), Plain("DOCS\\SUB\\B.TXT", "b"), Plain("DOCS\\C.DOC", "c"),
               Plain("D.TXT", "d"), Plain("ABC.DAT", "abc"), Plain("ABCD.DAT", "abcd")});
  const struct {
    const char* mask;
    std::vector<std::string> written;
    std::vector<std::string> absent;
  } cases[] = {
      {"DOCS\\*.*", {"DOCS/A.TXT", "DOCS/SUB/B.TXT", "DOCS/C.DOC"}, {"D.TXT", "ABC.DAT"}},
      {"DOCS\\*.TXT", {"DOCS/A.TXT"}, {"DOCS/SUB", "DOCS/C.DOC", "D.TXT"}},
      {"DOCS", {"DOCS/A.TXT", "DOCS/SUB/B.TXT", "DOCS/C.DOC"}, {"D.TXT"}},
      {"*.TXT", {"D.TXT"}, {"DOCS", "ABC.DAT"}},
      {"A?C.*", {"ABC.DAT"}, {"ABCD.DAT", "D.TXT", "DOCS"}},
      {"*.*", {"DOCS/A.TXT", "DOCS/SUB/B.TXT", "DOCS/C.DOC", "D.TXT", "ABC.DAT", "ABCD.DAT"}, {}},
  };
  int round = 0;
  for (const auto& c : cases) {
    std::string out = "R" + std::to_string(round++);
    xcli::Result r = Pel({"x", "ARCH", c.mask, out});
    for (const std::string& w : c.written) EXPECT_TRUE(Has(out + "/" + w)) << c.mask << ": " << w;
    for (const std::string& w : c.absent) EXPECT_FALSE(Has(out + "/" + w)) << c.mask << ": " << w;
    int n = static_cast<int>(c.written.size());
    EXPECT_NE(std::string::npos,
              r.out.find("Done, " + std::to_string(n) + " file(s) processed, 0 error(s), "))
        << c.mask << "\n"
        << r.out;
    // One finished line per entry extracted, with its verdict; the lines of
    // the entries skipped were overwritten on the screen and are not there.
    EXPECT_EQ(n, Count(r.out, " Extracting ")) << c.mask << "\n" << r.out;
    EXPECT_EQ(n, Count(r.out, "Ok!\n")) << c.mask << "\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find('\r')) << c.mask;
  }
}

// Two files that exist already; each case gives switches and the lines
// typed to the overwrite question. A line answers one question: its first
// letter picks Yes, No, All or Cancel, an empty line is Enter (the focused
// button), Tab moves the focus; the end of input never overwrites.
TEST_F(ExtractCli, OverwriteQuestionAndSwitches) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "new a"), Plain("B.TXT", "new b")});
  const struct {
    const char* what;
    std::vector<std::string> switches;
    std::string answers;
    const char* a;
    const char* b;
    int questions;
  } cases[] = {
      {"Enter twice is Yes twice", {}, "\n\n", "new a", "new b", 2},
      {"n then y", {}, "n\ny\n", "old a", "new b", 2},
      {"n twice skips both", {}, "n\nn\n", "old a", "old b", 2},
      {"CR LF line ends", {}, "No\r\nNO\r\n", "old a", "old b", 2},
      {"Tab then Enter is No", {}, "\t\n\n\n", "old a", "new b", 2},
      {"an unknown letter waits for the next line", {}, "x\nn\ny\n", "old a", "new b", 2},
      {"All", {}, "a\n", "new a", "new b", 1},
      {"Cancel", {}, "c\n", "old a", "old b", 1},
      {"Esc overwrites", {}, "\x1b\n\x1b\n", "new a", "new b", 2},
      {"end of input answers No", {}, "", "old a", "old b", 2},
      {"y, then the end of input", {}, "y\n", "new a", "old b", 2},
      {"o+", {"-o+"}, "", "new a", "new b", 0},
      {"o-", {"-o-"}, "", "old a", "old b", 0},
      {"n", {"-n"}, "", "old a", "old b", 0},
      {"y", {"-y"}, "", "new a", "new b", 0},
  };
  for (const auto& c : cases) {
    WriteText("OUT/A.TXT", "old a");
    WriteText("OUT/B.TXT", "old b");
    std::vector<std::string> args = {"e"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.insert(args.end(), {"ARCH", "*.*", "OUT"});
    xcli::Result r = Pel(args, c.answers);
    EXPECT_EQ(c.a, Text("OUT/A.TXT")) << c.what;
    EXPECT_EQ(c.b, Text("OUT/B.TXT")) << c.what;
    EXPECT_EQ(c.questions, Count(r.err, "== Exist ==")) << c.what << "\n" << r.err;
    EXPECT_EQ(c.questions, Count(r.err, "Already Exists, OVERWRITE ?")) << c.what;
    // Choosing to keep a file is no failure.
    EXPECT_EQ(1, r.status) << c.what;
  }
}

TEST_F(ExtractCli, AllHoldsForOneRunOnly) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "new a"), Plain("B.TXT", "new b")});
  WriteText("OUT/A.TXT", "old a");
  WriteText("OUT/B.TXT", "old b");
  xcli::Result first = Pel({"e", "ARCH", "*.*", "OUT"}, "a\n");
  EXPECT_EQ(1, Count(first.err, "== Exist =="));
  xcli::Result second = Pel({"e", "ARCH", "*.*", "OUT"}, "n\nn\n");
  EXPECT_EQ(2, Count(second.err, "== Exist =="));
  EXPECT_EQ("new a", Text("OUT/A.TXT"));
}

TEST_F(ExtractCli, CommentEntryIsExtractedAsAFileAndCounted) {
  MakeArchive("ARCH.PEL", {Plain("COMMENT", "about this archive\r\n"), Plain("A.TXT", "a")}, 1);
  xcli::Result r = Pel({"e", "ARCH", "*.*", "OUT"});
  EXPECT_EQ("about this archive\r\n", Text("OUT/COMMENT"));
  EXPECT_EQ("a", Text("OUT/A.TXT"));
  EXPECT_NE(std::string::npos, r.out.find("Done, 2 file(s) processed, 0 error(s), ")) << r.out;
}

TEST_F(ExtractCli, TestWritesNothingAndReportsBadData) {
  Bytes a;
  fixture::AppendMain(a);
  fixture::AppendEntry(a, Plain("GOOD.TXT", "good data"));
  size_t bad = fixture::AppendEntry(a, Plain("BAD.TXT", "data that will be damaged"));
  a[bad + KLM_SIZE + 7 + 7 + 3] ^= 0x20;  // a byte of the stored data, behind the block head
  Write("ARCH.PEL", a);

  xcli::Result r = Pel({"t", "ARCH"});
  EXPECT_EQ(1, Count(r.out, "Ok!")) << r.out;
  EXPECT_EQ(1, Count(r.out, "BAD!")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" Testing  archive ")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find(" to ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Done, 2 file(s) processed, 1 error(s), ")) << r.out;
  EXPECT_FALSE(Has("GOOD.TXT"));
  EXPECT_FALSE(Has("BAD.TXT"));
  EXPECT_EQ(0, Count(r.err, "== Exist =="));

  // Extracting keeps the damaged file as written and counts the error.
  xcli::Result e = Pel({"e", "ARCH", "*.*", "OUT"});
  EXPECT_EQ("good data", Text("OUT/GOOD.TXT"));
  EXPECT_TRUE(Has("OUT/BAD.TXT"));
  EXPECT_NE(std::string::npos, e.out.find("Done, 2 file(s) processed, 1 error(s), ")) << e.out;
}

TEST_F(ExtractCli, DamagedLastHeaderEndsTheRunAfterTheGoodEntries) {
  Bytes a;
  fixture::AppendMain(a);
  fixture::AppendEntry(a, Plain("ONE.TXT", "one"));
  fixture::AppendEntry(a, Plain("TWO.TXT", "two"));
  size_t last = fixture::AppendEntry(a, Plain("THREE.TXT", "three"));
  a[last + 3] ^= 0x55;  // the header's check byte
  Write("ARCH.PEL", a);
  xcli::Result r = Pel({"e", "ARCH", "*.*", "OUT"});
  EXPECT_EQ("one", Text("OUT/ONE.TXT"));
  EXPECT_EQ("two", Text("OUT/TWO.TXT"));
  EXPECT_FALSE(Has("OUT/THREE.TXT"));
  // Bytes are left where the third header should be: damage, one error.
  EXPECT_NE(std::string::npos, r.out.find("Done, 2 file(s) processed, 1 error(s), ")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find(" Archive damaged after entry 2 ")) << r.err;
  EXPECT_EQ(2, r.status);
}

// Stored names that point outside the destination are refused one by one;
// the good entries around them are still written.
TEST_F(ExtractCli, HostileStoredNamesNeverLeaveTheDestination) {
  std::string marker = "PELX" + std::to_string(getpid());
  const std::vector<std::string> hostile = {
      "..\\" + marker + "A.TXT",      "DOCS\\..\\..\\" + marker + "B.TXT",
      "\\" + marker + "C.TXT",        "/tmp/" + marker + "D.TXT",
      "C:\\tmp\\" + marker + "E.TXT", "DOCS/../../" + marker + "F.TXT",
  };
  std::vector<Entry> entries = {Plain("FIRST.TXT", "first")};
  for (const std::string& h : hostile) entries.push_back(Plain(h, "escaped"));
  entries.push_back(Plain("DOCS\\LAST.TXT", "last"));
  MakeArchive("ARCH.PEL", entries);
  ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/IN/OUT")).c_str()));

  for (const char* cmd : {"e", "x"}) {
    std::string out = std::string("IN/OUT/") + cmd;
    xcli::Result r = Pel({cmd, "../ARCH", "*.*", std::string("OUT/") + cmd}, "", "IN");
    EXPECT_EQ("first", Text(out + "/FIRST.TXT")) << cmd;
    EXPECT_EQ("last", Text(out + (cmd[0] == 'x' ? "/DOCS/LAST.TXT" : "/LAST.TXT"))) << cmd;
    EXPECT_EQ(static_cast<int>(hostile.size()), Count(r.out, "Unsafe name refused")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Done, 2 file(s) processed, " +
                                            std::to_string(hostile.size()) + " error(s), "))
        << cmd << "\n"
        << r.out;
    // Nothing named after the marker anywhere the names pointed.
    std::string found = "find / -xdev -maxdepth 1 -name '" + marker + "*' 2>/dev/null; find /tmp " +
                        xcli::Quote(dir) + " -name '" + marker + "*' 2>/dev/null";
    FILE* p = popen(found.c_str(), "r");
    ASSERT_NE(nullptr, p);
    char line[512];
    std::string listed;
    while (fgets(line, sizeof line, p)) listed += line;
    pclose(p);
    EXPECT_EQ("", listed) << cmd;
  }
}

TEST_F(ExtractCli, AFileThatCannotBeCreatedIsCountedAndTheRunGoesOn) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "a"), Plain("B.TXT", "b")});
  // A directory stands where A.TXT would go; Ok for the error box, Yes to go on.
  ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/OUT/A.TXT")).c_str()));
  xcli::Result r = Pel({"e", "-o+", "ARCH", "*.*", "OUT"}, "\n\n");
  EXPECT_EQ(1, Count(r.err, " Can not create the file ")) << r.err;
  EXPECT_EQ(1, Count(r.err, " Is Not Valid, CONTINUE ? ")) << r.err;
  EXPECT_EQ("b", Text("OUT/B.TXT"));
  EXPECT_NE(std::string::npos, r.out.find("Done, 2 file(s) processed, 1 error(s), ")) << r.out;

  // The y switch answers the question itself: the run goes on.
  ASSERT_EQ(0, unlink((dir + "/OUT/B.TXT").c_str()));
  xcli::Result y = Pel({"e", "-y", "ARCH", "*.*", "OUT"});
  EXPECT_EQ(0, Count(y.err, " Is Not Valid, CONTINUE ? ")) << y.err;
  EXPECT_EQ("b", Text("OUT/B.TXT"));

  // Cancel at the question ends the run before B.TXT.
  ASSERT_EQ(0, unlink((dir + "/OUT/B.TXT").c_str()));
  xcli::Result c = Pel({"e", "-o+", "ARCH", "*.*", "OUT"}, "\nc\n");
  EXPECT_FALSE(Has("OUT/B.TXT"));
  EXPECT_NE(std::string::npos, c.out.find("Done, 1 file(s) processed, 1 error(s), ")) << c.out;
}

// A split archive read as a whole starts with its comment on the screen.
TEST_F(ExtractCli, CommentShownBeforeAWholeVolumeWalk) {
  Bytes a;
  fixture::AppendMain(a, 1, 0, 2);
  fixture::AppendEntry(a, Plain("COMMENT", "Volume comment line"));
  fixture::AppendEntry(a, Plain("A.TXT", "a"));
  Write("ARCH.PEL", a);
  xcli::Result r = Pel({"t", "ARCH"});
  size_t shown = r.out.find("Reading commentary from archive ...");
  ASSERT_NE(std::string::npos, shown) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Volume comment line", shown)) << r.out;
  // The comment is tested once as the comment and once as an entry; the
  // summary counts the entries.
  EXPECT_EQ(3, Count(r.out, "Ok!")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Done, 3 file(s) processed, 0 error(s), ")) << r.out;
}

// A destination that runs out of room: the entry that does not fit is a
// write fault, counted, and the run ends there.
TEST_F(ExtractCli, FullDiskEndsTheRunWithAnError) {
  Entry big = Plain("BIG.BIN", "");
  big.plain = fixture::Noise(60000);
  MakeArchive("ARCH.PEL", {Plain("SMALL.TXT", "small"), big, Plain("LAST.TXT", "last")});
  ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/FLOPPY")).c_str()));
  std::string cmd = "cd " + xcli::Quote(dir) +
                    " && PEL_DRIVES=" + xcli::Quote("A=" + dir + "/FLOPPY:20000") + " " +
                    xcli::Quote(std::string(PEL_BIN_DIR) + "/pel") +
                    " e ARCH '*.*' 'A:\' < /dev/null > .out 2> .err";
  ASSERT_NE(-1, system(cmd.c_str()));
  std::string out = Text(".out"), err = Text(".err");
  EXPECT_EQ("small", Text("FLOPPY/SMALL.TXT"));
  EXPECT_EQ(1, Count(err, "Write fault.")) << err;
  EXPECT_FALSE(Has("FLOPPY/LAST.TXT")) << out;
  EXPECT_NE(std::string::npos, out.find("Done, 2 file(s) processed, 1 error(s), ")) << out;
}

TEST_F(ExtractCli, PasswordRoundTripAndWrongPassword) {
  WriteText("SRC/A.TXT", "first secret text, first secret text, first secret text");
  Write("SRC/B.BIN", fixture::Noise(70000));
  Pel({"a", "-p'opensesame'", "../ARCH", "*.*"}, "", "SRC");
  ASSERT_TRUE(Has("ARCH.PEL"));

  xcli::Result good = Pel({"e", "-p'opensesame'", "ARCH", "*.*", "OUT"});
  EXPECT_EQ(Text("SRC/A.TXT"), Text("OUT/A.TXT"));
  EXPECT_EQ(xcli::ReadBytes(dir + "/SRC/B.BIN"), xcli::ReadBytes(dir + "/OUT/B.BIN"));
  EXPECT_NE(std::string::npos, good.out.find("Done, 2 file(s) processed, 0 error(s), "))
      << good.out;

  for (const char* cmd : {"t", "e"}) {
    std::vector<std::string> args = {cmd, "-p'opensesamE'", "ARCH"};
    if (cmd[0] == 'e') args.insert(args.end(), {"*.*", "WRONG"});
    xcli::Result bad = Pel(args);
    EXPECT_EQ(2, Count(bad.out, "BAD!")) << bad.out;
    EXPECT_NE(std::string::npos, bad.out.find("Done, 2 file(s) processed, 2 error(s), "))
        << bad.out;
  }
  // The wrong key was found before anything was written: no file is made.
  EXPECT_FALSE(Has("WRONG/A.TXT"));
  EXPECT_FALSE(Has("WRONG/B.BIN"));
}

TEST_F(ExtractCli, LockedArchiveRefusesAdding) {
  WriteText("A.TXT", "a");
  WriteText("B.TXT", "b");
  Pel({"a", "ARCH", "A.TXT"});
  ASSERT_TRUE(Has("ARCH.PEL"));
  Pel({"k", "ARCH"});
  Bytes locked = xcli::ReadBytes(dir + "/ARCH.PEL");
  xcli::Result r = Pel({"a", "ARCH", "B.TXT"});
  EXPECT_EQ(1, Count(r.err, "Archive is Locked")) << r.err;
  EXPECT_EQ(1, Count(r.err, "Cannot Be MODIFIED")) << r.err;
  EXPECT_EQ(locked, xcli::ReadBytes(dir + "/ARCH.PEL"));
}

}  // namespace
