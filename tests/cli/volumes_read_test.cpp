// e, x and t on a chain of volumes: files packed by the real pel into one
// archive, laid out as volumes the way the writer splits them, then read
// back whole, with an entry skipped across two boundaries, with a volume
// missing or damaged, and with an unsafe name in a later volume; and a chain
// the writer made itself.
#include "support/extract_support.h"
#include "support/volume_builder.h"

namespace {

using fixture::Bytes;
using xcli::Count;

class VolumeCli : public xcli::PelFolder {
 protected:
  // SRC holds the files; VOL/ARCH.PEL, .X00, .X01 the chain: A.TXT whole and
  // BIG.DAT's first portion, its middle portion, its last portion and C.TXT.
  void SetUp() override {
    xcli::PelFolder::SetUp();
    a = fixture::Text(3000);
    big = fixture::Noise(18000, 3);
    c = fixture::Text(1500);
    Write("SRC/A.TXT", a);
    Write("SRC/BIG.DAT", big);
    Write("SRC/C.TXT", c);
    xcli::Result r = Pel({"a", "ARCH", "*.*"}, "", "SRC");
    Bytes single = xcli::ReadBytes(dir + "/SRC/ARCH.PEL");
    ASSERT_EQ((std::vector<std::string>{"A.TXT", "BIG.DAT", "C.TXT"}),
              xcli::Names(xcli::ReadEntries(single)))
        << r.out;
    chain = volfix::SplitArchive(single, 8000, 4096);
    ASSERT_EQ(3u, chain.volumes.size());
    ASSERT_EQ(1u, chain.entries[0].size());
    ASSERT_EQ(3u, chain.entries[1].size());
    EXPECT_EQ(FLAG_FIRST, chain.entries[1][0].header._Flag);
    EXPECT_EQ(FLAG_MIDDLE, chain.entries[1][1].header._Flag);
    EXPECT_EQ(FLAG_LAST, chain.entries[1][2].header._Flag);
    ASSERT_EQ(1u, chain.entries[2].size());
    ASSERT_EQ(2u, chain.entries[2][0].volume);
    ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/VOL")).c_str()));
    ASSERT_TRUE(volfix::WriteChain(chain, dir + "/VOL/ARCH"));
  }
  xcli::Result InVol(const std::vector<std::string>& args, const std::string& input = "") {
    return Pel(args, input, "VOL");
  }
  Bytes a, big, c;
  volfix::Chain chain;
};

TEST_F(VolumeCli, EveryEntryComesOutOfTheChain) {
  const struct {
    const char* command;
    const char* out;  // where the files go, empty when testing
    std::vector<std::string> files;
  } cases[] = {
      {"e", "FLAT", {"A.TXT", "BIG.DAT", "C.TXT"}},
      {"x", "TREE", {"A.TXT", "BIG.DAT", "C.TXT"}},
      {"t", "", {}},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = {k.command, "ARCH.PEL"};
    if (k.out[0]) args.insert(args.end(), {"*.*", k.out});
    xcli::Result r = InVol(args);
    EXPECT_EQ(1, Count(r.out, " Searching for ")) << k.command << "\n" << r.out;
    EXPECT_EQ(2, Count(r.out, "Restarting from position ")) << k.command << "\n" << r.out;
    EXPECT_EQ(1, Count(r.out, "ARCH.X00\n"));
    EXPECT_EQ(1, Count(r.out, "ARCH.X01\n"));
    EXPECT_EQ(3, Count(r.out, "Ok!")) << k.command << "\n" << r.out;
    EXPECT_EQ(0, Count(r.out, "BAD!"));
    EXPECT_NE(std::string::npos, r.out.find("Done, 3 file(s) processed, 0 error(s), "))
        << k.command << "\n"
        << r.out;
    EXPECT_EQ(std::string::npos, r.err.find(" Error ")) << r.err;
    if (!k.out[0]) continue;
    std::string out = std::string("VOL/") + k.out + "/";
    EXPECT_EQ(a, xcli::ReadBytes(dir + "/" + out + "A.TXT")) << k.command;
    EXPECT_EQ(big, xcli::ReadBytes(dir + "/" + out + "BIG.DAT")) << k.command;
    EXPECT_EQ(c, xcli::ReadBytes(dir + "/" + out + "C.TXT")) << k.command;
  }
  EXPECT_FALSE(Has("VOL/A.TXT")) << "testing writes nothing";
}

// BIG.DAT is left out twice over: by the mask, and by "No" to the overwrite
// question. Either way the walk goes on at C.TXT, behind its last portion.
TEST_F(VolumeCli, SkippedSplitEntryLeavesTheWalkBehindItsLastPortion) {
  const struct {
    const char* what;
    const char* mask;
    std::string answers;  // a line: "n" is No
    int processed;
  } cases[] = {
      {"mask", "*.TXT", "", 2},
      {"overwrite No", "*.*", "n\n", 2},
  };
  char found[80];
  snprintf(found, sizeof found, "Found file at position %ld, in volume ",
           static_cast<long>(chain.entries[2][0].offset));
  int round = 0;
  for (const auto& k : cases) {
    std::string out = "R" + std::to_string(round++);
    WriteText("VOL/" + out + "/BIG.DAT", "old");
    xcli::Result r = InVol({"e", "ARCH.PEL", k.mask, out}, k.answers);
    EXPECT_EQ("old", Text("VOL/" + out + "/BIG.DAT")) << k.what;
    EXPECT_EQ(a, xcli::ReadBytes(dir + "/VOL/" + out + "/A.TXT")) << k.what;
    EXPECT_EQ(c, xcli::ReadBytes(dir + "/VOL/" + out + "/C.TXT")) << k.what << "\n" << r.out;
    EXPECT_EQ(1, Count(r.out, found)) << k.what << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find(std::string(found) + "C:\\"));
    EXPECT_EQ(0, Count(r.out, "Restarting from position ")) << k.what;
    EXPECT_NE(std::string::npos, r.out.find("Done, " + std::to_string(k.processed) +
                                            " file(s) processed, 0 error(s), "))
        << k.what << "\n"
        << r.out;
  }
}

// A middle volume that is not there, not an archive, damaged, or not the one
// of this chain: the entry that needed it is BAD! or the skip cannot go on,
// the box names the volume and says which, one error, and the walk ends.
TEST_F(VolumeCli, MissingWrongOrDamagedVolumeEndsTheWalkWithAnError) {
  Bytes x00 = xcli::ReadBytes(dir + "/VOL/ARCH.X00");
  const std::string text = "not a volume at all";
  // Another chain of the same size code whose second volume also begins
  // with a continued entry, of another name.
  Bytes other;
  fixture::AppendMain(other);
  fixture::Entry foreign;
  foreign.name = "OTHER.DAT";
  foreign.plain = fixture::Noise(18000, 9);
  fixture::AppendEntry(other, foreign);
  fixture::AppendEntry(other, xcli::Plain("STRANGER.TXT", "not ours"));
  volfix::Chain otherChain = volfix::SplitArchive(other, 8000, 4096);
  ASSERT_EQ(3u, otherChain.entries[0].size());
  // The same chain's volume, but of a single archive (no volume code).
  Bytes plainArchive = x00;
  {
    ARH_Header h;
    FillArhHeader(&h, 0, 0, 0, 0);
    ArhToBytes(h, plainArchive.data());
  }
  Bytes badMain = x00;
  badMain[4] ^= 1;  // the version, behind the check byte's back
  const struct {
    const char* what;
    bool gone;
    Bytes replaced;  // what ARCH.X00 holds when it is there
    std::vector<std::string> args;
    int processed;
    const char* box;
  } cases[] = {
      {"missing, test", true, {}, {"t", "ARCH"}, 2, " Unable to find PEL Volume "},
      {"missing, skipped entry",
       true,
       {},
       {"e", "ARCH", "*.TXT", "OUT1"},
       1,
       " Unable to find PEL Volume "},
      {"not an archive, test",
       false,
       Bytes(text.begin(), text.end()),
       {"t", "ARCH"},
       2,
       " Not a PEL Volume "},
      {"main header damaged",
       false,
       badMain,
       {"x", "ARCH", "*.*", "OUT1"},
       2,
       " Damaged PEL Volume "},
      {"cut inside the portion's header",
       false,
       Bytes(x00.begin(), x00.begin() + ARH_SIZE + 10),
       {"x", "-o+", "ARCH", "*.*", "OUT1"},
       2,
       " Damaged PEL Volume "},
      {"cut inside the portion's header, skipped entry",
       false,
       Bytes(x00.begin(), x00.begin() + ARH_SIZE + 10),
       {"e", "-o+", "ARCH", "*.TXT", "OUT1"},
       1,
       " Damaged PEL Volume "},
      {"another chain's volume",
       false,
       otherChain.volumes[1],
       {"x", "ARCH", "*.*", "OUT1"},
       2,
       " Wrong PEL Volume "},
      {"another chain's volume, skipped entry",
       false,
       otherChain.volumes[1],
       {"e", "ARCH", "*.TXT", "OUT1"},
       1,
       " Wrong PEL Volume "},
      {"a single archive in its place",
       false,
       plainArchive,
       {"t", "ARCH"},
       2,
       " Wrong PEL Volume "},
  };
  for (const auto& k : cases) {
    ASSERT_EQ(0, system(("rm -rf " + xcli::Quote(dir + "/VOL/OUT1")).c_str()));
    ASSERT_EQ(0, unlink((dir + "/VOL/ARCH.X00").c_str()));
    if (!k.gone) Write("VOL/ARCH.X00", k.replaced);
    xcli::Result r = InVol(k.args);
    EXPECT_EQ(1, Count(r.err, k.box)) << k.what << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(std::string(k.box) + "\nC:\\")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\\VOL\\ARCH.X00\n")) << k.what << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Done, " + std::to_string(k.processed) +
                                            " file(s) processed, 1 error(s), "))
        << k.what << "\n"
        << r.out;
    EXPECT_EQ(2, r.status) << k.what;
    EXPECT_EQ(0, Count(r.out, "Restarting from position ")) << k.what;
    EXPECT_FALSE(Has("VOL/OUT1/C.TXT")) << k.what;
    EXPECT_FALSE(Has("VOL/OUT1/STRANGER.TXT")) << k.what;
    EXPECT_FALSE(Has("VOL/OUT1/OTHER.DAT")) << k.what;
    Write("VOL/ARCH.X00", x00);
  }
}

// A chain of fixed-size volumes left by a run that was stopped while writing
// it: the volume cut short reads as damaged, named, not as one still to come.
TEST_F(VolumeCli, VolumeCutShortReadsAsDamaged) {
  Bytes single;
  fixture::AppendMain(single);
  fixture::Entry huge;
  huge.name = "HUGE.DAT";
  huge.plain = fixture::Noise(130000, 4);
  fixture::AppendEntry(single, huge);
  volfix::Chain fixed = volfix::SplitArchive(single, 51200, 16384, 2);
  ASSERT_EQ(3u, fixed.volumes.size());
  ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/FIX")).c_str()));
  ASSERT_TRUE(volfix::WriteChain(fixed, dir + "/FIX/F"));
  xcli::Result whole = Pel({"t", "F"}, "", "FIX");
  ASSERT_EQ(1, Count(whole.out, "Ok!")) << whole.out << whole.err;
  ASSERT_EQ(1, whole.status);

  const struct {
    const char* what;
    const char* volume;  // the one cut short
    size_t keep;
  } cases[] = {
      {"first portion's volume", "F.PEL", 30000},
      {"middle portion's volume", "F.X00", 40000},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(volfix::WriteChain(fixed, dir + "/FIX/F"));
    // What the case before extracted would be asked about (and kept).
    ASSERT_EQ(0, system(("rm -rf " + xcli::Quote(dir + "/FIX/OUT")).c_str()));
    std::string path = dir + "/FIX/" + k.volume;
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(k.keep)));
    for (const char* cmd : {"t", "x"}) {
      std::vector<std::string> args = {cmd, "F"};
      if (cmd[0] == 'x') args.insert(args.end(), {"*.*", "OUT"});
      xcli::Result r = Pel(args, "", "FIX");
      EXPECT_EQ(1, Count(r.err, " Damaged PEL Volume ")) << k.what << "\n" << r.err;
      EXPECT_NE(std::string::npos, r.err.find(std::string("\\FIX\\") + k.volume + "\n"))
          << k.what << "\n"
          << r.err;
      EXPECT_EQ(0, Count(r.err, " Unable to find PEL Volume ")) << k.what;
      EXPECT_EQ(1, Count(r.out, "BAD!")) << k.what << "\n" << r.out;
      EXPECT_EQ(2, r.status) << k.what;
    }
  }
}

// A stored name that would leave the destination is refused in whatever
// volume it stands; refused while split, its portions are skipped.
TEST_F(VolumeCli, UnsafeNamesAreRefusedInEveryVolume) {
  Bytes single;
  fixture::AppendMain(single);
  fixture::AppendEntry(single, xcli::Plain("FIRST.TXT", "first"));
  fixture::Entry split;
  split.name = "..\\SPLIT.DAT";
  split.plain = fixture::Noise(9000, 5);
  fixture::AppendEntry(single, split);
  fixture::AppendEntry(single, xcli::Plain("..\\..\\LATE.TXT", "late"));
  fixture::AppendEntry(single, xcli::Plain("LAST.TXT", "last"));
  volfix::Chain evil = volfix::SplitArchive(single, 4000, 1000);
  ASSERT_EQ(3u, evil.entries[1].size());
  ASSERT_EQ(2u, evil.entries[2][0].volume);
  ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/EVIL/IN")).c_str()));
  ASSERT_TRUE(volfix::WriteChain(evil, dir + "/EVIL/IN/E"));

  xcli::Result r = Pel({"x", "E.PEL", "*.*", "OUT"}, "", "EVIL/IN");
  EXPECT_EQ("first", Text("EVIL/IN/OUT/FIRST.TXT"));
  EXPECT_EQ("last", Text("EVIL/IN/OUT/LAST.TXT")) << r.out;
  EXPECT_EQ(2, Count(r.out, "Unsafe name refused: ")) << r.out;
  EXPECT_FALSE(Has("EVIL/IN/SPLIT.DAT"));
  EXPECT_FALSE(Has("EVIL/SPLIT.DAT"));
  EXPECT_FALSE(Has("EVIL/LATE.TXT"));
  EXPECT_FALSE(Has("LATE.TXT"));
  EXPECT_NE(std::string::npos, r.out.find("Done, 2 file(s) processed, 2 error(s), ")) << r.out;
}

// A comment long enough to go on in NAME.X00: it is shown from both volumes,
// then the walk starts again at the first and meets it as the file COMMENT.
class CommentedChain : public xcli::PelFolder {};

TEST_F(CommentedChain, CommentCrossingIntoTheNextVolume) {
  Bytes single;
  fixture::AppendMain(single, 1);
  fixture::Entry comment;
  comment.name = "COMMENT";
  comment.plain = fixture::Text(6000);
  fixture::AppendEntry(single, comment);
  fixture::AppendEntry(single, xcli::Plain("A.TXT", "alpha"));
  volfix::Chain chain = volfix::SplitArchive(single, 4000, 1000);
  ASSERT_EQ(2u, chain.volumes.size());
  ASSERT_EQ(2u, chain.entries[0].size());
  ASSERT_TRUE(volfix::WriteChain(chain, dir + "/ARCH"));

  xcli::Result r = Pel({"x", "ARCH", "*.*", "OUT"});
  EXPECT_EQ(1, Count(r.out, "Reading commentary from archive ...")) << r.out;
  EXPECT_EQ(2, Count(r.out, "Restarting from position 1, from ")) << r.out;
  EXPECT_EQ(comment.plain, xcli::ReadBytes(dir + "/OUT/COMMENT"));
  EXPECT_EQ("alpha", Text("OUT/A.TXT"));
  EXPECT_EQ(3, Count(r.out, "Ok!")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Done, 3 file(s) processed, 0 error(s), ")) << r.out;
}

// The chain the writer itself makes ("  50 K" volumes) reads back whole.
class WrittenChain : public xcli::PelFolder {};

TEST_F(WrittenChain, ComesBackByteForByte) {
  Bytes a = fixture::Text(9000), big = fixture::Noise(130000, 11), c = fixture::Text(700);
  Write("SRC/A.TXT", a);
  Write("SRC/BIG.DAT", big);
  Write("SRC/C.TXT", c);
  xcli::Result made = Pel({"a", "-v2", "ARCH", "*.*"}, "", "SRC");
  ASSERT_TRUE(Has("SRC/ARCH.X01")) << made.out << made.err;
  ASSERT_FALSE(Has("SRC/ARCH.X02"));

  xcli::Result t = Pel({"t", "ARCH"}, "", "SRC");
  EXPECT_EQ(2, Count(t.out, "Restarting from position ")) << t.out;
  EXPECT_EQ(3, Count(t.out, "Ok!")) << t.out;
  EXPECT_NE(std::string::npos, t.out.find("Done, 3 file(s) processed, 0 error(s), ")) << t.out;

  xcli::Result e = Pel({"e", "ARCH", "*.*", "OUT"}, "", "SRC");
  EXPECT_EQ(a, xcli::ReadBytes(dir + "/SRC/OUT/A.TXT"));
  EXPECT_EQ(big, xcli::ReadBytes(dir + "/SRC/OUT/BIG.DAT"));
  EXPECT_EQ(c, xcli::ReadBytes(dir + "/SRC/OUT/C.TXT"));
  EXPECT_NE(std::string::npos, e.out.find("Done, 3 file(s) processed, 0 error(s), ")) << e.out;
}

}  // namespace
