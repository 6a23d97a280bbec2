// autopel and the self-extracting files it writes, run for real: archives
// made by pel, converted, then run to extract, test and list, with comments,
// volumes, passwords, overwrite questions, damage, hostile stored names and
// links, and the stub alone in an empty environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "support/build_support.h"
#include "support/tmux.h"

namespace {

using buildtest::Bytes;
using buildtest::PelRun;

const std::string BinDir = PEL_BIN_DIR;

// The search goes on one character after each hit, so overlapping matches would count too. The
// texts counted here cannot overlap themselves.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The first line of the output that starts with `prefix` ("" when none).
std::string LineStarting(const std::string& out, const std::string& prefix) {
  for (const std::string& line : support::Lines(out))
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  // An empty result makes a later find() return npos, so a missing line shows up as a failed
  // expectation on the column or the text.
  return "";
}

// Every regular file below a directory, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
  // Folders themselves are not reported, and links to folders are not entered. With the error code
  // given, a folder that does not exist yields an empty set, which lets tests ask about OUT
  // whether or not it was made.
  std::set<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), dir).string());
  return files;
}

// A file created here has no execute bit, so whoever means to run it must chmod it afterwards.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A main header that checks, then filler up to `length` bytes.
Bytes HeaderThenFiller(size_t length) {
  // The filler holds no real entries. That is enough for the converter, which copies what follows
  // the main header without reading it. A length below ARH_SIZE still gives the whole header.
  ARH_Header h;
  FillArhHeader(&h, 0, 0, 0, 0);
  Bytes b(ARH_SIZE);
  ArhToBytes(h, b.data());
  for (size_t k = ARH_SIZE; k < length; k++) b.push_back(static_cast<uint8_t>(k * 31));
  return b;
}

// Each test gets a tree of its own: sources under SRC, archives and converted programs at the top,
// extraction in OUT unless another folder is named. Archives store names with backslashes while
// the tree uses slashes, so HostName stands between `source` and any path on disk.
class Sfx : public ::testing::Test {
 protected:
  buildtest::Tree t;
  // Its length is also where the archive starts in a converted file; the tests that damage one add
  // it to every archive offset.
  Bytes stub;
  // The files every archive here is made of, by their stored names.
  std::map<std::string, Bytes> source = {
      {"A.TXT", buildtest::TextBytes(120000, 5)},
      {"D.TXT", buildtest::TextBytes(700, 9)},
      {"SUB\\B.BIN", buildtest::NoiseBytes(70000, 3)},
      {"SUB\\DEEP\\C.TXT", buildtest::TextBytes(5000, 11)},
  };

  // A fatal failure here keeps the test body from running, so no test goes on with an empty stub.
  void SetUp() override {
    stub = buildtest::ReadBytes(BinDir + "/pelsfx");
    ASSERT_FALSE(stub.empty());
    for (const auto& [name, bytes] : source) t.Put("SRC/" + HostName(name), bytes);
  }

  static std::string HostName(std::string stored) {
    for (char& c : stored)
      if (c == '\\') c = '/';
    return stored;
  }

  // pel run in SRC with the archive made one level up.
  void MakeArchive(const std::vector<std::string>& switches, const std::string& name = "ARCH") {
    // The switches must come before the archive name. The ASSERT at the end leaves only this
    // helper, not the calling test, so a failed archive is followed by failures in the steps that
    // use it.
    std::vector<std::string> args = {"a", "-r"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("../" + name);
    args.push_back("*.*");
    PelRun r = buildtest::Pel(t / "SRC", args);
    ASSERT_TRUE(t.Has(name + ".PEL")) << r.Out;
  }

  PelRun Convert(const std::vector<std::string>& args) {
    return buildtest::Pel(t.Dir, args, nullptr, BinDir + "/autopel");
  }

  // The self-extracting file run in t/`where` (made if needed), with a time
  // limit so that a hang fails the test instead of holding it.
  PelRun Run(const std::string& exe, const std::vector<std::string>& args,
             const std::string& where = "OUT", const std::string& input = "",
             const std::string& env = "") {
    // `input` becomes standard input, and the default is an empty one: a question then meets the
    // end of input at once. `env` goes in front of the command as shell text, so it may also hold
    // whole statements such as a ulimit, provided they end with a semicolon.
    std::string dir = t / where;
    std::filesystem::create_directories(dir);
    return buildtest::Pel(dir, args, &input, t / exe, env + " timeout 60");
  }

  // A self-extracting file made as autopel makes one, for archives autopel
  // refuses to convert.
  void MakeExe(const std::string& archive, const std::string& exe) {
    Bytes bytes = stub;
    Bytes tail = t.Get(archive);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    WriteFile(t / exe, bytes);
    // WriteFile creates the file without the right to execute it.
    chmod((t / exe).c_str(), 0755);
  }

  // Compares contents by name only. Tests that must also rule out extra files compare FilesBelow
  // as well.
  void ExpectExtracted(const std::string& where) {
    for (const auto& [name, bytes] : source)
      EXPECT_TRUE(t.Get(where + "/" + HostName(name)) == bytes) << name;
  }
};

// ---- The converter ---------------------------------------------------------------

TEST_F(Sfx, ConverterWritesTheStubThenTheArchive) {
  MakeArchive({});
  Bytes archive = t.Get("ARCH.PEL");
  PelRun r = Convert({"ARCH.PEL"});
  EXPECT_EQ(0, r.Status);
  for (const char* text :
       {"\nSelf Extracting - Auto PEL Converter, from PEL package.\n",
        "\n \xe2\x96\xa0 Checking archive ARCH.PEL :  Ok!.\n \xe2\x96\xa0 Initializing SFX "
        "data ...\n",
        "\n \xe2\x96\xa0 Creating AutoPEL : ARCH.EXE\n",
        "\n \xe2\x96\xa0 Converting Archive ARCH.PEL ... 100%\nAutoPEL created.\n"})
    EXPECT_NE(std::string::npos, r.Out.find(text)) << text << "\n" << r.Out;

  // The output is the plain joining of the two, with nothing between or after them and no field of
  // the stub altered.
  Bytes exe = t.Get("ARCH.EXE");
  Bytes expected = stub;
  expected.insert(expected.end(), archive.begin(), archive.end());
  EXPECT_TRUE(exe == expected) << exe.size() << " bytes, expected " << expected.size();
  EXPECT_TRUE(t.Get("ARCH.PEL") == archive);
  // Nothing of the run is left beside it.
  EXPECT_EQ((std::set<std::string>{"ARCH.EXE", "ARCH.PEL"}), [&] {
    // SRC still holds the sources, so only names at the top of the tree are compared.
    std::set<std::string> top;
    for (const std::string& f : FilesBelow(t.Dir))
      if (f.find('/') == std::string::npos) top.insert(f);
    return top;
  }());
}

TEST_F(Sfx, ConverterGivesTheModeTheUmaskAllows) {
  MakeArchive({});
  const struct {
    const char* umask;
    unsigned mode;
  } cases[] = {{"077", 0700}, {"022", 0755}, {"027", 0750}, {"002", 0775}};
  for (const auto& c : cases) {
    // The previous round's file would otherwise be refused, since there is no terminal to ask on.
    std::filesystem::remove(t / "ARCH.EXE");
    // The umask is set in the same shell that starts the converter, which inherits it. The
    // expected mode is 0777 without the masked bits: 027 leaves 0750.
    PelRun r = buildtest::Pel(t.Dir, {"ARCH.PEL"}, nullptr, BinDir + "/autopel",
                              std::string("umask ") + c.umask + " &&");
    EXPECT_EQ(0, r.Status) << c.umask << r.Out;
    struct stat st;
    ASSERT_EQ(0, stat((t / "ARCH.EXE").c_str(), &st)) << c.umask;
    EXPECT_EQ(c.mode, st.st_mode & 07777u) << "umask " << c.umask;
  }
}

TEST_F(Sfx, ConverterCopiesEveryLengthByteForByte) {
  // Only the check byte is tested: bytes 1-3 of the magic may be anything.
  const struct {
    size_t length;
    bool oddMagic;
  } cases[] = {
      {12, false}, {1000, false}, {10240, false}, {10241, false}, {20480, false}, {3000, true},
  };
  for (const auto& c : cases) {
    Bytes archive = HeaderThenFiller(c.length);
    // Index 2 is one of the magic bytes that are not tested, so the archive must still be
    // converted and the changed byte copied as it is.
    if (c.oddMagic) archive[2] = 'x';
    WriteFile(t / "LEN.PEL", archive);
    std::filesystem::remove(t / "LEN.EXE");
    PelRun r = Convert({"LEN.PEL"});
    EXPECT_EQ(0, r.Status);
    Bytes exe = t.Get("LEN.EXE");
    // The size has to be right before the tail is cut out below: with a shorter file the start of
    // that range would lie past its end.
    ASSERT_EQ(stub.size() + c.length, exe.size()) << c.length;
    EXPECT_TRUE(Bytes(exe.begin() + static_cast<long>(stub.size()), exe.end()) == archive);
    // The progress line is rewritten after every read: it comes out once,
    // as it ended.
    EXPECT_EQ(1, Count(r.Out, "Converting Archive LEN.PEL ... 100%\n")) << c.length << "\n"
                                                                        << r.Out;
    EXPECT_EQ(0, Count(r.Out, "\r")) << c.length;
  }
}

// The names are compared before and after every refusal, which catches an output or temporary file
// left behind. The contents of the two files most at risk are compared at the end.
TEST_F(Sfx, ConverterRefusalsLeaveEverythingAsItWas) {
  Bytes good = HeaderThenFiller(500);
  Bytes badCheck = good;
  // The header no longer agrees with its check byte, although its length and magic are still
  // right.
  badCheck[10] ^= 0x55;
  ARH_Header locked;
  FillArhHeader(&locked, 1, 0, 0x5A, 0);  // a password archive
  Bytes password(ARH_SIZE);
  ArhToBytes(locked, password.data());
  WriteFile(t / "MIXED.Pel", good);
  // One byte less than the shortest archive the copying test converts.
  WriteFile(t / "SHORT.PEL", Bytes(good.begin(), good.begin() + 11));
  WriteFile(t / "BADCHECK.PEL", badCheck);
  // The name passes because ".PEL" occurs in it, and changing its last extension to .EXE gives the
  // same name back. Going on would overwrite the archive while it is being read.
  WriteFile(t / "SELF.PEL.EXE", good);  // its output name would be itself
  WriteFile(t / "SECRET.PEL", password);
  WriteFile(t / "THERE.PEL", good);
  const Bytes older = {'o', 'l', 'd'};
  WriteFile(t / "THERE.EXE", older);  // not replaced without a terminal to ask
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{}, "\nNo archive.\n"},
      {{"MIXED.Pel"}, " You should use ???????.PEL to create the SFX.\n"},
      {{"MISSING.ZIP"}, " You should use ???????.PEL to create the SFX.\n"},
      {{"SHORT.PEL"}, " SHORT.PEL is not a PEL archive.\n"},
      {{"BADCHECK.PEL"}, " BADCHECK.PEL is not a PEL archive.\n"},
      {{"MISSING.PEL"}, " Can not open MISSING.PEL.\n"},
      {{"SELF.PEL.EXE"}, " SELF.PEL.EXE would take the place of the archive.\n"},
      {{"SECRET.PEL"}, " Cannot make a self-extractor of a password-protected archive.\n"},
      {{"THERE.PEL"}, " THERE.EXE already exists: not replaced.\n"},
  };
  std::set<std::string> before = FilesBelow(t.Dir);
  for (const auto& c : cases) {
    PelRun r = Convert(c.args);
    EXPECT_EQ(1, r.Status) << c.text;
    EXPECT_NE(std::string::npos, r.Out.find(c.text)) << c.text << "\n" << r.Out;
    EXPECT_EQ(std::string::npos, r.Out.find("AutoPEL created.")) << c.text;
    EXPECT_EQ(before, FilesBelow(t.Dir)) << c.text;
  }
  EXPECT_TRUE(t.Get("SELF.PEL.EXE") == good);
  EXPECT_TRUE(t.Get("THERE.EXE") == older);
}

// Enter counts as No here, as the capital N in the prompt says; in the self-extracting file's own
// overwrite question Enter means Yes.
TEST_F(Sfx, ConverterAsksOnATerminalBeforeReplacing) {
  if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  MakeArchive({});
  const Bytes older = {'o', 'l', 'd'};
  const struct {
    const char* key;
    bool replaced;
  } cases[] = {{"n", false}, {"Enter", false}, {"y", true}};
  for (const auto& c : cases) {
    // Put back for every key, so that each round starts from the same older file.
    WriteFile(t / "ARCH.EXE", older);
    support::Tmux tm("sfxconv");
    // The status is printed and the session kept alive by the sleep, so that the screen can still
    // be read after the converter has ended.
    tm.Run("new-session -d -x 100 -y 30 " +
           buildtest::Quote("cd " + buildtest::Quote(t.Dir) + " && " + BinDir +
                            "/autopel ARCH.PEL; echo status=$?; sleep 30"));
    ASSERT_TRUE(tm.WaitFor("Replace it ? (y/N)")) << tm.Capture();
    tm.Keys(c.key);
    ASSERT_TRUE(tm.WaitFor(c.replaced ? "status=0" : "status=1")) << c.key << tm.Capture();
    EXPECT_EQ(c.replaced, t.Get("ARCH.EXE") != older) << c.key;
    if (c.replaced) {
      EXPECT_EQ(stub.size() + t.Get("ARCH.PEL").size(), t.Get("ARCH.EXE").size());
    }
  }
}

// ---- The self-extracting file --------------------------------------------------------

TEST_F(Sfx, RunWithoutArgumentExtractsEveryFile) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  PelRun r = Run("ARCH.EXE", {});
  EXPECT_EQ(0, r.Status) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("\nAutoPEL, from PEL package.\n"));
  EXPECT_NE(std::string::npos, r.Out.find("Extracting SFX C:\\"));
  // Each status line is written once, as a terminal shows it at its end:
  // the name, and the verdict at column 75.
  for (const auto& [name, bytes] : source) {
    // The verdict starts at index 74, which is column 75, and its three characters bring the line
    // to 77. A name line drawn over several times would show here as a wrong length.
    std::string line = LineStarting(r.Out, "  Extracting " + name);
    EXPECT_EQ(77u, line.size()) << name << "\n" << r.Out;
    EXPECT_EQ(74u, line.find("Ok!")) << line;
  }
  EXPECT_EQ(std::string::npos, r.Out.find('\r'));
  EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 0 error(s).\n"));
  ExpectExtracted("OUT");
  std::set<std::string> expected;
  for (const auto& [name, bytes] : source) expected.insert(HostName(name));
  // The sets must be equal, so both a missing file and one too many fail.
  EXPECT_EQ(expected, FilesBelow(t / "OUT"));  // no temporary file is left
}

TEST_F(Sfx, TestAndListModesWriteNothing) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  // The two runs use different spellings on purpose: "/t" with a slash in lower case, "L" bare in
  // upper case.
  PelRun tested = Run("ARCH.EXE", {"/t"});
  EXPECT_EQ(0, tested.Status);
  EXPECT_NE(std::string::npos, tested.Out.find("Testing SFX C:\\"));
  EXPECT_EQ(4, Count(tested.Out, "Ok!"));
  EXPECT_NE(std::string::npos, tested.Out.find(" Testing  SUB\\DEEP\\C.TXT"));
  EXPECT_NE(std::string::npos, tested.Out.find("Done, 4 file(s), 0 error(s).\n"));

  PelRun listed = Run("ARCH.EXE", {"L"});
  EXPECT_EQ(0, listed.Status);
  EXPECT_NE(std::string::npos, listed.Out.find("\n File Name                                     "
                                               "Size    Packed  Ratio  CRC-32\n"));
  buildtest::Archive a = buildtest::ReadArchive(t / "ARCH.PEL");
  ASSERT_EQ(4u, a.Entries.size());
  uint32_t totalSize = 0, totalPacked = 0;
  for (const buildtest::Stored& e : a.Entries) {
    const KLM_Header& h = e.Header;
    // The ratio is worked out in thousandths, and the 1 added to the size avoids dividing by zero
    // for an empty file. For 350 packed bytes of 700 it is 350000 / 701 = 499, shown as 49.9%.
    uint64_t perMille = uint64_t(h._NextFile) * 1000 / (uint64_t(h._SizeCom) + 1);
    char line[200];
    // An entry that grew when packed is shown with its original size in the packed column, and the
    // whole part of its ratio stops at 100.
    snprintf(line, sizeof line, " %-40s %9ld %9ld %3u.%1u%% %08X\n", e.Name.c_str(),
             long(h._SizeCom), long(std::min(h._NextFile, h._SizeCom)),
             unsigned(std::min<uint64_t>(perMille / 10, 100)), unsigned(perMille % 10), h._FileCRC);
    EXPECT_NE(std::string::npos, listed.Out.find(line)) << line << listed.Out;
    // The listed CRC is that of the file before packing, so it is compared with the source bytes.
    EXPECT_EQ(buildtest::Crc32(source[e.Name]), h._FileCRC) << e.Name;
    totalSize += h._SizeCom;
    // The totals add the packed sizes as stored, without the limit applied to the single lines.
    totalPacked += h._NextFile;
  }
  char totals[200];
  snprintf(totals, sizeof totals, " SFX : %-12s, %ld fisier(e) %-7s %9ld %9ld  %3u%%\n", "ARCH.EXE",
           4L, " ", long(totalSize), long(totalPacked),
           unsigned(uint64_t(totalPacked) * 100 / (uint64_t(totalSize) + 1)));
  EXPECT_NE(std::string::npos, listed.Out.find(totals)) << totals << listed.Out;
  EXPECT_TRUE(FilesBelow(t / "OUT").empty());
}

TEST_F(Sfx, CommentIsShownAndNotWritten) {
  // The note lies outside SRC, so it can get into the archive only as the comment and not as a
  // file of its own.
  t.Put("NOTE.TXT", std::string("Read me first.\r\nSecond line.\r\n"));
  MakeArchive({"-c'" + (t / "NOTE.TXT") + "'"});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  PelRun r = Run("ARCH.EXE", {});
  size_t shown = r.Out.find("Read me first.\nSecond line.\n");
  // Standard input is empty here, so the wait for a key must also end when no key can come.
  size_t wait = r.Out.find("\n - Press a key -\n");
  ASSERT_NE(std::string::npos, shown) << r.Out;
  ASSERT_NE(std::string::npos, wait);
  // The order matters: comment first, then the wait, and only after that the first name.
  EXPECT_LT(shown, wait);
  EXPECT_LT(wait, r.Out.find("A.TXT"));
  EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 0 error(s)."));
  ExpectExtracted("OUT");
  // The comment must not turn up as a file, nor be counted: the last line still says 4.
  EXPECT_EQ(0u, FilesBelow(t / "OUT").count("COMMENT"));
  EXPECT_EQ(source.size(), FilesBelow(t / "OUT").size());
}

// Each question takes a whole line and looks at how it starts. With "yes please" and "no thanks"
// the first file is replaced, the second kept, and the two questions left meet the end of input
// and count as No, giving 1000. An empty line is Yes, while no line at all is No. Declining is not
// an error, so the status stays 0.
TEST_F(Sfx, OverwriteQuestionTakesOneLineForOneAnswer) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  // Answers are given in the order of the archive, which need not be the order by name in
  // `source`.
  std::vector<std::string> order = buildtest::ReadArchive(t / "ARCH.PEL").Names();
  ASSERT_EQ(4u, order.size());
  const Bytes old = {'o', 'l', 'd'};
  const struct {
    const char* answers;
    int questions;
    const char* replaced;  // per entry in archive order: 1 replaced
    const char* done;
  } cases[] = {
      {"a\n", 1, "1111", "Done, 4 file(s), 0 error(s)."},  // All: no more questions
      {"n\nn\nn\nn\n", 4, "0000", "Done, 0 file(s), 0 error(s)."},
      {"c\n", 1, "0000", "Done, 0 file(s), 0 error(s)."},  // Cancel ends the walk
      {"y\ny\ny\ny\n", 4, "1111", "Done, 4 file(s), 0 error(s)."},
      {"\n\n\n\n", 4, "1111", "Done, 4 file(s), 0 error(s)."},  // Enter is Yes
      {"n\ny\n", 4, "0100", "Done, 1 file(s), 0 error(s)."},    // then the end of input
      {"yes please\nno thanks\n", 4, "1000", "Done, 1 file(s), 0 error(s)."},
      {"\x1b\ny\n", 4, "0100", "Done, 1 file(s), 0 error(s)."},  // Esc is No
      {"", 4, "0000", "Done, 0 file(s), 0 error(s)."},           // no answers at all
      {"y", 4, "1000", "Done, 1 file(s), 0 error(s)."},          // a last line without its end
  };
  for (const auto& c : cases) {
    // Every entry must exist already, or no question would be asked for it. Writing the old bytes
    // again also undoes the case before.
    for (const auto& [name, bytes] : source) t.Put("OUT/" + HostName(name), old);
    PelRun r = Run("ARCH.EXE", {}, "OUT", c.answers);
    EXPECT_EQ(0, r.Status) << c.answers;
    EXPECT_EQ(c.questions, Count(r.Out, "?Yes/No/All/Cancel")) << c.answers << r.Out;
    // The reader of standard error sees each question too.
    EXPECT_EQ(c.questions, Count(r.Err, "?Yes/No/All/Cancel")) << c.answers << r.Err;
    EXPECT_NE(std::string::npos, r.Out.find("Overwrite C:\\")) << c.answers;
    EXPECT_NE(std::string::npos, r.Out.find(c.done)) << c.answers << r.Out;
    for (size_t k = 0; k < order.size(); k++) {
      Bytes now = t.Get("OUT/" + HostName(order[k]));
      if (c.replaced[k] == '1')
        EXPECT_TRUE(now == source[order[k]]) << c.answers << " " << order[k];
      else
        EXPECT_TRUE(now == old) << c.answers << " " << order[k];
    }
    // The same four names must be there whatever was answered: declining removes nothing and
    // leaves no temporary file.
    std::set<std::string> expected;
    for (const auto& [name, bytes] : source) expected.insert(HostName(name));
    EXPECT_EQ(expected, FilesBelow(t / "OUT")) << c.answers;
  }
}

TEST_F(Sfx, TypeAheadNeverAnswersTheQuestionOnATerminal) {
  if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  std::vector<std::string> order = buildtest::ReadArchive(t / "ARCH.PEL").Names();
  const Bytes old = {'o', 'l', 'd'};
  // Two of the four files exist, so exactly two questions are due. If the early keys answered the
  // first, the second would appear before the test has typed anything more.
  t.Put("OUT/" + HostName(order[0]), old);
  t.Put("OUT/" + HostName(order[1]), old);
  support::Tmux tm("sfxtype");
  // "y" and Enter are typed while the program is not yet there to read them.
  tm.Run("new-session -d -x 100 -y 30 " +
         buildtest::Quote("cd " + buildtest::Quote(t / "OUT") + " && sleep 1 && ../ARCH.EXE; " +
                          "echo status=$?; sleep 30"));
  // These keys arrive during the one-second sleep, before the program has started, and wait in the
  // terminal's input.
  tm.Keys("y");
  tm.Keys("Enter");
  ASSERT_TRUE(tm.WaitFor("?Yes/No/All/Cancel")) << tm.Capture();
  // Gives a wrongly taken answer time to bring up the second question before the screen is checked
  // for a single one.
  usleep(300000);
  EXPECT_EQ(1, Count(tm.Capture(), "?Yes/No/All/Cancel")) << tm.Capture();
  // On a terminal one key is the whole answer; no Enter follows it.
  tm.Keys("n");  // the first file is kept
  ASSERT_TRUE(tm.WaitUntil([&] { return Count(tm.Capture(), "?Yes/No/All/Cancel") == 2; }))
      << tm.Capture();
  tm.Keys("y");  // the second replaced
  ASSERT_TRUE(tm.WaitFor("status=0")) << tm.Capture();
  // Three: the two files that were not there and the one replaced. The one kept is not counted.
  EXPECT_NE(std::string::npos, tm.Capture().find("Done, 3 file(s), 0 error(s).")) << tm.Capture();
  EXPECT_TRUE(t.Get("OUT/" + HostName(order[0])) == old);
  EXPECT_TRUE(t.Get("OUT/" + HostName(order[1])) == source[order[1]]);
}

TEST_F(Sfx, VolumesAreFoundBesideTheProgram) {
  MakeArchive({"-v2"}, "VOL");
  ASSERT_TRUE(t.Has("VOL.X00"));
  ASSERT_EQ(0, Convert({"VOL.PEL"}).Status);
  // OUT lies one level below the program, so VOL.X00 is not in the current folder and must be
  // looked for next to VOL.EXE.
  PelRun r = Run("VOL.EXE", {});
  EXPECT_EQ(0, r.Status) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find(" Extracting volume C:\\")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("VOL.X00\n"));
  EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 0 error(s)."));
  ExpectExtracted("OUT");

  // An entry declined in the first volume is passed over in the next ones too.
  PelRun declined = Run("VOL.EXE", {}, "OUT", "n\nn\nn\nn\n");
  // The run before filled OUT, so each entry now raises its question. An entry that runs on into
  // VOL.X00 must not raise another there, hence exactly four.
  EXPECT_EQ(4, Count(declined.Out, "?Yes/No/All/Cancel")) << declined.Out;
  EXPECT_EQ(0, declined.Status);

  // With the volume out of the way the run must fail and name what it looked for. Test mode is
  // used, so OUT is not involved.
  std::filesystem::rename(t / "VOL.X00", t / "VOL.OLD");
  PelRun missing = Run("VOL.EXE", {"t"});
  EXPECT_EQ(1, missing.Status);
  EXPECT_NE(std::string::npos, missing.Out.find("\n Cannot find VOLUME : C:\\")) << missing.Out;
  std::filesystem::rename(t / "VOL.OLD", t / "VOL.X00");
}

// The name and place of the volume are right, so only what is inside it can tell that it belongs
// to another chain.
TEST_F(Sfx, AVolumeOfAnotherArchiveIsRefused) {
  MakeArchive({"-v2"}, "VOL");
  ASSERT_EQ(0, Convert({"VOL.PEL"}).Status);
  // Another chain, of other files, whose second volume takes VOL.X00's place.
  t.Put("OTHER/X1.DAT", buildtest::NoiseBytes(150000, 41));
  // Noise hardly packs, so the two files are large enough to need a second volume; the ASSERT
  // below confirms there is one.
  t.Put("OTHER/X2.DAT", buildtest::NoiseBytes(90000, 42));
  PelRun made = buildtest::Pel(t / "OTHER", {"a", "-v2", "../FOREIGN", "*.*"});
  ASSERT_TRUE(t.Has("FOREIGN.X00")) << made.Out;
  std::filesystem::copy_file(t / "FOREIGN.X00", t / "VOL.X00",
                             std::filesystem::copy_options::overwrite_existing);
  // An empty argument selects extraction, so the loop covers both modes that read the data.
  for (const char* mode : {"", "t"}) {
    std::filesystem::remove_all(t / "OUT");
    PelRun r = Run("VOL.EXE", {mode});
    EXPECT_EQ(1, r.Status) << mode << r.Out;
    EXPECT_NE(std::string::npos, r.Out.find(" Wrong PEL Volume C:\\")) << r.Out;
    EXPECT_NE(std::string::npos, r.Out.find("VOL.X00")) << r.Out;
    for (const std::string& f : FilesBelow(t / "OUT"))
      EXPECT_EQ(std::string::npos, f.find("X")) << "foreign file written: " << f;
  }
}

TEST_F(Sfx, FullDiskEndsWithTheWriteFailureLine) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  // A file may grow to 20 blocks of 512 bytes: the first one (of 70,000
  // bytes) does not fit.
  ASSERT_EQ("SUB\\B.BIN", buildtest::ReadArchive(t / "ARCH.PEL").Names()[0]);
  // Ignoring XFSZ is inherited by the program. Without that, the signal sent at the size limit
  // would kill it; with it, the write fails and the program can report it. The limit is 20 x 512 =
  // 10240 bytes against 70,000.
  PelRun r = Run("ARCH.EXE", {}, "OUT", "", "trap '' XFSZ; ulimit -f 20;");
  EXPECT_EQ(1, r.Status) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("\n Write erro :\n")) << r.Out;
  EXPECT_EQ(std::string::npos, r.Out.find("Done,"));
  // Neither the cut file nor its temporary one is left.
  EXPECT_TRUE(FilesBelow(t / "OUT").empty()) << *FilesBelow(t / "OUT").begin();
}

TEST_F(Sfx, AFileThatCannotBeCreatedEndsTheRun) {
  // Nothing can be created in /proc, not even by root.
  if (!buildtest::Exists("/proc/self")) GTEST_SKIP() << "no /proc here";
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  const std::string none;
  // Run would place the program in a folder of the test's tree, so Pel is called directly with
  // /proc as the current folder.
  PelRun r = buildtest::Pel("/proc", {}, &none, t / "ARCH.EXE", "timeout 60");
  EXPECT_EQ(1, r.Status) << r.Out;
  // The message names SUB\B.BIN, the first entry of the archive, so the run ended at the first
  // file it could not create and did not go on to the others.
  EXPECT_NE(std::string::npos, r.Out.find("\n  Can not create file  : C:\\PROC\\SUB\\B.BIN\n"))
      << r.Out;
  EXPECT_EQ(std::string::npos, r.Out.find("Done,"));
}

TEST_F(Sfx, PasswordArchiveIsRefusedBeforeAnythingIsCreated) {
  MakeArchive({"-p'secret'"});
  // autopel turns password archives down, so the file has to be joined by hand.
  MakeExe("ARCH.PEL", "ARCH.EXE");  // as if an older converter had made it
  const Bytes precious = {'k', 'e', 'e', 'p'};
  // An existing file and an "a" ready on input: if the refusal came too late, the question would
  // be answered with All and this file lost.
  t.Put("OUT/A.TXT", precious);
  const struct {
    const char* mode;
    const char* text;
  } cases[] = {
      {"", " Cannot extract a password-protected archive"},
      {"t", " Cannot test a password-protected archive"},
  };
  for (const auto& c : cases) {
    PelRun r = Run("ARCH.EXE", {c.mode}, "OUT", "a\n");
    EXPECT_EQ(1, r.Status) << c.mode;
    EXPECT_NE(std::string::npos, r.Out.find(c.text)) << r.Out;
    EXPECT_EQ(std::string::npos, r.Out.find("Ok!")) << r.Out;
    EXPECT_EQ(std::set<std::string>{"A.TXT"}, FilesBelow(t / "OUT"));
    EXPECT_TRUE(t.Get("OUT/A.TXT") == precious);
  }
  // The names are not enciphered: listing them is harmless.
  PelRun listed = Run("ARCH.EXE", {"l"});
  EXPECT_EQ(0, listed.Status);
  EXPECT_NE(std::string::npos, listed.Out.find(" SFX : ARCH.EXE    , 4 fisier(e)")) << listed.Out;
}

// Where `listed` is null, listing must succeed, because the damage lies in data it does not read.
// A cut inside the data is different: listing then cannot get to a next header and reports the
// damage too.
TEST_F(Sfx, DamagedArchivesAreReported) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  const Bytes exe = t.Get("ARCH.EXE");
  buildtest::Archive a = buildtest::ReadArchive(t / "ARCH.PEL");
  const buildtest::Stored* big = a.Find("A.TXT");
  ASSERT_NE(nullptr, big);
  const size_t base = stub.size();
  // An entry is its header, then its name, then its data, so the data starts KLM_SIZE and the
  // name's length after the entry's offset. `base` turns archive offsets into offsets in the
  // program.
  const size_t bigData = base + big->Offset + KLM_SIZE + big->Header._NamLen;
  const size_t second = base + a.Entries[1].Offset;
  const struct {
    const char* what;
    // These lambdas capture the offsets worked out above, which a plain function pointer could not
    // hold.
    std::function<void(Bytes*)> spoil;
    const char* text;    // test and extract
    const char* listed;  // list, which reads no data
  } cases[] = {
      {"main header check byte", [&](Bytes* b) { (*b)[base + 10] ^= 1; },
       " No PEL archive follows ", " No PEL archive follows "},
      {"no archive at all", [&](Bytes* b) { b->resize(base); }, " No PEL archive follows ",
       " No PEL archive follows "},
      {"entry data",
       [&](Bytes* b) {
         // Starts 40 bytes into the data and leaves header and name whole, so the entry is still
         // found and only its verdict changes.
         for (size_t k = 40; k < 400; k++) (*b)[bigData + k] ^= 0xA5;
       },
       "BAD!", nullptr},
      {"cut inside the data", [&](Bytes* b) { b->resize(bigData + 2000); }, "BAD!",
       " Archive damaged after entry 3"},
      {"noise after the main header",
       [&](Bytes* b) {
         // The noise has the length of what it replaces, so the size of the file gives nothing
         // away and the first header itself must be found wrong.
         Bytes noise = buildtest::NoiseBytes(b->size() - base - ARH_SIZE, 77);
         std::copy(noise.begin(), noise.end(), b->begin() + static_cast<long>(base + ARH_SIZE));
       },
       " Archive damaged after entry 0", " Archive damaged after entry 0"},
      {"second header flipped", [&](Bytes* b) { (*b)[second + 8] ^= 0x10; },
       " Archive damaged after entry 1", " Archive damaged after entry 1"},
      {"cut inside the second header", [&](Bytes* b) { b->resize(second + 10); },
       " Archive damaged after entry 1", " Archive damaged after entry 1"},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so damage does not add up from one to the next.
    Bytes spoilt = exe;
    c.spoil(&spoilt);
    WriteFile(t / "BAD.EXE", spoilt);
    chmod((t / "BAD.EXE").c_str(), 0755);
    for (const char* mode : {"t", "", "l"}) {
      std::filesystem::remove_all(t / "OUT");
      PelRun r = Run("BAD.EXE", {mode});
      const char* text = std::string(mode) == "l" ? c.listed : c.text;
      EXPECT_EQ(text ? 1 : 0, r.Status) << c.what << " " << mode << "\n" << r.Out << r.Err;
      if (text) {
        EXPECT_NE(std::string::npos, r.Out.find(text)) << c.what << " " << mode << "\n" << r.Out;
      }
      // Nothing but the archive's own names is ever written.
      for (const std::string& f : FilesBelow(t / "OUT")) {
        std::string stored = f;
        for (char& ch : stored)
          if (ch == '/') ch = '\\';
        // Damage may make a file incomplete, but it must not bring forth a name that was not
        // archived, nor leave a temporary file.
        EXPECT_EQ(1u, source.count(stored)) << c.what << ": " << f;
      }
    }
  }
}

// The answer "a" allows every replacement, yet a file may take an existing name only once its data
// has proved good. The kept file and the replaced name are both checked, as is D.TXT, which must
// come out as usual.
TEST_F(Sfx, ABadEntryNeverTakesTheNameOfAnExistingFile) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  buildtest::Archive a = buildtest::ReadArchive(t / "ARCH.PEL");
  const buildtest::Stored* big = a.Find("A.TXT");
  ASSERT_NE(nullptr, big);
  Bytes spoilt = t.Get("ARCH.EXE");
  size_t data = stub.size() + big->Offset + KLM_SIZE + big->Header._NamLen;
  // The same damage as the entry data case above: past the start of the data, with header and name
  // untouched.
  for (size_t k = 40; k < 400; k++) spoilt[data + k] ^= 0xA5;
  WriteFile(t / "BAD.EXE", spoilt);
  chmod((t / "BAD.EXE").c_str(), 0755);

  const Bytes precious = {'k', 'e', 'e', 'p'};
  t.Put("OUT/A.TXT", precious);
  PelRun r = Run("BAD.EXE", {}, "OUT", "a\n");
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ(74u, LineStarting(r.Out, "  Extracting A.TXT").find("BAD!")) << r.Out;
  EXPECT_TRUE(t.Get("OUT/A.TXT") == precious);
  EXPECT_TRUE(t.Get("OUT/D.TXT") == source["D.TXT"]);

  // Where nothing was, the damaged data stays under the name, for what can
  // be saved of it.
  std::filesystem::remove_all(t / "OUT");
  PelRun fresh = Run("BAD.EXE", {});
  EXPECT_EQ(1, fresh.Status);
  EXPECT_TRUE(t.Has("OUT/A.TXT"));
  // The damaged entry may decode to less than the original but not to more, and its content must
  // differ.
  EXPECT_LE(t.Get("OUT/A.TXT").size(), source["A.TXT"].size());
  EXPECT_FALSE(t.Get("OUT/A.TXT") == source["A.TXT"]);
  EXPECT_EQ(source.size(), FilesBelow(t / "OUT").size());  // no temporary file
}

TEST_F(Sfx, AnEntryNeverWritesMoreThanItsStatedSize) {
  MakeArchive({});
  buildtest::Archive a = buildtest::ReadArchive(t / "ARCH.PEL");
  const buildtest::Stored* big = a.Find("A.TXT");
  ASSERT_NE(nullptr, big);
  const struct {
    uint32_t stated;
    size_t left;  // bytes of A.TXT on disk after extraction
  } cases[] = {
      {10, 10},          // decodes far past it: output stops there
      {65536, 65536},    // stops inside a window
      {120100, 120000},  // the stream ends early
  };
  for (const auto& c : cases) {
    // Read again for each case, so only one stated size is wrong at a time.
    Bytes archive = t.Get("ARCH.PEL");
    KLM_Header h = big->Header;
    h._SizeCom = c.stated;
    // The check byte has to be made anew after the size is changed. Without it the header would be
    // reported as damaged and the limit on the output would not be reached.
    SealKlmHeader(&h);
    KlmToBytes(h, archive.data() + big->Offset);
    WriteFile(t / "SIZE.PEL", archive);
    MakeExe("SIZE.PEL", "SIZE.EXE");
    for (const char* mode : {"", "t"}) {
      std::filesystem::remove_all(t / "OUT");
      PelRun r = Run("SIZE.EXE", {mode});
      EXPECT_EQ(1, r.Status) << c.stated << " " << mode;
      EXPECT_NE(std::string::npos,
                LineStarting(r.Out, std::string(*mode ? " Testing  " : "  Extracting ") + "A.TXT")
                    .find("BAD!"))
          << c.stated << " " << mode << "\n"
          << r.Out;
      // An entry with a bad verdict still counts among the files, besides being an error; entries
      // refused for their name are not counted as files.
      EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 1 error(s).")) << r.Out;
      if (*mode) continue;
      Bytes out = t.Get("OUT/A.TXT");
      EXPECT_EQ(c.left, out.size()) << c.stated;
      // What was written must be the true beginning of the file. The sizes expected above never
      // exceed the source, so the comparison stays inside it.
      EXPECT_TRUE(std::equal(out.begin(), out.end(), source["A.TXT"].begin())) << c.stated;
      EXPECT_TRUE(t.Get("OUT/D.TXT") == source["D.TXT"]);
    }
  }
}

TEST_F(Sfx, HostileStoredNamesAreRefused) {
  MakeArchive({});
  Bytes archive = t.Get("ARCH.PEL");
  buildtest::Archive a = buildtest::ReadArchive(t / "ARCH.PEL");
  // Names of the same lengths: the check byte does not cover the name.
  const struct {
    const char* stored;
    const char* hostile;
  } renames[] = {
      {"A.TXT", "..\\XA"},
      {"SUB\\B.BIN", "..\\..\\B.B"},
      {"D.TXT", "\\SFXQ"},
  };
  for (const auto& n : renames) {
    const buildtest::Stored* e = a.Find(n.stored);
    ASSERT_NE(nullptr, e) << n.stored;
    // The name sits between header and data, so one of another length would shift the data or
    // spoil the header's length field. "..\..\B.B" has 9 characters, like SUB\B.BIN.
    ASSERT_EQ(strlen(n.hostile), e->Header._NamLen);
    memcpy(archive.data() + e->Offset + KLM_SIZE, n.hostile, strlen(n.hostile));
  }
  WriteFile(t / "EVIL.PEL", archive);
  // The converter checks the main header and not the entry names, so refusing them is left to the
  // extracting program.
  ASSERT_EQ(0, Convert({"EVIL.PEL"}).Status);
  // Run two levels down, so that a name climbing out would still land inside the test's tree:
  // "..\XA" at RUN/XA and "..\..\B.B" at its top. Both places are checked below.
  PelRun r = Run("EVIL.EXE", {}, "RUN/OUT");
  EXPECT_EQ(1, r.Status);
  for (const auto& n : renames)
    EXPECT_NE(std::string::npos, r.Out.find(std::string(" Unsafe name refused: ") + n.hostile))
        << n.hostile << "\n"
        << r.Out;
  // The refusals do not stop the run: the one entry with its own name is still extracted, and the
  // status tells of the other three.
  EXPECT_NE(std::string::npos, r.Out.find("Done, 1 file(s), 3 error(s)."));
  EXPECT_TRUE(t.Get("RUN/OUT/SUB/DEEP/C.TXT") == source["SUB\\DEEP\\C.TXT"]);
  EXPECT_EQ(std::set<std::string>{"SUB/DEEP/C.TXT"}, FilesBelow(t / "RUN/OUT"));
  EXPECT_FALSE(t.Has("RUN/XA"));
  EXPECT_FALSE(t.Has("B.B"));
  EXPECT_FALSE(buildtest::Exists("/SFXQ"));
}

TEST_F(Sfx, ControlBytesInNamesShowAsQuestionMarksAndMakeNoFile) {
  MakeArchive({});
  Bytes archive = t.Get("ARCH.PEL");
  buildtest::Archive a = buildtest::ReadArchive(t / "ARCH.PEL");
  const struct {
    const char* stored;
    const char* hostile;
    const char* shown;
  } renames[] = {
      {"A.TXT", "A\rB.T", "A?B.T"},
      {"D.TXT", "\x1b[2JD", "?[2JD"},
      {"SUB\\B.BIN", "SUB\\\b\n.B\x7f", "SUB\\??.B?"},
  };
  for (const auto& n : renames) {
    const buildtest::Stored* e = a.Find(n.stored);
    ASSERT_NE(nullptr, e) << n.stored;
    // Same length as the stored name, so that everything after it stays in place.
    ASSERT_EQ(strlen(n.hostile), e->Header._NamLen);
    memcpy(archive.data() + e->Offset + KLM_SIZE, n.hostile, strlen(n.hostile));
  }
  WriteFile(t / "CTRL.PEL", archive);
  ASSERT_EQ(0, Convert({"CTRL.PEL"}).Status);
  PelRun listed = Run("CTRL.EXE", {"l"});
  PelRun extracted = Run("CTRL.EXE", {});
  PelRun tested = Run("CTRL.EXE", {"t"}, "TEST");
  for (const PelRun* r : {&listed, &extracted, &tested}) {
    // No byte of a name reaches the output raw.
    EXPECT_EQ(std::string::npos, r->Out.find_first_of("\r\x1b\b\x7f")) << r->Out;
  }
  // Listing and testing need no file, so such names are shown and pass. Extraction would have to
  // create them, so it refuses them and ends with status 1.
  EXPECT_EQ(0, listed.Status);
  EXPECT_EQ(1, extracted.Status);
  EXPECT_EQ(0, tested.Status);  // testing creates nothing
  for (const auto& n : renames) {
    EXPECT_NE(std::string::npos, listed.Out.find(std::string(" ") + n.shown)) << n.shown;
    EXPECT_NE(std::string::npos,
              extracted.Out.find(std::string(" Unsafe name refused: ") + n.shown))
        << n.shown << "\n"
        << extracted.Out;
  }
  EXPECT_EQ(std::set<std::string>{"SUB/DEEP/C.TXT"}, FilesBelow(t / "OUT"));
  EXPECT_TRUE(FilesBelow(t / "TEST").empty());

  // A host folder's name is shown the same way, in the question too.
  t.Put("ODD\rDIR/SUB/DEEP/C.TXT", std::string("old"));
  // Three entries are refused for their names before any question, so the one "y" goes to C.TXT,
  // which exists already.
  PelRun odd = Run("CTRL.EXE", {}, "ODD\rDIR", "y\n");
  EXPECT_EQ(std::string::npos, odd.Out.find_first_of("\r\x1b\b\x7f")) << odd.Out;
  EXPECT_NE(std::string::npos, odd.Out.find("ODD?DIR\\SUB\\DEEP\\C.TXT ?Yes/No/All/Cancel"))
      << odd.Out;
  EXPECT_TRUE(t.Get("ODD\rDIR/SUB/DEEP/C.TXT") == source["SUB\\DEEP\\C.TXT"]);
}

// Three kinds of link, three outcomes. The link at A.TXT is replaced by the extracted file and its
// target keeps its bytes. The folder link at SUB stops both entries below it. The link to nothing
// at D.TXT is refused and left in place. That makes 1 file and 3 errors.
TEST_F(Sfx, LinksAreReplacedOrRefusedNeverWrittenThrough) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  const Bytes target = {'t', 'a', 'r', 'g', 'e', 't'};
  t.Put("ELSEWHERE/TARGET.TXT", target);
  std::filesystem::create_directories(t / "ELSEWHERE/DIR");
  std::filesystem::create_directories(t / "OUT");
  // A link to a file at an entry's name, a link to a directory on another's
  // way, and a link to nothing.
  std::filesystem::create_symlink(t / "ELSEWHERE/TARGET.TXT", t / "OUT/A.TXT");
  std::filesystem::create_symlink(t / "ELSEWHERE/DIR", t / "OUT/SUB");
  std::filesystem::create_symlink(t / "ELSEWHERE/NEW.TXT", t / "OUT/D.TXT");
  PelRun r = Run("ARCH.EXE", {}, "OUT", "a\n");
  EXPECT_EQ(1, r.Status) << r.Out;
  EXPECT_TRUE(t.Get("ELSEWHERE/TARGET.TXT") == target);
  EXPECT_TRUE(FilesBelow(t / "ELSEWHERE/DIR").empty());
  // Opening the dangling link for writing would have created this file.
  EXPECT_FALSE(t.Has("ELSEWHERE/NEW.TXT"));
  // The link at A.TXT is now the file itself.
  EXPECT_FALSE(std::filesystem::is_symlink(t / "OUT/A.TXT"));
  EXPECT_TRUE(t.Get("OUT/A.TXT") == source["A.TXT"]);
  EXPECT_TRUE(std::filesystem::is_symlink(t / "OUT/D.TXT"));
  EXPECT_NE(std::string::npos, r.Out.find(" Not a file, refused: D.TXT")) << r.Out;
  for (const char* name : {"SUB\\B.BIN", "SUB\\DEEP\\C.TXT"})
    EXPECT_NE(std::string::npos,
              r.Out.find(std::string(" Not a directory on the way, refused: ") + name))
        << name << "\n"
        << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("Done, 1 file(s), 3 error(s).")) << r.Out;
  // The temporary files carry names starting with PELSF, so none may be left by a replaced or a
  // refused entry.
  for (const std::string& f : FilesBelow(t / "OUT")) EXPECT_EQ(std::string::npos, f.find("PELSF"));
}

TEST_F(Sfx, ASignalLeavesNoHalfWrittenFile) {
  // One entry long enough to be caught while it is decoded.
  std::filesystem::create_directories(t / "BIG");
  ASSERT_EQ(0,
            system(("head -c 300000000 /dev/zero > " + buildtest::Quote(t / "BIG/Z.BIN")).c_str()));
  buildtest::Pel(t / "BIG", {"a", "-m0", "../Z", "Z.BIN"});
  std::filesystem::remove(t / "BIG/Z.BIN");
  ASSERT_EQ(0, Convert({"Z.PEL"}).Status);
  for (const char* sig : {"TERM", "HUP"}) {
    std::filesystem::remove_all(t / "OUT");
    std::filesystem::create_directories(t / "OUT");
    // The program runs in the background while the shell looks for the temporary file every 2 ms,
    // at most 5000 times, about 10 seconds. Only then is the signal sent, so that it arrives while
    // the file exists. The wait collects the program's status and also makes sure it has ended
    // before the folder is looked at.
    std::string out = support::ShellOutput(
        "cd " + buildtest::Quote(t / "OUT") +
        " && { ../Z.EXE </dev/null >/dev/null 2>&1 & pid=$!; seen=0; i=0;"
        " while [ $i -lt 5000 ]; do [ -e 'PELSF000.)S(' ] && { seen=1; break; }; sleep 0.002;"
        " i=$((i+1)); done; kill -" +
        std::string(sig) + " $pid; wait $pid; echo \"seen=$seen status=$?\"; }");
    if (out.find("seen=1") == std::string::npos)
      GTEST_SKIP() << "the entry was done too soon: " << out;
    // A run that was interrupted must not report success; which nonzero status it gives is left
    // open.
    EXPECT_EQ(std::string::npos, out.find("status=0")) << sig << " " << out;
    EXPECT_TRUE(FilesBelow(t / "OUT").empty()) << sig << ": " << *FilesBelow(t / "OUT").begin();
  }
}

// ---- On its own -----------------------------------------------------------------------

// The program headers of an ELF file: whether it asks for an interpreter or
// dynamic linking.
bool NeedsDynamicLinking(const Bytes& elf) {
  // Anything but a 64-bit image counts as needing it, so an unreadable stub fails the test instead
  // of passing for a static one. The 64 bytes are the full header, which makes the reads of its
  // fields below valid.
  if (elf.size() < 64 || elf[4] != 2) return true;
  // Reads a little-endian number by starting at its last byte: the bytes 38 00 give 0x38, which is
  // 56.
  auto field = [&](size_t at, int size) {
    uint64_t v = 0;
    for (int k = size - 1; k >= 0; k--) v = (v << 8) | elf[at + k];
    return v;
  };
  // The table's offset, the size of an entry and their count, at the places a 64-bit header has
  // them. The type is the first field of each entry.
  uint64_t phoff = field(32, 8), phentsize = field(54, 2), phnum = field(56, 2);
  for (uint64_t i = 0; i < phnum; i++) {
    uint64_t type = field(phoff + i * phentsize, 4);
    if (type == 2 || type == 3) return true;  // PT_DYNAMIC, PT_INTERP
  }
  return false;
}

TEST_F(Sfx, TheStubIsStaticAndRunsAloneInAnEmptyEnvironment) {
  EXPECT_FALSE(NeedsDynamicLinking(stub));
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  EXPECT_FALSE(NeedsDynamicLinking(t.Get("ARCH.EXE")));
  std::string ldd = support::ShellOutput("ldd " + buildtest::Quote(t / "ARCH.EXE") + " 2>&1");
  EXPECT_NE(std::string::npos, ldd.find("not a dynamic executable")) << ldd;

  // The program alone in a folder, run by an empty environment, from its
  // folder, from elsewhere through PATH, through a link and renamed.
  std::filesystem::create_directories(t / "ALONE");
  std::filesystem::create_directories(t / "ELSE");
  std::filesystem::copy_file(t / "ARCH.EXE", t / "ALONE/ARCH.EXE");
  std::filesystem::copy_file(t / "ARCH.EXE", t / "ALONE/renamed.bin");
  std::filesystem::create_symlink(t / "ALONE/ARCH.EXE", t / "ELSE/LINK.EXE");
  // The program must find its own file to get at the archive behind the stub. These runs vary how
  // it is named: by a path, by a bare name found through PATH, through a link, and under a name
  // that does not end in .EXE.
  const struct {
    const char* where;
    const char* command;
  } runs[] = {
      {"ALONE", "env -i ./ARCH.EXE"},
      {"ELSE", "env -i PATH=../ALONE ARCH.EXE"},
      {"ELSE", "env -i ./LINK.EXE"},
      {"ALONE", "env -i ./renamed.bin"},
  };
  for (const auto& run : runs) {
    // Extraction comes last, so the two modes before it run in a folder without the files. The
    // empty mode adds no argument to the command line at all.
    for (const char* mode : {"T", "L", ""}) {
      std::string out =
          support::ShellOutput("cd " + buildtest::Quote(t / run.where) + " && " + run.command +
                               " " + mode + " </dev/null; echo status=$?");
      EXPECT_NE(std::string::npos, out.find("status=0")) << run.command << " " << mode << out;
      if (*mode == 'L') {
        EXPECT_NE(std::string::npos, out.find(", 4 fisier(e)")) << run.command << out;
      } else {
        EXPECT_NE(std::string::npos, out.find("Done, 4 file(s), 0 error(s)."))
            << run.command << out;
      }
    }
    std::string dir = t / run.where;
    for (const auto& [name, bytes] : source)
      EXPECT_TRUE(t.Get(std::string(run.where) + "/" + HostName(name)) == bytes) << run.command;
    // Each folder serves two runs. Files left here would raise overwrite questions in the next
    // one, and with no input those count as No.
    for (const auto& [name, bytes] : source) std::filesystem::remove(dir + "/" + HostName(name));
  }

  // With nothing but the program in its root: no /proc, no /etc, no libraries.
  std::string jail = t / "JAIL";
  std::filesystem::create_directories(jail);
  std::filesystem::copy_file(t / "ARCH.EXE", jail + "/ARCH.EXE");
  std::string chroot = support::ShellOutput("command -v chroot");
  while (!chroot.empty() && chroot.back() == '\n') chroot.pop_back();
  if (chroot.empty()) GTEST_SKIP() << "no chroot here";
  std::string enter;
  // Plain chroot needs root. The second way makes a user namespace in which the caller is root,
  // which many systems allow to anyone. Both programs are given by full path, so they are still
  // found once env -i has cleared PATH.
  for (const std::string& how : {chroot, "$(command -v unshare) -r " + chroot}) {
    // Tried with a listing, which writes nothing, so a failed attempt leaves the jail as it was.
    std::string probe = support::ShellOutput(how + " " + buildtest::Quote(jail) +
                                             " /ARCH.EXE L </dev/null 2>&1; echo status=$?");
    if (probe.find("status=0") != std::string::npos) {
      enter = how;
      break;
    }
  }
  if (enter.empty()) GTEST_SKIP() << "neither chroot nor unshare is permitted here";
  // Testing goes first and extraction second; what extraction wrote to the root of the jail is
  // compared after the loop.
  for (const char* mode : {"T", ""}) {
    std::string out = support::ShellOutput("env -i " + enter + " " + buildtest::Quote(jail) +
                                           " /ARCH.EXE " + mode + " </dev/null; echo status=$?");
    EXPECT_NE(std::string::npos, out.find("Done, 4 file(s), 0 error(s).")) << enter << out;
    EXPECT_NE(std::string::npos, out.find("status=0")) << out;
  }
  ExpectExtracted("JAIL");
}

}  // namespace
