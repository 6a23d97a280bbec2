// Path resolution and naming: 8.3 names and aliases, case, "..", per-drive
// current directories and the bridges to host paths.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "dos_fixture.h"

namespace {

class DosPaths : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

// DOS name -> host name of every entry the search lists (dots left out).
std::map<std::string, std::string> ListNames(const std::string& pattern) {
  std::map<std::string, std::string> out;
  DosFindData fd;
  for (int r = DosFindFirst(pattern.c_str(), 0x37, &fd); r == 0; r = DosFindNext(&fd)) {
    if (!strcmp(fd.name, ".") || !strcmp(fd.name, "..")) continue;
    out[fd.name] = "";
  }
  return out;
}

std::string HostOf(const std::string& dos) {
  char buf[4096];
  if (DosToHostPath(dos.c_str(), buf, sizeof buf) != 0) return "<error>";
  return buf;
}

std::string ReadDos(const std::string& dos) {
  DosFile* f = DosOpen(dos.c_str(), "rb");
  if (!f) return "<cannot open>";
  char buf[256];
  int32_t n = DosRead(f, buf, sizeof buf);
  DosClose(f);
  return n < 0 ? "<read error>" : std::string(buf, (size_t)n);
}

TEST_F(DosPaths, HostNamesGetDosNames) {
  struct Case {
    const char* host;
    const char* dos;
  } cases[] = {
      {"readme.txt", "README.TXT"},           // fits 8.3: upper-cased
      {"Makefile", "MAKEFILE"},               //
      {"LongFileName.text", "LONGFI~1.TEX"},  // too long
      {"archive.tar.gz", "ARCHIV~1.GZ"},      // several dots
      {"my file.doc", "MYFILE~1.DOC"},        // blank
      {"a+b.c", "AB~1.C"},                    // refused character
      {"x[1].dat", "X1~1.DAT"},               //
      {"caf\xc3\xa9.txt", "CAF~1.TXT"},       // non-ASCII bytes
      {".profile", "PROFIL~1"},               // dot-file
  };
  for (const Case& c : cases) WriteHost(Dir / c.host, c.host);
  std::map<std::string, std::string> names = ListNames("D:\\*.*");
  EXPECT_EQ(names.size(), sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(names.count(c.dos), 1u);
    // The DOS name leads back to the host file, and to nothing else.
    EXPECT_EQ(HostOf(std::string("D:\\") + c.dos), Dir / c.host);
    EXPECT_EQ(ReadDos(std::string("D:\\") + c.dos), c.host);
  }
}

TEST_F(DosPaths, AliasesCountUpSkipRealNamesAndStayStable) {
  WriteHost(Dir / "longname_one.txt", "1");
  WriteHost(Dir / "longname_two.txt", "2");
  WriteHost(Dir / "LONGNA~2.TXT", "real");  // a real 8.3 name an alias must skip
  WriteHost(Dir / "longname_three.txt", "3");
  std::map<std::string, std::string> first = ListNames("D:\\*.*");
  // Sorted host order: LONGNA~2.TXT, longname_one, longname_three, longname_two.
  EXPECT_EQ(ReadDos("D:\\LONGNA~1.TXT"), "1");
  EXPECT_EQ(ReadDos("D:\\LONGNA~2.TXT"), "real");
  EXPECT_EQ(ReadDos("D:\\LONGNA~3.TXT"), "3");
  EXPECT_EQ(ReadDos("D:\\LONGNA~4.TXT"), "2");
  EXPECT_EQ(first.size(), 4u);
  // The same listing gives the same names, also after everything is forgotten.
  EXPECT_EQ(ListNames("D:\\*.*"), first);
  DosResetDrives();
  EXPECT_EQ(ListNames("D:\\*.*"), first);
  EXPECT_EQ(ReadDos("D:\\LONGNA~4.TXT"), "2");
}

TEST_F(DosPaths, NamesFollowChangesMadeOnTheHostSide) {
  WriteHost(Dir / "longname_a.txt", "long");
  ASSERT_EQ(ReadDos("D:\\LONGNA~1.TXT"), "long");
  for (int i = 0; i < 40; i++) {
    std::string own = "D:\\OWN" + std::to_string(i) + ".TXT";
    DosFile* f = DosOpen(own.c_str(), "wb");  // a change of ours
    ASSERT_NE(f, nullptr);
    DosClose(f);
    // ... and one made behind our back, at once.
    std::string other = "other file " + std::to_string(i) + ".txt";
    WriteHost(Dir / other, std::to_string(i));
    EXPECT_EQ(ReadDos("D:\\OTHER FILE " + std::to_string(i) + ".TXT"), std::to_string(i));
    if (i % 8 == 0) {
      ASSERT_EQ(unlink((Dir / ("OWN" + std::to_string(i) + ".TXT")).c_str()), 0);
      EXPECT_EQ(DosExists(own.c_str()), 0) << own;
    }
  }
  // A real name the alias used to have moves the alias on.
  WriteHost(Dir / "LONGNA~1.TXT", "real");
  EXPECT_EQ(ReadDos("D:\\LONGNA~1.TXT"), "real");
  EXPECT_EQ(ReadDos("D:\\LONGNA~2.TXT"), "long");
  // A long name of ours that sorts first takes the first alias.
  ASSERT_EQ(unlink((Dir / "LONGNA~1.TXT").c_str()), 0);
  DosFile* f = DosOpen("D:\\longname_0.txt", "wb");
  ASSERT_NE(f, nullptr);
  DosClose(f);
  EXPECT_EQ(ReadDos("D:\\LONGNA~1.TXT"), "");
  EXPECT_EQ(ReadDos("D:\\LONGNA~2.TXT"), "long");
  // A host rename to lower case keeps the DOS name.
  ASSERT_EQ(rename((Dir / "OWN1.TXT").c_str(), (Dir / "own1.txt").c_str()), 0);
  EXPECT_EQ(DosExists("D:\\OWN1.TXT"), 1);
  EXPECT_EQ(HostOf("D:\\OWN1.TXT"), Dir / "own1.txt");
}

TEST_F(DosPaths, AnAliasGivenKeepsItsEntryWhileOthersComeAndGo) {
  mkdir((Dir / "project_beta").c_str(), 0777);
  WriteHost(Dir / "project_beta/FILE.TXT", "beta");
  char dos[256];
  ASSERT_EQ(DosFromHostPath((Dir / "project_beta/FILE.TXT").c_str(), dos, sizeof dos), 0);
  EXPECT_STREQ(dos, "D:\\PROJEC~1\\FILE.TXT");
  // A name that sorts first arrives: the alias held stays with its entry.
  mkdir((Dir / "project_alpha").c_str(), 0777);
  WriteHost(Dir / "project_alpha/FILE.TXT", "alpha");
  EXPECT_EQ(ReadDos(dos), "beta");
  EXPECT_EQ(ReadDos("D:\\PROJEC~2\\FILE.TXT"), "alpha");
  std::map<std::string, std::string> names = ListNames("D:\\*.*");
  EXPECT_EQ(names.size(), 2u);
  // Once everything is forgotten the names follow the sorted listing.
  DosResetDrives();
  EXPECT_EQ(ReadDos("D:\\PROJEC~1\\FILE.TXT"), "alpha");
  EXPECT_EQ(ReadDos("D:\\PROJEC~2\\FILE.TXT"), "beta");
  // An entry that goes gives its alias up; the one held stays.
  ASSERT_EQ(DosDelete("D:\\PROJEC~1\\FILE.TXT"), 0);
  ASSERT_EQ(DosRmDir("D:\\PROJEC~1"), 0);
  EXPECT_EQ(ReadDos("D:\\PROJEC~2\\FILE.TXT"), "beta");
  mkdir((Dir / "project_gamma").c_str(), 0777);
  EXPECT_EQ(HostOf("D:\\PROJEC~1"), Dir / "project_gamma");
  EXPECT_EQ(HostOf("D:\\PROJEC~2"), Dir / "project_beta");
}

TEST_F(DosPaths, ManyAliasesKeepEightCharacters) {
  for (int i = 0; i < 12; i++)
    WriteHost(Dir / ("verylongname" + std::to_string(100 + i) + ".txt"), std::to_string(i));
  std::map<std::string, std::string> names = ListNames("D:\\*.*");
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.count("VERYLO~9.TXT"), 1u);
  EXPECT_EQ(names.count("VERYL~10.TXT"), 1u);
  EXPECT_EQ(names.count("VERYL~12.TXT"), 1u);
  for (const auto& n : names)
    EXPECT_LE(strchr(n.first.c_str(), '.') - n.first.c_str(), 8) << n.first;
  EXPECT_EQ(ReadDos("D:\\VERYL~11.TXT"), "10");
}

TEST_F(DosPaths, CaseTwinsGetDistinctNamesAndExactCaseWins) {
  WriteHost(Dir / "A.TXT", "upper");
  WriteHost(Dir / "a.txt", "lower");
  WriteHost(Dir / "b.txt", "b-lower");
  WriteHost(Dir / "B.txt", "b-mixed");
  std::map<std::string, std::string> names = ListNames("D:\\*.*");
  EXPECT_EQ(names.size(), 4u);  // four distinct DOS names
  // The exact host name wins over a case-insensitive match.
  EXPECT_EQ(ReadDos("D:\\A.TXT"), "upper");
  EXPECT_EQ(ReadDos("D:\\a.txt"), "lower");
  EXPECT_EQ(ReadDos("D:\\b.txt"), "b-lower");
  // Every listed name opens its own file: four different contents.
  std::set<std::string> contents;
  for (const auto& n : names) contents.insert(ReadDos("D:\\" + n.first));
  EXPECT_EQ(contents, (std::set<std::string>{"upper", "lower", "b-lower", "b-mixed"}));
  // Neither "b" twin is upper-case: both carry aliases, B.TXT names neither.
  EXPECT_EQ(names.count("B.TXT"), 0u);
  EXPECT_EQ(DosOpen("D:\\B.TXT", "rb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosPaths, ComponentsMatchCaseInsensitivelyNewOnesKeepTheirCase) {
  mkdir((Dir / "Source").c_str(), 0777);
  WriteHost(Dir / "Source/Main.c", "main");
  EXPECT_EQ(ReadDos("D:\\SOURCE\\MAIN.C"), "main");
  EXPECT_EQ(ReadDos("d:/source/main.c"), "main");  // either separator, any case
  DosFile* f = DosOpen("D:\\SOURCE\\NEW.TXT", "wb");
  ASSERT_NE(f, nullptr);
  DosClose(f);
  EXPECT_TRUE(HostExists(Dir / "Source/NEW.TXT"));
  f = DosOpen("D:\\source\\Mixed.Txt", "wb");
  ASSERT_NE(f, nullptr);
  DosClose(f);
  EXPECT_TRUE(HostExists(Dir / "Source/Mixed.Txt"));
  ASSERT_EQ(DosMkDir("D:\\SOURCE\\OBJ"), 0);
  EXPECT_TRUE(HostExists(Dir / "Source/OBJ"));
}

TEST_F(DosPaths, DotsAndRelativePathsStayInsideTheDrive) {
  mkdir((Dir / "SUB").c_str(), 0777);
  mkdir((Dir / "SUB/DEEP").c_str(), 0777);
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"D:\\SUB\\..\\X.TXT", Dir / "X.TXT"},
      {"D:\\..\\..\\X.TXT", Dir / "X.TXT"},  // never above the root
      {"D:\\SUB\\.\\DEEP\\..\\Y", Dir / "SUB/Y"},
      {"D:\\SUB\\\\DEEP\\", Dir / "SUB/DEEP"},
      {"D:\\", Dir.Path},
  };
  for (const Case& c : cases) EXPECT_EQ(HostOf(c.dos), c.host) << c.dos;

  ASSERT_EQ(DosChDir("D:\\SUB\\DEEP"), 0);
  EXPECT_EQ(HostOf("D:FILE"), Dir / "SUB/DEEP/FILE");
  EXPECT_EQ(HostOf("D:..\\..\\..\\..\\FILE"), Dir / "FILE");
  DosSetDrive(3);
  EXPECT_EQ(HostOf("FILE"), Dir / "SUB/DEEP/FILE");
  EXPECT_EQ(HostOf("\\FILE"), Dir / "FILE");
}

TEST_F(DosPaths, BadDrivesAndWildcardsAreRefused) {
  EXPECT_EQ(DosOpen("Q:\\X", "rb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_INVALID_DRIVE);
  EXPECT_EQ(DosOpen("D:\\*.TXT", "wb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
  EXPECT_FALSE(HostExists(Dir / "*.TXT"));
  EXPECT_EQ(DosMkDir("D:\\A?\\B"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
  // A file used as a directory.
  WriteHost(Dir / "F", "x");
  EXPECT_EQ(DosOpen("D:\\F\\G", "wb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosPaths, EachDriveKeepsItsOwnCurrentDirectory) {
  TempDir other;
  mkdir((Dir / "WORK").c_str(), 0777);
  mkdir((other / "TMP").c_str(), 0777);
  MapDrives("D=" + Dir.Path + ",E=" + other.Path);
  ASSERT_EQ(DosChDir("D:\\WORK"), 0);
  ASSERT_EQ(DosChDir("E:\\TMP"), 0);
  EXPECT_EQ(DosChDir("E:\\NOPE"), -1);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);
  char buf[128];
  ASSERT_EQ(DosGetCurDir(4, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "WORK");
  ASSERT_EQ(DosGetCurDir(5, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "TMP");
  EXPECT_EQ(DosGetCurDir(7, buf, sizeof buf), -1);  // G: is not mapped
  DosSetDrive(4);
  EXPECT_EQ(DosGetDrive(), 4);
  ASSERT_EQ(DosGetCwd(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "E:\\TMP");
  ASSERT_EQ(DosChDir("\\"), 0);
  ASSERT_EQ(DosGetCwd(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "E:\\");
  ASSERT_EQ(DosGetCurDir(0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  DosSetDrive(20);  // not mapped: nothing changes
  EXPECT_EQ(DosGetDrive(), 4);
  EXPECT_EQ(DosDriveExists(3), 1);
  EXPECT_EQ(DosDriveExists(2), 1);  // C: is always there
  EXPECT_EQ(DosDriveExists(6), 0);
}

TEST_F(DosPaths, LongLowerCaseDirectoriesShowInDosFormAndResolveBack) {
  std::string deep = "Projects Folder/sub.dir.name/x";
  mkdir((Dir / "Projects Folder").c_str(), 0777);
  mkdir((Dir / "Projects Folder/sub.dir.name").c_str(), 0777);
  mkdir((Dir / deep).c_str(), 0777);
  ASSERT_EQ(DosChDir("D:\\PROJEC~1\\SUBDIR~1.NAM\\X"), 0);
  char buf[128];
  DosSetDrive(3);
  ASSERT_EQ(DosGetCwd(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "D:\\PROJEC~1\\SUBDIR~1.NAM\\X");
  EXPECT_EQ(HostOf(buf), Dir / deep);
  // From the host side.
  ASSERT_EQ(DosFromHostPath((Dir / deep).c_str(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "D:\\PROJEC~1\\SUBDIR~1.NAM\\X");
  ASSERT_EQ(DosFromHostPath((Dir / "Projects Folder/../Projects Folder/new file").c_str(), buf,
                            sizeof buf),
            0);
  // A name not there yet comes back as it is, so it leads to the same file.
  EXPECT_STREQ(buf, "D:\\PROJEC~1\\new file");
  EXPECT_EQ(HostOf(buf), Dir / "Projects Folder/new file");
  // A buffer too small gets nothing rather than a cut path.
  char small[8] = "keep";
  EXPECT_EQ(DosGetCwd(small, sizeof small), -1);
  EXPECT_STREQ(small, "keep");
}

TEST_F(DosPaths, LongPathsAreNeverCut) {
  // Twelve levels of 30-character names: far past the old 80-byte limit.
  std::string host = Dir.Path;
  for (int i = 0; i < 12; i++) {
    std::string name = "level_" + std::to_string(i) + "_with_a_rather_long_name";
    host += "/" + name;
    ASSERT_EQ(mkdir(host.c_str(), 0777), 0);
  }
  WriteHost(host + "/deep.txt", "deep");
  char cwd[4096];
  ASSERT_EQ(DosFromHostPath(host.c_str(), cwd, sizeof cwd), 0);
  ASSERT_EQ(DosChDir(cwd), 0);
  DosSetDrive(3);
  char again[4096];
  ASSERT_EQ(DosGetCwd(again, sizeof again), 0);
  EXPECT_STREQ(again, cwd);
  EXPECT_EQ(HostOf(again), host);
  EXPECT_EQ(ReadDos("DEEP.TXT"), "deep");
  EXPECT_EQ(ReadDos("..\\" + std::string(strrchr(cwd, '\\') + 1) + "\\DEEP.TXT"), "deep");
  char shortBuf[80];
  EXPECT_EQ(DosGetCwd(shortBuf, sizeof shortBuf), -1);
}

TEST_F(DosPaths, DriveCStartsAtTheHostCurrentDirectory) {
  std::string sub = Dir / "Some Long Dir";
  mkdir(sub.c_str(), 0777);
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(sub.c_str()), 0);
  MapDrives("");
  char cwd[4096];
  int r = DosGetCwd(cwd, sizeof cwd);
  ASSERT_EQ(chdir(saved), 0);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(DosGetDrive(), 2);
  EXPECT_EQ(strncmp(cwd, "C:\\", 3), 0) << cwd;
  EXPECT_NE(strstr(cwd, "\\SOMELO~1"), nullptr) << cwd;
  char* real = realpath(sub.c_str(), nullptr);
  EXPECT_EQ(HostOf(cwd), real);
  free(real);
  // A relative name lands in that directory.
  EXPECT_EQ(HostOf("C:NEW.TXT"), HostOf(cwd) + "/NEW.TXT");
}

TEST_F(DosPaths, ProgramDirIsTheExecutablesDirectory) {
  char buf[4096];
  ASSERT_EQ(DosProgramDir(buf, sizeof buf), 0);
  size_t n = strlen(buf);
  ASSERT_GT(n, 3u);
  EXPECT_EQ(buf[n - 1], '\\');
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(len, 0);
  exe[len] = 0;
  *strrchr(exe, '/') = 0;
  EXPECT_EQ(HostOf(buf), exe);
}

// What a DOS path names on drive D: "none", "dir" (it can be made the
// current directory) or "file:" and its bytes.
std::string Look(const std::string& dos) {
  if (!DosExists(dos.c_str())) return "none";
  if (DosChDir(dos.c_str()) == 0) {
    DosChDir("D:\\");
    return "dir";
  }
  return "file:" + ReadDos(dos);
}

// A name found through a directory's table is remembered while that table
// holds; every change, ours or the host's, must still show at once. The
// directories are dated back so that their tables are trusted from the
// first reading, and a few changes of ours come first so that the changes
// we note in place keep theirs too: each name is then looked up twice
// before the change (the second time from what was remembered).
TEST_F(DosPaths, RememberedNamesFollowEveryChange) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;
    std::string dos;
    std::string before;
    std::function<void(const TempDir&)> change;
    std::string after;
  };
  const Case cases[] = {
      {"a twin in exact case appears beside a directory",
       [](const TempDir& d) {
         mkdir((d / "work").c_str(), 0777);
         WriteHost(d / "work/A.TXT", "low");
       },
       "D:\\WORK\\A.TXT", "file:low",
       [](const TempDir& d) {
         mkdir((d / "WORK").c_str(), 0777);
         WriteHost(d / "WORK/A.TXT", "up");
       },
       "file:up"},
      {"a directory renamed on the host",
       [](const TempDir& d) {
         mkdir((d / "work").c_str(), 0777);
         WriteHost(d / "work/A.TXT", "a");
       },
       "D:\\WORK\\A.TXT", "file:a",
       [](const TempDir& d) { rename((d / "work").c_str(), (d / "gone").c_str()); }, "none"},
      {"a file replaced by a directory of its name",
       [](const TempDir& d) { WriteHost(d / "data.txt", "x"); }, "D:\\DATA.TXT", "file:x",
       [](const TempDir& d) {
         unlink((d / "data.txt").c_str());
         mkdir((d / "data.txt").c_str(), 0777);
       },
       "dir"},
      {"a link whose file elsewhere goes (its own directory stays as it was)",
       [](const TempDir& d) {
         mkdir((d / "far").c_str(), 0777);
         mkdir((d / "sub").c_str(), 0777);
         WriteHost(d / "far/t.txt", "t");
         if (symlink("../far/t.txt", (d / "sub/link.txt").c_str()) != 0) perror("symlink");
       },
       "D:\\SUB\\LINK.TXT", "file:t", [](const TempDir& d) { unlink((d / "far/t.txt").c_str()); },
       "none"},
      {"a real name takes an alias over",
       [](const TempDir& d) { WriteHost(d / "longname_a.txt", "long"); }, "D:\\LONGNA~1.TXT",
       "file:long", [](const TempDir& d) { WriteHost(d / "LONGNA~1.TXT", "real"); }, "file:real"},
      {"our own delete of a name found by case",
       [](const TempDir& d) { WriteHost(d / "Read.me", "r"); }, "D:\\READ.ME", "file:r",
       [](const TempDir&) { EXPECT_EQ(DosDelete("D:\\READ.ME"), 0); }, "none"},
      {"our own rename of a directory found by case",
       [](const TempDir& d) {
         mkdir((d / "Src").c_str(), 0777);
         WriteHost(d / "Src/M.C", "m");
       },
       "D:\\SRC\\M.C", "file:m",
       [](const TempDir&) { EXPECT_EQ(DosRename("D:\\SRC", "D:\\OLD"), 0); }, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    MapDrives("D=" + d.Path);
    for (int i = 0; i < 6; i++) {  // changes of ours that move the mtime
      std::string own = "D:\\OWN" + std::to_string(i) + ".TXT";
      DosFile* f = DosOpen(own.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      DosClose(f);
    }
    c.setup(d);
    struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const char* sub : {"", "work", "far", "sub", "Src"})
      utimensat(AT_FDCWD, (d / sub).c_str(), old, 0);  // missing ones are skipped
    EXPECT_EQ(Look(c.dos), c.before);
    EXPECT_EQ(Look(c.dos), c.before);
    c.change(d);
    EXPECT_EQ(Look(c.dos), c.after);
  }
}

}  // namespace
