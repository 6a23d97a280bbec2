// The LZ77 match finder: hash chains over a 64 KB sliding window, the fast
// parse (levels 0-2), the lazy parse (levels 3-7) and the block collector.
// Window positions are 16-bit and wrap at 65,536; a look past the end of the
// data reads whatever the window holds there, and every length is cut to the
// bytes that are really ahead.
#include <cstdlib>
#include <cstring>

#include "engine/internal.h"

PEL_PER_THREAD MatchState Lz = {};

namespace {

// The lazy levels walk their long chains four candidates per dependent
// load: for position p, at index p AND 0x7FFF, ChainSkip[k] holds the
// position k + 2 steps down p's chain (what HashChain gives, applied k + 2
// times), taken when p was inserted from the head's own links. A walk reads
// the next four candidates of a position at once and examines them in the
// chain's order, with its count and its limit. Like HashChain the links are
// reached only through positions inserted for this file; every insertion of
// a lazy level sets them. A thread takes them from the heap for its first
// file at a lazy level (threads that only decode never do); without them (no
// memory) the walk follows one link at a time, to the same result.
PEL_PER_THREAD uint16_t (*ChainSkip)[32768] = nullptr;

struct LevelRow {
  uint16_t Good, Lazy, Nice, Chain;
};
constexpr LevelRow Levels[8] = {
    {4, 4, 8, 4},     {4, 6, 16, 8},     {4, 10, 32, 32},     {8, 16, 32, 40},
    {8, 16, 128, 128}, {8, 32, 128, 1024}, {32, 128, 258, 2048}, {32, 258, 258, 4096},
};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void FoldByte(uint8_t b) {
  Lz.HashValue = static_cast<uint16_t>(((Lz.HashValue << 5) ^ b) & HASH_MASK);
}

// Inserts position p into its hash chain; the old head is the candidate.
template <bool Skips>
inline uint16_t InsertString(uint16_t p) {
  FoldByte(Io.Window[static_cast<uint16_t>(p + 2)]);
  const uint16_t head = Lz.HashHeads[Lz.HashValue];
  if (Skips) {
    const uint32_t h = head & HASH_MASK;
    ChainSkip[0][p & HASH_MASK] = Lz.HashChain[h];
    ChainSkip[1][p & HASH_MASK] = ChainSkip[0][h];
    ChainSkip[2][p & HASH_MASK] = ChainSkip[1][h];
  }
  Lz.HashChain[p & HASH_MASK] = head;
  Lz.HashHeads[Lz.HashValue] = p;
  return head;
}

// Offset of the first difference among offsets 3..257, else 258, with
// positions that wrap at the window's end.
uint32_t CompareWrapped(uint16_t a, uint16_t b) {
  const uint8_t* w = Io.Window;
  uint32_t len = 3;
  while (len < MAX_MATCH && w[static_cast<uint16_t>(a + len)] == w[static_cast<uint16_t>(b + len)])
    len++;
  return len;
}

// The same, eight bytes per step; both strings lie below the window's end.
inline uint32_t CompareDirect(const uint8_t* a, const uint8_t* b) {
  uint32_t len = 3;
  while (len < MAX_MATCH) {
    uint64_t x = Load64(a + len) ^ Load64(b + len);
    if (x) {
      len += static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
      return len < MAX_MATCH ? len : MAX_MATCH;
    }
    len += 8;
  }
  return MAX_MATCH;
}

template <bool Skips>
inline uint16_t FindLongest(uint16_t cur) {
  const uint8_t* w = Io.Window;
  const uint16_t* chainArr = Lz.HashChain;
  uint32_t chain = Lz.MaxChain;
  if (Lz.PrevLength >= Lz.GoodLength) chain >>= 2;
  uint32_t best = Lz.PrevLength;
  const uint16_t scan = Lz.ScanPos;
  const uint32_t limit = scan > MAX_DIST ? scan - MAX_DIST : 0;
  const uint32_t nice = Lz.NiceLength;
  uint32_t m = cur;
  if (scan + MAX_MATCH + 8 <= 65536u) {
    // Every candidate lies below scan, so no string of this search wraps.
    // A candidate can only beat best if its offsets 0..best all agree, so
    // the eight bytes ending at offset best (or offsets 0..best while best
    // is short) make a sharper first test than offsets best and best - 1;
    // the candidates that reach the full comparison, and so the result, are
    // the same.
    const uint8_t* s = w + scan;
    const uint16_t s01 = Load16(s);
    uint32_t tailOff = 0;
    uint64_t tailMask = 0, sTail = 0;
    auto aim = [&]() {
      if (best >= 7) {
        tailOff = best - 7;
        tailMask = ~0ull;
      } else {
        tailOff = 0;
        tailMask = (1ull << (8 * (best + 1))) - 1;
      }
      sTail = Load64(s + tailOff) & tailMask;
    };
    aim();
    // Candidate c examined: true when its match is long enough to stop.
    auto examine = [&](uint32_t c) -> bool {
      const uint8_t* p = w + c;
      if ((Load64(p + tailOff) & tailMask) != sTail || Load16(p) != s01) return false;
      uint32_t len = CompareDirect(s, p);
      if (len <= best) return false;
      Lz.MatchStart = static_cast<uint16_t>(c);
      best = len;
      if (len >= nice) return true;
      aim();
      return false;
    };
    if (!Skips) {
      while (!examine(m) && (m = chainArr[m & HASH_MASK]) > limit && --chain != 0) {
      }
      return static_cast<uint16_t>(best);
    }
    for (;;) {
      if (examine(m)) break;
      const uint32_t k = m & HASH_MASK;
      const uint32_t n1 = chainArr[k], n2 = ChainSkip[0][k], n3 = ChainSkip[1][k],
                     n4 = ChainSkip[2][k];
      if (n1 <= limit || --chain == 0 || examine(n1)) break;
      if (n2 <= limit || --chain == 0 || examine(n2)) break;
      if (n3 <= limit || --chain == 0 || examine(n3)) break;
      if (n4 <= limit || --chain == 0) break;
      m = n4;
    }
    return static_cast<uint16_t>(best);
  }
  do {
    uint16_t c = static_cast<uint16_t>(m);
    if (w[static_cast<uint16_t>(c + best)] != w[static_cast<uint16_t>(scan + best)] ||
        w[static_cast<uint16_t>(c + best - 1)] != w[static_cast<uint16_t>(scan + best - 1)] ||
        w[c] != w[scan] || w[static_cast<uint16_t>(c + 1)] != w[static_cast<uint16_t>(scan + 1)])
      continue;
    uint32_t len = CompareWrapped(scan, c);
    if (len > best) {
      Lz.MatchStart = c;
      best = len;
      if (len >= nice) break;
    }
  } while ((m = chainArr[m & HASH_MASK]) > limit && --chain != 0);
  return static_cast<uint16_t>(best);
}

inline void FlushCurrentBlock(int last) {
  const uint8_t* data = Lz.BlockStart >= 0 ? Io.Window + Lz.BlockStart : nullptr;
  FlushBlock(data, static_cast<uint32_t>(static_cast<int32_t>(Lz.ScanPos) - Lz.BlockStart), last);
}

inline void KeepLookahead() {
  while (Lz.Lookahead < LOOKAHEAD_RESERVE && !Lz.InputEnded) FillWindow();
}

}  // namespace

uint16_t LongestMatch(uint16_t position) {
  return Lz.Level <= 2 || !ChainSkip ? FindLongest<false>(position) : FindLongest<true>(position);
}

void EngineFreeThreadState() {
  std::free(ChainSkip);
  ChainSkip = nullptr;
}

void InitMatcher(uint16_t level) {
  if (level > 7) level = 7;
  Lz.Level = level;
  if (level > 2 && !ChainSkip)
    ChainSkip = static_cast<uint16_t(*)[32768]>(std::calloc(3, sizeof *ChainSkip));
  std::memset(Lz.HashHeads, 0, 32768 * sizeof(uint16_t));
  Lz.GoodLength = Levels[level].Good;
  Lz.MaxLazy = Levels[level].Lazy;
  Lz.NiceLength = Levels[level].Nice;
  Lz.MaxChain = Levels[level].Chain;
  Lz.ScanPos = 0;
  Lz.BlockStart = 0;
  Lz.MatchStart = 0;
  int32_t n = ReadInput(Io.Window, WINDOW_HALF);
  if (n <= 0) {
    Lz.InputEnded = 1;
    Lz.Lookahead = 0;
    return;
  }
  Lz.InputEnded = 0;
  Lz.Lookahead = static_cast<uint16_t>(n);
  KeepLookahead();
  Lz.HashValue = 0;
  FoldByte(Io.Window[0]);
  FoldByte(Io.Window[1]);
}

void FillWindow() {
  uint32_t free = (65536u - Lz.Lookahead - Lz.ScanPos) & 0xFFFFu;
  if (free == 65535u) {
    free = 65534u;  // a full read must never come back as -1
  } else if (Lz.ScanPos >= SLIDE_POINT) {
    std::memcpy(Io.Window, Io.Window + WINDOW_HALF, WINDOW_HALF);
    Lz.MatchStart = static_cast<uint16_t>(Lz.MatchStart - WINDOW_HALF);
    Lz.ScanPos = static_cast<uint16_t>(Lz.ScanPos - WINDOW_HALF);
    Lz.BlockStart -= static_cast<int32_t>(WINDOW_HALF);
    uint16_t* heads = Lz.HashHeads;
    uint16_t* chain = Lz.HashChain;
    for (uint32_t k = 0; k < 32768; k++) {
      uint16_t v = heads[k];
      heads[k] = static_cast<uint16_t>(v >= WINDOW_HALF ? v - WINDOW_HALF : 0);
      v = chain[k];
      chain[k] = static_cast<uint16_t>(v >= WINDOW_HALF ? v - WINDOW_HALF : 0);
    }
    if (Lz.Level > 2 && ChainSkip) {
      for (int k = 0; k < 3; k++)
        for (uint16_t& v : ChainSkip[k])
          v = static_cast<uint16_t>(v >= WINDOW_HALF ? v - WINDOW_HALF : 0);
    }
    free += WINDOW_HALF;
  }
  if (Lz.InputEnded) return;
  int32_t n = ReadInput(Io.Window + static_cast<uint16_t>(Lz.ScanPos + Lz.Lookahead), free);
  if (n <= 0)
    Lz.InputEnded = 1;
  else
    Lz.Lookahead = static_cast<uint16_t>(Lz.Lookahead + n);
}

namespace {
inline int CollectItem(uint16_t dist, uint16_t value) {
  Lz.LitBuffer[Lz.ItemCount++] = static_cast<uint8_t>(value);
  if (dist == 0) {
    Lz.LitFreq[value]++;
  } else {
    dist--;
    Lz.LitFreq[256 + (value >> 3)]++;
    Lz.DistFreq[dist >> 8]++;
    Lz.DistanceBuffer[Lz.MatchCount++] = dist;
    Lz.FlagByte = static_cast<uint8_t>(Lz.FlagByte | Lz.FlagBit);
  }
  Lz.FlagBit = static_cast<uint16_t>(Lz.FlagBit << 1);
  if ((Lz.ItemCount & 7) == 0) {
    Lz.FlagBuffer[Lz.FlagCount++] = Lz.FlagByte;
    Lz.FlagBit = 1;
    Lz.FlagByte = 0;
  }
  return Lz.ItemCount == MAX_ITEMS || Lz.MatchCount == MAX_MATCHES;
}
}  // namespace

int RecordItem(uint16_t dist, uint16_t value) { return CollectItem(dist, value); }

void ParseFast() {
  const uint8_t* w = Io.Window;
  Lz.PrevLength = 2;
  uint32_t len = 0;
  while (Lz.Lookahead > 0) {
    uint16_t h = InsertString<false>(Lz.ScanPos);
    if (h != 0 && static_cast<uint32_t>(Lz.ScanPos - h) <= MAX_DIST) {
      len = FindLongest<false>(h);
      if (len > Lz.Lookahead) len = Lz.Lookahead;
    }
    int full;
    if (len >= MIN_MATCH) {
      full = CollectItem(static_cast<uint16_t>(Lz.ScanPos - Lz.MatchStart),
                        static_cast<uint16_t>(len - MIN_MATCH));
      Lz.Lookahead = static_cast<uint16_t>(Lz.Lookahead - len);
      if (len <= Lz.MaxLazy) {
        for (uint32_t k = 1; k < len; k++) {
          Lz.ScanPos++;
          InsertString<false>(Lz.ScanPos);
        }
        Lz.ScanPos++;
      } else {
        Lz.ScanPos = static_cast<uint16_t>(Lz.ScanPos + len);
        Lz.HashValue = w[Lz.ScanPos];
        FoldByte(w[static_cast<uint16_t>(Lz.ScanPos + 1)]);
      }
      len = 0;
    } else {
      full = CollectItem(0, w[Lz.ScanPos]);
      Lz.Lookahead--;
      Lz.ScanPos++;
    }
    if (full) {
      FlushCurrentBlock(0);
      Lz.BlockStart = Lz.ScanPos;
    }
    KeepLookahead();
  }
  FlushCurrentBlock(1);
}

namespace {
template <bool Skips>
void ParseLazyWith() {
  const uint8_t* w = Io.Window;
  uint32_t len = 2;
  int pending = 0;
  while (Lz.Lookahead > 0) {
    uint16_t h = InsertString<Skips>(Lz.ScanPos);
    Lz.PrevLength = static_cast<uint16_t>(len);
    uint16_t prevMatch = Lz.MatchStart;
    len = 2;
    if (h != 0 && Lz.PrevLength < Lz.MaxLazy &&
        static_cast<uint32_t>(Lz.ScanPos - h) <= MAX_DIST) {
      len = FindLongest<Skips>(h);
      if (len > Lz.Lookahead) len = Lz.Lookahead;
      if (len == MIN_MATCH && static_cast<uint32_t>(Lz.ScanPos - Lz.MatchStart) > FAR_MATCH) len = 2;
    }
    if (Lz.PrevLength >= MIN_MATCH && len <= Lz.PrevLength) {
      uint32_t prev = Lz.PrevLength;
      int full = CollectItem(static_cast<uint16_t>(Lz.ScanPos - 1 - prevMatch),
                            static_cast<uint16_t>(prev - MIN_MATCH));
      Lz.Lookahead = static_cast<uint16_t>(Lz.Lookahead - (prev - 1));
      for (uint32_t k = 0; k < prev - 2; k++) {
        Lz.ScanPos++;
        InsertString<Skips>(Lz.ScanPos);
      }
      pending = 0;
      len = 2;
      Lz.ScanPos++;
      if (full) {
        FlushCurrentBlock(0);
        Lz.BlockStart = Lz.ScanPos;
      }
    } else if (pending) {
      if (CollectItem(0, w[static_cast<uint16_t>(Lz.ScanPos - 1)])) {
        FlushCurrentBlock(0);
        Lz.BlockStart = Lz.ScanPos;
      }
      Lz.ScanPos++;
      Lz.Lookahead--;
    } else {
      pending = 1;
      Lz.ScanPos++;
      Lz.Lookahead--;
    }
    KeepLookahead();
  }
  if (pending) CollectItem(0, w[static_cast<uint16_t>(Lz.ScanPos - 1)]);
  FlushCurrentBlock(1);
}
}  // namespace

void ParseLazy() {
  if (ChainSkip)
    ParseLazyWith<true>();
  else
    ParseLazyWith<false>();
}

int ParseInput() {
  if (Lz.Level <= 2)
    ParseFast();
  else
    ParseLazy();
  return 1;
}
