// The Huffman block coder: per-block state, the dynamic trees with their
// length limit and cost estimates, the choice of block type, code tables and
// the bit writer.
#include <cstring>

#include "engine/internal.h"

PEL_PER_THREAD CoderState Enc = {};

namespace {

// The list of nodes still to combine is kept in ascending weight, and a
// node joins it ahead of every node of equal weight: among equal weights the
// node that joined last comes first. Leaves join in symbol order before any
// internal node, so the list is two queues: the leaves sorted once by weight
// (higher symbol first among equals), and the internal nodes, whose weights
// never decrease, each placed ahead of its equal-weight group. Of two equal
// fronts the internal node comes first.
void BuildTree(const uint16_t* freq, uint32_t symbols, BuildNode* nodes, CodeTree* tree,
               int distance) {
  uint16_t leaves[LIT_SYMBOLS];
  uint32_t used = 0;
  for (uint32_t s = 0; s < symbols; s++) {
    if (!freq[s]) continue;
    nodes[s].Weight = freq[s];
    // Insertion sort: the symbols arrive in order, so equal weights stay
    // behind the newcomer.
    uint32_t k = used++;
    while (k > 0 && nodes[leaves[k - 1]].Weight >= freq[s]) {
      leaves[k] = leaves[k - 1];
      k--;
    }
    leaves[k] = static_cast<uint16_t>(s);
    Enc.MaxCode = static_cast<uint16_t>(s);
  }
  if (used == 0) return;  // no codes (a block without matches)

  uint16_t taken[LIT_SYMBOLS];
  uint32_t takenCount = 0;
  uint16_t next = static_cast<uint16_t>(symbols);
  uint16_t root;
  if (used == 1) {
    root = next++;
    nodes[root].Child0 = leaves[0];
    nodes[root].Child1 = NO_NODE;
    nodes[leaves[0]].Parent = root;
    taken[takenCount++] = leaves[0];
  } else {
    uint16_t queue[LIT_SYMBOLS];
    uint32_t lh = 0, qh = 0, qt = 0;
    auto take = [&]() -> uint16_t {
      if (lh < used && (qh == qt || nodes[leaves[lh]].Weight < nodes[queue[qh]].Weight)) {
        uint16_t leaf = leaves[lh++];
        taken[takenCount++] = leaf;
        return leaf;
      }
      return queue[qh++];
    };
    for (;;) {
      uint16_t a = take();
      uint16_t b = take();
      uint16_t n = next++;
      nodes[n].Child0 = a;
      nodes[n].Child1 = b;
      uint16_t w = static_cast<uint16_t>(nodes[a].Weight + nodes[b].Weight);
      nodes[n].Weight = w;
      nodes[a].Parent = n;
      nodes[b].Parent = n;
      if (lh == used && qh == qt) {
        root = n;
        break;
      }
      uint32_t k = qt++;
      while (k > qh && nodes[queue[k - 1]].Weight >= w) {
        queue[k] = queue[k - 1];
        k--;
      }
      queue[k] = n;
    }
  }

  // Depths from the root down: children always carry lower numbers.
  uint8_t depth[2 * LIT_SYMBOLS];
  depth[root] = 0;
  int32_t overflow = 0;
  for (int32_t n = root; n >= static_cast<int32_t>(symbols); n--) {
    uint8_t d = static_cast<uint8_t>(depth[n] + 1);
    for (int side = 0; side < 2; side++) {
      uint16_t c = side ? nodes[n].Child1 : nodes[n].Child0;
      if (c == NO_NODE) continue;
      depth[c] = d;
      if (d > MAX_CODE_BITS) overflow++;  // every node below the limit, leaf or not
    }
  }

  std::memset(Enc.BlCount, 0, sizeof Enc.BlCount);
  for (uint32_t s = 0; s < symbols; s++) {
    if (!freq[s]) continue;
    uint32_t d = depth[s] > MAX_CODE_BITS ? static_cast<uint32_t>(MAX_CODE_BITS) : depth[s];
    tree->Len[s] = static_cast<uint8_t>(d);
    Enc.BlCount[d]++;
    uint32_t f = freq[s];
    Enc.DynamicCost += d * f;
    if (distance) {
      Enc.FixedCost += (s < 128 ? 7u : 0u) * f;
      Enc.DynamicCost += 8 * f;
      Enc.FixedCost += 8 * f;
    } else {
      Enc.FixedCost += FixedLitLength(s) * f;
      if (s >= 256) {
        Enc.DynamicCost += 3 * f;
        Enc.FixedCost += 3 * f;
      }
    }
  }

  if (overflow > 0) {
    do {
      int bits = MAX_CODE_BITS - 1;
      while (bits > 0 && Enc.BlCount[bits] == 0) bits--;
      if (bits == 0) break;
      Enc.BlCount[bits]--;
      Enc.BlCount[bits + 1] = static_cast<uint16_t>(Enc.BlCount[bits + 1] + 2);
      Enc.BlCount[MAX_CODE_BITS]--;
      overflow -= 2;
    } while (overflow > 0);
    // Hand the lengths out again, least weight first.
    uint32_t k = 0;
    for (int bits = MAX_CODE_BITS; bits >= 1; bits--) {
      for (uint32_t c = 0; c < Enc.BlCount[bits] && k < takenCount; c++) {
        uint16_t s = taken[k++];
        if (tree->Len[s] != bits) {
          Enc.DynamicCost += static_cast<uint32_t>((bits - static_cast<int32_t>(tree->Len[s])) *
                                                   static_cast<int32_t>(freq[s]));
          tree->Len[s] = static_cast<uint8_t>(bits);
        }
      }
    }
  }
  AssignCodes(tree, Enc.MaxCode);
}

// Bit writer over a wide register: N bits wait, right-aligned in Acc. The
// words come out exactly as SendBits writes them: a word is written once a
// later bit follows it, so 1..16 bits wait after each value. Where the
// output buffer has room, the waiting whole words go out in one store.
struct BitWriter {
  uint64_t Acc;
  uint32_t N;
  // len 1..41; at most 16 bits wait before.
  inline void Put(uint64_t value, uint32_t len) {
    Acc = (Acc << len) | value;
    N += len;
    const uint32_t words = (N - 1) >> 4;
    if (Io.OutputCount + 8u <= OUTPUT_FLUSH_SIZE) {
      // The waiting bits from the top, then the words in stream order.
      uint64_t x = Acc << (64 - N);
      x = (x << 32) | (x >> 32);
      x = ((x & 0x0000FFFF0000FFFFull) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFull);
      std::memcpy(Io.OutputBuffer + Io.OutputCount, &x, 8);
      Io.OutputCount = static_cast<uint16_t>(Io.OutputCount + 2 * words);
      Io.PackedSize += 2 * words;
      N -= 16 * words;
      return;
    }
    for (uint32_t k = 0; k < words; k++) {
      N -= 16;
      PutWord(static_cast<uint16_t>(Acc >> N));
    }
  }
};

}  // namespace

void InitBlock() {
  // The build records need no reset: a tree's build writes every node it
  // reads (leaves and the internal nodes it creates) before reading it.
  std::memset(Lz.LitFreq, 0, sizeof Lz.LitFreq);
  std::memset(Lz.DistFreq, 0, sizeof Lz.DistFreq);
  std::memset(&Enc.DynLit, 0, sizeof Enc.DynLit);
  std::memset(&Enc.DynDist, 0, sizeof Enc.DynDist);
  Enc.DynamicCost = 0;
  Enc.FixedCost = 0;
  Lz.ItemCount = 0;
  Lz.MatchCount = 0;
  Lz.FlagCount = 0;
  Lz.FlagByte = 0;
  Lz.FlagBit = 1;
  Enc.BitBuf = 0;
  Enc.BitCount = 0;
}

void SendBits(uint16_t value, uint16_t length) {
  if (length + Enc.BitCount <= 16) {
    Enc.BitBuf = static_cast<uint16_t>((static_cast<uint32_t>(Enc.BitBuf) << length) | value);
    Enc.BitCount = static_cast<uint16_t>(Enc.BitCount + length);
    return;
  }
  uint16_t k = static_cast<uint16_t>(16 - Enc.BitCount);
  uint16_t rest = static_cast<uint16_t>(length - k);
  Enc.BitBuf = static_cast<uint16_t>((static_cast<uint32_t>(Enc.BitBuf) << k) | (value >> rest));
  PutWord(Enc.BitBuf);
  Enc.BitBuf = static_cast<uint16_t>(value & ((1u << rest) - 1));
  Enc.BitCount = rest;
}

void FlushBits() {
  PutWord(static_cast<uint16_t>(static_cast<uint32_t>(Enc.BitBuf) << (16 - Enc.BitCount)));
}

void SendCodeTable(const CodeTree* tree, uint16_t max) {
  uint32_t count = max / 2u + 2u;
  std::memset(Enc.Raw, 0, sizeof Enc.Raw);
  std::memset(Enc.Packed, 0, sizeof Enc.Packed);
  for (uint32_t k = 0; k < count; k++) {
    uint32_t s = 2 * k;
    uint8_t hi = s < LIT_SYMBOLS ? tree->Len[s] : 0;
    uint8_t lo = s + 1 < LIT_SYMBOLS ? tree->Len[s + 1] : 0;
    Enc.Raw[k] = static_cast<uint8_t>((hi << 4) | (lo & 0x0F));
  }
  uint32_t p = PackTable(Enc.Raw, Enc.Packed, count);
  PutWord(static_cast<uint16_t>(p));
  for (uint32_t k = 0; k < p; k++) PutByte(Enc.Packed[k]);
}

void SendSymbols(const CodeTree* lit, const CodeTree* dist, int tables) {
  const uint8_t* items = Lz.LitBuffer;
  const uint32_t count = Lz.ItemCount;
  // Code and length side by side, and a match's code with its extra bits
  // in one piece: the same bits in the same order.
  uint32_t litCode[LIT_SYMBOLS];
  for (uint32_t k = 0; k < LIT_SYMBOLS; k++) litCode[k] = (uint32_t(lit->Len[k]) << 16) | lit->Code[k];
  BitWriter bw = {0, 0};
  if (Lz.MatchCount == 0) {
    if (tables) SendCodeTable(lit, Enc.LitMaxCode);
    for (uint32_t i = 0; i < count; i++) {
      uint32_t c = litCode[items[i]];
      bw.Put(c & 0xFFFF, c >> 16);
    }
  } else {
    if (tables) {
      SendCodeTable(lit, Enc.LitMaxCode);
      SendCodeTable(dist, Enc.DistMaxCode);
    }
    uint32_t distCode[DIST_SYMBOLS];
    for (uint32_t k = 0; k < DIST_SYMBOLS; k++)
      distCode[k] = (uint32_t(dist->Len[k]) << 16) | dist->Code[k];
    const uint16_t* dists = Lz.DistanceBuffer;
    uint32_t m = 0;
    uint32_t flags = 0;
    // Literal or match, without a branch: a match's length code, extra
    // bits, distance code and plain bits go as one value of up to 41 bits.
    for (uint32_t i = 0; i < count; i++) {
      if ((i & 7) == 0) flags = Lz.FlagBuffer[i >> 3];
      const uint32_t v = items[i];
      const uint64_t match = 0 - static_cast<uint64_t>(flags & 1);
      const uint32_t c = litCode[v + (static_cast<uint32_t>(match) & (256 + (v >> 3) - v))];
      const uint32_t d = dists[m & 0x7FFF];
      const uint32_t dc = distCode[d >> 8];
      const uint32_t distLen = (dc >> 16) + 8;
      const uint64_t matchValue =
          (static_cast<uint64_t>(((c & 0xFFFF) << 3) | (v & 7)) << distLen) |
          (((dc & 0xFFFF) << 8) | (d & 0xFF));
      const uint32_t litLen = c >> 16;
      const uint64_t value = (matchValue & match) | ((c & 0xFFFF) & ~match);
      const uint32_t len = litLen + ((3 + distLen) & static_cast<uint32_t>(match));
      bw.Put(value, len);
      m += static_cast<uint32_t>(match & 1);
      flags >>= 1;
    }
  }
  Enc.BitBuf = static_cast<uint16_t>(bw.Acc & ((1u << bw.N) - 1));
  Enc.BitCount = static_cast<uint16_t>(bw.N);
}

void FlushBlock(const uint8_t* data, uint32_t len, int last) {
  if (Lz.ItemCount & 7) Lz.FlagBuffer[Lz.FlagCount] = Lz.FlagByte;
  PutWord(Lz.ItemCount);
  PutWord(Lz.MatchCount);
  if (Lz.ItemCount == 0) return;  // the stream's empty end block

  BuildTree(Lz.LitFreq, LIT_SYMBOLS, Enc.LitNodes, &Enc.DynLit, 0);
  Enc.LitMaxCode = Enc.MaxCode;
  Enc.DynamicCost += 4u * Enc.MaxCode;
  BuildTree(Lz.DistFreq, DIST_SYMBOLS, Enc.DistNodes, &Enc.DynDist, 1);
  Enc.DistMaxCode = Enc.MaxCode;
  Enc.DynamicCost += 4u * Enc.MaxCode;  // the literal tree's again when there are no matches

  uint32_t dyn = Enc.DynamicCost / 8;
  uint32_t fix = Enc.FixedCost / 8;
  uint32_t best = dyn <= fix ? dyn : fix;
  if (len < best) best = len;
  uint8_t type;
  if (best == dyn)
    type = 2;
  else if (best == fix)
    type = 1;
  else if (data)
    type = 0;
  else
    type = fix < dyn ? 1 : 2;  // too old to store

  PutByte(type);
  if (type == 2) {
    SendSymbols(&Enc.DynLit, &Enc.DynDist, 1);
  } else if (type == 1) {
    SendSymbols(&FixedLit, &FixedDist, 0);
  } else {
    PutWord(static_cast<uint16_t>(len));
    CopyToOutput(data, len);
  }
  Io.LastBlockType = type;
  if (type != 0) FlushBits();
  uint8_t f = last ? 1 : 0;
  PutByte(f);
  PutByte(0);
  PutByte(f);
  PutByte(0xFF);
  if (!last) InitBlock();
}
