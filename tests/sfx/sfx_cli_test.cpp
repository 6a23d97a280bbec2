// autopel and the self-extracting files it writes, run for real: archives
// made by pel, converted, then run to extract, test and list, with comments,
// volumes, passwords, overwrite questions, damage and hostile stored names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "support/build_support.h"

namespace {

using buildtest::Bytes;
using buildtest::PelRun;

const std::string BinDir = PEL_BIN_DIR;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Every regular file below a directory, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), dir).string());
  return files;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A main header that checks, then filler up to `length` bytes.
Bytes HeaderThenFiller(size_t length) {
  ARH_Header h;
  FillArhHeader(&h, 0, 0, 0, 0);
  Bytes b(ARH_SIZE);
  ArhToBytes(h, b.data());
  for (size_t k = ARH_SIZE; k < length; k++) b.push_back(static_cast<uint8_t>(k * 31));
  return b;
}

class Sfx : public ::testing::Test {
 protected:
  buildtest::Tree t;
  Bytes stub;
  // The files every archive here is made of, by their stored names.
  std::map<std::string, Bytes> source = {
      {"A.TXT", buildtest::TextBytes(120000, 5)},
      {"D.TXT", buildtest::TextBytes(700, 9)},
      {"SUB\\B.BIN", buildtest::NoiseBytes(70000, 3)},
      {"SUB\\DEEP\\C.TXT", buildtest::TextBytes(5000, 11)},
  };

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
    std::string dir = t / where;
    std::filesystem::create_directories(dir);
    return buildtest::Pel(dir, args, &input, t / exe, env + " timeout 60");
  }

  void ExpectExtracted(const std::string& where) {
    for (const auto& [name, bytes] : source)
      EXPECT_TRUE(t.Get(where + "/" + HostName(name)) == bytes) << name;
  }
};

// ---- The converter ---------------------------------------------------------------

TEST_F(Sfx, ConverterWritesTheStubThenTheArchiveAsARunnableFile) {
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

  Bytes exe = t.Get("ARCH.EXE");
  Bytes expected = stub;
  expected.insert(expected.end(), archive.begin(), archive.end());
  EXPECT_TRUE(exe == expected) << exe.size() << " bytes, expected " << expected.size();
  EXPECT_TRUE(t.Get("ARCH.PEL") == archive);
  struct stat st;
  ASSERT_EQ(0, stat((t / "ARCH.EXE").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777u);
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
    if (c.oddMagic) archive[2] = 'x';
    WriteFile(t / "LEN.PEL", archive);
    std::filesystem::remove(t / "LEN.EXE");
    PelRun r = Convert({"LEN.PEL"});
    EXPECT_EQ(0, r.Status);
    Bytes exe = t.Get("LEN.EXE");
    ASSERT_EQ(stub.size() + c.length, exe.size()) << c.length;
    EXPECT_TRUE(Bytes(exe.begin() + static_cast<long>(stub.size()), exe.end()) == archive);
    // The progress line is rewritten after every read: it comes out once,
    // as it ended.
    EXPECT_EQ(1, Count(r.Out, "Converting Archive LEN.PEL ... 100%\n")) << c.length << "\n"
                                                                        << r.Out;
    EXPECT_EQ(0, Count(r.Out, "\r")) << c.length;
  }
}

TEST_F(Sfx, ConverterRefusalsLeaveNoOutput) {
  Bytes good = HeaderThenFiller(500);
  Bytes badCheck = good;
  badCheck[10] ^= 0x55;
  WriteFile(t / "MIXED.Pel", good);
  WriteFile(t / "SHORT.PEL", Bytes(good.begin(), good.begin() + 11));
  WriteFile(t / "BADCHECK.PEL", badCheck);
  WriteFile(t / "SELF.PEL.EXE", good);  // its output name would be itself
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
  };
  std::set<std::string> before = FilesBelow(t.Dir);
  for (const auto& c : cases) {
    PelRun r = Convert(c.args);
    EXPECT_EQ(0, r.Status) << c.text;
    EXPECT_NE(std::string::npos, r.Out.find(c.text)) << c.text << "\n" << r.Out;
    EXPECT_EQ(std::string::npos, r.Out.find("AutoPEL created.")) << c.text;
    EXPECT_EQ(before, FilesBelow(t.Dir)) << c.text;
  }
  EXPECT_TRUE(t.Get("SELF.PEL.EXE") == good);
}

// ---- The self-extracting file --------------------------------------------------------

TEST_F(Sfx, RunWithoutArgumentExtractsEveryFile) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  PelRun r = Run("ARCH.EXE", {});
  EXPECT_EQ(0, r.Status) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("\nAutoPEL, from PEL package.\n"));
  EXPECT_NE(std::string::npos, r.Out.find("Extracting SFX C:\\"));
  EXPECT_EQ(4, Count(r.Out, "Ok!")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 0 error(s).\n"));
  ExpectExtracted("OUT");
  std::set<std::string> expected;
  for (const auto& [name, bytes] : source) expected.insert(HostName(name));
  EXPECT_EQ(expected, FilesBelow(t / "OUT"));
}

TEST_F(Sfx, TestAndListModesWriteNothing) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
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
    uint64_t perMille = uint64_t(h._NextFile) * 1000 / (uint64_t(h._SizeCom) + 1);
    char line[200];
    snprintf(line, sizeof line, " %-40s %9ld %9ld %3u.%1u%% %08X\n", e.Name.c_str(),
             long(h._SizeCom), long(std::min(h._NextFile, h._SizeCom)),
             unsigned(std::min<uint64_t>(perMille / 10, 100)), unsigned(perMille % 10), h._FileCRC);
    EXPECT_NE(std::string::npos, listed.Out.find(line)) << line << listed.Out;
    EXPECT_EQ(buildtest::Crc32(source[e.Name]), h._FileCRC) << e.Name;
    totalSize += h._SizeCom;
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
  t.Put("NOTE.TXT", std::string("Read me first.\r\nSecond line.\r\n"));
  MakeArchive({"-c'" + (t / "NOTE.TXT") + "'"});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  PelRun r = Run("ARCH.EXE", {});
  // The comment's first line starts on the row of the status line before it
  // (which it overwrites in part, as on the screen).
  size_t shown = r.Out.find("Read me first.");
  EXPECT_NE(std::string::npos, r.Out.find("\nSecond line.\n")) << r.Out;
  size_t wait = r.Out.find("\n - Press a key -\n");
  ASSERT_NE(std::string::npos, shown) << r.Out;
  ASSERT_NE(std::string::npos, wait);
  EXPECT_LT(shown, wait);
  EXPECT_LT(wait, r.Out.find("A.TXT"));
  EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 0 error(s)."));
  ExpectExtracted("OUT");
  EXPECT_EQ(0u, FilesBelow(t / "OUT").count("COMMENT"));
  EXPECT_EQ(source.size(), FilesBelow(t / "OUT").size());
}

TEST_F(Sfx, OverwriteQuestionAnswers) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  const Bytes old = {'o', 'l', 'd'};
  const struct {
    const char* answers;
    int questions;
    bool replaced;
    const char* done;
  } cases[] = {
      // A line answers one question.
      {"a\n", 1, true, "Done, 4 file(s), 0 error(s)."},  // All: no more questions
      {"n\nn\nn\nn\n", 4, false, "Done, 0 file(s), 0 error(s)."},
      {"c\n", 1, false, "Done, 0 file(s), 0 error(s)."},  // Cancel ends the walk
      {"y\ny\ny\ny\n", 4, true, "Done, 4 file(s), 0 error(s)."},
  };
  for (const auto& c : cases) {
    for (const auto& [name, bytes] : source) t.Put("OUT/" + HostName(name), old);
    PelRun r = Run("ARCH.EXE", {}, "OUT", c.answers);
    EXPECT_EQ(c.questions, Count(r.Out, "?Yes/No/All/Cancel ")) << c.answers << r.Out;
    EXPECT_NE(std::string::npos, r.Out.find("Overwrite C:\\")) << c.answers;
    EXPECT_NE(std::string::npos, r.Out.find(c.done)) << c.answers << r.Out;
    if (c.replaced)
      ExpectExtracted("OUT");
    else
      for (const auto& [name, bytes] : source) EXPECT_TRUE(t.Get("OUT/" + HostName(name)) == old);
  }
}

TEST_F(Sfx, VolumesAreFoundBesideTheProgram) {
  MakeArchive({"-v2"}, "VOL");
  ASSERT_TRUE(t.Has("VOL.X00"));
  ASSERT_EQ(0, Convert({"VOL.PEL"}).Status);
  PelRun r = Run("VOL.EXE", {});
  EXPECT_EQ(0, r.Status) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find(" Extracting volume C:\\")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("VOL.X00\n"));
  EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 0 error(s)."));
  ExpectExtracted("OUT");

  // An entry declined in the first volume is passed over in the next ones too.
  PelRun declined = Run("VOL.EXE", {}, "OUT", "n\nn\nn\nn\n");
  EXPECT_EQ(4, Count(declined.Out, "?Yes/No/All/Cancel ")) << declined.Out;

  std::filesystem::rename(t / "VOL.X00", t / "VOL.OLD");
  PelRun missing = Run("VOL.EXE", {"t"});
  EXPECT_EQ(0, missing.Status);
  EXPECT_NE(std::string::npos, missing.Out.find("\n Cannot find VOLUME : C:\\")) << missing.Out;
}

TEST_F(Sfx, FullDiskEndsWithTheWriteFailureLine) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  // Drive C: is the output folder itself, with room for the program and
  // 500 bytes more: the first file does not fit.
  std::filesystem::create_directories(t / "OUT");
  std::filesystem::copy_file(t / "ARCH.EXE", t / "OUT/ARCH.EXE");
  size_t room = t.Get("ARCH.EXE").size() + 500;
  PelRun r = Run("OUT/ARCH.EXE", {}, "OUT", "",
                 "PEL_DRIVES=" + buildtest::Quote("C=" + (t / "OUT") + ":" + std::to_string(room)));
  EXPECT_EQ(0, r.Status) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("\n Write erro :\n")) << r.Out;
  EXPECT_EQ(std::string::npos, r.Out.find("Done,"));
}

TEST_F(Sfx, PasswordArchiveIsNotDeciphered) {
  MakeArchive({"-p'secret'"});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  PelRun r = Run("ARCH.EXE", {"t"});
  EXPECT_EQ(1, r.Status);
  EXPECT_EQ(4, Count(r.Out, "BAD!")) << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("Done, 4 file(s), 4 error(s)."));
}

TEST_F(Sfx, DamagedArchiveEndsCleanly) {
  MakeArchive({});
  ASSERT_EQ(0, Convert({"ARCH.PEL"}).Status);
  const Bytes exe = t.Get("ARCH.EXE");
  buildtest::Archive a = buildtest::ReadArchive(t / "ARCH.PEL");
  const buildtest::Stored* big = a.Find("A.TXT");
  ASSERT_NE(nullptr, big);
  const size_t base = stub.size();
  const size_t bigData = base + big->Offset + KLM_SIZE + big->Header._NamLen;
  const struct {
    const char* what;
    std::function<void(Bytes*)> spoil;
    const char* text;
    int status;
  } cases[] = {
      {"main header check byte", [&](Bytes* b) { (*b)[base + 10] ^= 1; },
       " No PEL archive follows ", 1},
      {"no archive at all", [&](Bytes* b) { b->resize(base); }, " No PEL archive follows ", 1},
      {"entry data",
       [&](Bytes* b) {
         for (size_t k = 40; k < 400; k++) (*b)[bigData + k] ^= 0xA5;
       },
       "BAD!", 1},
      {"cut inside the data", [&](Bytes* b) { b->resize(bigData + 2000); }, "BAD!", 1},
      {"noise after the main header",
       [&](Bytes* b) {
         Bytes noise = buildtest::NoiseBytes(b->size() - base - ARH_SIZE, 77);
         std::copy(noise.begin(), noise.end(), b->begin() + static_cast<long>(base + ARH_SIZE));
       },
       "Done, 0 file(s), 0 error(s).", 0},
  };
  for (const auto& c : cases) {
    Bytes spoilt = exe;
    c.spoil(&spoilt);
    WriteFile(t / "BAD.EXE", spoilt);
    chmod((t / "BAD.EXE").c_str(), 0755);
    std::filesystem::remove_all(t / "OUT");
    for (const char* mode : {"t", ""}) {
      PelRun r = Run("BAD.EXE", {mode});
      EXPECT_EQ(c.status, r.Status) << c.what << " " << mode << "\n" << r.Out << r.Err;
      EXPECT_NE(std::string::npos, r.Out.find(c.text)) << c.what << " " << mode << "\n" << r.Out;
    }
    // Nothing but the archive's own names is ever written.
    for (const std::string& f : FilesBelow(t / "OUT")) {
      std::string stored = f;
      for (char& ch : stored)
        if (ch == '/') ch = '\\';
      EXPECT_EQ(1u, source.count(stored)) << c.what << ": " << f;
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
    ASSERT_EQ(strlen(n.hostile), e->Header._NamLen);
    memcpy(archive.data() + e->Offset + KLM_SIZE, n.hostile, strlen(n.hostile));
  }
  WriteFile(t / "EVIL.PEL", archive);
  ASSERT_EQ(0, Convert({"EVIL.PEL"}).Status);
  PelRun r = Run("EVIL.EXE", {}, "RUN/OUT");
  EXPECT_EQ(1, r.Status);
  for (const auto& n : renames)
    EXPECT_NE(std::string::npos, r.Out.find(std::string(" Unsafe name refused: ") + n.hostile))
        << n.hostile << "\n"
        << r.Out;
  EXPECT_NE(std::string::npos, r.Out.find("Done, 1 file(s), 3 error(s)."));
  EXPECT_TRUE(t.Get("RUN/OUT/SUB/DEEP/C.TXT") == source["SUB\\DEEP\\C.TXT"]);
  EXPECT_EQ(std::set<std::string>{"SUB/DEEP/C.TXT"}, FilesBelow(t / "RUN/OUT"));
  EXPECT_FALSE(t.Has("RUN/XA"));
  EXPECT_FALSE(t.Has("B.B"));
  EXPECT_FALSE(buildtest::Exists("/SFXQ"));
}

}  // namespace
