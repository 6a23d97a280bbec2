// Damaged streams: every one must end, deliver no more than it decoded, and
// fail the CRC unless the damage left the data whole.
#include "engine_fixture.h"

class Damage : public EngineTest {
 protected:
  // Decodes and checks the block layer's own bookkeeping.
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& s, uint32_t* crc) {
    std::vector<uint8_t> out = Unpack(s, crc);
    EXPECT_EQ(out.size(), Io.BytesWritten);
    return out;
  }
};

TEST_F(Damage, TruncatedAtEveryLength) {
  const std::vector<uint8_t> data = TextBytes(3000, 4);
  for (int level : {0, 3, 7}) {
    std::vector<uint8_t> s = Pack(data, level);
    // Cuts that take at least the last 16 bytes: coded bits are lost.
    for (size_t n = 0; n + 16 <= s.size(); n++) {
      std::vector<uint8_t> cut(s.begin(), s.begin() + static_cast<long>(n));
      uint32_t crc;
      std::vector<uint8_t> out = Decode(cut, &crc);
      EXPECT_NE(crc, CrcOf(data)) << "level " << level << " cut at " << n;
    }
  }
}

TEST_F(Damage, FlippedBits) {
  const std::vector<uint8_t> data = TextBytes(20000, 7);
  uint32_t good = CrcOf(data);
  for (int level : {1, 3, 6}) {
    std::vector<uint8_t> s = Pack(data, level);
    std::vector<uint8_t> pick = RandomBytes(3000, static_cast<uint32_t>(level));
    for (size_t k = 0; k + 2 < pick.size(); k += 3) {
      std::vector<uint8_t> bad = s;
      size_t at = ((size_t(pick[k]) << 8) | pick[k + 1]) % bad.size();
      bad[at] ^= static_cast<uint8_t>(1u << (pick[k + 2] & 7));
      uint32_t crc;
      std::vector<uint8_t> out = Decode(bad, &crc);
      if (out != data) {
        EXPECT_NE(crc, good) << "level " << level << " byte " << at;
      }
    }
  }
}

TEST_F(Damage, RandomStreams) {
  for (uint32_t seed = 1; seed <= 300; seed++) {
    std::vector<uint8_t> junk = RandomBytes(50 + seed * 13, seed);
    // Mostly plausible headers: a small item count and a valid type.
    junk[0] = static_cast<uint8_t>(seed);
    junk[1] = 0;
    junk[2] = static_cast<uint8_t>(seed % 5);
    junk[3] = 0;
    junk[4] = static_cast<uint8_t>(seed % 3);
    uint32_t crc;
    Decode(junk, &crc);
  }
}

TEST_F(Damage, RefusedBlocksDecodeNothing) {
  auto header = [](uint16_t items, uint16_t matches, uint8_t type) {
    return std::vector<uint8_t>{static_cast<uint8_t>(items), static_cast<uint8_t>(items >> 8),
                                static_cast<uint8_t>(matches), static_cast<uint8_t>(matches >> 8),
                                type};
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int lastType;
  };
  std::vector<Case> cases;
  cases.push_back({"block type 3", header(1, 0, 3), 3});
  cases.push_back({"block type 0xFF", header(1, 0, 0xFF), 0xFF});
  {
    std::vector<uint8_t> s = header(1, 0, 2);
    s.push_back(0xB9);  // packed table length 3001
    s.push_back(0x0B);
    s.resize(s.size() + 3001, 0);
    cases.push_back({"packed table too long", s, 2});
  }
  {
    std::vector<uint8_t> s = header(1, 0, 2);
    s.push_back(251);  // 251 flag bytes, all predicted: 2,008 unpacked bytes
    s.push_back(0);
    s.resize(s.size() + 251, 0xFF);
    cases.push_back({"unpacked table too long", s, 2});
  }
  {
    // Only symbol 'a' has a code ("0"); the bits 1111... never form one.
    std::vector<uint8_t> s = header(5, 0, 2);
    uint8_t raw[64] = {};
    raw[0x61 / 2] = 0x01;  // symbol 0x61 is odd: the low half
    uint8_t packed[TABLE_SCRATCH];
    uint32_t p = PackTable(raw, packed, 49);
    s.push_back(static_cast<uint8_t>(p));
    s.push_back(0);
    s.insert(s.end(), packed, packed + p);
    s.insert(s.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    cases.push_back({"no code matches", s, 2});
  }
  for (const Case& c : cases) {
    uint32_t crc = 1;
    std::vector<uint8_t> out = Decode(c.stream, &crc);
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_EQ(crc, 0u) << c.name;
    EXPECT_EQ(Io.LastBlockType, c.lastType) << c.name;
  }
}

TEST_F(Damage, MoreMatchesThanItemsEnds) {
  // One item but five matches, and then the end of the archive: read as
  // 0xFF bytes, the fixed code gives literal 0xFF for ever.
  std::vector<uint8_t> s = {1, 0, 5, 0, 1};
  uint32_t crc;
  std::vector<uint8_t> out = Decode(s, &crc);
  EXPECT_TRUE(out.empty());
}

TEST_F(Damage, LongMatchesAndFarDistancesStayInTheWindow) {
  // Dynamic table giving lengths to symbol 511 (a 2,050-byte match) and to
  // distance symbol 255 (65,536 back), then that match over and over.
  std::vector<uint8_t> s = {0xFF, 0x7F, 0xFF, 0x7F, 2};
  auto table = [&](uint32_t symbols, uint32_t sym) {
    std::vector<uint8_t> raw(symbols / 2, 0);
    raw[0] = 0x10;  // symbol 0 has length 1 too, so "1" is sym
    raw[sym / 2] = static_cast<uint8_t>(sym & 1 ? raw[sym / 2] | 0x01 : raw[sym / 2] | 0x10);
    uint8_t packed[TABLE_SCRATCH];
    uint32_t p = PackTable(raw.data(), packed, static_cast<uint32_t>(raw.size()));
    s.push_back(static_cast<uint8_t>(p));
    s.push_back(static_cast<uint8_t>(p >> 8));
    s.insert(s.end(), packed, packed + p);
  };
  table(512, 511);
  table(256, 255);
  s.resize(s.size() + 4000, 0xFF);
  uint32_t crc;
  std::vector<uint8_t> out = Decode(s, &crc);
  EXPECT_GT(out.size(), 32768u);
}

// A stream that holds more than the entry's stated size: the output stops at
// exactly that size, the overrun is told, and the rest of the stream is not
// decoded (a stated 10 bytes over megabytes of stream reads one block).
TEST_F(Damage, OutputStopsAtTheStatedSize) {
  const std::vector<uint8_t> data = TextBytes(3000000, 9);
  for (int level : {0, 3}) {
    const std::vector<uint8_t> s = Pack(data, level);
    struct Case {
      uint32_t size;
      bool overrun;
    };
    const Case cases[] = {{10, true},      {32767, true},    {32768, true},   {32769, true},
                          {2999999, true}, {3000000, false}, {4000000, false}};
    for (const Case& c : cases) {
      MemSource src{s.data(), s.size(), 0, 0};
      MemSink out{{}, 0};
      Io.Input = AsFile(&src);
      Io.Output = AsFile(&out);
      Job.Header._SizeCom = c.size;
      ResetCounters();
      UnpackEntry();
      size_t want = c.size < data.size() ? c.size : data.size();
      EXPECT_EQ(want, out.Bytes.size()) << level << " " << c.size;
      EXPECT_EQ(want, Io.BytesWritten) << level << " " << c.size;
      EXPECT_TRUE(std::equal(out.Bytes.begin(), out.Bytes.end(), data.begin()))
          << level << " " << c.size;
      EXPECT_EQ(c.overrun, Io.Overrun != 0) << level << " " << c.size;
      if (c.size == 10) {
        EXPECT_LT(src.Pos, s.size() / 4) << level << ": decoding went on past the size";
      }
      if (!c.overrun) {
        EXPECT_EQ(Io.FileCrc, CrcOf(data)) << level << " " << c.size;
      }
    }
  }
  Io.Input = Io.Output = nullptr;
}

// Damaged data decodes the same whatever sizes the archive reads come in:
// the buffered fast path and the word-at-a-time path near a buffer's end
// must agree on every code, also on over-full and empty tables and on
// matches longer than the writer makes.
TEST_F(Damage, SameResultWhateverTheReadSizes) {
  std::vector<std::vector<uint8_t>> streams;
  const std::vector<uint8_t> text = TextBytes(60000, 12);
  for (int level : {0, 3, 7}) {
    std::vector<uint8_t> s = Pack(text, level);
    std::vector<uint8_t> pick = RandomBytes(60, static_cast<uint32_t>(level) + 40);
    for (size_t k = 0; k + 2 < pick.size(); k += 3) {
      std::vector<uint8_t> bad = s;
      size_t at = ((size_t(pick[k]) << 8) | pick[k + 1]) % bad.size();
      bad[at] ^= static_cast<uint8_t>(1u << (pick[k + 2] & 7));
      streams.push_back(bad);
    }
  }
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::vector<uint8_t> junk = RandomBytes(3000 + seed * 97, seed + 500);
    junk[0] = static_cast<uint8_t>(seed * 37);
    junk[1] = static_cast<uint8_t>(seed % 3);
    junk[2] = static_cast<uint8_t>(seed * 11);
    junk[3] = 0;
    junk[4] = static_cast<uint8_t>(1 + seed % 2);
    streams.push_back(junk);
  }
  // Dynamic blocks with chosen code lengths over random bits: matches of
  // up to 2,050 bytes and distance symbols up to 255, an over-full code and
  // an incomplete one.
  struct Lengths {
    std::vector<std::pair<uint32_t, uint8_t>> lit, dist;
  };
  const Lengths tables[] = {
      {{{0x61, 2}, {0x62, 2}, {256, 3}, {290, 3}, {400, 3}, {511, 3}},
       {{0, 2}, {100, 2}, {200, 2}, {255, 2}}},
      {{{0x41, 1}, {0x42, 1}, {300, 1}, {257, 2}}, {{3, 1}, {130, 1}, {254, 1}}},
      {{{0x30, 2}, {0x31, 3}, {270, 4}, {287, 12}, {500, 14}}, {{1, 1}, {127, 9}}},
  };
  for (size_t t = 0; t < sizeof tables / sizeof *tables; t++) {
    auto put = [](std::vector<uint8_t>& s, const std::vector<std::pair<uint32_t, uint8_t>>& lens,
                  uint32_t symbols) {
      std::vector<uint8_t> raw(symbols / 2, 0);
      for (auto [sym, len] : lens)
        raw[sym / 2] = static_cast<uint8_t>(raw[sym / 2] | (sym & 1 ? len : len << 4));
      uint8_t packed[TABLE_SCRATCH];
      uint32_t n = PackTable(raw.data(), packed, static_cast<uint32_t>(raw.size()));
      s.push_back(static_cast<uint8_t>(n));
      s.push_back(static_cast<uint8_t>(n >> 8));
      s.insert(s.end(), packed, packed + n);
    };
    std::vector<uint8_t> s = {0x30, 0x75, 0x88, 0x13, 2};  // 30,000 items, 5,000 matches
    put(s, tables[t].lit, 512);
    put(s, tables[t].dist, 256);
    std::vector<uint8_t> bits = RandomBytes(40000, static_cast<uint32_t>(t) + 900);
    s.insert(s.end(), bits.begin(), bits.end());
    streams.push_back(s);
  }
  for (size_t i = 0; i < streams.size(); i++) {
    std::vector<uint8_t> first;
    uint32_t firstCrc = 0;
    for (size_t chunk : {0ul, 1ul, 3ul, 17ul, 1000ul}) {
      std::memset(EngineMem.Block[3], 0, ENGINE_BLOCK3_SIZE);
      uint32_t crc;
      std::vector<uint8_t> out = Unpack(streams[i], &crc, chunk);
      if (chunk == 0) {
        first = out;
        firstCrc = crc;
        continue;
      }
      EXPECT_TRUE(out == first) << "stream " << i << " chunk " << chunk;
      EXPECT_EQ(crc, firstCrc) << "stream " << i << " chunk " << chunk;
    }
  }
}
