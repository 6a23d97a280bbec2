// The decoder of the compressed stream: blocks, stored copies, code tables
// and the coded items, rebuilt into a 32 KB circular window that is delivered
// through FlushWindow. Codes are found through a direct table over the next
// bits plus a canonical search for long codes; where the input buffer runs
// low the bits are taken one word at a time, exactly as the stream defines.
// Damaged input ends decoding in a bounded number of steps.
#include <cstring>

#include "engine/internal.h"

PEL_PER_THREAD DecoderState Dec = {};

namespace {

constexpr uint32_t WIN_SIZE = 32768;
constexpr uint32_t WIN_MASK = 0x7FFF;
constexpr uint32_t SEARCH_BITS = 17;  // a code search gives up after this many bits

__attribute__((noinline, cold)) void DeliverFullWindow() {
  Io.OutputCount = static_cast<uint16_t>(WIN_SIZE);
  FlushWindow();
}

// ---- Bits as the stream defines them: one word at a time -------------------------
inline uint32_t TakeBit() {
  Dec.BitCount--;
  uint32_t b = (Dec.BitBuf >> Dec.BitCount) & 1u;
  if (Dec.BitCount == 0) {
    Dec.BitBuf = NextWord();
    Dec.BitCount = 16;
  }
  return b;
}

inline uint32_t TakeBits(uint32_t k) {
  uint32_t v;
  if (Dec.BitCount >= k) {
    Dec.BitCount = static_cast<uint16_t>(Dec.BitCount - k);
    v = (Dec.BitBuf >> Dec.BitCount) & ((1u << k) - 1);
  } else {
    uint32_t r = Dec.BitCount;
    uint32_t hi = Dec.BitBuf & ((1u << r) - 1);
    uint32_t low = k - r;
    Dec.BitBuf = NextWord();
    Dec.BitCount = static_cast<uint16_t>(16 - low);
    v = (hi << low) | ((Dec.BitBuf >> Dec.BitCount) & ((1u << low) - 1));
  }
  if (Dec.BitCount == 0) {
    Dec.BitBuf = NextWord();
    Dec.BitCount = 16;
  }
  return v;
}

// Bit-by-bit code search: the first length whose bits form a code.
int SlowSymbol(const DecodeTable& t) {
  uint32_t v = 0;
  for (uint32_t i = 1; i <= SEARCH_BITS; i++) {
    v = (v << 1) | TakeBit();
    if (i <= MAX_CODE_BITS && v - t.First[i] < t.Count[i]) return t.Sorted[t.Offset[i] + v - t.First[i]];
  }
  return -1;
}

// ---- Window copies ---------------------------------------------------------------------
// Copies a match of len bytes from dist back, byte for byte in effect,
// delivering the window whenever it fills.
inline void CopyMatch(uint8_t* win, uint32_t& wpos, uint32_t dist, uint32_t len) {
  uint32_t src = (wpos - dist) & WIN_MASK;
  if (wpos + len <= WIN_SIZE && src + len <= WIN_SIZE) {
    uint8_t* d = win + wpos;
    const uint8_t* s = win + src;
    if (src + len <= wpos || wpos + len <= src) {
      // Apart: chunked moves, the last one ending exactly at the copy's end.
      if (len >= 16) {
        uint32_t k = 0;
        for (; k + 16 <= len; k += 16) std::memcpy(d + k, s + k, 16);
        if (k < len) std::memcpy(d + len - 16, s + len - 16, 16);
      } else if (len >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + len - 8, s + len - 8, 8);
      } else if (len >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + len - 4, s + len - 4, 4);
      } else {
        for (uint32_t k = 0; k < len; k++) d[k] = s[k];
      }
    } else if (src < wpos) {
      // The copy reads bytes it has just written: the pattern repeats.
      uint32_t gap = wpos - src;
      if (gap == 1) {
        std::memset(d, s[0], len);
      } else if (gap >= 16) {
        uint32_t k = 0;
        for (; k + 16 <= len; k += 16) std::memcpy(d + k, s + k, 16);
        if (k < len) std::memcpy(d + len - 16, s + len - 16, 16);
      } else if (gap >= 8) {
        uint32_t k = 0;
        for (; k + 8 <= len; k += 8) std::memcpy(d + k, s + k, 8);
        for (; k < len; k++) d[k] = s[k];
      } else {
        for (uint32_t k = 0; k < len; k++) d[k] = s[k];
      }
    } else {
      std::memmove(d, s, len);  // the source just ahead: a forward copy
    }
    wpos += len;
    if (wpos == WIN_SIZE) {
      DeliverFullWindow();
      wpos = 0;
    }
    return;
  }
  while (len--) {
    win[wpos++] = win[src];
    src = (src + 1) & WIN_MASK;
    if (wpos == WIN_SIZE) {
      DeliverFullWindow();
      wpos = 0;
    }
  }
}

inline uint64_t WordsAt(const uint8_t* p) {
  // Four little-endian words, the first one's top bit leading.
  uint64_t x;
  std::memcpy(&x, p, 8);
  x = (x << 32) | (x >> 32);
  return ((x & 0x0000FFFF0000FFFFull) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFull);
}

// Long codes (beyond the direct table) by the canonical search.
inline int LongSymbol(const DecodeTable& t, uint64_t acc, uint32_t* len) {
  for (uint32_t i = t.FastBits + 1u; i <= MAX_CODE_BITS; i++) {
    uint32_t v = static_cast<uint32_t>(acc >> (64 - i));
    if (v - t.First[i] < t.Count[i]) {
      *len = i;
      return t.Sorted[t.Offset[i] + v - t.First[i]];
    }
  }
  return -1;
}

// Decodes the items of a type 1 or 2 block. 0 done, 1 damaged.
int DecodeItems() {
  uint8_t* __restrict win = Io.Window;
  uint32_t wpos = Dec.WinPos;
  uint32_t items = 0, matches = 0;
  const uint32_t itemTotal = Dec.ItemTotal;
  const DecodeTable& lt = Dec.LitTable;
  const DecodeTable& dt = Dec.DistTable;
  const uint32_t litShift = 64 - lt.FastBits;
  const uint32_t distShift = 64 - dt.FastBits;
  int result = 0;

  while (items < itemTotal) {
    if (static_cast<uint32_t>(Io.InputPos) + 16 <= Io.InputCount) {
      // Fast stretch: the bits come straight from the input buffer.
      const uint8_t* __restrict in = Io.InputBuffer;
      const uint32_t* __restrict litFast = lt.Fast;
      const uint32_t* __restrict distFast = dt.Fast;
      uint32_t p = Io.InputPos;
      const uint32_t pEnd = static_cast<uint32_t>(Io.InputCount) - 8;
      uint32_t nbits = Dec.BitCount;
      uint64_t acc = static_cast<uint64_t>(Dec.BitBuf & ((1u << nbits) - 1)) << (64 - nbits);
      while (items < itemTotal && p <= pEnd) {
        if (nbits <= 48) {
          acc |= WordsAt(in + p) >> nbits;
          uint32_t k = (64 - nbits) >> 4;
          p += 2 * k;
          nbits += 16 * k;
        }
        uint32_t e = litFast[acc >> litShift];
        if (!e) {
          uint32_t len;
          int s = LongSymbol(lt, acc, &len);
          if (s < 0) {
            result = 1;
            break;
          }
          e = s < 256 ? (len << 16) | static_cast<uint32_t>(s)
                      : ENTRY_MATCH | ENTRY_EXTRA | (len << 16) |
                            ((static_cast<uint32_t>(s - 256) << 3) + MIN_MATCH);
        }
        uint32_t bits = (e >> 16) & 31;
        acc <<= bits;
        nbits -= bits;
        items++;
        if (!(e & ENTRY_MATCH)) {
          win[wpos++] = static_cast<uint8_t>(e);
          if (wpos == WIN_SIZE) {
            DeliverFullWindow();
            wpos = 0;
          }
          // At least 34 bits are left: a second short literal needs no refill.
          if (items < itemTotal) {
            e = litFast[acc >> litShift];
            if (e && !(e & ENTRY_MATCH)) {
              bits = (e >> 16) & 31;
              acc <<= bits;
              nbits -= bits;
              items++;
              win[wpos++] = static_cast<uint8_t>(e);
              if (wpos == WIN_SIZE) {
                DeliverFullWindow();
                wpos = 0;
              }
            }
          }
          continue;
        }
        uint32_t length = e & 0xFFFF;
        if (e & ENTRY_EXTRA) {
          length += static_cast<uint32_t>(acc >> 61);
          acc <<= 3;
          nbits -= 3;
        }
        e = distFast[acc >> distShift];
        uint32_t d;
        if (e) {
          d = e & 0x1FF;
          bits = (e >> 16) & 31;
        } else {
          int s = LongSymbol(dt, acc, &bits);
          if (s < 0) {
            result = 1;
            break;
          }
          d = static_cast<uint32_t>(s);
        }
        acc <<= bits;
        uint32_t low = static_cast<uint32_t>(acc >> 56);
        acc <<= 8;
        nbits -= bits + 8;
        matches++;
        CopyMatch(win, wpos, (d << 8) + low + 1, length);
      }
      // Back to the stream's own state: the current word and its bits left.
      uint32_t cnt = nbits & 15;
      if (cnt == 0) cnt = 16;
      Io.InputPos = static_cast<uint16_t>(p - 2 * ((nbits - cnt) >> 4));
      Dec.BitBuf = static_cast<uint16_t>(acc >> (64 - cnt));
      Dec.BitCount = static_cast<uint16_t>(cnt);
      if (result) break;
      continue;
    }
    // Near the end of the buffered input: one item the slow way.
    int s = SlowSymbol(lt);
    if (s < 0) {
      result = 1;
      break;
    }
    items++;
    if (s < 256) {
      win[wpos++] = static_cast<uint8_t>(s);
      if (wpos == WIN_SIZE) {
        DeliverFullWindow();
        wpos = 0;
      }
      continue;
    }
    uint32_t extra = TakeBits(3);
    int d = SlowSymbol(dt);
    if (d < 0) {
      result = 1;
      break;
    }
    uint32_t low = TakeBits(8);
    matches++;
    CopyMatch(win, wpos, (static_cast<uint32_t>(d) << 8) + low + 1,
              ((static_cast<uint32_t>(s) - 256) << 3) + extra + MIN_MATCH);
  }
  Dec.WinPos = static_cast<uint16_t>(wpos);
  Dec.ItemsDone = static_cast<uint16_t>(items);
  Dec.MatchesDone = static_cast<uint16_t>(matches);
  // A valid block has exactly its item count, with its matches among them.
  if (!result && matches < Dec.MatchTotal) result = 1;
  return result;
}

}  // namespace

void BuildDecodeTable(const CodeTree* tree, int32_t last, int distance) {
  DecodeTable& t = distance ? Dec.DistTable : Dec.LitTable;
  const uint32_t fb = distance ? DIST_FAST_BITS : LIT_FAST_BITS;
  t.FastBits = static_cast<uint16_t>(fb);
  uint16_t count[MAX_CODE_BITS + 1] = {};
  for (int32_t s = 0; s <= last; s++)
    if (tree->Len[s] >= 1 && tree->Len[s] <= MAX_CODE_BITS) count[tree->Len[s]]++;
  uint32_t code = 0, offset = 0;
  for (uint32_t len = 1; len <= MAX_CODE_BITS; len++) {
    code = (code + (len > 1 ? count[len - 1] : 0)) << 1;
    t.First[len] = code;
    t.Count[len] = count[len];
    t.Offset[len] = static_cast<uint16_t>(offset);
    offset += count[len];
  }
  uint16_t fill[MAX_CODE_BITS + 1];
  for (uint32_t len = 1; len <= MAX_CODE_BITS; len++) fill[len] = t.Offset[len];
  for (int32_t s = 0; s <= last; s++) {
    uint8_t len = tree->Len[s];
    if (len >= 1 && len <= MAX_CODE_BITS) t.Sorted[fill[len]++] = static_cast<uint16_t>(s);
  }
  // Longest codes first, so that a shorter code wins a pattern it prefixes
  // (only a damaged, over-full table has such pairs).
  std::memset(t.Fast, 0, sizeof(uint32_t) << fb);
  for (uint32_t len = fb; len >= 1; len--) {
    for (uint32_t k = 0; k < t.Count[len]; k++) {
      uint32_t c = t.First[len] + k;
      if (c >= (1u << len)) break;  // no bits can ever read as this value
      uint32_t sym = t.Sorted[t.Offset[len] + k];
      if (distance || sym < 256) {
        uint32_t entry = (len << 16) | sym;
        for (uint32_t x = c << (fb - len), to = (c + 1) << (fb - len); x < to; x++) t.Fast[x] = entry;
      } else if (len + 3 <= fb) {
        // The three extra bits fit: one entry per value of them.
        uint32_t base = ((sym - 256) << 3) + MIN_MATCH;
        uint32_t shift = fb - len - 3;
        for (uint32_t e = 0; e < 8; e++) {
          uint32_t entry = ENTRY_MATCH | ((len + 3) << 16) | (base + e);
          uint32_t ce = (c << 3) | e;
          for (uint32_t x = ce << shift, to = (ce + 1) << shift; x < to; x++) t.Fast[x] = entry;
        }
      } else {
        uint32_t entry = ENTRY_MATCH | ENTRY_EXTRA | (len << 16) | (((sym - 256) << 3) + MIN_MATCH);
        for (uint32_t x = c << (fb - len), to = (c + 1) << (fb - len); x < to; x++) t.Fast[x] = entry;
      }
    }
  }
}

int ReadCodeTable(CodeTree* tree, uint32_t symbols) {
  uint32_t p = NextWord();
  if (p > TABLE_SCRATCH) return 1;  // more than the packed buffer holds
  for (uint32_t k = 0; k < p; k++) Enc.Packed[k] = static_cast<uint8_t>(NextByte());
  uint32_t n = UnpackTable(Enc.Packed, p, Enc.Raw);
  if (n > UNPACKED_LIMIT) return 1;
  std::memset(tree, 0, sizeof *tree);
  for (uint32_t k = 0; k < n; k++) {
    uint32_t s = 2 * k;
    if (s < symbols) tree->Len[s] = static_cast<uint8_t>(Enc.Raw[k] >> 4);
    if (s + 1 < symbols) tree->Len[s + 1] = static_cast<uint8_t>(Enc.Raw[k] & 0x0F);
  }
  uint32_t reached = 2 * n < symbols ? 2 * n : symbols;
  AssignCodes(tree, static_cast<int32_t>(reached) - 1);
  return 0;
}

void CopyStoredBlock() {
  uint32_t n = NextWord();
  uint8_t* win = Io.Window;
  uint32_t wpos = Dec.WinPos;
  while (n > 0) {
    if (Io.InputPos >= Io.InputCount) {
      win[wpos++] = static_cast<uint8_t>(FillInputBuffer());
      n--;
    } else {
      uint32_t chunk = static_cast<uint32_t>(Io.InputCount - Io.InputPos);
      if (chunk > n) chunk = n;
      if (chunk > WIN_SIZE - wpos) chunk = WIN_SIZE - wpos;
      std::memcpy(win + wpos, Io.InputBuffer + Io.InputPos, chunk);
      Io.InputPos = static_cast<uint16_t>(Io.InputPos + chunk);
      wpos += chunk;
      n -= chunk;
    }
    if (wpos == WIN_SIZE) {
      DeliverFullWindow();
      wpos = 0;
    }
  }
  Dec.WinPos = static_cast<uint16_t>(wpos);
}

int DecodeBlock() {
  Dec.ItemsDone = 0;
  Dec.MatchesDone = 0;
  Dec.ItemTotal = NextWord();
  Dec.MatchTotal = NextWord();
  if (Dec.ItemTotal == 0) return 2;
  Dec.BitBuf = 0;
  int type = NextByte();
  Io.LastBlockType = static_cast<uint8_t>(type);
  if (type == 0) {
    CopyStoredBlock();
    return 0;
  }
  if (type != 1 && type != 2) return 1;
  // More matches than items cannot be; decoding such a block would never end.
  if (Dec.MatchTotal > Dec.ItemTotal) return 1;
  const CodeTree* lit = &FixedLit;
  if (type == 2) {
    if (ReadCodeTable(&Enc.DynLit, LIT_SYMBOLS)) return 1;
    lit = &Enc.DynLit;
  }
  BuildDecodeTable(lit, LIT_SYMBOLS - 1, 0);
  Dec.LitTree = lit;
  if (Dec.MatchTotal != 0) {
    const CodeTree* dist = &FixedDist;
    if (type == 2) {
      if (ReadCodeTable(&Enc.DynDist, DIST_SYMBOLS)) return 1;
      dist = &Enc.DynDist;
    }
    BuildDecodeTable(dist, DIST_SYMBOLS - 1, 1);
    Dec.DistTree = dist;
  } else {
    // No distance code in this block: a match in it is damage.
    static const CodeTree none = {};
    BuildDecodeTable(&none, DIST_SYMBOLS - 1, 1);
    Dec.DistTree = &none;
  }
  Dec.BitCount = 16;
  Dec.BitBuf = NextWord();
  return DecodeItems();
}

void DecodeEntry() {
  Dec.WinPos = 0;
  Io.FileCrc = 0;
  for (;;) {
    if (DecodeBlock() != 0) break;  // the end block, or damage
    // Past the entry's size nothing more is delivered: the rest of the
    // stream is not worth decoding (it is damage, and may be endless).
    if (Io.Overrun) break;
    // If the block's bits ended on a word boundary, the reader has already
    // taken the trailer's first two bytes.
    uint16_t w = NextWord();
    if (w != 0xFF00 && w != 0xFF01) NextWord();
    Dec.BitBuf = 0;
    Dec.BitCount = 0;
    if ((w & 0xFF) != 0) break;
  }
  Io.OutputCount = Dec.WinPos;
  if (Io.OutputCount) FlushWindow();
}
