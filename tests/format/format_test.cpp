// Header records: byte layout, check bytes, password check and the walk rule.
#include <gtest/gtest.h>

#include <cstring>

#include "format/format.h"

namespace {

// Checks the header functions through plain structs and byte arrays, with no archive file
// involved. Most entry tests start from one sealed sample and alter copies of it, so a failure
// points at the altered field. The check and walk functions return 0 for success and 1 for
// refusal, while PasswordCheckMatches returns 1 for a match. Sealing has to follow the last change
// of a covered field, or the check byte no longer fits.
KLM_Header SampleEntry() {
  KLM_Header h = {};
  h._NamLen = 5;
  h._Time = 0x6B2D;
  h._Date = 0x2E51;
  h._SizeCom = 0x00123456;
  h._NextFile = 20 + 5 + 77;
  h._FileCRC = 0xCAFEBABE;
  h._Flag = FLAG_WHOLE;
  SealKlmHeader(&h);
  return h;
}

TEST(Format, MainHeaderBytesAndCheck) {
  ARH_Header h;
  FillArhHeader(&h, 1, 1, 0x42, 9);
  uint8_t b[ARH_SIZE];
  ArhToBytes(h, b);
  EXPECT_EQ(0, memcmp(b, "TIVA", 4));
  EXPECT_EQ(10, b[4]);
  EXPECT_EQ(1, b[5]);
  EXPECT_EQ(1, b[6]);
  EXPECT_EQ(0x42, b[7]);
  EXPECT_EQ(9, b[8]);
  EXPECT_EQ(100, b[9]);
  EXPECT_EQ(0, b[11]);
  EXPECT_EQ(0, CheckArhHeader(b, ARH_SIZE));
  EXPECT_EQ(1, CheckArhHeader(b, ARH_SIZE - 1));

  // Reading the bytes back and writing them again compares the whole record, including byte 10,
  // which has no expectation of its own above.
  ARH_Header back;
  ArhFromBytes(b, &back);
  uint8_t again[ARH_SIZE];
  ArhToBytes(back, again);
  EXPECT_EQ(0, memcmp(b, again, ARH_SIZE));
}

TEST(Format, MainHeaderCheckCoversItsBytesOnly) {
  ARH_Header h;
  FillArhHeader(&h, 0, 0, 0, 0);
  uint8_t good[ARH_SIZE];
  ArhToBytes(h, good);
  // Covered bytes: a change is seen. Bytes 1-3 also fail, through the magic.
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
    uint8_t b[ARH_SIZE];
    memcpy(b, good, ARH_SIZE);
    // One flipped bit per fresh copy, so a failure is due to that byte alone.
    b[k] ^= 0x01;
    EXPECT_EQ(1, CheckArhHeader(b, ARH_SIZE)) << "byte " << k;
  }
  // _Locked and _NOT_USED are outside the check: locking needs no new byte.
  for (int k : {9, 11}) {
    uint8_t b[ARH_SIZE];
    memcpy(b, good, ARH_SIZE);
    b[k] = 0x37;
    EXPECT_EQ(0, CheckArhHeader(b, ARH_SIZE)) << "byte " << k;
  }
}

TEST(Format, EntryHeaderLittleEndianLayout) {
  KLM_Header h = SampleEntry();
  h._Flag = FLAG_FIRST;
  // _Flag is covered by the check byte, so the sample must be sealed again after the change;
  // otherwise CheckKlmHeader below would return 1.
  SealKlmHeader(&h);
  uint8_t b[KLM_SIZE];
  KlmToBytes(h, b);
  EXPECT_EQ(3 | (2 << 3), b[0]);
  EXPECT_EQ(0, b[1]);
  EXPECT_EQ(5, b[2]);
  EXPECT_EQ(h._HeaderCRC, b[3]);
  // Bytes 4 to 19: time, date, _SizeCom, _NextFile and _FileCRC, low byte first. _NextFile is 20 +
  // 5 + 77 = 102, which fits in its first byte.
  const uint8_t rest[16] = {0x2D, 0x6B, 0x51, 0x2E, 0x56, 0x34, 0x12, 0x00,
                            102,  0,    0,    0,    0xBE, 0xBA, 0xFE, 0xCA};
  EXPECT_EQ(0, memcmp(b + 4, rest, 16));

  KLM_Header back;
  KlmFromBytes(b, &back);
  EXPECT_EQ(0, CheckKlmHeader(back));
  EXPECT_EQ(h._SizeCom, back._SizeCom);
  EXPECT_EQ(h._NextFile, back._NextFile);
  EXPECT_EQ(h._FileCRC, back._FileCRC);
  EXPECT_EQ(FLAG_FIRST, back._Flag);
}

// The widths are 3, 3 and 2 bits, so 0xFF gives 7, 7 and 3. The second call uses three different
// values, so that swapped fields show.
TEST(Format, BitFieldSubFields) {
  uint8_t n, f, d;
  UnpackBitField(0xFF, &n, &f, &d);
  EXPECT_EQ(7, n);
  EXPECT_EQ(7, f);
  EXPECT_EQ(3, d);
  UnpackBitField(PackBitField(3, 1, 2), &n, &f, &d);
  EXPECT_EQ(3, n);
  EXPECT_EQ(1, f);
  EXPECT_EQ(2, d);
}

TEST(Format, EntryCheckRejectsCorruptedCoveredField) {
  // The weights are odd, so every change of a field's low byte changes the
  // check byte.
  const KLM_Header good = SampleEntry();
  ASSERT_EQ(0, CheckKlmHeader(good));
  struct Case {
    const char* field;
    void (*spoil)(KLM_Header*);
  };
  // Each change reaches the low byte of its field. With an even weight such as 16, the 0x10 change
  // in _Time would add 0x100 and vanish from a one-byte check.
  const Case cases[] = {
      {"_Flag", [](KLM_Header* h) { h->_Flag = 1; }},
      {"_NamLen", [](KLM_Header* h) { h->_NamLen++; }},
      {"_Time", [](KLM_Header* h) { h->_Time ^= 0x0010; }},
      {"_Date", [](KLM_Header* h) { h->_Date ^= 0x0001; }},
      {"_SizeCom", [](KLM_Header* h) { h->_SizeCom += 1; }},
      {"_NextFile", [](KLM_Header* h) { h->_NextFile -= 1; }},
      {"_FileCRC", [](KLM_Header* h) { h->_FileCRC ^= 0x00000040u; }},
      {"_HeaderCRC", [](KLM_Header* h) { h->_HeaderCRC++; }},
      {"_Name", [](KLM_Header* h) { h->_Name = 2; }},
  };
  for (const Case& c : cases) {
    KLM_Header h = good;
    c.spoil(&h);
    EXPECT_EQ(1, CheckKlmHeader(h)) << c.field;
  }
  // J and _Directory are not covered.
  KLM_Header h = good;
  h.J = 0x55;
  h._Directory = 2;
  EXPECT_EQ(0, CheckKlmHeader(h));
}

// With a last argument of 0 the stored byte must fit the key byte. With 1 it must be
// PASSWORD_CHECK_PLAIN and the key byte plays no part, so 0x99 passes while the keyed byte fails.
TEST(Format, PasswordCheckByte) {
  const uint8_t key = 0x3C;
  const uint8_t stored = MakePasswordCheck(key);
  EXPECT_EQ(1, PasswordCheckMatches(stored, key, 0));
  EXPECT_EQ(0, PasswordCheckMatches(stored, key ^ 0x10, 0));
  EXPECT_EQ(1, PasswordCheckMatches(PASSWORD_CHECK_PLAIN, 0x99, 1));
  EXPECT_EQ(0, PasswordCheckMatches(stored, key, 1));
}

TEST(Format, WalkMovesForwardOrEnds) {
  KLM_Header h = SampleEntry();
  uint32_t next = 0;
  ASSERT_EQ(0, NextEntryOffset(12, h, &next));
  EXPECT_EQ(12u + 102u, next);
  // The data length is what _NextFile leaves after header and name: 102 - 20 - 5 = 77.
  EXPECT_EQ(77u, EntryDataLength(h));

  // A length that does not reach past header and name would keep the walk
  // in place; a sum past 32 bits would wrap backwards.
  struct Case {
    uint32_t pos;
    uint32_t nextFile;
  };
  // 24 is one less than the 25 bytes of header and name; 0xFFFFFF00 + 0x200 would wrap to 0x100.
  const Case bad[] = {{12, 0}, {12, 24}, {0xFFFFFF00u, 0x200}};
  for (const Case& c : bad) {
    h._NextFile = c.nextFile;
    // A refused step must leave the output alone, so the 7 has to survive.
    next = 7;
    EXPECT_EQ(1, NextEntryOffset(c.pos, h, &next)) << c.nextFile;
    EXPECT_EQ(7u, next);
  }
  h._NextFile = 25;  // header and name, no data: still forward
  EXPECT_EQ(0, NextEntryOffset(12, h, &next));
  EXPECT_EQ(37u, next);
  EXPECT_EQ(0u, EntryDataLength(h));
}

// Every name is six characters wide, padding included, and the decimal sign is a comma.
TEST(Format, VolumeCodeNames) {
  EXPECT_STREQ(" None ", VolumeCodeName(0));
  EXPECT_STREQ(" Auto ", VolumeCodeName(1));
  EXPECT_STREQ("  50 K", VolumeCodeName(2));
  EXPECT_STREQ("1,20 M", VolumeCodeName(8));
  EXPECT_STREQ("2,88 M", VolumeCodeName(10));
}

TEST(Format, LevelNames) {
  const char* want[8] = {" Fastest", " Faster ", " Fast   ", " Normal ",
                         " Good   ", " Better ", " Tight  ", " Max    "};
  for (uint8_t k = 0; k < 8; k++) EXPECT_STREQ(want[k], LevelName(k));
}

}  // namespace
