// The converter's percentage and output name, the stub's mode and volume
// names, and the search for the end of the stub's own image.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sfx/image.h"
#include "sfx/support.h"

namespace {

// Both arguments are 32-bit. In the 3,000,000,000 of 4,000,000,000 case the division by 100 leaves
// 30,000,000 and 40,000,000, and 30,000,000 x 100 still fits in 32 bits, giving 75. Fractions are
// cut, not rounded: 1 of 3 gives 33.
TEST(SfxRules, Percentage) {
  const struct {
    uint32_t done, total, percent;
  } cases[] = {
      {0, 0, 0},
      {5, 0, 500},  // a total of 0 counts as 1
      {10240, 10240, 100},
      {1, 3, 33},
      {1000000, 4000000, 25},
      // Past 1,000,000 both are divided by 100 first, so nothing overflows.
      {3000000000u, 4000000000u, 75},
      {1000001, 1000099, 100},  // 10000 x 100 / 10000
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.percent, IntoarceProcent(c.done, c.total)) << c.done << " of " << c.total;
}

TEST(SfxRules, ArchiveNamesAndTheirOutputNames) {
  const struct {
    const char* archive;
    int taken;
    const char* out;
  } cases[] = {
      {"ARCH.PEL", 1, "ARCH.EXE"},
      {"lower.pel", 1, "lower.EXE"},
      {"C:\\WORK\\SUB\\A.PEL", 1, "C:\\WORK\\SUB\\A.EXE"},
      {"dir.x/ARCH.PEL", 1, "dir.x/ARCH.EXE"},
      {"OLD.PEL.BAK", 1, "OLD.PEL.EXE"},  // only the last extension changes
      {"ARCH.Pel", 0, nullptr},           // neither ".pel" nor ".PEL"
      {"ARCH.ZIP", 0, nullptr},
      {"ARCHPEL", 0, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.taken, HasArchiveExtension(c.archive)) << c.archive;
    if (!c.out) continue;
    char out[64];
    ASSERT_EQ(0, MakeSfxName(c.archive, out, sizeof out)) << c.archive;
    EXPECT_STREQ(c.out, out);
  }
  // LONGNAME.EXE needs 13 bytes with its zero and only 8 are given, so the call must report 1
  // instead of cutting the name.
  char small[8];
  EXPECT_EQ(1, MakeSfxName("LONGNAME.PEL", small, sizeof small));
}

// The letter counts in either case and with or without a leading "/" or "-". No argument, an empty
// one and letters that mean nothing here all fall back to extracting.
TEST(SfxRules, ModeFromTheArgument) {
  const struct {
    const char* arg;
    uint8_t mode;
  } cases[] = {
      {nullptr, SFX_EXTRACT}, {"", SFX_EXTRACT},   {"/t", SFX_TEST},  {"T", SFX_TEST},
      {"-l", SFX_LIST},       {"L", SFX_LIST},     {"/lt", SFX_TEST},  // T is looked for first
      {"x", SFX_EXTRACT},     {"/e", SFX_EXTRACT},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mode, SfxMode(c.arg)) << (c.arg ? c.arg : "(none)");
}

// NextVolumeName rewrites the name in place and returns 0, or returns 1 when no volume can follow.
// X99 is followed by 100, so the X gives way to a third digit. The extension is looked for after
// the last folder separator: the .X00 of DIR.X00\ARCH does not count.
TEST(SfxRules, VolumeNamesAfterTheProgram) {
  const struct {
    const char* from;
    const char* to;  // null: no next volume
  } cases[] = {
      {"C:\\A\\ARCH.EXE", "C:\\A\\ARCH.X00"},
      {"arch.exe", "arch.X00"},
      {"ARCH.X00", "ARCH.X01"},
      {"ARCH.X09", "ARCH.X10"},
      {"ARCH.X99", "ARCH.100"},
      {"ARCH.100", "ARCH.101"},
      {"ARCH.199", "ARCH.200"},
      {"ARCH.999", nullptr},
      {"ARCH.PEL", nullptr},
      {"ARCH", nullptr},
      {"DIR.X00\\ARCH", nullptr},
  };
  for (const auto& c : cases) {
    char name[64];
    snprintf(name, sizeof name, "%s", c.from);
    if (!c.to) {
      EXPECT_EQ(1, NextVolumeName(name)) << c.from;
      continue;
    }
    ASSERT_EQ(0, NextVolumeName(name)) << c.from;
    EXPECT_STREQ(c.to, name) << c.from;
  }
  // The whole chain after the program: 100 X names, then 900 numbered ones.
  char name[16] = "A.EXE";
  int steps = 0;
  while (NextVolumeName(name) == 0) steps++;
  EXPECT_EQ(1000, steps);
  // The refused step leaves the name as it was, so the last good volume name can still be read
  // after the loop.
  EXPECT_STREQ("A.999", name);
}

// ---- Image end ---------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// The reader handed to ElfImageEnd, with the byte vector as its context. Near the end it returns
// fewer bytes than asked, and past the end 0, as a file would; the cases with a cut image depend
// on that short count.
int32_t ReadBytes(void* context, uint32_t offset, void* buf, uint32_t count) {
  const Bytes& b = *static_cast<const Bytes*>(context);
  if (offset > b.size()) return 0;
  uint32_t n = static_cast<uint32_t>(b.size()) - offset;
  if (n > count) n = count;
  memcpy(buf, b.data() + offset, n);
  return static_cast<int32_t>(n);
}

// Writes the low `size` bytes of v at `at`, growing the vector with zeros when needed, so fields
// may be written in any order. The value 16 in two bytes becomes 10 00, or 00 10 when `big` is
// set. `size` may be at most 8, the width of v.
void Put(Bytes* b, size_t at, uint64_t v, int size, bool big) {
  if (b->size() < at + size) b->resize(at + size);
  for (int k = 0; k < size; k++) {
    uint8_t byte = static_cast<uint8_t>(v >> (8 * k));
    (*b)[big ? at + size - 1 - k : at + k] = byte;
  }
}

// A small image: header, one program header, three sections (one of them
// NOBITS, placed far out, which takes no room), and the section table.
struct Layout {
  // Offsets count from the start of the image and sizes are in bytes. secOffset and secSize
  // describe the second section alone; the first is the empty entry and the third is fixed in
  // MakeElf.
  uint64_t segOffset, segSize;
  uint64_t secOffset, secSize;
  uint64_t shoff;
  uint16_t shnum;
};
// Builds the headers only. The contents of segments and sections are not added, so an extent may
// reach past the end of the returned bytes: with the section at 900 the wide image holds 592
// bytes, though its stated end is 1100.
Bytes MakeElf(bool wide, bool big, const Layout& l) {
  Bytes b(wide ? 64 : 52, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = wide ? 2 : 1;
  b[5] = big ? 2 : 1;
  b[6] = 1;
  int word = wide ? 8 : 4;
  // After the two table offsets come 4 bytes of flags, then the run of 2-byte fields. Wide: 32 +
  // 16 + 4 = 52; narrow: 28 + 8 + 4 = 40. The fixed offsets 58 and 60 used to spoil headers
  // further down are counted from that 52.
  size_t phoffAt = wide ? 32 : 28, ehsizeAt = phoffAt + 2 * word + 4;
  uint32_t ehsize = wide ? 64 : 52, phentsize = wide ? 56 : 32, shentsize = wide ? 64 : 40;
  Put(&b, phoffAt, ehsize, word, big);
  Put(&b, phoffAt + word, l.shoff, word, big);
  Put(&b, ehsizeAt, ehsize, 2, big);
  Put(&b, ehsizeAt + 2, phentsize, 2, big);
  Put(&b, ehsizeAt + 4, 1, 2, big);
  Put(&b, ehsizeAt + 6, shentsize, 2, big);
  Put(&b, ehsizeAt + 8, l.shnum, 2, big);
  size_t ph = ehsize;
  Put(&b, ph, 1, 4, big);  // PT_LOAD
  Put(&b, ph + (wide ? 8 : 4), l.segOffset, word, big);
  Put(&b, ph + (wide ? 32 : 16), l.segSize, word, big);
  for (uint16_t i = 0; i < l.shnum && i < 3; i++) {
    size_t sh = l.shoff + i * shentsize;
    uint32_t type = i == 0 ? 0 : i == 1 ? 1 : 8;  // NULL, PROGBITS, NOBITS
    // If the NOBITS section were counted, the end would come out as 0x101000, far past every
    // expected value.
    uint64_t offset = i == 1 ? l.secOffset : i == 2 ? 0x100000 : 0;
    uint64_t size = i == 1 ? l.secSize : i == 2 ? 0x1000 : 0;
    Put(&b, sh + 4, type, 4, big);
    Put(&b, sh + (wide ? 24 : 16), offset, word, big);
    Put(&b, sh + (wide ? 32 : 20), size, word, big);
  }
  // The last entry is written only as far as its size field, so the vector must be stretched to
  // hold the whole table; otherwise it would read as cut short.
  if (b.size() < l.shoff + l.shnum * shentsize) b.resize(l.shoff + l.shnum * shentsize);
  return b;
}

TEST(SfxImage, EndIsTheFarthestExtentInEveryForm) {
  // The table last (as linkers write it), a section past the table, a
  // segment past both.
  const struct {
    Layout layout;
    uint32_t end;
  } cases[] = {
      {{0, 300, 300, 100, 400, 3}, 400 + 3 * 64},
      {{0, 300, 900, 200, 400, 3}, 1100},
      {{0, 3000, 300, 100, 400, 3}, 3000},
  };
  for (bool wide : {true, false})
    for (bool big : {false, true})
      for (const auto& c : cases) {
        Bytes image = MakeElf(wide, big, c.layout);
        uint32_t expected = c.end;
        // The cases are written for 64-byte section entries. Narrow ones take 40, so when the
        // table lies last the end moves from 592 to 520; the other two ends do not depend on the
        // entry size.
        if (!wide && c.end == 400 + 3 * 64) expected = 400 + 3 * 40;
        uint32_t end = 0;
        ASSERT_EQ(0, ElfImageEnd(ReadBytes, &image, &end)) << wide << big;
        EXPECT_EQ(expected, end) << "wide " << wide << " big " << big;
      }
}

// Every case starts from a sound wide, little-endian image and spoils one thing. The offsets are
// those of that form: 40 holds the table offset, 58 the entry size, 60 the count, and 400 + 64 +
// 32 the size field of the second section.
TEST(SfxImage, DamagedHeadersAreRefused) {
  Layout l = {0, 300, 300, 100, 400, 3};
  const struct {
    const char* what;
    void (*spoil)(Bytes*);
  } cases[] = {
      {"not ELF", [](Bytes* b) { (*b)[1] = 'X'; }},
      {"unknown class", [](Bytes* b) { (*b)[4] = 3; }},
      {"unknown byte order", [](Bytes* b) { (*b)[5] = 0; }},
      {"cut inside the header", [](Bytes* b) { b->resize(40); }},
      {"cut inside the section table", [](Bytes* b) { b->resize(400 + 64 + 10); }},
      {"section count in the first entry", [](Bytes* b) { Put(b, 60, 0, 2, false); }},
      {"too many sections", [](Bytes* b) { Put(b, 60, IMAGE_MAX_TABLE + 1, 2, false); }},
      {"short section entries", [](Bytes* b) { Put(b, 58, 16, 2, false); }},
      {"section past 2 GB", [](Bytes* b) { Put(b, 400 + 64 + 32, 0x80000000u, 8, false); }},
      {"table past 2 GB", [](Bytes* b) { Put(b, 40, 0xFFFFFFFF0ull, 8, false); }},
  };
  for (const auto& c : cases) {
    Bytes image = MakeElf(true, false, l);
    c.spoil(&image);
    uint32_t end = 12345;
    EXPECT_EQ(1, ElfImageEnd(ReadBytes, &image, &end)) << c.what;
    // A refusal must leave the result untouched, which the odd starting value makes visible.
    EXPECT_EQ(12345u, end) << c.what;
  }
}

// The stub as built: its image is the whole file, and bytes after it (the
// archive of a self-extracting file) are not part of it.
TEST(SfxImage, TheBuiltStubEndsWhereItsFileEnds) {
  std::ifstream f(std::string(PEL_BIN_DIR) + "/pelsfx", std::ios::binary);
  Bytes stub((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A stream that failed to open gives an empty vector without any error, so the size is checked
  // before the headers are read.
  ASSERT_GT(stub.size(), 1000u);
  uint32_t end = 0;
  ASSERT_EQ(0, ElfImageEnd(ReadBytes, &stub, &end));
  EXPECT_EQ(stub.size(), end);
  Bytes withArchive = stub;
  for (int k = 0; k < 5000; k++) withArchive.push_back(static_cast<uint8_t>(k * 7));
  ASSERT_EQ(0, ElfImageEnd(ReadBytes, &withArchive, &end));
  EXPECT_EQ(stub.size(), end);
}

}  // namespace
