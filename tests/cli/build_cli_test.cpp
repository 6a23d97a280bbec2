// The real pel run on real files: a, u, f and m, what each stores and under
// which names, updates in place, refusals, comments and passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/build_support.h"

using buildtest::Archive;
using buildtest::Bytes;
using buildtest::Pel;
using buildtest::PelRun;
using buildtest::ReadArchive;
using buildtest::Tree;

namespace {

using Names = std::vector<std::string>;

// Used where a test is about which entries exist and not about their order in the archive.
Names Sorted(Names n) {
  std::sort(n.begin(), n.end());
  return n;
}

// Each test works in its own tree and runs the built program there. Source writes a file and
// remembers its bytes under the name the archive should give it, and ExpectContents later decodes
// the entries and compares them with those bytes.
class BuildCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helpers convert host paths to DOS paths within this process too, so drive mappings
    // inherited from the environment are cleared and the drive table is set up again.
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
  }
  Archive Arch(const std::string& name = "ARCH.PEL") { return ReadArchive(t / name); }
  // Every entry decodes to the bytes of the file it came from.
  void ExpectContents(const Archive& a, const std::string& password = "") {
    std::string dos = buildtest::DosPath(t / "ARCH.PEL");
    for (const buildtest::Stored& e : a.Entries) {
      // The comment's text comes from a file with another name, so nothing is remembered under
      // COMMENT. Tests that need it decode it themselves.
      if (e.Name == "COMMENT") continue;
      std::string host = e.Name;
      std::replace(host.begin(), host.end(), '\\', '/');
      Bytes got;
      EXPECT_TRUE(buildtest::DecodeEntry(dos, a.Main, e, password, &got)) << e.Name;
      // Looking up an unknown name yields empty bytes, so an entry no test has registered fails
      // here as soon as it holds data.
      EXPECT_EQ(sources[e.Name], got) << e.Name;
    }
  }
  // A file of the tree, remembered as the entry it should become.
  void Source(const std::string& stored, const Bytes& bytes) {
    // Names are given as the archive stores them, with backslashes, and turned into a host path
    // for writing.
    std::string host = stored;
    std::replace(host.begin(), host.end(), '\\', '/');
    t.Put(host, bytes);
    sources[stored] = bytes;
  }
  Tree t;
  // Keyed by stored name. Deleting a file from the tree leaves its bytes here, while writing it
  // again replaces them.
  std::map<std::string, Bytes> sources;
};

TEST_F(BuildCli, AddStoresEachFileUnderItsNameAndDecodesToItsBytes) {
  Source("A.TXT", buildtest::TextBytes(70000));
  Source("B.BIN", buildtest::NoiseBytes(40000));
  Source("C.TXT", buildtest::TextBytes(10, 3));
  PelRun r = Pel(t.Dir, {"a", "ARCH"});
  // The program answers 1 when all went well and 2 after an error; the tests below count on both.
  EXPECT_EQ(1, r.Status);
  EXPECT_NE(std::string::npos, r.Out.find("Creating PEL Archive ")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("Done, 3 file(s) processed")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find(" Using  Normal  method.")) << r.Out;
  Archive a = Arch();
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ((Names{"A.TXT", "B.BIN", "C.TXT"}), a.Names());
  EXPECT_EQ(0, a.Main._Commented);
  EXPECT_EQ(0, a.Main._PassWord);
  EXPECT_EQ(PEL_UNLOCKED, a.Main._Locked);
  ExpectContents(a);
  EXPECT_FALSE(t.Has("PEL_1890.)1(")) << "the temporary file is gone";
}

TEST_F(BuildCli, AddUpdateAndFreshenGiveTheSameBytes) {
  Source("ONE.TXT", buildtest::TextBytes(5000));
  Source("TWO.DAT", buildtest::NoiseBytes(3000));
  Bytes first;
  for (const char* cmd : {"a", "u", "f"}) {
    ASSERT_EQ(1, Pel(t.Dir, {cmd, "-m5", "ARCH"}).Status);
    Bytes now = t.Get("ARCH.PEL");
    // Also guards the comparison below, where an empty first marks the first round.
    ASSERT_FALSE(now.empty());
    if (first.empty())
      first = now;
    else
      EXPECT_EQ(first, now) << cmd;
    // Each command has to create the archive. Were it left in place, the second and third would
    // update it instead.
    unlink((t / "ARCH.PEL").c_str());
  }
}

TEST_F(BuildCli, UpdateReplacesInPlaceCopiesTheRestAndAddsNewFiles) {
  Source("A.TXT", buildtest::TextBytes(3000, 1));
  Source("B.TXT", buildtest::TextBytes(3000, 2));
  Source("C.TXT", buildtest::TextBytes(3000, 3));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  Archive before = Arch();
  ASSERT_EQ(3u, before.Entries.size());

  // B changes, A goes from the disk, D is new.
  Source("B.TXT", buildtest::TextBytes(4000, 9));
  unlink((t / "A.TXT").c_str());
  Source("D.TXT", buildtest::TextBytes(2000, 4));
  PelRun r = Pel(t.Dir, {"a", "ARCH"});
  EXPECT_NE(std::string::npos, r.Out.find("UpDating PEL Archive ")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find(" Replacing ")) << r.Out;
  // B, C and D are processed: C is unchanged but its file is there, so it is packed again. A has
  // no file any more and is copied, not counted.
  EXPECT_NE(std::string::npos, r.Out.find("Done, 3 file(s) processed")) << r.Out;
  Archive after = Arch();
  ASSERT_TRUE(after.Valid);
  // Replaced entries keep their places and new ones go to the end.
  EXPECT_EQ((Names{"A.TXT", "B.TXT", "C.TXT", "D.TXT"}), after.Names());
  // The entry whose file is gone is copied byte for byte; so is nothing else.
  EXPECT_EQ(before.Entries[0].Raw, after.Entries[0].Raw);
  EXPECT_EQ(buildtest::Crc32(sources["B.TXT"]), after.Entries[1].Header._FileCRC);
  EXPECT_EQ(4000u, after.Entries[1].Header._SizeCom);
  sources["A.TXT"] = buildtest::TextBytes(3000, 1);
  ExpectContents(after);
}

TEST_F(BuildCli, NamingAStoredFileAgainReplacesOnlyThatEntry) {
  Source("A.TXT", buildtest::TextBytes(3000, 1));
  Source("B.TXT", buildtest::TextBytes(3000, 2));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  Archive before = Arch();
  Source("A.TXT", buildtest::TextBytes(1234, 5));
  Source("B.TXT", buildtest::TextBytes(999, 6));  // changed, but not named
  // Naming a file limits the update to it. B has changed on the disk, but its entry must be
  // carried over byte for byte.
  PelRun r = Pel(t.Dir, {"u", "ARCH", "A.TXT"});
  EXPECT_NE(std::string::npos, r.Out.find("Done, 1 file(s) processed")) << r.Out;
  Archive after = Arch();
  ASSERT_EQ((Names{"A.TXT", "B.TXT"}), after.Names());
  EXPECT_EQ(1234u, after.Entries[0].Header._SizeCom);
  EXPECT_EQ(before.Entries[1].Raw, after.Entries[1].Raw);
}

TEST_F(BuildCli, EmptyFilesAreNeverStoredNorCounted) {
  Source("FULL.TXT", buildtest::TextBytes(100));
  t.Put("EMPTY.TXT", Bytes());
  // The empty file is left out without an error, and the count does not include it.
  PelRun r = Pel(t.Dir, {"a", "ARCH"});
  EXPECT_NE(std::string::npos, r.Out.find("Done, 1 file(s) processed")) << r.Out;
  EXPECT_EQ((Names{"FULL.TXT"}), Arch().Names());
  // Not even when named alone: nothing to store, said so, the archive kept.
  Bytes kept = t.Get("ARCH.PEL");
  PelRun again = Pel(t.Dir, {"a", "ARCH", "EMPTY.TXT"});
  // A run that finds nothing to store ends with the error status and must not rewrite the existing
  // archive.
  EXPECT_EQ(2, again.Status);
  EXPECT_NE(std::string::npos, again.Err.find(" No files matching EMPTY.TXT ")) << again.Err;
  EXPECT_EQ(kept, t.Get("ARCH.PEL"));
}

struct RecurseCase {
  std::vector<std::string> args;
  Names stored;
};

TEST_F(BuildCli, RecursionWithAndWithoutADirectory) {
  // Without -r only the named directory is read. With it, a bare directory name works like its *.*
  // mask, but a narrower mask does not reach below: SRC\*.TXT leaves out SRC\SUB\B.TXT although
  // that name would fit.
  const RecurseCase cases[] = {
      {{"a", "-r", "ARCH"}, {"DOC\\C.DOC", "SRC\\A.TXT", "SRC\\SUB\\B.TXT", "TOP.TXT"}},
      {{"a", "-r", "ARCH", "*.*"}, {"DOC\\C.DOC", "SRC\\A.TXT", "SRC\\SUB\\B.TXT", "TOP.TXT"}},
      {{"a", "ARCH"}, {"TOP.TXT"}},
      {{"a", "-r", "ARCH", "SRC\\*.*"}, {"SRC\\A.TXT", "SRC\\SUB\\B.TXT"}},
      {{"a", "-r", "ARCH", "SRC"}, {"SRC\\A.TXT", "SRC\\SUB\\B.TXT"}},
      {{"a", "ARCH", "SRC\\*.*"}, {"SRC\\A.TXT"}},
      {{"a", "-r", "ARCH", "SRC\\*.TXT"}, {"SRC\\A.TXT"}},
      {{"a", "-r", "ARCH", "SRC\\SUB\\*.*"}, {"SRC\\SUB\\B.TXT"}},
  };
  t.Put("TOP.TXT", "top");
  t.Put("SRC/A.TXT", "a");
  t.Put("SRC/SUB/B.TXT", "b");
  t.Put("DOC/C.DOC", "c");
  for (const RecurseCase& c : cases) {
    // Removed before each case, since otherwise the entries of the case before would be kept and
    // copied.
    unlink((t / "ARCH.PEL").c_str());
    PelRun r = Pel(t.Dir, c.args);
    std::string label = c.args.size() > 3 ? c.args.back() : c.args[1];
    EXPECT_EQ(c.stored, Sorted(Arch().Names())) << label << "\n" << r.Out;
    // The progress total counted exactly what was packed.
    char done[64];
    snprintf(done, sizeof done, "Done, %zu file(s) processed", c.stored.size());
    EXPECT_NE(std::string::npos, r.Out.find(done)) << label;
    char listed[64];
    // The number found when the files are listed and the number processed at the end must agree
    // with each other and with the entries stored.
    snprintf(listed, sizeof listed, " %zu found, ", c.stored.size());
    EXPECT_NE(std::string::npos, r.Out.find(listed)) << label << "\n" << r.Out;
  }
}

TEST_F(BuildCli, MasksChooseTheFiles) {
  // Each "?" stands for one character, so A?.TXT does not take A22.TXT. Case is ignored, and a
  // mask that ends in a dot selects a name without extension.
  const std::pair<const char*, Names> cases[] = {
      {"A?.TXT", {"A1.TXT"}},         {"*.TXT", {"A1.TXT", "A22.TXT", "B1.TXT"}},
      {"B1.*", {"B1.DOC", "B1.TXT"}}, {"a*.txt", {"A1.TXT", "A22.TXT"}},
      {"README.", {"README"}},
  };
  for (const char* f : {"A1.TXT", "A22.TXT", "B1.TXT", "B1.DOC", "README"}) t.Put(f, f);
  for (const auto& c : cases) {
    unlink((t / "ARCH.PEL").c_str());
    Pel(t.Dir, {"a", "ARCH", c.first});
    EXPECT_EQ(c.second, Sorted(Arch().Names())) << c.first;
  }
}

TEST_F(BuildCli, TheArchiveIsNeverPackedIntoItself) {
  t.Put("A.TXT", "a");
  // Bears the name of the program's own temporary file. A leftover of an earlier run must be
  // neither packed nor in the way.
  t.Put("PEL_1890.)1(", "stale temporary file");
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  t.Put("B.TXT", "b");
  // The archive exists by now and fits *.*, so the walk does meet it and has to pass over it.
  PelRun r = Pel(t.Dir, {"a", "ARCH", "*.*"});
  EXPECT_EQ((Names{"A.TXT", "B.TXT"}), Arch().Names()) << r.Out;
  // Nor when the walk reaches it through a subdirectory.
  t.Put("SUB/C.TXT", "c");
  PelRun sub = Pel(t.Dir, {"a", "-r", "SUB\\ARCH", "SUB\\*.*"});
  EXPECT_EQ((Names{"SUB\\C.TXT"}), ReadArchive(t / "SUB/ARCH.PEL").Names()) << sub.Out;
  // The first run created the archive inside the directory it walks. This one finds it there as an
  // existing file.
  Pel(t.Dir, {"a", "-r", "SUB\\ARCH", "SUB\\*.*"});
  EXPECT_EQ((Names{"SUB\\C.TXT"}), ReadArchive(t / "SUB/ARCH.PEL").Names());
}

TEST_F(BuildCli, DatesAndTimesComeFromTheFiles) {
  struct tm when = {};
  when.tm_year = 2003 - 1900;
  // Months count from 0 in struct tm, so 4 is May, which the packed date below holds as 5.
  when.tm_mon = 4;
  when.tm_mday = 17;
  when.tm_hour = 13;
  when.tm_min = 45;
  // An even second, because DOS times have steps of two seconds and would drop an odd one.
  when.tm_sec = 30;
  time_t stamp = mktime(&when);
  t.Put("OLD.TXT", "old", stamp);
  // An hour later than the other file, so mixed up times would show.
  t.Put("SUB/DEEP.TXT", "deep", stamp + 3600);
  ASSERT_EQ(1, Pel(t.Dir, {"a", "-r", "ARCH"}).Status);
  Archive a = Arch();
  for (const char* name : {"OLD.TXT", "SUB\\DEEP.TXT"}) {
    const buildtest::Stored* e = a.Find(name);
    ASSERT_NE(nullptr, e) << name;
    std::string host = name;
    std::replace(host.begin(), host.end(), '\\', '/');
    uint16_t date = 0, time = 0;
    ASSERT_EQ(0, DosGetPathTime(buildtest::DosPath(t / host).c_str(), &date, &time));
    EXPECT_EQ(date, e->Header._Date) << name;
    EXPECT_EQ(time, e->Header._Time) << name;
  }
  // Worked out by hand, independently of the DOS helper: 23 << 9 is 11776, 5 << 5 is 160, and with
  // day 17 the date is 11953.
  EXPECT_EQ(((2003 - 1980) << 9) | (5 << 5) | 17, a.Find("OLD.TXT")->Header._Date);
}

TEST_F(BuildCli, HiddenAndReadOnlyFilesArePacked) {
  Source("LOCKED.TXT", buildtest::TextBytes(500));
  chmod((t / "LOCKED.TXT").c_str(), 0444);
  t.Put(".hidden", "hidden bytes");
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  Archive a = Arch();
  ASSERT_EQ(2u, a.Entries.size());
  EXPECT_NE(nullptr, a.Find("LOCKED.TXT"));
  // The dot-file is a hidden file under its 8.3 alias.
  const buildtest::Stored& hidden = a.Entries[0].Name == "LOCKED.TXT" ? a.Entries[1] : a.Entries[0];
  EXPECT_EQ(buildtest::Crc32(Bytes{'h', 'i', 'd', 'd', 'e', 'n', ' ', 'b', 'y', 't', 'e', 's'}),
            hidden.Header._FileCRC);
  // Checks an archive reduced to the one entry with remembered bytes, as the alias is not a key of
  // sources.
  ExpectContents(Archive{a.Valid, a.Main, {*a.Find("LOCKED.TXT")}});
}

TEST_F(BuildCli, CommentOnANewArchiveIgnoredOnUpdate) {
  Source("A.TXT", buildtest::TextBytes(300));
  t.Put("NOTE.TXT", "First comment\r\n");
  t.Put("OTHER.TXT", "Second comment\r\n");
  // The two characters around the file name may be any characters.
  ASSERT_EQ(1, Pel(t.Dir, {"a", "-c#NOTE.TXT#", "ARCH", "A.TXT"}).Status);
  Archive a = Arch();
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ(1, a.Main._Commented);
  // The comment is stored as an ordinary entry in the first place, and the main header flags its
  // presence.
  ASSERT_EQ((Names{"COMMENT", "A.TXT"}), a.Names());
  std::string dos = buildtest::DosPath(t / "ARCH.PEL");
  Bytes comment;
  ASSERT_TRUE(buildtest::DecodeEntry(dos, a.Main, a.Entries[0], "", &comment));
  EXPECT_EQ(t.Get("NOTE.TXT"), comment);

  Source("B.TXT", buildtest::TextBytes(200, 2));
  // The archive exists already, so this comment file is not used. The entry must stay the same
  // byte for byte, while B.TXT is still added.
  ASSERT_EQ(1, Pel(t.Dir, {"a", "-c'OTHER.TXT'", "ARCH", "B.TXT"}).Status);
  Archive b = Arch();
  ASSERT_EQ((Names{"COMMENT", "A.TXT", "B.TXT"}), b.Names());
  EXPECT_EQ(a.Entries[0].Raw, b.Entries[0].Raw);
  EXPECT_EQ(1, b.Main._Commented);
}

TEST_F(BuildCli, AnEmptyCommentFileGivesNoComment) {
  Source("A.TXT", buildtest::TextBytes(300));
  t.Put("EMPTY.CMT", Bytes());
  ASSERT_EQ(1, Pel(t.Dir, {"a", "-c'EMPTY.CMT'", "ARCH", "A.TXT"}).Status);
  Archive a = Arch();
  // With nothing to store there must be no COMMENT entry either. A flag set without one would make
  // the first real entry pass for the comment.
  EXPECT_EQ(0, a.Main._Commented);
  EXPECT_EQ((Names{"A.TXT"}), a.Names());
}

TEST_F(BuildCli, AMissingCommentFileIsReportedAndTheArchiveBuiltWithout) {
  Source("A.TXT", buildtest::TextBytes(300));
  PelRun r = Pel(t.Dir, {"a", "-c'NONE.TXT'", "ARCH", "A.TXT"});
  // A missing comment file is an error message but not a refusal: the files are still packed.
  EXPECT_NE(std::string::npos, r.Err.find("Unable to open file")) << r.Err;
  Archive a = Arch();
  EXPECT_EQ(0, a.Main._Commented);
  EXPECT_EQ((Names{"A.TXT"}), a.Names());
}

TEST_F(BuildCli, PasswordProtectsTheDataAndOnlyTheRightOneDecodes) {
  Source("SECRET.TXT", buildtest::TextBytes(20000));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "-p'opensesame'", "ARCH"}).Status);
  Archive a = Arch();
  ASSERT_TRUE(a.Valid);
  EXPECT_EQ(1, a.Main._PassWord);
  ExpectContents(a, "opensesame");
  Bytes wrong;
  // The wrong password must both make decoding report failure and give other bytes than the
  // file's.
  EXPECT_FALSE(buildtest::DecodeEntry(buildtest::DosPath(t / "ARCH.PEL"), a.Main, a.Entries[0],
                                      "wrong", &wrong));
  EXPECT_NE(sources["SECRET.TXT"], wrong);
  // The compressed bytes differ from those of the same file unprotected.
  Tree plain;
  plain.Put("SECRET.TXT", sources["SECRET.TXT"]);
  ASSERT_EQ(1, Pel(plain.Dir, {"a", "ARCH"}).Status);
  Archive open = ReadArchive(plain / "ARCH.PEL");
  ASSERT_EQ(1u, open.Entries.size());
  EXPECT_NE(open.Entries[0].Raw, a.Entries[0].Raw);
  // The password changes the packed bytes but not their number, so both entries span the same
  // distance.
  EXPECT_EQ(open.Entries[0].Header._NextFile, a.Entries[0].Header._NextFile);
}

TEST_F(BuildCli, WithTheWrongPasswordTestingSaysBad) {
  Source("SECRET.TXT", buildtest::TextBytes(2000));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "-p'right'", "ARCH"}).Status);
  PelRun bad = Pel(t.Dir, {"t", "-p'wrong'", "ARCH"});
  // The t command decodes without writing files. This checks that a wrong password is noticed
  // there, and the second run that the right one gives no false alarm.
  EXPECT_NE(std::string::npos, bad.Out.find("BAD!")) << bad.Out;
  PelRun good = Pel(t.Dir, {"t", "-p'right'", "ARCH"});
  EXPECT_EQ(std::string::npos, good.Out.find("BAD!")) << good.Out;
}

// A refusal prints two lines, which are looked for separately so the frame between them does not
// matter.
struct Refusal {
  const char* what;
  std::vector<std::string> args;
  const char* line1;
  const char* line2;
};

TEST_F(BuildCli, RefusalsLeaveNoArchiveBehind) {
  const Refusal cases[] = {
      {"volumes with a password",
       {"a", "-v3", "-p'key'", "ARCH"},
       "Cannot create multi-volumes with",
       " Password "},
      {"an empty password", {"a", "-p''", "ARCH"}, " Password ", "Cannot Be EMPTY"},
      {"a missing directory", {"a", "NODIR\\ARCH"}, "Cannot Be CREATED", "NODIR\\ARCH.PEL"},
      {"a path climbing up",
       {"a", "ARCH", "SUB\\..\\SUB\\*.*"},
       "A path with \"..\"",
       "Cannot Be STORED"},
  };
  Source("A.TXT", buildtest::TextBytes(100));
  // SUB exists and holds a file, so SUB\..\SUB\*.* leads to something. Only the ".." can be the
  // reason for the refusal.
  Source("SUB\\B.TXT", buildtest::TextBytes(100));
  for (const Refusal& c : cases) {
    PelRun r = Pel(t.Dir, c.args);
    EXPECT_NE(std::string::npos, r.Err.find(c.line1)) << c.what << "\n" << r.Err;
    EXPECT_NE(std::string::npos, r.Err.find(c.line2)) << c.what;
    // The refusal must come before anything is created, or at least clean up after itself: neither
    // the archive nor the temporary file may remain.
    EXPECT_FALSE(t.Has("ARCH.PEL")) << c.what;
    EXPECT_FALSE(t.Has("PEL_1890.)1(")) << c.what;
  }
}

TEST_F(BuildCli, UpdatesRefusedLeaveTheArchiveAsItWas) {
  Source("A.TXT", buildtest::TextBytes(100));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  Bytes plainArchive = t.Get("ARCH.PEL");
  Tree prot;
  prot.Put("A.TXT", buildtest::TextBytes(100));
  ASSERT_EQ(1, Pel(prot.Dir, {"a", "-p'key'", "ARCH"}).Status);
  Bytes protectedArchive = prot.Get("ARCH.PEL");
  Bytes trailing = plainArchive;
  trailing.insert(trailing.end(), 30, 0x5A);  // bytes no walk reaches
  // The last entry's _NextFile now points 10 bytes past the end of the file.
  Bytes truncated(plainArchive.begin(), plainArchive.end() - 10);
  Bytes lockedArchive = plainArchive;
  lockedArchive[9] = 101;  // _Locked: any value but 100 locks

  struct Case {
    const char* what;
    Bytes archive;
    std::vector<std::string> args;
    const char* line1;
    const char* line2;
  };
  const Case cases[] = {
      {"locked", lockedArchive, {"a", "ARCH"}, "Archive is Locked", "Cannot Be MODIFIED"},
      {"protected",
       protectedArchive,
       {"a", "ARCH"},
       "Can not UPDATE PROTECTED archives",
       "or non protected with new password"},
      {"new password",
       plainArchive,
       {"a", "-p'key'", "ARCH"},
       "Can not UPDATE PROTECTED archives",
       "or non protected with new password"},
      {"new volumes",
       plainArchive,
       {"a", "-v4", "ARCH"},
       "Can not UPDATE VOLUMED archives",
       "or normal archives with new volume"},
      {"trailing bytes", trailing, {"a", "ARCH"}, "Archive is Damaged", "Cannot Be UPDATED"},
      {"truncated", truncated, {"a", "ARCH"}, "Archive is Damaged", "Cannot Be UPDATED"},
  };
  // Gives every case something to add, so the archive cannot stay unchanged merely for want of
  // work.
  Source("NEW.TXT", buildtest::TextBytes(50, 3));
  for (const Case& c : cases) {
    // Written afresh for each case, so that no case depends on what the one before did.
    t.Put("ARCH.PEL", c.archive);
    PelRun r = Pel(t.Dir, c.args);
    EXPECT_NE(std::string::npos, r.Err.find(c.line1)) << c.what << "\n" << r.Err;
    EXPECT_NE(std::string::npos, r.Err.find(c.line2)) << c.what;
    // The whole file is compared, because a message alone would not show that the archive was left
    // untouched.
    EXPECT_EQ(c.archive, t.Get("ARCH.PEL")) << c.what;
    EXPECT_FALSE(t.Has("PEL_1890.)1(")) << c.what;
  }
}

TEST_F(BuildCli, AFileThatIsNoArchiveIsNeverOverwritten) {
  Source("A.TXT", buildtest::TextBytes(100));
  t.Put("ARCH.PEL", "just some text that happens to carry the name");
  Bytes before = t.Get("ARCH.PEL");
  PelRun r = Pel(t.Dir, {"a", "ARCH"});
  EXPECT_NE(std::string::npos, r.Err.find("Is Not a PEL Archive")) << r.Err;
  EXPECT_EQ(before, t.Get("ARCH.PEL"));
  // The refusal must come before the program announces a new archive, since creating one would
  // overwrite the user's file.
  EXPECT_EQ(std::string::npos, r.Out.find("Creating PEL Archive")) << r.Out;
  // Nor is a read-only archive updated.
  unlink((t / "ARCH.PEL").c_str());
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  Bytes archive = t.Get("ARCH.PEL");
  // Taking away write permission on the host has to count as read-only for the program, which must
  // not get round it by putting its temporary file in the archive's place.
  chmod((t / "ARCH.PEL").c_str(), 0444);
  Source("B.TXT", buildtest::TextBytes(100, 2));
  PelRun ro = Pel(t.Dir, {"a", "ARCH"});
  EXPECT_NE(std::string::npos, ro.Err.find("Is Read-Only, Cannot Be MODIFIED")) << ro.Err;
  EXPECT_EQ(archive, t.Get("ARCH.PEL"));
  EXPECT_FALSE(t.Has("PEL_1890.)1("));
}

TEST_F(BuildCli, MoveDeletesThePackedSourcesAndKeepsTheCommentFile) {
  Source("A.TXT", buildtest::TextBytes(3000, 1));
  Source("SUB\\B.TXT", buildtest::TextBytes(3000, 2));
  Source("NOTE.TXT", Bytes{'n', 'o', 't', 'e', '\r', '\n'});
  t.Put("EMPTY.TXT", Bytes());
  PelRun r = Pel(t.Dir, {"m", "-r", "-c'NOTE.TXT'", "ARCH"});
  EXPECT_EQ(1, r.Status);
  Archive a = Arch();
  ASSERT_TRUE(a.Valid);
  // NOTE.TXT is stored twice, as the comment and as a file chosen by the walk. Being the comment
  // file, it is still kept on the disk.
  EXPECT_EQ((Names{"A.TXT", "COMMENT", "NOTE.TXT", "SUB\\B.TXT"}), Sorted(a.Names()));
  ExpectContents(a);
  // The sources may go only once the archive holds them, so the contents are checked first.
  EXPECT_FALSE(t.Has("A.TXT"));
  EXPECT_FALSE(t.Has("SUB/B.TXT"));
  EXPECT_TRUE(t.Has("NOTE.TXT")) << "the comment file stays";
  EXPECT_TRUE(t.Has("EMPTY.TXT")) << "an empty file is not packed, so not moved";
  EXPECT_NE(std::string::npos, r.Out.find("  Deleting  A.TXT")) << r.Out;
}

TEST_F(BuildCli, MoveIntoAnExistingArchiveDeletesOnlyWhatItHolds) {
  Source("A.TXT", buildtest::TextBytes(3000, 1));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  Source("A.TXT", buildtest::TextBytes(2000, 7));  // replaced
  Source("B.TXT", buildtest::TextBytes(2000, 8));  // added
  t.Put("C.DOC", "not chosen");
  // Both ways into an existing archive are covered: A.TXT replaces an entry and B.TXT is added.
  // Each is deleted after that, while C.DOC does not fit the mask and stays.
  PelRun r = Pel(t.Dir, {"m", "ARCH", "*.TXT"});
  Archive a = Arch();
  EXPECT_EQ((Names{"A.TXT", "B.TXT"}), a.Names()) << r.Out;
  ExpectContents(a);
  EXPECT_FALSE(t.Has("A.TXT"));
  EXPECT_FALSE(t.Has("B.TXT"));
  EXPECT_TRUE(t.Has("C.DOC"));
}

TEST_F(BuildCli, TheExceptionListLeavesItsExtensionsOut) {
  // Exceptions are switched on by the settings file beside the program.
  Tree bin;
  std::string prog = bin / "pel";
  // The program is copied because it looks for its settings beside itself. A settings file in the
  // build directory would affect the other tests.
  ASSERT_EQ(0, system(("cp " + buildtest::Quote(std::string(PEL_BIN_DIR) + "/pel") + " " +
                       buildtest::Quote(prog))
                          .c_str()));
  std::string list = " ZIP, ,";  // the bare " ," excepts files without extension
  // The byte in front of the list is its length, 7 here, so it has to be computed from the text
  // and a list must stay below 256 characters.
  Bytes cfg = {0, 0, 1, 3, 0, 0, static_cast<uint8_t>(list.size())};
  cfg.insert(cfg.end(), list.begin(), list.end());
  bin.Put("PEL_.cfg", cfg);
  for (const char* f : {"KEEP.TXT", "DROP.ZIP", "NOEXT", "SUB/DEEP.ZIP", "SUB/DEEP.TXT"})
    t.Put(f, f);
  PelRun r = Pel(t.Dir, {"a", "-r", "ARCH"}, nullptr, prog);
  EXPECT_EQ((Names{"KEEP.TXT", "SUB\\DEEP.TXT"}), Sorted(Arch().Names())) << r.Out;
  // DROP.ZIP, SUB\DEEP.ZIP and NOEXT, the last one because of the bare " ,".
  EXPECT_NE(std::string::npos, r.Out.find(" 3 excepted.")) << r.Out;
  // Without the settings file nothing is excepted.
  unlink((t / "ARCH.PEL").c_str());
  // Runs the program from the build directory, so the settings beside the copy do not apply and
  // all five files are stored.
  Pel(t.Dir, {"a", "-r", "ARCH"});
  EXPECT_EQ(5u, Arch().Entries.size());
}

TEST_F(BuildCli, AWalkAtADrivesRootLosesNoFile) {
  // A drive whose root is the tree: its directory listing has no "." or "..".
  for (const char* f : {"A.TXT", "B.TXT", "C.TXT"}) t.Put(f, f);
  // The archive is built outside the drive being walked, so its root lists just the three files.
  Tree out;
  std::string env = "PEL_DRIVES=" + buildtest::Quote("D=" + t.Dir);
  PelRun r = Pel(out.Dir, {"a", "-r", "ARCH", "D:\\*.*"}, nullptr, "", env);
  // The stored names carry neither the drive nor the leading backslash.
  EXPECT_EQ((Names{"A.TXT", "B.TXT", "C.TXT"}), Sorted(ReadArchive(out / "ARCH.PEL").Names()))
      << r.Out << r.Err;
  // A mask that matches nothing there packs nothing, not the first
  // file the root lists: no archive at all.
  PelRun none = Pel(out.Dir, {"a", "NONE", "D:\\*.XYZ"}, nullptr, "", env);
  EXPECT_FALSE(out.Has("NONE.PEL")) << none.Out;
  EXPECT_EQ(2, none.Status);
  EXPECT_NE(std::string::npos, none.Err.find(" No files matching D:\\*.XYZ ")) << none.Err;
}

}  // namespace

namespace {

TEST(BuildGrowing, AFileThatGrowsWhilePackedIsStoredAtItsStartingSize) {
  // A writer beside the run appends to LOG.TXT all the time, so the file
  // grows while it is packed. The run ends, and says the file changed (an
  // error). The run starts once the writer is seen at work, and the file
  // takes long enough to pack that the writer, however it is scheduled,
  // appends meanwhile.
  Tree t, io;
  // Packed before LOG.TXT, which gives the writer more time to append during the run.
  t.Put("A.TXT", buildtest::TextBytes(200000));
  t.Put("LOG.TXT", buildtest::TextBytes(4000000));
  std::string log = buildtest::Quote(t / "LOG.TXT");
  // The shell starts the writer in the background, waits until the log has grown past its first
  // 4,000,000 bytes, and then runs the program. The limit of 60 seconds ends a run that would
  // chase the growing file. The program's status is saved before the writer is stopped, because
  // kill and wait would replace it.
  std::string cmd = "cd " + buildtest::Quote(t.Dir) + " && { while :; do echo growing >> " + log +
                    "; done & w=$!; while [ $(stat -c %s " + log +
                    ") -le 4000000 ]; do sleep 0.01; done; timeout 60 " +
                    buildtest::Quote(std::string(PEL_BIN_DIR) + "/pel") + " a ARCH < /dev/null > " +
                    buildtest::Quote(io / "out") + " 2>&1; s=$?; kill $w; wait $w; exit $s; }";
  int rc = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  // Asking for exactly 2 also tells an orderly error from a run stopped by timeout, which answers
  // 124.
  EXPECT_EQ(2, WEXITSTATUS(rc)) << "the run ends, with an error";
  std::string said = support::ReadText(io / "out");
  EXPECT_NE(std::string::npos, said.find(" LOG.TXT changed while packing ")) << said;
  Archive a = ReadArchive(t / "ARCH.PEL");
  ASSERT_TRUE(a.Valid);
  const buildtest::Stored* stored = a.Find("LOG.TXT");
  ASSERT_NE(nullptr, stored);
  Bytes got;
  // Decoding must succeed although the file changed, so the stored size and checksum have to
  // describe the bytes that were really packed.
  EXPECT_TRUE(
      buildtest::DecodeEntry(buildtest::DosPath(t / "ARCH.PEL"), a.Main, *stored, "", &got));
  Bytes now = t.Get("LOG.TXT");
  // The log is only ever appended to, so what was packed must match its beginning. The size check
  // comes first because std::equal reads as many bytes from the second range as the first one has.
  ASSERT_LE(got.size(), now.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), now.begin())) << "a prefix of the file";
}

}  // namespace

namespace {

TEST_F(BuildCli, ALockedArchiveRefusesToBeAddedTo) {
  Source("A.TXT", buildtest::TextBytes(100));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "ARCH"}).Status);
  Pel(t.Dir, {"k", "ARCH"});
  Bytes locked = t.Get("ARCH.PEL");
  // The status of the k command is not looked at; this shows that the archive is locked before the
  // refusal is tested.
  ASSERT_NE(PEL_UNLOCKED, Arch().Main._Locked) << "k locked it";
  Source("B.TXT", buildtest::TextBytes(100, 2));
  PelRun r = Pel(t.Dir, {"a", "ARCH"});
  EXPECT_NE(std::string::npos, r.Err.find("Archive is Locked")) << r.Err;
  EXPECT_NE(std::string::npos, r.Err.find("Cannot Be MODIFIED")) << r.Err;
  // Not even the main header may change, so the complete file is compared.
  EXPECT_EQ(locked, t.Get("ARCH.PEL"));
}

}  // namespace

namespace {

TEST_F(BuildCli, ANameLongerThanAStoredNameHoldsIsLeftOutAndSaidSo) {
  // Nine levels of eight letters: the file's path passes 79 characters.
  std::string deep;
  // Nine times eight letters and a slash make 81 characters, and F.TXT brings the path to 86.
  for (int k = 0; k < 9; k++) deep += std::string(8, static_cast<char>('A' + k)) + "/";
  Source("SHORT.TXT", buildtest::TextBytes(10));
  t.Put(deep + "F.TXT", "too deep");
  // Lies in the first of the nine directories, so it shows that one path too long does not stop
  // the walk or drop its neighbours.
  t.Put("AAAAAAAA/NEAR.TXT", "near");
  PelRun r = Pel(t.Dir, {"a", "-r", "ARCH"});
  // The file is left out with a message. Cutting the name to fit would store it under a path that
  // does not exist.
  EXPECT_NE(std::string::npos, r.Err.find("Path too long, left out")) << r.Err;
  Names names = Sorted(Arch().Names());
  EXPECT_EQ((Names{"AAAAAAAA\\NEAR.TXT", "SHORT.TXT"}), names);
  for (const std::string& n : names) EXPECT_LE(n.size(), 79u);
}

}  // namespace
