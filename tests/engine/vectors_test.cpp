// Published and fixed vectors: CRC-32, RC4, the code-table predictor, the
// one-byte stream, the parse of a run, the empty end block and the length
// limit of deep trees.
#include <set>

#include "engine_fixture.h"

TEST(Crc, CheckValueAndSplitCalls) {
  const char* digits = "123456789";
  EXPECT_EQ(UpdateCrc(nullptr, 0), 0u);
  EXPECT_EQ(UpdateCrc(digits, 9), 0xCBF43926u);
  // Two calls fold into one register; lengths around the 8-byte step.
  for (uint32_t cut = 0; cut <= 9; cut++) {
    UpdateCrc(nullptr, 0);
    UpdateCrc(digits, cut);
    EXPECT_EQ(UpdateCrc(digits + cut, 9 - cut), 0xCBF43926u) << cut;
  }
  // Fast paths against the bitwise definition: lengths and offsets around
  // the 8-, 16-, 64- and 256-byte steps and where the wide folding starts,
  // in one call and split in two.
  std::vector<uint8_t> data = RandomBytes(5100, 3);
  for (uint32_t len : {1u, 63u, 64u, 255u, 256u, 257u, 300u, 511u, 512u, 513u, 575u, 831u, 1023u,
                       1087u, 4096u, 4999u}) {
    for (uint32_t off : {0u, 1u, 7u}) {
      uint32_t reg = 0xFFFFFFFFu;
      for (uint32_t i = 0; i < len; i++) {
        reg ^= data[off + i];
        for (int k = 0; k < 8; k++) reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
      }
      UpdateCrc(nullptr, 0);
      EXPECT_EQ(UpdateCrc(data.data() + off, len), ~reg) << len << "+" << off;
      UpdateCrc(nullptr, 0);
      UpdateCrc(data.data() + off, len / 3);
      EXPECT_EQ(UpdateCrc(data.data() + off + len / 3, len - len / 3), ~reg) << len << "/" << off;
    }
  }
}

TEST(Cipher, PublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    std::vector<uint8_t> expect;
  };
  const Case cases[] = {
      {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
      {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
      {"Secret", "Attack at dawn",
       {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
  };
  for (const Case& c : cases) {
    CipherState st;
    CipherInit(&st, reinterpret_cast<const uint8_t*>(c.key), static_cast<uint32_t>(strlen(c.key)));
    std::vector<uint8_t> data(c.plain, c.plain + strlen(c.plain));
    CipherApply(&st, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(data, c.expect) << c.key;
    // Deciphering is the same operation from a fresh schedule.
    CipherInit(&st, reinterpret_cast<const uint8_t*>(c.key), static_cast<uint32_t>(strlen(c.key)));
    CipherApply(&st, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(std::string(data.begin(), data.end()), c.plain);
  }
}

TEST(Cipher, SplitCallsContinueOneStream) {
  uint8_t key[CIPHER_KEY_SIZE];
  MakeCipherKey("secret", key);
  std::vector<uint8_t> whole = RandomBytes(5000, 9), parts = whole;
  CipherState a, b;
  CipherInit(&a, key, CIPHER_KEY_SIZE);
  CipherApply(&a, whole.data(), 5000);
  CipherInit(&b, key, CIPHER_KEY_SIZE);
  CipherApply(&b, parts.data(), 1);
  CipherApply(&b, parts.data() + 1, 2999);
  CipherApply(&b, parts.data() + 3000, 2000);
  EXPECT_EQ(whole, parts);
}

TEST(Cipher, KeyIsPasswordZeroAndFiller) {
  uint8_t shortKey[CIPHER_KEY_SIZE], longKey[CIPHER_KEY_SIZE];
  MakeCipherKey("ab", shortKey);
  EXPECT_EQ(shortKey[0], 'a');
  EXPECT_EQ(shortKey[1], 'b');
  EXPECT_EQ(shortKey[2], 0);
  std::string pw79(79, 'x');
  MakeCipherKey(pw79.c_str(), longKey);
  for (int k = 0; k < 79; k++) EXPECT_EQ(longKey[k], 'x');
  EXPECT_EQ(longKey[79], 0);
  // The same filler follows every password.
  for (int k = 80; k < 100; k++) EXPECT_EQ(longKey[k], shortKey[k]) << k;
  std::set<uint8_t> distinct(longKey + 80, longKey + 100);
  EXPECT_GT(distinct.size(), 1u);
}

TEST(TablePacking, ExamplesAndRoundTrip) {
  struct Case {
    std::vector<uint8_t> raw, packed;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(16, 0), {0xFF, 0xFF}},
      {{0x12, 0x34}, {0x00, 0x12, 0x34}},
      {{0x88, 0x88, 0x88}, {0x00, 0x88, 0x88, 0x88}},
  };
  for (const Case& c : cases) {
    uint8_t packed[TABLE_SCRATCH], out[TABLE_SCRATCH];
    uint32_t p = PackTable(c.raw.data(), packed, static_cast<uint32_t>(c.raw.size()));
    EXPECT_EQ(std::vector<uint8_t>(packed, packed + p), c.packed);
    uint32_t n = UnpackTable(packed, p, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.raw);
  }
  // Tables of every length up to the largest one, with repeats to predict.
  for (uint32_t len = 1; len <= 257; len += 7) {
    std::vector<uint8_t> raw = RandomBytes(len, len);
    for (auto& b : raw) b &= 0x77;
    uint8_t packed[TABLE_SCRATCH], out[TABLE_SCRATCH];
    uint32_t p = PackTable(raw.data(), packed, len);
    uint32_t n = UnpackTable(packed, p, out);
    ASSERT_EQ(std::vector<uint8_t>(out, out + n), raw) << len;
  }
}

class StreamVectors : public EngineTest {};

TEST_F(StreamVectors, SingleByteAtEveryLevel) {
  const std::vector<uint8_t> expect = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                       0x91, 0x01, 0x00, 0x01, 0xFF};
  for (int level = 0; level <= 7; level++) {
    std::vector<uint8_t> s = Pack({0x61}, level);
    EXPECT_EQ(s, expect) << "level " << level;
    EXPECT_EQ(Io.LastBlockType, 1);
    uint32_t crc;
    EXPECT_EQ(Unpack(s, &crc), std::vector<uint8_t>{0x61});
    EXPECT_EQ(crc, CrcOf({0x61}));
  }
}

TEST_F(StreamVectors, EmptyStreamDecodesToNothing) {
  uint32_t crc = 1;
  EXPECT_TRUE(Unpack({0, 0, 0, 0}, &crc).empty());
  EXPECT_EQ(crc, 0u);
  // An empty source gives the empty end block alone.
  EXPECT_EQ(Pack({}, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(StreamVectors, RunOfOneByte) {
  // 2 literals, then 258-byte matches, then a 5-byte tail.
  const std::vector<uint8_t> run(2 + 3 * 258 + 5, 'A');
  struct Case {
    int level;
    std::vector<uint16_t> dists;
  };
  const Case cases[] = {
      {0, {1, 258, 258, 258}}, {1, {1, 258, 258, 258}}, {2, {1, 258, 258, 258}},
      {3, {1, 1, 1, 1}},       {4, {1, 1, 1, 1}},       {5, {1, 1, 1, 1}},
      {6, {1, 1, 1, 1}},       {7, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> s = Pack(run, c.level);
    // The last block's items stay in the collector after the final flush.
    ASSERT_EQ(Lz.ItemCount, 6) << c.level;
    ASSERT_EQ(Lz.MatchCount, 4) << c.level;
    EXPECT_EQ(Lz.FlagBuffer[0], 0x3C) << c.level;  // items 2..5 are matches
    EXPECT_EQ(Lz.LitBuffer[0], 'A');
    EXPECT_EQ(Lz.LitBuffer[1], 'A');
    const uint8_t lens[4] = {255, 255, 255, 2};
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(Lz.LitBuffer[2 + k], lens[k]) << c.level << " item " << k;
      EXPECT_EQ(Lz.DistanceBuffer[k] + 1, c.dists[k]) << c.level << " item " << k;
    }
    EXPECT_EQ(Unpack(s), run) << c.level;
  }
}

TEST_F(StreamVectors, EmptyEndBlockAfterFullBlock) {
  const std::vector<uint8_t> data = UniqueTrigrams(MAX_ITEMS);
  for (int level = 0; level <= 2; level++) {
    std::vector<uint8_t> s = Pack(data, level);
    ASSERT_GE(s.size(), 8u);
    // ... trailer of a block that is not the last, then four zero bytes.
    const std::vector<uint8_t> tail(s.end() - 8, s.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0, 0xFF, 0, 0, 0, 0})) << level;
    // The full block itself: 32,767 items, no matches, stored.
    EXPECT_EQ(s[0] | (s[1] << 8), MAX_ITEMS);
    EXPECT_EQ(s[2] | (s[3] << 8), 0);
    EXPECT_EQ(s[4], 0);
    uint32_t crc;
    EXPECT_EQ(Unpack(s, &crc), data);
    EXPECT_EQ(crc, CrcOf(data));
  }
}

TEST_F(StreamVectors, DeepTreeIsCutToAValidCode) {
  // Weights 1, 1, 2, 3, 5, ... over symbols 0..18 make a tree 18 deep.
  std::vector<uint8_t> items;
  uint32_t a = 1, b = 1;
  for (int s = 0; s < 19; s++) {
    for (uint32_t k = 0; k < a; k++) items.push_back(static_cast<uint8_t>(s));
    uint32_t c = a + b;
    a = b;
    b = c;
  }
  // Spread the symbols so that the collector sees them in a mixed order.
  std::vector<uint8_t> mixed(items.size());
  for (size_t k = 0, j = 0; k < items.size(); k++, j = (j + 7919) % items.size()) mixed[j] = items[k];

  MemSink out{{}, 0};
  Io.Output = AsFile(&out);
  ResetCounters();
  BuildFixedCodes();
  InitBlock();
  for (uint8_t s : mixed) RecordItem(0, s);
  FlushBlock(nullptr, 1u << 20, 1);
  FlushOutput();
  Io.Output = nullptr;

  const uint8_t expect[19] = {15, 15, 15, 15, 15, 15, 14, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  uint64_t kraft = 0;
  for (int s = 0; s < 19; s++) {
    EXPECT_EQ(Enc.DynLit.Len[s], expect[s]) << "symbol " << s;
    kraft += 1ull << (15 - Enc.DynLit.Len[s]);
  }
  EXPECT_EQ(kraft, 1ull << 15);
  EXPECT_EQ(Io.LastBlockType, 2);
  uint32_t crc;
  EXPECT_EQ(Unpack(out.Bytes, &crc), mixed);
  EXPECT_EQ(crc, CrcOf(mixed));
}

TEST_F(StreamVectors, BitsEndingOnAWordBoundary) {
  // Two 8-bit fixed codes fill the block's one word exactly; storing the two
  // bytes would cost the same and is never chosen on a tie.
  const std::vector<uint8_t> s = Pack({'a', 'b'}, 0);
  EXPECT_EQ(s, (std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x01, 0x92, 0x91, 0x01, 0x00, 0x01,
                                     0xFF}));
  EXPECT_EQ(Unpack(s), (std::vector<uint8_t>{'a', 'b'}));
}

TEST_F(StreamVectors, BlockTypeChoice) {
  // Two literals 'a' and 'b' get 1-bit dynamic codes: the dynamic estimate
  // is N + 8 x 98 bits against 8 N fixed, equal in bytes from N = 111.
  struct Case {
    int n;
    uint8_t type;
  };
  const Case cases[] = {{110, 1}, {111, 2}, {112, 2}, {113, 2}};
  for (const Case& c : cases) {
    MemSink out{{}, 0};
    Io.Output = AsFile(&out);
    ResetCounters();
    BuildFixedCodes();
    InitBlock();
    for (int k = 0; k < c.n; k++) RecordItem(0, k % 3 ? 'a' : 'b');
    FlushBlock(nullptr, 100000, 1);
    EXPECT_EQ(Io.LastBlockType, c.type) << c.n;
    FlushOutput();
    Io.Output = nullptr;
    EXPECT_EQ(Unpack(out.Bytes).size(), static_cast<size_t>(c.n));
  }
}

TEST_F(StreamVectors, CostsAreSummedInFull) {
  MemSink out{{}, 0};
  Io.Output = AsFile(&out);
  ResetCounters();
  BuildFixedCodes();
  InitBlock();
  for (int k = 0; k < 10000; k++) RecordItem(0, 200);
  FlushBlock(nullptr, 100000, 1);
  EXPECT_EQ(Enc.FixedCost, 90000u);
  EXPECT_EQ(Enc.DynamicCost, 10000u + 4u * 200u + 4u * 200u);
  EXPECT_EQ(Enc.DynLit.Len[200], 1);
  Io.Output = nullptr;
}

TEST_F(StreamVectors, BlockOfOnlyMatchesGivesOneBitCodes) {
  // A run long enough for a second block of 258-byte matches at distance 1
  // and nothing else.
  const std::vector<uint8_t> run(2 + 258u * 40000u, 0x5A);
  std::vector<uint8_t> s = Pack(run, 3);
  EXPECT_EQ(Lz.ItemCount, 40000 - MAX_ITEMS + 2);
  EXPECT_EQ(Lz.MatchCount, Lz.ItemCount);
  EXPECT_EQ(Io.LastBlockType, 2);
  EXPECT_EQ(Enc.DynLit.Len[287], 1);
  EXPECT_EQ(Enc.DynDist.Len[0], 1);
  uint32_t crc;
  EXPECT_TRUE(Unpack(s, &crc) == run);
  EXPECT_EQ(crc, CrcOf(run));
}
