// d and k from the command line: which entries a delete removes, that the
// kept ones stay byte for byte, that deleting everything removes the
// archive, and that a locked archive refuses every change but still reads.
#include "support/extract_support.h"

namespace {

using fixture::Bytes;
using fixture::Entry;
using xcli::Count;
using xcli::Plain;

class DeleteCli : public xcli::PelFolder {
 protected:
  std::vector<Entry> Standard() {
    Entry big = Plain("BIG.BIN", "");
    big.plain = fixture::Noise(40000);  // more than one copy buffer
    return {Plain("COMMENT", "the comment\r\n"),
            Plain("A.TXT", "a"),
            Plain("B.DOC", "b"),
            big,
            Plain("DOCS\\C.TXT", "c"),
            Plain("DOCS\\SUB\\D.TXT", "d")};
  }
};

TEST_F(DeleteCli, MasksChooseWhatGoesAndTheRestStaysByteForByte) {
  const struct {
    std::vector<std::string> masks;
    std::vector<std::string> left;
  } cases[] = {
      {{}, {"DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
      {{"*.TXT"}, {"COMMENT", "B.DOC", "BIG.BIN", "DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
      {{"DOCS\\*.*"}, {"COMMENT", "A.TXT", "B.DOC", "BIG.BIN"}},
      {{"DOCS\\*.TXT"}, {"COMMENT", "A.TXT", "B.DOC", "BIG.BIN", "DOCS\\SUB\\D.TXT"}},
      {{"COMMENT"}, {"COMMENT", "A.TXT", "B.DOC", "BIG.BIN", "DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
      {{"COMMENT.*"}, {"A.TXT", "B.DOC", "BIG.BIN", "DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
      {{"?.*"}, {"COMMENT", "BIG.BIN", "DOCS\\C.TXT", "DOCS\\SUB\\D.TXT"}},
  };
  for (const auto& c : cases) {
    std::string label = c.masks.empty() ? "(none)" : c.masks[0];
    MakeArchive("ARCH.PEL", Standard(), 1);
    Bytes before = xcli::ReadBytes(dir + "/ARCH.PEL");
    std::vector<xcli::StoredEntry> old = xcli::ReadEntries(before);
    std::vector<std::string> args = {"d", "ARCH"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    Pel(args);
    Bytes after = xcli::ReadBytes(dir + "/ARCH.PEL");
    std::vector<xcli::StoredEntry> now = xcli::ReadEntries(after);
    EXPECT_EQ(c.left, xcli::Names(now)) << label;
    // The main header unchanged but for _Commented, which goes with the
    // comment entry (its check byte with it); every kept entry unchanged;
    // nothing after the last entry.
    ASSERT_GE(after.size(), ARH_SIZE);
    bool commentKept = !now.empty() && now.front().name == "COMMENT";
    EXPECT_EQ(commentKept ? 1 : 0, after[6]) << label;
    EXPECT_EQ(0, CheckArhHeader(after.data(), static_cast<uint32_t>(after.size()))) << label;
    for (size_t i = 0; i < ARH_SIZE; i++) {
      if (i == 6 || i == 10) continue;
      EXPECT_EQ(before[i], after[i]) << label << ": header byte " << i;
    }
    size_t total = ARH_SIZE;
    for (const xcli::StoredEntry& e : now) {
      total += e.raw.size();
      bool same = false;
      for (const xcli::StoredEntry& o : old) same = same || (o.name == e.name && o.raw == e.raw);
      EXPECT_TRUE(same) << label << ": " << e.name;
    }
    EXPECT_EQ(total, after.size()) << label;
    EXPECT_FALSE(Has("PEL_1890.)1(")) << label;
  }
}

// Behind a damaged header the walk sees nothing, but the bytes stay: a
// delete in front of the damage keeps everything from the damage on.
TEST_F(DeleteCli, BytesBehindADamagedHeaderAreKept) {
  Bytes a;
  fixture::AppendMain(a);
  fixture::AppendEntry(a, Plain("ONE.TXT", "one"));
  fixture::AppendEntry(a, Plain("TWO.TXT", "two"));
  size_t bad = fixture::AppendEntry(a, Plain("THREE.TXT", "three"));
  fixture::AppendEntry(a, Plain("FOUR.TXT", "four"));
  a[bad + 3] ^= 0x55;  // the check byte of THREE.TXT's header
  Write("ARCH.PEL", a);
  std::vector<xcli::StoredEntry> old = xcli::ReadEntries(a);
  ASSERT_EQ(2u, old.size());

  Pel({"d", "ARCH", "ONE.TXT"});
  Bytes after = xcli::ReadBytes(dir + "/ARCH.PEL");
  Bytes expected(a.begin(), a.begin() + ARH_SIZE);
  expected.insert(expected.end(), old[1].raw.begin(), old[1].raw.end());
  expected.insert(expected.end(), a.begin() + static_cast<long>(bad), a.end());
  EXPECT_EQ(expected, after);
}

TEST_F(DeleteCli, KeptEntriesStillExtract) {
  MakeArchive("ARCH.PEL", Standard(), 1);
  Pel({"d", "ARCH", "A.TXT"});
  xcli::Result t = Pel({"t", "ARCH"});
  EXPECT_NE(std::string::npos, t.out.find("Done, 5 file(s) processed, 0 error(s), ")) << t.out;
  Pel({"x", "ARCH", "*.*", "OUT"});
  EXPECT_EQ(fixture::Noise(40000), xcli::ReadBytes(dir + "/OUT/BIG.BIN"));
  EXPECT_EQ("d", Text("OUT/DOCS/SUB/D.TXT"));
  EXPECT_FALSE(Has("OUT/A.TXT"));
}

TEST_F(DeleteCli, DeletingEverythingRemovesTheArchive) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "a"), Plain("DOCS\\B.TXT", "b")});
  Pel({"d", "ARCH", "DOCS\\*.*"});
  ASSERT_TRUE(Has("ARCH.PEL"));
  Pel({"d", "ARCH"});
  EXPECT_FALSE(Has("ARCH.PEL"));
  EXPECT_FALSE(Has("PEL_1890.)1("));
}

TEST_F(DeleteCli, LockedArchiveRefusesDeleteButReads) {
  MakeArchive("ARCH.PEL", {Plain("A.TXT", "a"), Plain("B.TXT", "b")});
  Bytes before = xcli::ReadBytes(dir + "/ARCH.PEL");
  xcli::Result k = Pel({"k", "ARCH"});
  EXPECT_EQ("", k.err);  // no question on the command line
  Bytes locked = xcli::ReadBytes(dir + "/ARCH.PEL");
  ASSERT_EQ(before.size(), locked.size());
  for (size_t i = 0; i < before.size(); i++) {
    if (i == 9) continue;  // _Locked
    EXPECT_EQ(before[i], locked[i]) << "byte " << i;
  }
  EXPECT_NE(PEL_UNLOCKED, locked[9]);
  EXPECT_EQ(0, CheckArhHeader(locked.data(), static_cast<uint32_t>(locked.size())));

  xcli::Result d = Pel({"d", "ARCH", "A.TXT"});
  EXPECT_EQ(1, Count(d.err, "Archive is Locked")) << d.err;
  EXPECT_EQ(1, Count(d.err, "Cannot Be MODIFIED")) << d.err;
  EXPECT_EQ(locked, xcli::ReadBytes(dir + "/ARCH.PEL"));

  // Listing, testing and extracting are not affected.
  xcli::Result t = Pel({"t", "ARCH"});
  EXPECT_NE(std::string::npos, t.out.find("Done, 2 file(s) processed, 0 error(s), ")) << t.out;
  Pel({"e", "ARCH", "*.*", "OUT"});
  EXPECT_EQ("a", Text("OUT/A.TXT"));
}

}  // namespace
