// The decoder's copies against the stream's byte-by-byte definition: items
// written straight into blocks, with distances up to the whole window
// (overlapping, across the window's end, reaching just ahead into the
// previous round of the window), coded fixed and dynamic.
#include "engine_fixture.h"

namespace {

struct Item {
  uint16_t dist;  // 0 for a literal
  uint16_t value; // the byte, or length - 3
};

// What the items decode to, one byte at a time in a 32 KB circular window
// that starts out zero.
std::vector<uint8_t> Reference(const std::vector<Item>& items) {
  std::vector<uint8_t> win(32768, 0), out;
  uint32_t pos = 0;
  for (const Item& it : items) {
    if (it.dist == 0) {
      win[pos] = static_cast<uint8_t>(it.value);
      out.push_back(win[pos]);
      pos = (pos + 1) & 0x7FFF;
      continue;
    }
    uint32_t src = (pos - it.dist) & 0x7FFF;
    for (uint32_t k = 0; k < it.value + 3u; k++) {
      win[pos] = win[src];
      out.push_back(win[pos]);
      pos = (pos + 1) & 0x7FFF;
      src = (src + 1) & 0x7FFF;
    }
  }
  return out;
}

std::vector<Item> RandomItems(size_t n, uint32_t seed) {
  std::vector<uint8_t> r = RandomBytes(n * 4, seed);
  std::vector<Item> items;
  for (size_t k = 0; k < n; k++) {
    const uint8_t* b = &r[k * 4];
    uint16_t len = b[1];
    uint16_t mix = static_cast<uint16_t>((b[2] << 8) | b[3]);
    switch (b[0] % 8) {
      case 0: case 1: case 2: items.push_back({0, b[1]}); break;
      case 3: items.push_back({static_cast<uint16_t>(1 + mix % 20), len}); break;
      case 4: items.push_back({static_cast<uint16_t>(32729 + mix % 40), len}); break;
      case 5: items.push_back({static_cast<uint16_t>(32768 - mix % 300), len}); break;
      case 6: items.push_back({static_cast<uint16_t>(1 + mix % 32506), static_cast<uint16_t>(len % 14)}); break;
      default: items.push_back({static_cast<uint16_t>(1 + (mix & 0x7FFF)), len}); break;
    }
  }
  return items;
}

}  // namespace

class DecoderCopies : public EngineTest {};

TEST_F(DecoderCopies, MatchTheByteByByteWindow) {
  for (uint32_t seed = 1; seed <= 6; seed++) {
    const std::vector<Item> items = RandomItems(30000, seed);
    MemSink out{{}, 0};
    Io.Output = AsFile(&out);
    ResetCounters();
    BuildFixedCodes();
    InitBlock();
    // Blocks of varied size; no source bytes, so every block is coded.
    size_t k = 0, block = 0;
    std::vector<int> types;
    while (k < items.size()) {
      size_t n = std::min(items.size() - k, size_t(700 + 2900 * (block % 4)));
      for (size_t j = 0; j < n; j++) RecordItem(items[k + j].dist, items[k + j].value);
      k += n;
      block++;
      FlushBlock(nullptr, 1u << 24, k == items.size());
      types.push_back(Io.LastBlockType);
    }
    EXPECT_NE(std::count(types.begin(), types.end(), 1) + std::count(types.begin(), types.end(), 2), 0);
    FlushOutput();
    Io.Output = nullptr;
    std::vector<uint8_t> expect = Reference(items);
    uint32_t crc;
    for (size_t chunk : {0ul, 5ul}) {
      std::memset(EngineMem.Block[3], 0, 65536);
      std::vector<uint8_t> got = Unpack(out.Bytes, &crc, chunk);
      ASSERT_EQ(got.size(), expect.size()) << seed;
      EXPECT_TRUE(got == expect) << "seed " << seed << " chunk " << chunk;
      EXPECT_EQ(crc, CrcOf(expect));
    }
  }
}
