// Find first / find next: order, "." and "..", attribute filtering, wildcard
// patterns and what kinds of host entries are listed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos_fixture.h"
#include "platform/bios.h"

namespace {

class DosFind : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

struct Found {
  std::string name;
  uint8_t attrib;
  uint32_t size;
};

std::vector<Found> Find(const std::string& pattern, uint8_t mask) {
  std::vector<Found> out;
  DosFindData fd;
  for (int r = DosFindFirst(pattern.c_str(), mask, &fd); r == 0; r = DosFindNext(&fd))
    out.push_back({fd.name, fd.attrib, fd.size});
  EXPECT_EQ(fd.search, nullptr);  // a search run to its end frees its state
  return out;
}

std::vector<std::string> Names(const std::vector<Found>& v) {
  std::vector<std::string> out;
  for (const Found& f : v) out.push_back(f.name);
  return out;
}

typedef std::vector<std::string> Strings;

TEST_F(DosFind, DotsComeFirstBelowTheRootThenHostOrder) {
  mkdir((Dir / "SUB").c_str(), 0777);
  for (const char* n : {"b", "B2", "a", "SUB/z.txt", "SUB/Y.TXT"}) WriteHost(Dir / n, "x");
  // At the drive's root: no dots; bytewise order of the host names.
  EXPECT_EQ(Names(Find("D:\\*.*", 0x37)), (Strings{"B2", "SUB", "A", "B"}));
  EXPECT_EQ(Names(Find("D:\\SUB\\*.*", 0x37)), (Strings{".", "..", "Y.TXT", "Z.TXT"}));
  // Relative to the drive's current directory.
  ASSERT_EQ(DosChDir("D:\\SUB"), 0);
  EXPECT_EQ(Names(Find("D:*.*", 0x37)), (Strings{".", "..", "Y.TXT", "Z.TXT"}));
  std::vector<Found> dots = Find("D:*.*", 0x37);
  EXPECT_EQ(dots[0].attrib, FA_DIREC);
  EXPECT_EQ(dots[1].attrib, FA_DIREC);
}

// A large folder is ordered the same way: names that share their first
// eight bytes or more, upper and lower case, all lengths.
TEST_F(DosFind, ALargeFolderIsListedInHostOrder) {
  for (int lower = 0; lower < 2; lower++) {
    SCOPED_TRACE(lower ? "some names in lower case" : "upper-case names only");
    TempDir d;
    MapDrives("D=" + d.Path);
    const char* alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    Strings hosts;
    uint32_t seed = 7;
    for (int i = 0; i < 400; i++) {
      seed = seed * 1103515245u + 12345u;
      std::string name;
      if (i % 3 == 0)  // the first eight bytes shared by several names
        name = std::string("ABCDEFG") + alnum[(seed >> 16) % 12] + "." +
               std::to_string((seed >> 8) % 100);
      else if (i % 3 == 1)
        name = "A" + std::to_string(i);
      else
        name = "M" + std::to_string(i) + ".TX";
      std::string up = name;
      if (lower && i % 3 == 0)
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      bool twin = false;
      for (const std::string& h : hosts) twin = twin || strcasecmp(h.c_str(), up.c_str()) == 0;
      if (twin) continue;
      hosts.push_back(name);
      WriteHost(d / name, "x");
    }
    ASSERT_GT(hosts.size(), 256u);
    std::sort(hosts.begin(), hosts.end());
    Strings expected;
    for (std::string h : hosts) {
      for (char& c : h) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      expected.push_back(h);
    }
    EXPECT_EQ(Names(Find("D:\\*.*", 0x37)), expected);
  }
}

TEST_F(DosFind, AttributeMaskFilters) {
  mkdir((Dir / "DIR").c_str(), 0777);
  WriteHost(Dir / "PLAIN.TXT", "12345");
  WriteHost(Dir / ".hidden", "h");
  WriteHost(Dir / "RO.TXT", "r");
  chmod((Dir / "RO.TXT").c_str(), 0444);
  struct Case {
    uint8_t mask;
    Strings names;
  } cases[] = {
      {0x00, {"PLAIN.TXT", "RO.TXT"}},  // read-only and archive files always
      {FA_RDONLY | FA_ARCH, {"PLAIN.TXT", "RO.TXT"}},
      {FA_HIDDEN, {"HIDDEN~1", "PLAIN.TXT", "RO.TXT"}},
      {FA_DIREC, {"DIR", "PLAIN.TXT", "RO.TXT"}},
      {0x37, {"HIDDEN~1", "DIR", "PLAIN.TXT", "RO.TXT"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(Find("D:\\*.*", c.mask)), c.names) << (int)c.mask;
  std::vector<Found> all = Find("D:\\*.*", 0x37);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].attrib, FA_HIDDEN | FA_ARCH);
  EXPECT_EQ(all[1].attrib, FA_DIREC);
  EXPECT_EQ(all[1].size, 0u);
  EXPECT_EQ(all[2].attrib, FA_ARCH);
  EXPECT_EQ(all[2].size, 5u);
  EXPECT_EQ(all[3].attrib, FA_RDONLY | FA_ARCH);
  // Get/set attributes by name agree with the listing.
  uint8_t a = 0;
  ASSERT_EQ(DosGetAttr("D:\\RO.TXT", &a), 0);
  EXPECT_EQ(a, FA_RDONLY | FA_ARCH);
  ASSERT_EQ(DosGetAttr("D:\\HIDDEN~1", &a), 0);
  EXPECT_EQ(a, FA_HIDDEN | FA_ARCH);
  ASSERT_EQ(DosGetAttr("D:\\DIR", &a), 0);
  EXPECT_EQ(a, FA_DIREC);
  ASSERT_EQ(DosSetAttr("D:\\RO.TXT", FA_ARCH), 0);
  ASSERT_EQ(DosSetAttr("D:\\PLAIN.TXT", FA_RDONLY | FA_ARCH), 0);
  std::vector<Found> after = Find("D:\\*.TXT", 0);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].attrib, FA_RDONLY | FA_ARCH);  // PLAIN.TXT
  EXPECT_EQ(after[1].attrib, FA_ARCH);              // RO.TXT
  EXPECT_EQ(DosGetAttr("D:\\NONE", &a), -1);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosFind, WildcardsMatchLikeDos) {
  for (const char* n : {"A.TXT", "AB.TXT", "ABC.DOC", "NOEXT", "B.T"}) WriteHost(Dir / n, "x");
  struct Case {
    const char* pattern;
    Strings names;
  } cases[] = {
      {"*.*", {"A.TXT", "AB.TXT", "ABC.DOC", "B.T", "NOEXT"}},
      {"*.TXT", {"A.TXT", "AB.TXT"}},
      {"a?.txt", {"A.TXT", "AB.TXT"}},  // '?' also matches nothing at the end
      {"?.*", {"A.TXT", "B.T"}},
      {"*", {"NOEXT"}},  // no extension in the pattern: none in the name
      {"*.T??", {"A.TXT", "AB.TXT", "B.T"}},
      {"ABC.DOC", {"ABC.DOC"}},
      {"A*X.*", {"A.TXT", "AB.TXT", "ABC.DOC"}},  // after '*' the field is done
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Find(std::string("D:\\") + c.pattern, 0x37)), c.names) << c.pattern;
}

// A name without wildcards finds the one entry it names: by its DOS name in
// any case, by its host name in any case, an alias, a name cut to 8.3 as DOS
// did, a case twin by its own name; also right after the directory changed.
TEST_F(DosFind, NamesWithoutWildcardsFindTheirEntry) {
  for (const char* n : {"plain.txt", "Makefile", "Long Name File.text", "twin.txt", "TWIN.TXT",
                        "LONGFILENAME.HTML"})
    WriteHost(Dir / n, n);
  struct Case {
    const char* pattern;
    Strings names;
  } cases[] = {
      {"PLAIN.TXT", {"PLAIN.TXT"}},
      {"plain.TXT", {"PLAIN.TXT"}},
      {"MAKEFILE", {"MAKEFILE"}},
      {"MAKEFILE.", {"MAKEFILE"}},  // no extension, written with its dot
      {"makefile", {"MAKEFILE"}},
      {"Long Name File.text", {"LONGNA~1.TEX"}},
      {"long name file.TEXT", {"LONGNA~1.TEX"}},
      {"LONGNA~1.TEX", {"LONGNA~1.TEX"}},
      {"LONGFILENAME.HTML", {"LONGFI~1.HTM"}},
      {"LONGFI~1.HTM", {"LONGFI~1.HTM"}},
      {"LONGFILE.HTM", {}},  // no entry has that DOS name
      {"TWIN.TXT", {"TWIN.TXT", "TWIN~1.TXT"}},
      {"NONE.TXT", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Find(std::string("D:\\") + c.pattern, 0x37)), c.names) << c.pattern;
  // A file made after the listing was read is found at once.
  ASSERT_EQ(Names(Find("D:\\LATE.TXT", 0x37)), Strings{});
  WriteHost(Dir / "late.txt", "late");
  EXPECT_EQ(Names(Find("D:\\LATE.TXT", 0x37)), Strings{"LATE.TXT"});
}

// In a large folder a name without wildcards is settled by looking up its
// spellings, in a small one by the listing: the answers are the same, and
// a twin made later is seen at once (twins and aliases come last: they
// make the large folder's listing read).
TEST_F(DosFind, NamesInALargeFolderAnswerAsInASmallOne) {
  for (const char* folder : {"SMALL", "LARGE"}) {
    ASSERT_EQ(mkdir((Dir / folder).c_str(), 0755), 0);
    for (const char* n : {"a1.x", "B2.Y", "c3.z", "C3.Z", "d4", "e5 long.x"})
      WriteHost(Dir / folder + "/" + n, n);
    ASSERT_EQ(mkdir((Dir / folder + "/F7").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((Dir / folder + "/i1.x").c_str(), 0644), 0);
  }
  for (int i = 0; i < 2000; i++) WriteHost(Dir / "LARGE/" + std::to_string(10000 + i), "");
  struct Case {
    const char* pattern;
    Strings names;
    const char* host;  // what the name resolves to ("" when nothing has it)
  } cases[] = {
      {"A1.X", {"A1.X"}, "a1.x"},
      {"a1.x", {"A1.X"}, "a1.x"},
      {"b2.y", {"B2.Y"}, "B2.Y"},
      {"D4", {"D4"}, "d4"},
      {"D4.", {"D4"}, nullptr},
      {"F7", {"F7"}, "F7"},
      {"G8.X", {}, ""},
      {"I1.X", {}, ""},  // neither file nor directory: no entry
      {"C3.Z", {"C3.Z", "C3~1.Z"}, "C3.Z"},
      {"c3.Z", {"C3.Z", "C3~1.Z"}, "C3.Z"},         // twins: the upper-case one
      {"E5LONG~1.X", {"E5LONG~1.X"}, "e5 long.x"},  // an alias: the listing answers
      {"E5~1.X", {}, nullptr},
  };
  for (const Case& c : cases) {
    if (!strcmp(c.pattern, "C3.Z")) {
      WriteHost(Dir / "LARGE/h9.x", "");
      EXPECT_EQ(Names(Find("D:\\LARGE\\H9.X", 0x37)), Strings{"H9.X"});
      WriteHost(Dir / "LARGE/H9.X", "");
      EXPECT_EQ(Names(Find("D:\\LARGE\\H9.X", 0x37)), (Strings{"H9.X", "H9~1.X"}));
    }
    for (const char* folder : {"SMALL", "LARGE"}) {
      std::string path = std::string("D:\\") + folder + "\\" + c.pattern;
      EXPECT_EQ(Names(Find(path, 0x37)), c.names) << path;
      if (!c.host) continue;
      char host[4096];
      ASSERT_EQ(DosToHostPath(path.c_str(), host, sizeof host), 0) << path;
      std::string last = std::string(host).substr(std::string(host).rfind('/') + 1);
      if (*c.host)
        EXPECT_EQ(last, c.host) << path;
      else
        EXPECT_FALSE(HostExists(host)) << path;
    }
  }
}

TEST_F(DosFind, OnlyFilesAndDirectoriesAreListed) {
  mkdir((Dir / "REALDIR").c_str(), 0777);
  WriteHost(Dir / "TARGET.TXT", "0123456789");
  ASSERT_EQ(symlink("TARGET.TXT", (Dir / "FILELINK.TXT").c_str()), 0);
  ASSERT_EQ(symlink("REALDIR", (Dir / "DIRLINK").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", (Dir / "DANGLING").c_str()), 0);
  ASSERT_EQ(mkfifo((Dir / "FIFO").c_str(), 0666), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string sockPath = Dir / "SOCK";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  strcpy(addr.sun_path, sockPath.c_str());
  ASSERT_EQ(bind(s, (sockaddr*)&addr, sizeof addr), 0);
  std::vector<Found> all = Find("D:\\*.*", 0x37);
  close(s);
  EXPECT_EQ(Names(all), (Strings{"FILELINK.TXT", "REALDIR", "TARGET.TXT"}));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].size, 10u);  // the link is its file
  EXPECT_EQ(all[0].attrib, FA_ARCH);
  // What is not listed cannot be opened or overwritten either: a FIFO would
  // block, a dangling link would create a file elsewhere.
  EXPECT_EQ(DosOpen("D:\\FIFO", "rb"), nullptr);
  EXPECT_EQ(DosOpen("D:\\FIFO", "wb"), nullptr);
  EXPECT_EQ(DosOpen("D:\\DANGLING", "wb"), nullptr);
  EXPECT_FALSE(HostExists(Dir / "NOWHERE"));
  EXPECT_EQ(DosOpen("D:\\DIRLINK\\X", "wb"), nullptr);
  EXPECT_FALSE(HostExists(Dir / "REALDIR/X"));
  DosFile* f = DosOpen("D:\\FILELINK.TXT", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosFileLength(f), 10);
  DosClose(f);
}

// Each file a search returns opens as the file its DOS name names: aliases,
// case twins and a link to a file alike; the dots and a directory do not.
TEST_F(DosFind, TheFoundEntryOpensAsItsNameDoes) {
  mkdir((Dir / "SUB").c_str(), 0777);
  WriteHost(Dir / "SUB/a long name.txt", "long");
  WriteHost(Dir / "SUB/TWIN.TXT", "upper");
  WriteHost(Dir / "SUB/twin.txt", "lower");
  WriteHost(Dir / "SUB/plain.c", "plain");
  ASSERT_EQ(symlink("plain.c", (Dir / "SUB/LINK.C").c_str()), 0);
  mkdir((Dir / "SUB/INNER").c_str(), 0777);
  DosFindData fd;
  int files = 0;
  for (int r = DosFindFirst("D:\\SUB\\*.*", 0x37, &fd); r == 0; r = DosFindNext(&fd)) {
    SCOPED_TRACE(fd.name);
    DosFile* found = DosOpenFound(&fd);
    if (fd.attrib & FA_DIREC) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    DosFile* named = DosOpen((std::string("D:\\SUB\\") + fd.name).c_str(), "rb");
    ASSERT_NE(named, nullptr);
    char a[16] = {}, b[16] = {};
    EXPECT_EQ(DosRead(found, a, sizeof a - 1), DosRead(named, b, sizeof b - 1));
    EXPECT_STREQ(a, b);
    EXPECT_EQ(DosFileLength(found), static_cast<int64_t>(fd.size));
    DosClose(found);
    DosClose(named);
    files++;
  }
  EXPECT_EQ(files, 5);
  EXPECT_EQ(DosOpenFound(&fd), nullptr);  // the search has ended
}

TEST_F(DosFind, MissingDirectoryNoMatchAndEarlyClose) {
  DosFindData fd;
  EXPECT_EQ(DosFindFirst("D:\\NODIR\\*.*", 0x37, &fd), -1);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
  EXPECT_EQ(DosFindFirst("D:\\*.XYZ", 0x37, &fd), -1);
  EXPECT_EQ(DosLastError(), DOSERR_NO_MORE_FILES);
  EXPECT_EQ(fd.search, nullptr);
  WriteHost(Dir / "ONE", "1");
  WriteHost(Dir / "TWO", "2");
  ASSERT_EQ(DosFindFirst("D:\\*.*", 0x37, &fd), 0);
  EXPECT_NE(fd.search, nullptr);
  DosFindClose(&fd);  // ends the search early without a leak
  EXPECT_EQ(fd.search, nullptr);
  EXPECT_EQ(DosFindNext(&fd), -1);
}

TEST_F(DosFind, ListingGivesTheModificationTime) {
  WriteHost(Dir / "T.TXT", "x");
  struct tm tm = {};
  tm.tm_year = 1997 - 1900;
  tm.tm_mon = 6;  // July
  tm.tm_mday = 14;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  tm.tm_isdst = -1;
  struct timespec ts[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Dir / "T.TXT").c_str(), ts, 0), 0);
  DosFindData fd;
  ASSERT_EQ(DosFindFirst("D:\\T.TXT", 0, &fd), 0);
  EXPECT_EQ(fd.date, DosPackDate(1997, 7, 14));
  EXPECT_EQ(fd.time, DosPackTime(13, 45, 30));
  DosFindClose(&fd);
}

}  // namespace

namespace {

// Names this program makes and removes one by one are noted in the folder's
// table in place: whatever moves in the table, every name still leads to its
// file (an alias included) and listings keep the host order.
TEST_F(DosFind, NamesMadeAndRemovedInPlaceStillResolve) {
  for (const char* n : {"E.TXT", "B.TXT", "F.TXT", "A.TXT", "D.TXT", "C.TXT"}) {
    DosFile* f = DosOpen((std::string("D:\\") + n).c_str(), "wb");
    ASSERT_NE(f, nullptr) << n;
    DosClose(f);
  }
  WriteHost(Dir / "long name.txt", "x");
  EXPECT_EQ(Names(Find("D:\\*.*", 0x37)),
            (Strings{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "LONGNA~1.TXT"}));
  // The alias, last in the table, takes the place of each name removed.
  ASSERT_EQ(DosDelete("D:\\B.TXT"), 0);
  ASSERT_EQ(DosDelete("D:\\A.TXT"), 0);
  DosFile* f = DosOpen("D:\\LONGNA~1.TXT", "rb");
  ASSERT_NE(f, nullptr);
  DosClose(f);
  char dos[64];
  ASSERT_EQ(DosFromHostPath((Dir / "long name.txt").c_str(), dos, sizeof dos), 0);
  EXPECT_STREQ(dos, "D:\\LONGNA~1.TXT");
  f = DosOpen("D:\\G.TXT", "wb");
  ASSERT_NE(f, nullptr);
  DosClose(f);
  EXPECT_EQ(Names(Find("D:\\*.*", 0x37)),
            (Strings{"C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT", "LONGNA~1.TXT"}));
}

class DosFindAfterRenames : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

// Listing and resolving follow our own renames and replaces (the name table
// is kept up to date rather than read again), names DOS cannot hold too.
TEST_F(DosFindAfterRenames, ListingFollowsRenamesAndReplaces) {
  mkdir((Dir / "SUB").c_str(), 0777);
  WriteHost(Dir / "A.TXT", "a");
  WriteHost(Dir / "B.TXT", "b");
  WriteHost(Dir / "longer name.txt", "l");
  ASSERT_EQ(Names(Find("D:\\*.*", 0x37)), (Strings{"A.TXT", "B.TXT", "SUB", "LONGER~1.TXT"}));
  // A few changes of our own first, so that the tables are trusted between
  // changes and the listing comes from the table kept, not a fresh reading.
  for (const char* n : {"D:\\SUB\\1", "D:\\SUB\\2", "D:\\SUB\\3", "D:\\SUB\\4", "D:\\SUB\\5"}) {
    DosFile* f = DosOpen(n, "wbx");
    ASSERT_NE(f, nullptr);
    DosClose(f);
    ASSERT_EQ(DosDelete(n), 0);
  }
  struct Step {
    const char* what;
    int replace;
    const char* from;
    const char* to;
    Strings after;
  } steps[] = {
      {"rename", 0, "D:\\A.TXT", "D:\\C.TXT", {"B.TXT", "C.TXT", "SUB", "LONGER~1.TXT"}},
      {"replace an existing file", 1, "D:\\B.TXT", "D:\\C.TXT", {"C.TXT", "SUB", "LONGER~1.TXT"}},
      {"replace with no file there", 1, "D:\\C.TXT", "D:\\D.TXT", {"D.TXT", "SUB", "LONGER~1.TXT"}},
      {"rename over an alias", 1, "D:\\D.TXT", "D:\\LONGER~1.TXT", {"SUB", "LONGER~1.TXT"}},
      {"rename to a name DOS cannot hold",
       0,
       "D:\\LONGER~1.TXT",
       "D:\\another one.txt",
       {"SUB", "ANOTHE~1.TXT"}},
      {"into another directory", 0, "D:\\ANOTHE~1.TXT", "D:\\SUB\\E.TXT", {"SUB"}},
  };
  for (const Step& s : steps) {
    int r = s.replace ? DosReplace(s.from, s.to) : DosRename(s.from, s.to);
    ASSERT_EQ(r, 0) << s.what;
    // Every name resolves in any case (through the table kept: a listing
    // would read it afresh), and the name renamed away no longer does.
    for (const std::string& n : s.after) {
      std::string lower = "D:\\";
      for (char c : n) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(DosExists(lower.c_str()), 1) << s.what << ": " << lower;
    }
    EXPECT_EQ(DosExists(s.from), 0) << s.what;
    EXPECT_EQ(Names(Find("D:\\*.*", 0x37)), s.after) << s.what;
  }
  EXPECT_EQ(Names(Find("D:\\SUB\\*.*", 0x37)), (Strings{".", "..", "E.TXT"}));
  EXPECT_EQ(ReadHost(Dir / "SUB/E.TXT"), "b");  // B.TXT took every later name
}

}  // namespace

namespace {

void Pause(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, nullptr);
}

void MakeDos(const char* path) {
  DosFile* f = DosOpen(path, "wbx");
  ASSERT_NE(f, nullptr) << path << " error " << DosLastError();
  DosClose(f);
}

}  // namespace

// A hold answers only for the directories a path passes through: where a
// name is made, another program's change is seen at once; a directory
// passed through is looked at again once the hold is renewed or let go.
TEST_F(DosFind, AHoldAnswersOnlyForTheDirectoriesAPathPassesThrough) {
  ASSERT_EQ(DosMkDir("D:\\SUB"), 0);
  // Our own changes, a while apart, show that the host stamps finely (an
  // unchanged mtime then proves a listing); the last look is taken well
  // after the last change.
  for (const char* n : {"D:\\SUB\\A.TXT", "D:\\SUB\\B.TXT", "D:\\SUB\\C.TXT", "D:\\SUB\\D.TXT"}) {
    Pause(20);
    MakeDos(n);
  }
  Pause(150);
  DosHoldListings(1);
  EXPECT_EQ(Names(Find("D:\\*.*", 0x37)), Strings{"SUB"});  // the root is seen in the hold
  MakeDos("D:\\SUB\\ONE.TXT");
  WriteHost(Dir / "SUB/theirs.txt", "x");
  EXPECT_EQ(DosOpen("D:\\SUB\\THEIRS.TXT", "wbx"), nullptr) << "a case twin would be made";
  EXPECT_EQ(DosLastError(), DOSERR_FILE_EXISTS);

  // Another program moves the folder away and makes one of that name in
  // other letters: the held root still leads to the old name.
  ASSERT_EQ(rename((Dir / "SUB").c_str(), (Dir / "OLD").c_str()), 0);
  ASSERT_EQ(mkdir((Dir / "sub").c_str(), 0755), 0);
  EXPECT_EQ(DosOpen("D:\\SUB\\TWO.TXT", "wbx"), nullptr) << "held";
  DosRenewHold();
  MakeDos("D:\\SUB\\TWO.TXT");
  EXPECT_TRUE(HostExists(Dir / "sub/TWO.TXT"));

  ASSERT_EQ(rename((Dir / "sub").c_str(), (Dir / "new").c_str()), 0);
  ASSERT_EQ(mkdir((Dir / "SUB").c_str(), 0755), 0);
  DosHoldListings(0);
  MakeDos("D:\\SUB\\THREE.TXT");
  EXPECT_TRUE(HostExists(Dir / "SUB/THREE.TXT")) << "no hold: at once";
}
