// The real pel binary run in temporary directories with the plain back-end:
// usage, command choice, exit status, archive-name completion and the two
// listings byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/host_files.h"
#include "support/tmux.h"

using fixture::AppendEntry;
using fixture::AppendMain;
using fixture::AppendRawEntry;
using fixture::Bytes;
using fixture::Entry;

namespace {

struct PelRun {
  int status;
  std::string out;
  std::string err;
};

using support::Quote;
using support::ReadText;

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/clXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { ASSERT_EQ(0, system(("rm -rf " + Quote(dir)).c_str())); }

  PelRun Pel(const std::vector<std::string>& args) {
    std::string cmd = "cd " + Quote(dir) + " && " + Quote(std::string(PEL_BIN_DIR) + "/pel");
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " < /dev/null > " + Quote(dir + "/.out") + " 2> " + Quote(dir + "/.err");
    int rc = system(cmd.c_str());
    PelRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadText(dir + "/.out");
    r.err = ReadText(dir + "/.err");
    unlink((dir + "/.out").c_str());
    unlink((dir + "/.err").c_str());
    return r;
  }
  void Write(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(fixture::WriteHostFile(dir + "/" + name, bytes));
  }
  std::string dir;
};

// The separator as the plain back-end shows it: 78 box-drawing lines.
std::string Sep() {
  std::string s;
  for (int k = 0; k < 78; k++) s += "\xE2\x94\x80";
  return s + "\n";
}

// The headings as finished lines: an empty line first, the trailing blanks
// of the row gone.
const char* const ShortHead =
    "\n Name                Size      Packed     Ratio     Date      Time    CRC-32\n";
const char* const LongHead =
    "\n Name                                          Size    Packed  Ratio  CRC-32\n";

std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

struct Listed {
  std::string name;  // as stored
  uint32_t size;
  uint32_t nextFile;
  uint16_t date;
  uint16_t time;
  uint32_t crc;
};

// One line of either listing, from the stored fields.
std::string Line(const Listed& e, bool brief) {
  uint64_t r = uint64_t(e.nextFile) * 1000 / (uint64_t(e.size) + 1);
  unsigned w = unsigned(r / 10 > 100 ? 100 : r / 10), t = unsigned(r % 10);
  unsigned long p = e.nextFile < e.size ? e.nextFile : e.size;
  std::string date =
      Fmt("%02d-%02d-%02d", e.date & 31, (e.date >> 5) & 15, (1980 + (e.date >> 9)) % 100);
  std::string time = Fmt("%02d-%02d-%02d", e.time >> 11, (e.time >> 5) & 63, (e.time & 31) * 2);
  if (brief) {
    std::string base =
        e.name.substr(e.name.rfind('\\') == std::string::npos ? 0 : e.name.rfind('\\') + 1);
    return Fmt(" %-12s   %9lu   %9lu     %3u.%1u%%  %8s  %8s  %08lX\n", base.c_str(),
               (unsigned long)e.size, p, w, t, date.c_str(), time.c_str(), (unsigned long)e.crc);
  }
  return Fmt(" %-40s %9lu %9lu %3u.%1u%% %08lX\n", e.name.c_str(), (unsigned long)e.size, p, w, t,
             (unsigned long)e.crc);
}

std::string Totals(const std::string& archive, const std::vector<Listed>& es, bool brief) {
  uint64_t size = 0, packed = 0;
  for (const Listed& e : es) {
    size += e.size;
    packed += e.nextFile;
  }
  uint64_t r = packed * 100 / (size + 1);
  unsigned R = unsigned(r > 100 ? 100 : r);
  std::string s = brief ? Fmt(" %-12s   %9lu   %9lu       %3u%%", archive.c_str(),
                              (unsigned long)size, (unsigned long)packed, R)
                        : Fmt(" %-12s%-28s %9lu %9lu   %3u%%", archive.c_str(), " ",
                              (unsigned long)size, (unsigned long)packed, R);
  return s + Fmt(", %lu files\n", (unsigned long)es.size());
}

std::string Listing(const std::string& archive, const std::vector<Listed>& es, bool brief) {
  std::string s = brief ? ShortHead : LongHead;
  s += Sep();
  for (const Listed& e : es) s += Line(e, brief);
  return s + Sep() + Totals(archive, es, brief);
}

// Adds an entry with stored blocks and returns what the listing shows of it.
Listed Add(Bytes& a, const Entry& e) {
  size_t at = AppendEntry(a, e);
  KLM_Header h;
  KlmFromBytes(a.data() + at, &h);
  return Listed{e.name, h._SizeCom, h._NextFile, h._Date, h._Time, h._FileCRC};
}

// The usage as the plain back-end writes it: the text's CR LF and its lone
// LF both end a line, the trailing blanks of a row are gone, and the long
// second line wraps at the 80th column as on the screen.
std::string UsageText() {
  return std::string("\nPEL Archiver Ver 1.02 [Oct 17 1997], file archiver for DOS") +
         "\n"
         "Usage:   PEL <command> -<switch 1> ... -<switch N> <archive> <files...>\n"
         "         <path_to_extract>\n"
         "         or  PEL\n"
         "\n"
         " <Commands>\n"
         " a  Add files to archive           u  Update files in archive\n"
         " f  Freshen files in archive       m  Move to archive\n"
         " x  Extract files with full path   e  Extract archive files\n"
         " d  Delete archive files           v  Verbosely list contents of archive\n"
         " l  List contents of archive       en Enters the specified archive\n"
         " t  Test archive files             k  Lock Archive\n"
         " ?  [ -?, -H, -h, /?, /H, /h]  Shows this help\n"
         "\n"
         "<Switches>\n"
         "\n"
         " r  Recurse subdirectories\n"
         " y  Assume YES on all queries       n  Assume NO on all queries\n"
         " c'file'  Set 'file' as commentary  p'passw' Set the password\n"
         " o+ Overwrite existing files        o- Do not overwrite existing files\n"
         " m<0..7> Compression level 0 = Fastest... 3 = Normal(default)... 7 = Max\n"
         " v<1..9> Set Volume 1=Auto, 2=50K, 3=100K..., 6=720K, 7=1.2M, 8=1.44M, 9=2.88M\n";
}

TEST_F(Cli, UsageByteForByte) {
  for (const char* arg : {"?", "-h", "/?", "/H", "-?"}) {
    PelRun r = Pel({arg});
    EXPECT_EQ(1, r.status) << arg;
    EXPECT_EQ(UsageText(), r.out) << arg;
  }
}

TEST_F(Cli, CommandChoice) {
  // No command letter at all: nothing happens, and the run did not go well.
  PelRun none = Pel({"qq", "WORK"});
  EXPECT_EQ(2, none.status);
  EXPECT_EQ("", none.out);
  // "list" holds a "t" (test) before the list letters are tried: test needs
  // an archive operand, so without one it prints the usage.
  EXPECT_EQ(UsageText(), Pel({"list"}).out);
  // Every command that needs an archive prints the usage without one (also
  // after switches) and ends as a failed run; asked for, the usage is a run
  // that went well.
  const std::vector<std::vector<std::string>> missing = {{"a"},
                                                         {"u"},
                                                         {"f"},
                                                         {"m"},
                                                         {"k"},
                                                         {"t"},
                                                         {"d"},
                                                         {"e"},
                                                         {"x"},
                                                         {"en"},
                                                         {"a", "-r", "-m7"},
                                                         {"x", "-o+"}};
  for (const std::vector<std::string>& args : missing) {
    PelRun r = Pel(args);
    EXPECT_EQ(UsageText(), r.out) << args[0];
    EXPECT_EQ(2, r.status) << args[0] << " " << args.size();
  }
  EXPECT_EQ(1, Pel({"?"}).status);
  // Listing without an operand opens nothing and says nothing.
  EXPECT_EQ("", Pel({"l"}).out);
}

// A run that went well ends with 1, one that had failures with 2.
TEST_F(Cli, StatusTellsAFailedRun) {
  Bytes good, bad;
  AppendMain(good);
  AppendMain(bad);
  Entry e;
  e.name = "A.TXT";
  e.plain = fixture::Text(300);
  AppendEntry(good, e);
  size_t at = AppendEntry(bad, e);
  bad[at + KLM_SIZE + e.name.size() + 20] ^= 0x55;  // a stored byte: the CRC fails
  Write("GOOD.PEL", good);
  Write("BAD.PEL", bad);
  Write("X.TXT", {'x'});
  EXPECT_EQ(1, Pel({"t", "GOOD"}).status);
  PelRun t = Pel({"t", "BAD"});
  EXPECT_EQ(2, t.status) << t.out;
  EXPECT_NE(std::string::npos, t.out.find("BAD!")) << t.out;
  EXPECT_EQ(1, Pel({"k", "GOOD"}).status);
  PelRun add = Pel({"a", "GOOD", "X.TXT"});
  EXPECT_EQ(2, add.status) << add.out << add.err;
  EXPECT_NE(std::string::npos, add.err.find("Archive is Locked")) << add.err;
}

TEST_F(Cli, EmptyArchiveBothForms) {
  Bytes a;
  AppendMain(a);
  Write("EMPTY.PEL", a);
  PelRun s = Pel({"l", "EMPTY"});
  EXPECT_EQ(1, s.status);
  std::string want = std::string(ShortHead) + Sep() + Sep() +
                     " EMPTY.PEL              0           0         0%, 0 files\n";
  EXPECT_EQ(want, s.out);
  PelRun v = Pel({"v", "EMPTY"});
  want = std::string(LongHead) + Sep() + Sep() + " EMPTY.PEL" + std::string(31, ' ') +
         "         0         0     0%, 0 files\n";
  EXPECT_EQ(want, v.out);
}

TEST_F(Cli, ListingOfEntriesByteForByte) {
  Bytes a;
  AppendMain(a, 1);
  std::vector<Listed> es;
  Entry comment;
  comment.name = "COMMENT";
  comment.plain = fixture::Text(300);
  es.push_back(Add(a, comment));
  Entry incompressible;
  incompressible.name = "README.TXT";
  incompressible.plain = fixture::Noise(1000);
  incompressible.date = fixture::Date(1999, 12, 31);
  incompressible.time = fixture::Time(23, 59, 58);
  es.push_back(Add(a, incompressible));
  Entry later;
  later.name = "SUB\\DIR\\NEW2005.DAT";
  later.plain = fixture::Text(70000);  // three stored blocks
  later.date = fixture::Date(2005, 1, 2);
  later.time = fixture::Time(3, 4, 6);
  es.push_back(Add(a, later));
  Entry y2k;
  y2k.name = "Y2K";
  y2k.plain = fixture::Text(5);
  y2k.date = fixture::Date(2000, 2, 29);
  es.push_back(Add(a, y2k));
  Write("WORK.PEL", a);

  PelRun s = Pel({"l", "WORK"});
  EXPECT_EQ(1, s.status);
  EXPECT_EQ(Listing("WORK.PEL", es, true), s.out);
  PelRun v = Pel({"v", "WORK"});
  EXPECT_EQ(Listing("WORK.PEL", es, false), v.out);

  // The incompressible entry, written out in full: packed column capped at
  // the size, ratio whole part capped at 100, tenths as computed (1041 x
  // 1000 / 1001 = 1039 per mille).
  char crc[16];
  snprintf(crc, sizeof crc, "%08lX", (unsigned long)es[1].crc);
  std::string line =
      std::string(" README.TXT          1000        1000     100.9%  31-12-99  23-59-58  ") + crc +
      "\n";
  ASSERT_EQ(1041u, es[1].nextFile);
  EXPECT_NE(std::string::npos, s.out.find(line)) << s.out;
  // Years from 2000 on keep the eight-character field: two digits.
  EXPECT_NE(std::string::npos, s.out.find("  02-01-05  03-04-06  ")) << s.out;
  EXPECT_NE(std::string::npos, s.out.find("  29-02-00  ")) << s.out;
  // The comment entry comes first.
  EXPECT_EQ(std::string(ShortHead).size() + Sep().size(), s.out.find(" COMMENT     "));
}

TEST_F(Cli, LargeEntriesKeepTheirRatios) {
  // 10,000,000 bytes packed into 5,000,000: the per-mille product passes 32
  // bits. Both entries' data are zeros that are never decoded.
  Bytes a;
  AppendMain(a);
  std::vector<Listed> es;
  uint16_t d = fixture::Date(1997, 10, 17), t = fixture::Time(10, 0, 0);
  AppendRawEntry(a, "BIG.DAT", 10000000, 5000000, d, t, 0x12345678);
  es.push_back(Listed{"BIG.DAT", 10000000, KLM_SIZE + 7 + 5000000, d, t, 0x12345678});
  AppendRawEntry(a, "HUGE.BIN", 6000000, 5500000, d, t, 0xDEADBEEF);
  es.push_back(Listed{"HUGE.BIN", 6000000, KLM_SIZE + 8 + 5500000, d, t, 0xDEADBEEF});
  Write("BIG.PEL", a);
  PelRun s = Pel({"l", "BIG"});
  EXPECT_EQ(Listing("BIG.PEL", es, true), s.out);
  EXPECT_NE(std::string::npos, s.out.find("    10000000     5000027      50.0%")) << s.out;
  EXPECT_NE(std::string::npos, s.out.find("     6000000     5500028      91.6%")) << s.out;
  EXPECT_NE(std::string::npos, s.out.find("    16000000    10500055        65%, 2 files")) << s.out;
  EXPECT_EQ(Listing("BIG.PEL", es, false), Pel({"v", "BIG"}).out);
}

TEST_F(Cli, DamagedEntryEndsTheListing) {
  Bytes a;
  AppendMain(a);
  std::vector<Listed> es;
  Entry e;
  e.name = "FIRST.TXT";
  e.plain = fixture::Text(500);
  es.push_back(Add(a, e));
  e.name = "SECOND.TXT";
  es.push_back(Add(a, e));
  e.name = "BROKEN.TXT";
  size_t at = AppendEntry(a, e);
  a[at + 3] ^= 1;  // check byte
  e.name = "AFTER.TXT";
  AppendEntry(a, e);
  Write("DAMAGED.PEL", a);
  PelRun r = Pel({"l", "DAMAGED"});
  // The entries before the damage and their totals, then the damage named:
  // a run with an error.
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(Listing("DAMAGED.PEL", es, true), r.out);
  EXPECT_NE(std::string::npos, r.err.find(" Archive damaged after entry 2 ")) << r.err;
}

TEST_F(Cli, WrongMainHeaderListsNothingAndSaysWhy) {
  Bytes a;
  AppendMain(a);
  Entry e;
  e.name = "A.TXT";
  e.plain = fixture::Text(10);
  AppendEntry(a, e);
  a[8] = 3;  // _Vol changed behind the check byte's back
  Write("BAD.PEL", a);
  PelRun r = Pel({"v", "BAD"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_NE(std::string::npos, r.err.find("BAD.PEL: Archive Header DAMAGED\n")) << r.err;
  Bytes notArchive = {'N', 'O', 'P', 'E', 0, 0, 0, 0, 0, 0, 0, 0};
  Write("NOPE.PEL", notArchive);
  PelRun nope = Pel({"l", "NOPE"});
  EXPECT_EQ("", nope.out);
  EXPECT_NE(std::string::npos, nope.err.find("NOPE.PEL: Is Not a PEL Archive\n")) << nope.err;
}

TEST_F(Cli, ArchiveNameCompletionAndSwitches) {
  Bytes a;
  AppendMain(a);
  std::vector<Listed> es;
  Entry e;
  e.name = "X.TXT";
  e.plain = fixture::Text(20);
  es.push_back(Add(a, e));
  Write("ARCH.PEL", a);
  std::string want = Listing("ARCH.PEL", es, true);
  // The typed extension is replaced; lower case resolves to the file.
  EXPECT_EQ(want, Pel({"l", "ARCH.ZIP"}).out);
  EXPECT_EQ(want, Pel({"l", "arch"}).out);
  // Two switches before the archive: the archive is the fourth argument.
  EXPECT_EQ(want, Pel({"l", "-r", "-m7", "ARCH", "*.*"}).out);
  // The first character decides the form: "-l" lists verbosely.
  EXPECT_EQ(Listing("ARCH.PEL", es, false), Pel({"-l", "ARCH"}).out);
  // Paths as a Unix shell types them: "/" separators, "..", from the root.
  ASSERT_EQ(0, system(("mkdir " + Quote(dir + "/sub")).c_str()));
  EXPECT_EQ(want, Pel({"l", "./sub/../ARCH.PEL"}).out);
  EXPECT_EQ(want, Pel({"l", dir + "/ARCH"}).out);
}

TEST_F(Cli, StoredNamesNeverReachTheTerminalAsControls) {
  Bytes a;
  AppendMain(a);
  Entry e;
  e.name = "A\x1b[2J\x1b]0;x\x07\r\nB";
  e.plain = fixture::Text(20);
  AppendEntry(a, e);
  Write("CTRL.PEL", a);
  for (const char* form : {"l", "v"}) {
    PelRun r = Pel({form, "CTRL"});
    EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << form;
    EXPECT_EQ(std::string::npos, r.out.find('\x07')) << form;
    // Every control byte (ESC, bell, CR and LF) shows as "?".
    EXPECT_NE(std::string::npos, r.out.find(" A?[2J?]0;x???B")) << form << r.out;
  }
}

TEST_F(Cli, SettingsFileIsReadBesideTheProgram) {
  // A copy of the program in its own folder, run from another one: only the
  // settings file beside it counts. Its log byte makes the run leave a log
  // in the current directory, which shows that it was read.
  ASSERT_EQ(0, system(("mkdir " + Quote(dir + "/bin") + " " + Quote(dir + "/work")).c_str()));
  ASSERT_EQ(
      0, system(("cp " + Quote(std::string(PEL_BIN_DIR) + "/pel") + " " + Quote(dir + "/bin/pel"))
                    .c_str()));
  Bytes a;
  AppendMain(a);
  Write("work/A.PEL", a);
  Write("work/PEL_.cfg", {1, 0, 0, 3, 0, 0});  // in the current directory: ignored
  std::string cmd =
      "cd " + Quote(dir + "/work") + " && ../bin/pel l A < /dev/null > /dev/null 2>&1";
  ASSERT_EQ(1, WEXITSTATUS(system(cmd.c_str())));
  EXPECT_NE(0, access((dir + "/work/PEL_.LOG").c_str(), F_OK));
  EXPECT_NE(0, access((dir + "/work/pel_.log").c_str(), F_OK));

  // The file is found by its DOS name, whatever the case of its host name.
  for (const char* name : {"PEL_.cfg", "pel_.CFG"}) {
    SCOPED_TRACE(name);
    unlink((dir + "/bin/PEL_.cfg").c_str());
    unlink((dir + "/work/PEL_.LOG").c_str());
    unlink((dir + "/work/pel_.log").c_str());
    Write(std::string("bin/") + name, {1, 0, 0, 3, 0, 0});
    ASSERT_EQ(1, WEXITSTATUS(system(cmd.c_str())));
    std::string log = ReadText(dir + "/work/PEL_.LOG") + ReadText(dir + "/work/pel_.log");
    EXPECT_NE(std::string::npos, log.find(" PEL Error Report ")) << log;
  }
}

TEST_F(Cli, StoredNamesOnTheTerminalBackEnd) {
  if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Bytes a;
  AppendMain(a);
  Entry e;
  e.name = "A\x1b[2J\x1b[HZ.TXT";  // would clear the screen if it reached the terminal raw
  e.plain = fixture::Text(20);
  AppendEntry(a, e);
  Write("CTRL.PEL", a);
  support::Tmux t("pelfmt");
  std::string script = "cd " + Quote(dir) + " && echo MARKER-BEFORE && " +
                       Quote(std::string(PEL_BIN_DIR) + "/pel") +
                       " l CTRL; echo MARKER-AFTER; sleep 30";
  ASSERT_EQ(0, t.Run("new-session -d -x 100 -y 30 " + Quote(script)));
  t.WaitFor("MARKER-AFTER", false, 5000);
  std::string pane = t.Capture();
  EXPECT_NE(std::string::npos, pane.find("MARKER-AFTER")) << pane;
  EXPECT_NE(std::string::npos, pane.find("MARKER-BEFORE")) << pane;  // the screen was not cleared
  EXPECT_NE(std::string::npos, pane.find(" A?[2J?[HZ.TXT")) << pane;
}

TEST_F(Cli, LockParsesNoSwitches) {
  Bytes a;
  AppendMain(a);
  Entry e;
  e.name = "A.TXT";
  e.plain = fixture::Text(10);
  AppendEntry(a, e);
  Write("WORK.PEL", a);
  // "-r" is taken as the archive name: -R.PEL is not there (an error), and
  // WORK.PEL stays open to change.
  PelRun r = Pel({"k", "-r", "WORK"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_NE(std::string::npos, r.err.find("-R.PEL: Archive Not Found\n")) << r.err;
  EXPECT_EQ(100, static_cast<uint8_t>(ReadText(dir + "/WORK.PEL")[9]));
  // Named directly, the archive is locked.
  EXPECT_EQ(1, Pel({"k", "WORK"}).status);
  EXPECT_NE(100, static_cast<uint8_t>(ReadText(dir + "/WORK.PEL")[9]));
}

}  // namespace
