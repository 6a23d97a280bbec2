// The command line's operands as a Unix shell passes them: a switch starts
// with "-", every operand after the archive is a file mask (what the shell
// expanded), a directory means its contents, "./" and "*" as on Unix, host
// names that are not 8.3, and masks that match nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/extract_support.h"

namespace {

using fixture::Bytes;
using xcli::Count;
using xcli::Plain;
using Names = std::vector<std::string>;

// The files live in W, where pel runs; the archives go to A beside it, so
// that no walk of W meets them.
class Operands : public xcli::PelFolder {
 protected:
  void SetUp() override {
    xcli::PelFolder::SetUp();
    for (const char* f : {"A.TXT", "B.TXT", "C.TXT", "Makefile", "SRC/X.C", "SRC/Y.H",
                          "SRC/SUB/Z.C", "MV/M1.TXT", "MV/M2.TXT"})
      WriteText(std::string("W/") + f, f);
    ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/W/EMPTY") + " " +
                         xcli::Quote(dir + "/W/my-dir") + " " + xcli::Quote(dir + "/A"))
                            .c_str()));
  }
  xcli::Result InW(const std::vector<std::string>& args) { return Pel(args, "", "W"); }
  // The stored names of an archive, in order.
  Names Stored(const std::string& rel) {
    return xcli::Names(xcli::ReadEntries(xcli::ReadBytes(dir + "/" + rel)));
  }
};

TEST_F(Operands, EveryOperandAfterTheArchiveIsAMask) {
  const struct {
    std::vector<std::string> args;
    const char* archive;
    Names stored;
  } cases[] = {
      // What the shell makes of *.TXT: every name it listed is stored.
      {{"a", "../A/X1", "A.TXT", "B.TXT", "C.TXT"}, "A/X1.PEL", {"A.TXT", "B.TXT", "C.TXT"}},
      // A directory is its contents, with or without the slash; its tree
      // with -r.
      {{"a", "../A/X3", "SRC/"}, "A/X3.PEL", {"SRC\\X.C", "SRC\\Y.H"}},
      {{"a", "../A/X4", "SRC"}, "A/X4.PEL", {"SRC\\X.C", "SRC\\Y.H"}},
      {{"a", "-r", "../A/X5", "SRC/"}, "A/X5.PEL", {"SRC\\X.C", "SRC\\Y.H", "SRC\\SUB\\Z.C"}},
      {{"a", "../A/X6", "./B.TXT", "SRC/./X.C"}, "A/X6.PEL", {"B.TXT", "SRC\\X.C"}},
      // "*" alone is every file, as on Unix; a name mask without a dot takes
      // any extension.
      {{"a", "../A/X7", "*"}, "A/X7.PEL", {"A.TXT", "B.TXT", "C.TXT", "MAKEFILE"}},
      {{"a", "../A/X8", "SRC/?.*", "B*"}, "A/X8.PEL", {"SRC\\X.C", "SRC\\Y.H", "B.TXT"}},
      // A file without an extension is that file, not a directory.
      {{"a", "../A/XA", "Makefile"}, "A/XA.PEL", {"MAKEFILE"}},
      // Masks that meet the same files store each once.
      {{"a", "../A/XB", "*.TXT", "A.TXT", "SRC", "SRC/X.C", "SRC/*.*"},
       "A/XB.PEL",
       {"SRC\\X.C", "SRC\\Y.H", "A.TXT", "B.TXT", "C.TXT"}},
      // A hyphen inside a path is no switch.
      {{"a", "my-dir/BACKUP", "A.TXT"}, "W/my-dir/BACKUP.PEL", {"A.TXT"}},
      {{"m", "-m7", "../A/XM", "MV/M2.TXT", "MV/M1.TXT"}, "A/XM.PEL", {"MV\\M1.TXT", "MV\\M2.TXT"}},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    xcli::Result r = InW(c.args);
    EXPECT_EQ(1, r.status) << what << "\n" << r.out << r.err;
    Names got = Stored(c.archive);
    Names want = c.stored;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got) << what << "\n" << r.out;
  }
  // The move deleted what it stored.
  EXPECT_FALSE(Has("W/MV/M1.TXT"));
  EXPECT_FALSE(Has("W/MV/M2.TXT"));
  EXPECT_TRUE(Has("W/A.TXT"));
}

TEST_F(Operands, HostNamesTheShellExpandedFindTheirFiles) {
  WriteText("H/Long Name File.txt", "long");
  WriteText("H/my-notes.text", "notes");
  WriteText("H/docs in here/Read Me.md", "read");
  xcli::Result r =
      Pel({"a", "-r", "../A/HOST", "Long Name File.txt", "my-notes.text", "docs in here"}, "", "H");
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_EQ(3u, Stored("A/HOST.PEL").size()) << r.out;
  // Stored under the names the directory lists them by, each extracts back
  // to its bytes.
  xcli::Result x = Pel({"x", "HOST", "*.*", "OUT"}, "", "A");
  EXPECT_EQ(1, x.status) << x.out;
  EXPECT_EQ(3, Count(x.out, "Ok!")) << x.out;
  Names texts;
  for (const xcli::StoredEntry& e : xcli::ReadEntries(xcli::ReadBytes(dir + "/A/HOST.PEL"))) {
    std::string host = e.name;
    std::replace(host.begin(), host.end(), '\\', '/');
    texts.push_back(Text("A/OUT/" + host));
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ((Names{"long", "notes", "read"}), texts);
}

TEST_F(Operands, AMaskThatMatchesNothingChangesNothing) {
  // No archive is made for nothing.
  xcli::Result none = InW({"a", "../A/NEW", "NOPE.TXT"});
  EXPECT_EQ(2, none.status);
  EXPECT_EQ(1, Count(none.err, " No files matching NOPE.TXT ")) << none.err;
  EXPECT_FALSE(Has("A/NEW.PEL"));
  EXPECT_EQ(std::string::npos, none.out.find("Creating PEL Archive")) << none.out;

  const struct {
    std::vector<std::string> args;
    std::vector<std::string> unmatched;
  } cases[] = {
      {{"u", "../A/OLD", "NOPE.TXT"}, {"NOPE.TXT"}},
      {{"a", "../A/OLD", "EMPTY"}, {"EMPTY"}},  // a directory with nothing in it
      {{"m", "../A/OLD", "*.XYZ", "Q*"}, {"*.XYZ", "Q*"}},
      {{"f", "../A/OLD", "SRC/NONE.C"}, {"SRC/NONE.C"}},
  };
  MakeArchive("A/OLD.PEL", {Plain("KEEP.TXT", "kept")});
  Bytes before = xcli::ReadBytes(dir + "/A/OLD.PEL");
  for (const auto& c : cases) {
    xcli::Result r = InW(c.args);
    for (const std::string& m : c.unmatched)
      EXPECT_EQ(1, Count(r.err, " No files matching " + m + " ")) << m << "\n" << r.err;
    EXPECT_EQ(2, r.status) << c.args[0];
    EXPECT_EQ(before, xcli::ReadBytes(dir + "/A/OLD.PEL")) << c.args.back();
  }
  // Every file of a folder with files: no message, a run that went well.
  xcli::Result all = InW({"a", "../A/OLD"});
  EXPECT_EQ(1, all.status) << all.err;
  EXPECT_EQ(0, Count(all.err, "No files matching")) << all.err;

  // One mask matches, one does not: the files are stored, the other named,
  // and the run reports the failure.
  xcli::Result mixed = InW({"a", "../A/MIXED", "A.TXT", "NOPE.C"});
  EXPECT_EQ(2, mixed.status);
  EXPECT_EQ((Names{"A.TXT"}), Stored("A/MIXED.PEL"));
  EXPECT_EQ(1, Count(mixed.err, "No files matching")) << mixed.err;
  EXPECT_EQ(1, Count(mixed.err, " No files matching NOPE.C ")) << mixed.err;
}

TEST_F(Operands, TestAndDeleteTakeSeveralMasks) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "a"), Plain("B.TXT", "b"), Plain("C.DOC", "c"),
                           Plain("SRC\\X.C", "x"), Plain("SRC\\Y.C", "y")});
  xcli::Result t = Pel({"t", "ARCH", "A.TXT", "SRC/*.C"});
  EXPECT_EQ(1, t.status) << t.err;
  EXPECT_EQ(3, Count(t.out, "Ok!")) << t.out;
  EXPECT_EQ(1, Count(t.out, "Done, 3 file(s) processed, 0 error(s)")) << t.out;

  xcli::Result d = Pel({"d", "ARCH", "C.DOC", "SRC/", "NOPE.*"});
  EXPECT_EQ(2, d.status);
  EXPECT_EQ(1, Count(d.err, " No files matching NOPE.* ")) << d.err;
  EXPECT_EQ((Names{"A.TXT", "B.TXT"}), Stored("ARCH.PEL")) << d.out;
  EXPECT_EQ(1, Count(d.out, "3 files deleted")) << d.out;
}

}  // namespace
