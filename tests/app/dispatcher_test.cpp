// The command line: command choice, switches, archive names,
// file masks, the elapsed-time line and whole dispatches.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app_fixture.h"
#include "catalogue/catalogue.h"
#include "drivers/builder.h"
#include "support/archive_builder.h"

namespace {

using Dispatcher = TempDirTest;

TEST(Command, ChosenByTheFirstSetThatMatches) {
  struct Case {
    const char* arg;
    int want;
  };
  const Case cases[] = {
      {"?", CMD_USAGE},    {"-h", CMD_USAGE},   {"/H", CMD_USAGE},  {"help", CMD_USAGE},
      {"a", CMD_ADD},      {"U", CMD_ADD},      {"f", CMD_ADD},     {"m", CMD_ADD},
      {"k", CMD_LOCK},     {"T", CMD_TEST},     {"list", CMD_TEST}, {"text", CMD_TEST},
      {"d", CMD_DELETE},   {"del", CMD_DELETE}, {"e", CMD_EXTRACT}, {"X", CMD_EXTRACT},
      {"en", CMD_EXTRACT}, {"l", CMD_LIST},     {"V", CMD_LIST},    {"-l", CMD_LIST},
      {"qq", CMD_NONE},    {"", CMD_NONE},      {"zip", CMD_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ChooseCommand(c.arg)) << c.arg;
}

// Only `en` with an archive named opens the shell (and so the full screen);
// every other command and a bare `en` stay on the command line.
TEST_F(Dispatcher, EnterCommandOpensTheShell) {
  struct Case {
    const char* cmd;
    int argc;
    int want;
  } cases[] = {
      {"en", 3, 1}, {"EN", 3, 1}, {"xN", 3, 1}, {"en", 2, 0},
      {"e", 3, 0},  {"ne", 3, 0}, {"an", 3, 0}, {"x", 4, 0},
  };
  for (const Case& c : cases) {
    char prog[] = "pel", arch[] = "WORK", files[] = "*.*";
    char cmd[8];
    snprintf(cmd, sizeof cmd, "%s", c.cmd);
    char* argv[] = {prog, cmd, arch, files, nullptr};
    EXPECT_EQ(c.want, EntersShell(c.argc, argv)) << c.cmd << " " << c.argc;
  }
}

TEST_F(Dispatcher, SwitchTable) {
  struct Case {
    const char* arg;
    uint8_t level, volume, overwrite, recurse, yes, passwordOn;
    const char* password;
  };
  // Before each: level 3, volume 5, overwrite 3.
  const Case cases[] = {
      {"-m7", 7, 5, 3, 0, 0, 0, ""},
      {"-m0", 0, 5, 3, 0, 0, 0, ""},
      {"-m8", 3, 5, 3, 0, 0, 0, ""},
      {"-M5", 3, 5, 3, 0, 0, 0, ""},  // letters are case-sensitive
      {"-v0", 3, 0, 3, 0, 0, 0, ""},
      {"-v9", 3, 9, 3, 0, 0, 0, ""},
      {"-vx", 3, 5, 3, 0, 0, 0, ""},
      {"-o+", 3, 5, 0, 0, 0, 0, ""},
      {"-o-", 3, 5, 1, 0, 0, 0, ""},
      {"-ox", 3, 5, 3, 0, 0, 0, ""},
      {"-n", 3, 5, 1, 0, 0, 0, ""},
      {"-r", 3, 5, 3, 1, 0, 0, ""},
      {"-rm7", 3, 5, 3, 1, 0, 0, ""},
      {"-y", 3, 5, 3, 0, 1, 0, ""},
      {"-p'secret'", 3, 5, 3, 0, 0, 1, "secret"},
      {"-p\"a b\"", 3, 5, 3, 0, 0, 1, "a b"},
      {"-pab", 3, 5, 3, 0, 0, 1, ""},
      {"-p", 3, 5, 3, 0, 0, 1, ""},
      {"-q", 3, 5, 3, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    ::Setup.Level = 3;
    ::Setup.Volume = 5;
    Prog = {};
    Prog.Overwrite = 3;
    ParseSwitch(c.arg + 1);
    EXPECT_EQ(c.level, ::Setup.Level) << c.arg;
    EXPECT_EQ(c.volume, ::Setup.Volume) << c.arg;
    EXPECT_EQ(c.overwrite, Prog.Overwrite) << c.arg;
    EXPECT_EQ(c.recurse, Prog.Recurse) << c.arg;
    EXPECT_EQ(c.yes, Prog.AssumeYes) << c.arg;
    EXPECT_EQ(c.passwordOn, Prog.PasswordOn) << c.arg;
    EXPECT_STREQ(c.password, Prog.Password) << c.arg;
  }
  // The comment file is the current path followed by the quoted name.
  const char* commentArg = "-c'NOTE.TXT'";
  ParseSwitch(commentArg + 1);
  EXPECT_EQ(1, ::Setup.Comment);
  EXPECT_EQ(Cur() + "NOTE.TXT", std::string(::Setup.CommentFile).substr(0, Cur().size() + 8));
  // A comment file with its own drive or from the root stands as typed.
  const char* fromRoot = "-c'/docs/n.txt'";
  ParseSwitch(fromRoot + 1);
  EXPECT_STREQ("C:\\docs\\n.txt", ::Setup.CommentFile);
  const char* withDrive = "-c\"C:\\N.TXT\"";
  ParseSwitch(withDrive + 1);
  EXPECT_STREQ("C:\\N.TXT", ::Setup.CommentFile);
  // A long password is cut to 79 characters.
  std::string longArg = "-p'" + std::string(100, 'x') + "'";
  ParseSwitch(longArg.c_str() + 1);
  EXPECT_EQ(std::string(79, 'x'), Prog.Password);
}

TEST_F(Dispatcher, SwitchCount) {
  struct Case {
    std::vector<const char*> argv;
    int want;
  };
  const Case cases[] = {
      {{"pel", "a", "-r", "-m7", "WORK", "*.TXT"}, 2},
      {{"pel", "a", "WORK", "-r"}, 0},          // switches end at the first operand
      {{"pel", "a", "MY-FILE", "WORK"}, 0},     // a "-" inside a name is part of it
      {{"pel", "a", "my-dir/BACKUP", "X"}, 0},  // also in a path
      {{"pel", "a", "-r", "my-dir/BACKUP", "-X"}, 1},
      {{"pel", "l"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(c.want, CountSwitches(argv.data(), static_cast<int>(argv.size()))) << c.argv[2];
  }
}

TEST_F(Dispatcher, ArchiveNameCompletion) {
  const std::string cur = Cur();
  std::string up = cur;
  for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* typed;
    std::string want;
  };
  const Case cases[] = {
      {"work", up + "WORK.PEL"},
      {"arch.zip", up + "ARCH.PEL"},
      {"A.B.C", up + "A.B.PEL"},
      {"dir.v1/name", up + "DIR.V1\\NAME.PEL"},  // only the last component's dot counts
      {"sub/../w", up + "W.PEL"},
      {"./x", up + "X.PEL"},
      {"C:\\TOOLS\\SET.ARJ", "C:\\TOOLS\\SET.PEL"},
      {"/home/me/work.pel", "C:\\HOME\\ME\\WORK.PEL"},  // from the root of the drive
      {"\\WORK\\A.PEL", "C:\\WORK\\A.PEL"},
      {"/a/b/../../c", "C:\\C.PEL"},
  };
  for (const Case& c : cases) {
    char* argv[3] = {const_cast<char*>("pel"), const_cast<char*>("l"), const_cast<char*>(c.typed)};
    char out[2048];
    CompleteArchiveName(out, sizeof out, argv, 3, 2);
    EXPECT_EQ(c.want, out) << c.typed;
  }
  char* argv[2] = {const_cast<char*>("pel"), const_cast<char*>("l")};
  char out[64] = "junk";
  CompleteArchiveName(out, sizeof out, argv, 2, 2);
  EXPECT_STREQ("", out);
}

TEST_F(Dispatcher, FileMaskSplit) {
  struct Case {
    const char* mask;
    int mode;
    const char* drive;
    const char* relDir;
    const char* name;
    const char* ext;
    const char* panel;
  };
  const Case cases[] = {
      {nullptr, MASK_ADD, "", "", "*", "*", "*.*"},
      {nullptr, MASK_EXTRACT, "", "", "*", "*", "*.*"},
      {"*.TXT", MASK_TEST, "", "", "*", "TXT", "*.TXT"},
      {"WORK", MASK_ADD, "", "WORK\\", "*", "*", "WORK"},  // a bare word is a directory
      {"A.TXT", MASK_ADD, "", "", "A", "TXT", "A.TXT"},
      {"C:\\WORK\\SUB\\*.C", MASK_ADD, "C:\\", "WORK\\SUB\\", "*", "C", "WORK"},
      {"C:*.C", MASK_ADD, "C:\\", "", "*", "C", "*.C"},
      {"docs/*.txt", MASK_EXTRACT, "", "DOCS\\", "*", "txt", "*.txt"},
      {"DOCS\\README", MASK_EXTRACT, "", "DOCS\\README\\", "*", "*", "*.*"},
      {"LONGFILENAME.HTML", MASK_TEST, "", "", "LONGFILE", "HTM", "LONGFILE.HTM"},
      {"SRC\\*.CPP", MASK_TEST, "", "SRC\\", "*", "CPP", "*.CPP"},
      {"/data/*.DAT", MASK_ADD, "C:\\", "DATA\\", "*", "DAT", "data"},
      // As a Unix shell writes them: a closing "/" is a directory's contents,
      // "." components add nothing, a wildcard name without a dot takes any
      // extension ("*" alone is every file).
      {"DOCS/", MASK_TEST, "", "DOCS\\", "*", "*", "*.*"},
      {"./A.TXT", MASK_TEST, "", "", "A", "TXT", "A.TXT"},
      {"SRC/./B.C", MASK_TEST, "", "SRC\\", "B", "C", "B.C"},
      {".", MASK_TEST, "", "", "*", "*", "*.*"},
      {"*", MASK_TEST, "", "", "*", "*", "*.*"},
      {"A*", MASK_EXTRACT, "", "", "A*", "*", "A*.*"},
      {"SRC/?", MASK_ADD, "", "SRC\\", "?", "*", "SRC"},
  };
  for (const Case& c : cases) {
    SplitFileMask(c.mask, c.mode);
    const char* s = c.mask ? c.mask : "(none)";
    EXPECT_STREQ(c.drive, Prog.SourceDrive) << s;
    EXPECT_STREQ(c.relDir, Prog.RelDir) << s;
    EXPECT_STREQ(c.name, Prog.NameMask) << s;
    EXPECT_STREQ(c.ext, Prog.ExtMask) << s;
    EXPECT_STREQ(c.panel, Prog.PanelMask) << s;
  }
}

// For adding, the disk decides what a name without a dot is: a file stays a
// file, a directory (dotted or not) is its contents, and a host name that is
// no 8.3 name becomes the name the directory lists it by.
TEST_F(Dispatcher, AddMasksLookAtTheDisk) {
  ASSERT_EQ(0, system(("mkdir -p '" + host + "/D.IR' && touch '" + host + "/README' '" + host +
                       "/Long Name.text'")
                          .c_str()));
  struct Case {
    const char* mask;
    const char* relDir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"README", "", "README", ""},
      {"readme", "", "README", ""},
      {"D.IR", "D.IR\\", "*", "*"},
      {"NOSUCH", "NOSUCH\\", "*", "*"},  // neither: the DOS rule, a directory
      {"Long Name.text", "", "LONGNA~1", "TEX"},
  };
  for (const Case& c : cases) {
    SplitFileMask(c.mask, MASK_ADD);
    EXPECT_STREQ(c.relDir, Prog.RelDir) << c.mask;
    EXPECT_STREQ(c.name, Prog.NameMask) << c.mask;
    EXPECT_STREQ(c.ext, Prog.ExtMask) << c.mask;
  }
}

TEST_F(Dispatcher, ExtractPath) {
  SetExtractPath(nullptr);
  EXPECT_EQ(Cur(), Prog.ExtractTo);
  SetExtractPath("out/sub");
  EXPECT_STREQ("out\\sub", Prog.ExtractTo);
  SetExtractPath("./out/./sub/");
  EXPECT_STREQ("out\\sub\\", Prog.ExtractTo);
  SetExtractPath(".");
  EXPECT_STREQ("", Prog.ExtractTo);
}

TEST(Elapsed, SecondsAndTenths) {
  struct Case {
    uint32_t ticks;
    uint32_t files;
    const char* want;
  };
  const Case cases[] = {
      {0, 5, " 0.0 sec"},
      {1, 5, " 0.0 sec"},  // 1/18.2 s is under a tenth
      {2, 1, " 0.1 sec,  10.0 files/sec. "},
      {18, 3, " 0.9 sec,  3.3 files/sec. "},
      {182, 10, " 10.0 sec,  1.0 files/sec. "},
      {91, 1, " 5.0 sec,  0.2 files/sec. "},
      {1092, 1200, " 60.0 sec,  20.0 files/sec. "},  // one minute
  };
  for (const Case& c : cases) {
    char out[96];
    FormatElapsedTime(out, sizeof out, c.ticks, c.files);
    EXPECT_STREQ(c.want, out) << c.ticks;
  }
}

// Runs Dispatch on the arguments; returns the ran flag.
uint16_t RunCommand(std::vector<const char*> args) {
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  uint16_t ran = 0;
  Dispatch(argv.data(), &ran, static_cast<int>(argv.size()));
  CloseArchive();
  return ran;
}

// Dispatches that end before any front-end runs: what the command line set
// up is all there is to see.
TEST_F(Dispatcher, DispatchUpToTheFrontEnd) {
  fixture::Bytes a;
  fixture::AppendMain(a);
  fixture::Entry e;
  e.name = "A.TXT";
  e.plain = fixture::Text(10);
  fixture::AppendEntry(a, e);
  ASSERT_TRUE(fixture::WriteHostFile(host + "/WORK.PEL", a));
  std::string up = Cur();
  for (char& ch : up) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));

  // Two switches and no archive after them: parsed, then nothing to build.
  EXPECT_EQ(0, RunCommand({"pel", "a", "-r", "-m7"}));
  EXPECT_EQ(1, Prog.CommandMode);
  EXPECT_EQ(1, Prog.Recurse);
  EXPECT_EQ(7, ::Setup.Level);
  EXPECT_STREQ("", Prog.ArchivePath);

  // The lock command parses no switches: "-r" is taken as the archive, which
  // does not exist.
  EXPECT_EQ(0, RunCommand({"pel", "k", "-r", "WORK"}));
  EXPECT_EQ(up + "-R.PEL", Prog.ArchivePath);

  EXPECT_EQ(0, RunCommand({"pel", "t", "-y", "NOPE", "*.C"}));
  EXPECT_EQ(1, Prog.AssumeYes);
  EXPECT_EQ(up + "NOPE.PEL", Prog.ArchivePath);
  EXPECT_STREQ("*.C", Prog.PanelMask);

  // Extraction sets its masks and target before it opens the archive.
  EXPECT_EQ(0, RunCommand({"pel", "x", "-o+", "NOPE", "DOCS\\*.*", "OUT"}));
  EXPECT_EQ(0, Prog.Overwrite);
  EXPECT_STREQ("OUT", Prog.ExtractTo);
  EXPECT_STREQ("DOCS\\", Prog.RelDir);
  EXPECT_EQ(0, RunCommand({"pel", "e", "NOPE"}));
  EXPECT_EQ(Cur(), Prog.ExtractTo);

  // A header that does not check stops a command as a missing file does.
  fixture::Bytes bad = a;
  bad[4] = 11;
  ASSERT_TRUE(fixture::WriteHostFile(host + "/BAD.PEL", bad));
  EXPECT_EQ(0, RunCommand({"pel", "d", "BAD", "*.*"}));

  // Listing leaves the ran flag at 0.
  EXPECT_EQ(0, RunCommand({"pel", "l", "WORK"}));
  EXPECT_EQ(up + "WORK.PEL", Prog.ArchivePath);
}

}  // namespace
