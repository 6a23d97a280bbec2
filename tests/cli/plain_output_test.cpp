// What pel writes when its output is not a terminal: finished lines only,
// one per file with its verdict, no carriage returns, the reports of d and
// k, and the exit statuses of the command line's own paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/extract_support.h"

namespace {

using fixture::Bytes;
using fixture::Entry;
using xcli::Count;
using xcli::Plain;

// The lines of a text that ends with a line end (none is lost after it).
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  if (from < text.size()) lines.push_back(text.substr(from) + "<no line end>");
  return lines;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> found;
  for (const std::string& l : LinesOf(text))
    if (l.find(what) != std::string::npos) found.push_back(l);
  return found;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class PlainOutput : public xcli::PelFolder {
 protected:
  // BIG.BIN spans many output blocks, so its status line is rewritten many
  // times while it is decoded; BROKEN.TXT fails its CRC.
  void MakeTestArchive() {
    Bytes a;
    fixture::AppendMain(a);
    Entry big;
    big.name = "DATA\\BIG.BIN";
    big.plain = fixture::Noise(400000, 3);
    fixture::AppendEntry(a, big);
    size_t broken = fixture::AppendEntry(a, Plain("BROKEN.TXT", "this text will not check"));
    a[broken + KLM_SIZE + 10 + 7 + 3] ^= 0x20;  // a stored byte behind the block head
    fixture::AppendEntry(a, Plain("LAST.TXT", "last"));
    Write("ARCH.PEL", a);
  }
};

TEST_F(PlainOutput, OneFinishedLinePerEntryWithItsVerdict) {
  MakeTestArchive();
  struct Case {
    std::vector<std::string> args;
    const char* action;  // the status line's word
  };
  const Case cases[] = {
      {{"x", "ARCH", "*.*", "OUT"}, " Extracting "},
      {{"e", "ARCH", "*.*", "FLAT"}, " Extracting "},
      {{"t", "ARCH"}, " Testing  "},
  };
  for (const Case& c : cases) {
    xcli::Result r = Pel(c.args);
    const std::string& cmd = c.args[0];
    EXPECT_EQ(2, r.status) << cmd;
    EXPECT_EQ(std::string::npos, r.out.find('\r')) << cmd << "\n" << r.out;
    EXPECT_TRUE(EndsWith(r.out, "\n")) << cmd << "\n" << r.out;
    // Past the heading that names the archive: one line per entry.
    std::vector<std::string> lines;
    for (const std::string& l : LinesWith(r.out, c.action))
      if (l.find(" archive C:\\") == std::string::npos) lines.push_back(l);
    ASSERT_EQ(3u, lines.size()) << cmd << "\n" << r.out;
    EXPECT_NE(std::string::npos, lines[0].find("BIG.BIN")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], "Ok!")) << lines[0];
    // A BAD! entry's line holds its own name, not the next one's.
    EXPECT_NE(std::string::npos, lines[1].find("BROKEN.TXT")) << lines[1];
    EXPECT_TRUE(EndsWith(lines[1], "BAD!")) << lines[1];
    EXPECT_NE(std::string::npos, lines[2].find("LAST.TXT")) << lines[2];
    EXPECT_TRUE(EndsWith(lines[2], "Ok!")) << lines[2];
    EXPECT_EQ((std::vector<std::string>{lines[1]}), LinesWith(r.out, "BAD!")) << cmd;
    EXPECT_EQ(1u, LinesWith(r.out, "Done, 3 file(s) processed, 1 error(s), ").size()) << r.out;
  }
}

TEST_F(PlainOutput, AddShowsEachFileOnceWithItsRatio) {
  // In a folder of their own: the run's output files are beside it.
  Write("W/BIG.BIN", fixture::Noise(300000, 9));
  WriteText("W/NOTES.TXT", std::string(5000, 'n'));
  xcli::Result r = Pel({"a", "../ARCH", "*.*"}, "", "W");
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find('\r')) << r.out;
  std::vector<std::string> big = LinesWith(r.out, "BIG.BIN");
  ASSERT_EQ(1u, big.size()) << r.out;
  EXPECT_TRUE(EndsWith(big[0], "100.0%")) << big[0];
  std::vector<std::string> notes = LinesWith(r.out, "NOTES.TXT");
  ASSERT_EQ(1u, notes.size()) << r.out;
  EXPECT_EQ(0u, notes[0].find(" Adding    NOTES.TXT")) << notes[0];
  EXPECT_EQ(1u, LinesWith(r.out, "Done, 2 file(s) processed").size()) << r.out;
}

TEST_F(PlainOutput, DeleteAndLockSayWhatTheyDid) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "a"), Plain("DOCS\\B.TXT", "b"), Plain("C.DOC", "c")});
  xcli::Result d = Pel({"d", "ARCH", "A.TXT", "DOCS\\B.TXT"});
  EXPECT_EQ(1, d.status) << d.err;
  EXPECT_EQ((std::vector<std::string>{"A.TXT Was succesfully deleted",
                                      "DOCS\\B.TXT Was succesfully deleted", "2 files deleted"}),
            LinesWith(d.out, "deleted"))
      << d.out;
  EXPECT_EQ((std::vector<std::string>{"C.DOC"}),
            xcli::Names(xcli::ReadEntries(xcli::ReadBytes(dir + "/ARCH.PEL"))));

  xcli::Result k = Pel({"k", "ARCH"});
  EXPECT_EQ(1, k.status) << k.err;
  std::vector<std::string> lines = LinesOf(k.out);
  ASSERT_EQ(2u, lines.size()) << k.out;
  EXPECT_EQ(0u, lines[0].find("Locking Archive C:\\")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[0], "\\ARCH.PEL")) << lines[0];
  EXPECT_EQ("Archive is Locked", lines[1]);
  // Refused now, and the refusal is a failure of the run.
  xcli::Result refused = Pel({"d", "ARCH", "C.DOC"});
  EXPECT_EQ(2, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("Archive is Locked")) << refused.err;
  EXPECT_EQ(0, Count(refused.out, "deleted")) << refused.out;

  // Deleting every entry removes the archive and says so.
  MakeArchive("ALL.PEL", {Plain("A.TXT", "a")});
  xcli::Result all = Pel({"d", "ALL", "*.*"});
  EXPECT_EQ(1, all.status);
  EXPECT_EQ((std::vector<std::string>{"Empty Archive"}), LinesWith(all.out, "Empty Archive"));
  EXPECT_FALSE(Has("ALL.PEL"));
}

// The dispatcher's own paths end with a status a script can test.
TEST_F(PlainOutput, StatusesOfTheCommandLine) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "a"), Plain("B.TXT", "b")});
  WriteText("HERE.TXT", "here");
  Bytes before = xcli::ReadBytes(dir + "/ARCH.PEL");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // on standard error, "" for nothing
  } cases[] = {
      {{"?"}, 1, ""},
      {{"qq", "ARCH"}, 2, ""},  // no command letter
      {{"t"}, 2, ""},           // the usage: the archive is missing
      {{"d", "-y"}, 2, ""},     // also after switches
      {{"t", "ARCH"}, 1, ""},   // every entry Ok!
      {{"t", "ARCH", "A.TXT"}, 1, ""},
      {{"t", "ARCH", "NOPE.*"}, 2, " No files matching NOPE.* "},
      {{"t", "ARCH", "A.TXT", "Z*"}, 2, " No files matching Z* "},
      {{"e", "ARCH", "NOPE.TXT", "OUT"}, 2, " No files matching NOPE.TXT "},
      {{"d", "ARCH", "NOPE.TXT"}, 2, " No files matching NOPE.TXT "},
      {{"a", "NEW", "NOPE.TXT"}, 2, " No files matching NOPE.TXT "},
      {{"a", "NEW", "HERE.TXT"}, 1, ""},
  };
  for (const auto& c : cases) {
    xcli::Result r = Pel(c.args);
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : "");
    EXPECT_EQ(c.status, r.status) << what << "\n" << r.out << r.err;
    int messages = c.err[0] ? Count(r.err, c.err) : Count(r.err, "No files matching");
    EXPECT_EQ(c.err[0] ? 1 : 0, messages) << what << "\n" << r.err;
  }
  // Nothing matched: the archive is as it was.
  EXPECT_EQ(before, xcli::ReadBytes(dir + "/ARCH.PEL"));
}

}  // namespace
