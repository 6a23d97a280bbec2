// The catalogue: opening, checking and walking archives, and enlisting their
// entries as panel records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/archive_builder.h"

using fixture::AppendEntry;
using fixture::AppendMain;
using fixture::Bytes;
using fixture::Entry;

namespace {

// Fixture for tests against the real catalogue code. The catalogue keeps its state in the globals
// Op, Prog and Arc, so SetUp puts back the parts that tests change, and each test gets its own
// host directory for the archives it writes.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ctXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    hostDir = tmpl;
    Op = {};
    Prog.PasswordOn = 0;
    Arc.LastAdded[0] = 0;
  }
  void TearDown() override {
    // The open archive lives in global state. Closing it here keeps a test that ends in the middle
    // of a walk from handing its file to the next one.
    CloseArchive();
    std::string cmd = "rm -rf '" + hostDir + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  // Writes the bytes as A.PEL and opens it; returns OpenArchive's answer.
  int Open(const Bytes& bytes, const char* name = "A.PEL") {
    // A second call with the same name overwrites the file, so one test can open several variants
    // in a row. The path is turned into its DOS form first, because OpenArchive takes DOS paths.
    std::string host = hostDir + "/" + name;
    EXPECT_TRUE(fixture::WriteHostFile(host, bytes));
    char dos[1024];
    EXPECT_EQ(0, DosFromHostPath(host.c_str(), dos, sizeof dos));
    return OpenArchive(dos);
  }
  // Every name a full walk reaches.
  std::vector<std::string> WalkNames() {
    // An empty result means either that the walk could not start or that it met no entry. Tests
    // that care about the difference must check BeginWalk themselves.
    std::vector<std::string> names;
    if (BeginWalk(1) != 0 || SeekNextEntry() != 0) return names;
    PanelEntry rec = {};
    char name[ENTRY_NAME_SIZE];
    while (ReadNextEntry(&rec, name, 1) == 0) {
      names.push_back(name);
      // Stops at 1001 names, so a chain of headers that leads back on itself fails the test
      // instead of hanging it.
      if (names.size() > 1000) break;  // a walk that does not end
    }
    return names;
  }
  // Root or directory view, as the panel reads it.
  std::vector<std::string> Enlist(const char* dir) {
    // Takes "" for the root or a directory with its closing backslash, such as "DIR\". EnlistFirst
    // starts over from the first entry, which is why one open archive can be viewed several times
    // in a row.
    snprintf(Op.ArchiveDir, sizeof Op.ArchiveDir, "%s", dir);
    std::vector<PanelEntry> panel;
    std::vector<std::string> shown;
    PanelEntry rec = {};
    int more = EnlistFirst(&rec);
    while (more == 0) {
      panel.push_back(rec);
      char text[32];
      PanelEntryName(text, rec, (rec.Flags & PE_KIND) == PE_DIRECTORY);
      shown.push_back(text);
      // The records collected so far are passed along so that a directory already shown can be
      // recognised. The record just pushed must be among them, and data() is fetched again on each
      // round because push_back may have moved the array.
      more = EnlistNextNew(&rec, panel.data(), static_cast<uint32_t>(panel.size()));
    }
    return shown;
  }
  std::string hostDir;
};

// The default of 40 bytes is relied on below, where a panel record is expected to show a size of
// 40.
Entry Named(const char* name, size_t size = 40) {
  Entry e;
  e.name = name;
  e.plain = fixture::Text(size);
  return e;
}

TEST_F(Catalogue, WalkReadsEveryEntryWithTotals) {
  Bytes a;
  AppendMain(a);
  size_t at1 = AppendEntry(a, Named("ONE.TXT", 100));
  size_t at2 = AppendEntry(a, Named("DIR\\TWO.TXT", 2000));
  size_t at3 = AppendEntry(a, Named("THREE", 1));
  ASSERT_EQ(1, Open(a));
  ASSERT_EQ(0, BeginWalk(1));
  ASSERT_EQ(0, SeekNextEntry());

  // The builder returns the offset of each header. The same offsets must come back as the record's
  // Position and as Arc.HeaderPos.
  const size_t at[3] = {at1, at2, at3};
  const char* names[3] = {"ONE.TXT", "DIR\\TWO.TXT", "THREE"};
  uint32_t size = 0, packed = 0;
  for (int k = 0; k < 3; k++) {
    PanelEntry rec = {};
    char name[ENTRY_NAME_SIZE];
    ASSERT_EQ(0, ReadNextEntry(&rec, name, 1)) << k;
    EXPECT_STREQ(names[k], name);
    EXPECT_EQ(at[k], uint32_t{rec.Position});
    EXPECT_EQ(at[k], Arc.HeaderPos);
    size += Arc.Entry._SizeCom;
    // _NextFile spans the header, the name and the packed data, so taking off the first two leaves
    // the packed bytes.
    packed += Arc.Entry._NextFile - KLM_SIZE - Arc.Entry._NamLen;
  }
  PanelEntry rec = {};
  char name[ENTRY_NAME_SIZE];
  // Reading past the last entry answers -1 and must leave the totals as they were: 100 + 2000 + 1
  // = 2101 bytes.
  EXPECT_EQ(-1, ReadNextEntry(&rec, name, 1));
  EXPECT_EQ(2101u, size);
  EXPECT_EQ(size, Arc.TotalSize);
  EXPECT_EQ(packed, Arc.TotalPacked);
  EXPECT_EQ(4u, Arc.Count);  // counting starts at 1 for the entry about to be read
  // WalkPos is counted from the end of the main header. After a full walk it equals the file
  // length less ARH_SIZE.
  EXPECT_EQ(a.size() - ARH_SIZE, Arc.WalkPos);
}

TEST_F(Catalogue, MainHeaderStateAndFailures) {
  Bytes a;
  // The three numbers are the comment flag, the password flag and the volume number.
  AppendMain(a, 1, 0, 0);
  a[9] = 101;  // locked: _Locked is outside the check byte
  ASSERT_EQ(1, Open(a));
  ASSERT_EQ(0, ReadMainHeader());
  EXPECT_EQ(1, Arc.Commented);
  EXPECT_EQ(10, Arc.Version);
  EXPECT_EQ(1, Arc.Locked);

  Bytes bad = a;
  bad[6] = 0;  // _Commented changed without a new check byte
  // Opening looks at the magic alone, so it still succeeds here. The wrong check byte comes to
  // light when BeginWalk reads the main header.
  ASSERT_EQ(1, Open(bad));
  EXPECT_EQ(-1, BeginWalk(1));
  EXPECT_EQ(nullptr, Arc.In);  // a failed walk closes the archive

  // Eleven bytes hold the magic but not a whole main header. ReadMainHeader has to report that
  // instead of using fields it never read.
  Bytes shortFile(a.begin(), a.begin() + 11);
  ASSERT_EQ(1, Open(shortFile));  // the magic is there
  EXPECT_EQ(1, ReadMainHeader());

  Bytes notOurs = a;
  notOurs[3] = 'X';
  EXPECT_EQ(0, Open(notOurs));
  // Two bytes are too few for the magic, and the file named in the next check does not exist. Both
  // give the same 0 as a file with a wrong magic.
  EXPECT_EQ(0, Open(Bytes{'T', 'I'}));
  EXPECT_EQ(0, OpenArchive("C:\\NO\\SUCH\\FILE.PEL"));
}

TEST_F(Catalogue, UpdateChecks) {
  struct Case {
    uint8_t vol;
    uint8_t password;
    uint8_t passwordOn;
    int want;
  };
  // An update is refused for an archive that is a volume, for one with a password, and for a plain
  // one when a new password is set. The first case has none of these and passes.
  const Case cases[] = {{0, 0, 0, 0}, {2, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    Bytes a;
    AppendMain(a, 0, c.password, c.vol);
    ASSERT_EQ(1, Open(a));
    Op.Updating = 1;
    Prog.PasswordOn = c.passwordOn;
    EXPECT_EQ(c.want, ReadMainHeader()) << int(c.vol) << int(c.password) << int(c.passwordOn);
    Op.Updating = 0;
    // The header is read a second time from the same open archive, so ReadMainHeader must not
    // depend on where the first call left the file.
    EXPECT_EQ(0, ReadMainHeader());  // reading alone accepts every one of them
  }
  // The last case leaves PasswordOn at 1.
  Prog.PasswordOn = 0;
}

TEST_F(Catalogue, DamagedHeaderEndsEveryWalk) {
  struct Case {
    const char* what;
    // Receives the offset of the third header and damages the archive from there on, leaving the
    // two entries before it intact.
    void (*spoil)(Bytes& a, size_t at);
  };
  const Case cases[] = {
      {"check byte", [](Bytes& a, size_t at) { a[at + 3] ^= 0x20; }},
      {"signature", [](Bytes& a, size_t at) { a[at] = static_cast<uint8_t>((a[at] & ~7) | 2); }},
      {"_NextFile 0 with its check byte",
       [](Bytes& a, size_t at) {
         KLM_Header h;
         KlmFromBytes(a.data() + at, &h);
         h._NextFile = 0;
         // Sealed again, so the check byte is right and only a test of _NextFile itself can stop
         // the walk. A distance of 0 would otherwise lead to the same header for ever.
         SealKlmHeader(&h);
         KlmToBytes(h, a.data() + at);
       }},
      {"_NextFile inside the name",
       [](Bytes& a, size_t at) {
         KLM_Header h;
         KlmFromBytes(a.data() + at, &h);
         // One less than the smallest valid distance: the next header would begin on the last
         // letter of this entry's name.
         h._NextFile = KLM_SIZE + h._NamLen - 1;
         SealKlmHeader(&h);
         KlmToBytes(h, a.data() + at);
       }},
      {"header cut short", [](Bytes& a, size_t at) { a.resize(at + 12); }},
      {"name cut short", [](Bytes& a, size_t at) { a.resize(at + KLM_SIZE + 2); }},
  };
  for (const Case& c : cases) {
    Bytes a;
    AppendMain(a);
    AppendEntry(a, Named("FIRST.TXT"));
    AppendEntry(a, Named("SECOND.TXT"));
    size_t at = AppendEntry(a, Named("THIRD.TXT"));
    // An intact entry behind the damage shows that the walk ends there and does not pick up again
    // further on. The two cases that shorten the file cut this entry off as well.
    AppendEntry(a, Named("FOURTH.TXT"));
    c.spoil(a, at);
    ASSERT_EQ(1, Open(a)) << c.what;
    std::vector<std::string> names = WalkNames();
    ASSERT_EQ(2u, names.size()) << c.what;
    EXPECT_EQ("SECOND.TXT", names[1]);
  }
}

TEST_F(Catalogue, EmptyArchiveHasNoEntries) {
  Bytes a;
  AppendMain(a);
  ASSERT_EQ(1, Open(a));
  // Reaching the end of the file right behind the main header is a normal end of the walk, with
  // the totals left at zero.
  EXPECT_TRUE(WalkNames().empty());
  EXPECT_EQ(0u, Arc.TotalSize);
}

TEST_F(Catalogue, RatioArithmetic) {
  // Headers only: the walk needs no data behind the last header.
  struct Case {
    uint32_t packed;
    uint32_t size;
    int ratio;  // as the signed byte holds it
    int tenths;
  };
  // Ratio and Tenths together are the packed share in tenths of a percent: 3 * 1000 / 7 = 428
  // gives 42 and 8. The limit matters for 32-bit arithmetic: 4,000,000 * 1000 still fits an
  // unsigned value, 5,000,000 * 1000 does not.
  const Case cases[] = {
      {3, 7, 42, 8},                   // 42.8 %
      {700, 1000, 70, 0},
      {5000000, 10000000, 50, 0},      // above 4,000,000: both divided by 1000
      {3999999, 4000000, 99, 9},       // just below its size
      {4000000, 4000000, 100, 0},      // the largest undivided value
      // Entries whose packed bytes reach their size are stored at 100 %,
      // whatever the byte's modulo would say (550 % -> 38, 10000 % -> 16).
      {11, 2, 100, 0},
      {4500000, 4000000, 100, 0},
      {100, 0, 100, 0},                // size 0 counts as 1
      {4000001, 0, 100, 0},
      {7, 7, 100, 0},
  };
  for (const Case& c : cases) {
    Bytes a;
    AppendMain(a);
    KLM_Header h = {};
    h._NamLen = 1;
    h._SizeCom = c.size;
    // The packed size has no field of its own here; it follows from _NextFile. With 3 packed bytes
    // and a name of one letter the distance is KLM_SIZE + 4.
    h._NextFile = KLM_SIZE + 1 + c.packed;
    // Must come after the last change to a field, since the check byte is computed from the
    // header.
    SealKlmHeader(&h);
    uint8_t b[KLM_SIZE];
    KlmToBytes(h, b);
    a.insert(a.end(), b, b + KLM_SIZE);
    a.push_back('X');
    ASSERT_EQ(1, Open(a));
    ASSERT_EQ(0, BeginWalk(1));
    ASSERT_EQ(0, SeekNextEntry());
    PanelEntry rec = {};
    char name[ENTRY_NAME_SIZE];
    // _NextFile points past the end of the file in these cases, and the entry must still be read.
    ASSERT_EQ(0, ReadNextEntry(&rec, name, 0));
    EXPECT_EQ(c.ratio, rec.Ratio) << c.packed << "/" << c.size;
    EXPECT_EQ(c.tenths, rec.Tenths) << c.packed << "/" << c.size;
  }
}

TEST_F(Catalogue, PanelEntryNameAndPacked) {
  PanelEntry e = {};
  strcpy(e.Name, "README");
  strcpy(e.Ext, "TXT");
  char out[32];
  PanelEntryName(out, e, 0);
  EXPECT_STREQ("README.TXT", out);
  strcpy(e.Ext, "");
  // The last argument asks for the directory form with its closing backslash. An empty extension
  // adds no dot.
  PanelEntryName(out, e, 1);
  EXPECT_STREQ("README\\", out);

  struct Case {
    uint32_t size;
    int8_t ratio;
    uint8_t tenths;
    uint32_t want;
  };
  // The packed size is worked back from the ratio: 1000 * 123 / 1000 = 123. For 2,000,000 at 50.5
  // % the division comes first, 2000 * 505 = 1,010,000, which keeps the product small.
  const Case cases[] = {
      {1000, 12, 3, 123},
      {1000000, 50, 0, 500000},
      {2000000, 50, 5, 1010000},  // above 1,000,000 the size is divided first
      {2500, 100, 0, 2500},
  };
  for (const Case& c : cases) {
    e.Size = c.size;
    e.Ratio = c.ratio;
    e.Tenths = c.tenths;
    EXPECT_EQ(c.want, PanelEntryPacked(e)) << c.size;
  }
}

TEST_F(Catalogue, EnlistAtRootAndInsideDirectory) {
  Bytes a;
  AppendMain(a);
  for (const char* n : {"DIR\\A.TXT", "DIR\\B.TXT", "C.TXT"}) AppendEntry(a, Named(n));
  ASSERT_EQ(1, Open(a));
  // Two files lie in DIR, yet it is listed once, at the place where its first file stands in the
  // archive.
  EXPECT_EQ((std::vector<std::string>{"DIR\\", "C.TXT"}), Enlist(""));
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), Enlist("DIR\\"));
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), Enlist("dir\\"));  // case-blind
  EXPECT_TRUE(Enlist("NONE\\").empty());
}

TEST_F(Catalogue, EnlistKeepsEveryDirectoryOnce) {
  // DIR\ must neither hide SUBDIR\ nor X\, which hold a component of the same
  // text further on; a directory seen again later is still shown once.
  Bytes a;
  AppendMain(a);
  for (const char* n : {"DIR\\A", "SUBDIR\\B", "X\\DIR\\C", "DIR\\D", "E.TXT", "SUBDIR\\F"})
    AppendEntry(a, Named(n));
  ASSERT_EQ(1, Open(a));
  EXPECT_EQ((std::vector<std::string>{"DIR\\", "SUBDIR\\", "X\\", "E.TXT"}), Enlist(""));
  EXPECT_EQ((std::vector<std::string>{"DIR\\"}), Enlist("X\\"));
}

TEST_F(Catalogue, EnlistCutsLongComponentsTo83) {
  Bytes a;
  AppendMain(a);
  for (const char* n : {"LONGDIRECTORY\\X.TXT", "VERYLONGNAME.TEXT", "D.IR\\Y", "NOEXT"})
    AppendEntry(a, Named(n));
  ASSERT_EQ(1, Open(a));
  std::vector<std::string> root = Enlist("");
  EXPECT_EQ((std::vector<std::string>{"LONGDIRE\\", "VERYLONG.TEX", "D.IR\\", "NOEXT"}), root);

  // The kind and the volume split bits come from the entry.
  Bytes b;
  AppendMain(b);
  Entry e = Named("PART.DAT");
  e.flag = FLAG_FIRST;
  AppendEntry(b, e);
  ASSERT_EQ(1, Open(b, "B.PEL"));
  Op.ArchiveDir[0] = 0;
  PanelEntry rec = {};
  ASSERT_EQ(0, EnlistFirst(&rec));
  // The entry's split bits sit four places higher in the record's Flags. Comparing the whole value
  // also shows that a plain file sets nothing else.
  EXPECT_EQ(FLAG_FIRST << 4, rec.Flags);
  EXPECT_STREQ("PART", rec.Name);
  EXPECT_STREQ("DAT", rec.Ext);
  EXPECT_EQ(40u, uint32_t{rec.Size});
  // The first entry starts directly behind the main header.
  EXPECT_EQ(ARH_SIZE, uint32_t{rec.Position});
}

TEST_F(Catalogue, LongArchiveShowsEnlistingProgress) {
  Bytes a;
  AppendMain(a);
  for (int k = 0; k < 350; k++) {
    char n[16];
    snprintf(n, sizeof n, "F%03d", k);
    AppendEntry(a, Named(n, 1));
  }
  ASSERT_EQ(1, Open(a));
  // The walk itself draws the progress box, and its text is still on the headless screen when the
  // rows are read back.
  EXPECT_EQ(350u, WalkNames().size());
  char row[81];
  HeadlessRowText(8, 26, 56, row);
  EXPECT_NE(nullptr, strstr(row, " Please wait ")) << row;
  // The count on the screen trails the 350 entries walked, because it is not redrawn for each of
  // them.
  HeadlessRowText(10, 29, 54, row);
  EXPECT_NE(nullptr, strstr(row, "  342 files enlisted")) << row;
}

}  // namespace

#include "catalogue/panel.h"

namespace {

TEST_F(Catalogue, OpenByPanelIndex) {
  Bytes a;
  AppendMain(a);
  std::string host = hostDir + "/ARC.PEL";
  ASSERT_TRUE(fixture::WriteHostFile(host, a));
  char dos[1024];
  ASSERT_EQ(0, DosFromHostPath(hostDir.c_str(), dos, sizeof dos));
  // DosSetDrive counts drives from 0 for A. Drive and directory are both set because the panel
  // records hold bare names, which are looked up in the current directory.
  DosSetDrive(dos[0] - 'A');
  ASSERT_EQ(0, DosChDir(dos));
  PanelEntry items[2] = {};
  strcpy(items[0].Name, "NOPE");
  strcpy(items[1].Name, "ARC");
  strcpy(items[1].Ext, "PEL");
  Panel.Items = items;
  // Last is the index of the last record, not their number, so 1 means two records and index 2 is
  // already outside.
  Panel.Last = 1;
  // This record exists but no file of that name does.
  EXPECT_EQ(0, OpenArchiveIndex(0));
  EXPECT_EQ(1, OpenArchiveIndex(1));
  EXPECT_STREQ("ARC.PEL", Prog.ArchivePath);
  EXPECT_EQ(0, OpenArchiveIndex(2));  // past the last record
  // The records are a local array, so the global panel must let go of them before the function
  // returns. A Last of -1 stands for an empty panel.
  Panel.Items = nullptr;
  Panel.Last = -1;
}

}  // namespace
