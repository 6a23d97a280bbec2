// Round trips over varied data at every level, partial reads on both sides,
// and the block types that random data must produce.
#include "engine_fixture.h"

namespace {

std::vector<uint8_t> Mixed(size_t n) {
  std::vector<uint8_t> v;
  uint32_t seed = 1;
  while (v.size() < n) {
    std::vector<uint8_t> part;
    switch (seed % 4) {
      case 0: part = TextBytes(9000, seed); break;
      case 1: part = RandomBytes(5000, seed); break;
      case 2: part.assign(3000 + seed * 17, static_cast<uint8_t>(seed)); break;
      default: {
        // A far repeat: an earlier stretch again, beyond and within reach.
        size_t from = v.size() > 40000 ? v.size() - 40000 : 0;
        part.assign(v.begin() + static_cast<long>(from),
                    v.begin() + static_cast<long>(std::min(v.size(), from + 6000)));
      }
    }
    v.insert(v.end(), part.begin(), part.end());
    seed++;
  }
  v.resize(n);
  return v;
}

// The type of every block of a stream, read with the decoder's own steps.
std::vector<int> BlockTypes(const std::vector<uint8_t>& stream) {
  MemSource src{stream.data(), stream.size(), 0, 0};
  MemSink out{{}, 0};
  Io.Input = AsFile(&src);
  Io.Output = AsFile(&out);
  ResetCounters();
  UpdateCrc(nullptr, 0);
  BuildFixedCodes();
  InitBlock();
  Dec.WinPos = 0;
  std::vector<int> types;
  for (int guard = 0; guard < 10000; guard++) {
    if (DecodeBlock() != 0) break;
    types.push_back(Io.LastBlockType);
    uint16_t w = NextWord();
    if (w != 0xFF00 && w != 0xFF01) NextWord();
    Dec.BitCount = 0;
    if (w & 0xFF) break;
  }
  Io.Input = Io.Output = nullptr;
  return types;
}

}  // namespace

class RoundTrip : public EngineTest {};

TEST_F(RoundTrip, VariedDataAtEveryLevel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x00}},
      {"two bytes", {0xFF, 0xFF}},
      {"run", std::vector<uint8_t>(100000, 'x')},
      {"text", TextBytes(300000, 5)},
      {"random", RandomBytes(200000, 6)},
      {"mixed", Mixed(180000)},
      {"window exactly", TextBytes(65536, 8)},
      {"one past the slide point", TextBytes(65275, 9)},
      // Ends before a slide, so the last searches look past the window's top.
      {"ends near the window's top", TextBytes(65400, 10)},
      {"run to the window's top", std::vector<uint8_t>(65530, 'q')},
  };
  for (const Case& c : cases) {
    for (int level = 0; level <= 7; level++) {
      std::vector<uint8_t> s = Pack(c.data, level);
      uint32_t crc = 0;
      std::vector<uint8_t> back = Unpack(s, &crc);
      ASSERT_EQ(back.size(), c.data.size()) << c.name << " level " << level;
      ASSERT_TRUE(back == c.data) << c.name << " level " << level;
      EXPECT_EQ(crc, CrcOf(c.data)) << c.name << " level " << level;
      EXPECT_EQ(Io.BytesWritten, c.data.size());
    }
  }
}

TEST_F(RoundTrip, HigherLevelsPackTighter) {
  const std::vector<uint8_t> text = TextBytes(200000, 11);
  size_t fastest = Pack(text, 0).size(), normal = Pack(text, 3).size(), max = Pack(text, 7).size();
  EXPECT_LT(normal, fastest);
  EXPECT_LE(max, normal);
  EXPECT_LT(max, text.size() / 3);
}

TEST_F(RoundTrip, PartialSourceReads) {
  const std::vector<uint8_t> data = Mixed(150000);
  for (size_t chunk : {1ul, 7ul, 261ul, 4096ul, 40000ul}) {
    for (int level : {0, 3, 7}) {
      std::vector<uint8_t> s = Pack(data, level, chunk);
      uint32_t crc;
      ASSERT_TRUE(Unpack(s, &crc) == data) << "chunk " << chunk << " level " << level;
      EXPECT_EQ(crc, CrcOf(data));
    }
  }
}

TEST_F(RoundTrip, PartialArchiveReads) {
  const std::vector<uint8_t> data = Mixed(120000);
  for (int level : {0, 5}) {
    std::vector<uint8_t> s = Pack(data, level);
    for (size_t chunk : {1ul, 2ul, 3ul, 17ul, 1000ul, 32767ul}) {
      uint32_t crc;
      ASSERT_TRUE(Unpack(s, &crc, chunk) == data) << "chunk " << chunk << " level " << level;
      EXPECT_EQ(crc, CrcOf(data));
    }
  }
}

TEST_F(RoundTrip, IncompressibleDataStoresWhatIsStillInTheWindow) {
  // Every item a literal: each full block after the first begins just below
  // the window's middle and slides out before it is flushed; only the first
  // and the last block can be stored.
  const std::vector<uint8_t> data = UniqueTrigrams(200000);
  for (int level : {0, 3}) {
    std::vector<uint8_t> s = Pack(data, level);
    std::vector<int> types = BlockTypes(s);
    ASSERT_EQ(types.size(), 7u) << level;
    EXPECT_EQ(types[0], 0) << level;
    for (size_t k = 1; k + 1 < types.size(); k++) EXPECT_NE(types[k], 0) << level << " block " << k;
    EXPECT_EQ(types.back(), 0) << level;
    EXPECT_TRUE(Unpack(s) == data);
  }
}

TEST_F(RoundTrip, RandomDataCostsLittleMoreThanItsSize) {
  // A block that starts past the window's middle survives the slide and is
  // stored; the coded ones cost a little more than the bytes.
  const std::vector<uint8_t> data = RandomBytes(200000, 21);
  for (int level : {0, 3}) {
    std::vector<uint8_t> s = Pack(data, level);
    std::vector<int> types = BlockTypes(s);
    EXPECT_EQ(types[0], 0) << level;
    EXPECT_LT(s.size(), data.size() + data.size() / 50) << level;
    EXPECT_TRUE(Unpack(s) == data);
  }
}

TEST_F(RoundTrip, NextFileCapsEveryRead) {
  const std::vector<uint8_t> data = TextBytes(50000, 3);
  std::vector<uint8_t> s = Pack(data, 4);
  struct Capped {
    MemSource Src;
    uint32_t Largest;
  } capped{{s.data(), s.size(), 0, 0}, 0};
  Hooks.ReadStream = [](DosFile* f, void* buf, uint32_t count) -> int32_t {
    Capped* c = reinterpret_cast<Capped*>(f);
    if (count > c->Largest) c->Largest = count;
    return MemRead(reinterpret_cast<DosFile*>(&c->Src), buf, count);
  };
  MemSink out{{}, 0};
  Io.Input = reinterpret_cast<DosFile*>(&capped);
  Io.Output = AsFile(&out);
  Job.Header._NextFile = 1000;
  ResetCounters();
  UnpackEntry();
  EXPECT_EQ(capped.Largest, 1000u);
  EXPECT_TRUE(out.Bytes == data);
}
