// The decoder of the compressed stream: blocks, stored copies, code tables
// and the coded items, rebuilt into the window and delivered through the
// block layer 32 KB at a time. While the input buffer holds enough bytes the
// bits come through a 64-bit register refilled without branches, one table
// lookup gives a literal or a whole match length, and matches are copied in
// wide moves; near the buffer's end the bits are taken one word at a time,
// exactly as the stream defines. Damaged input ends decoding in a bounded
// number of steps and never leaves the buffers.
#include <cstring>

#include "engine/internal.h"

PEL_PER_THREAD DecoderState Dec = {};

namespace {

constexpr uint32_t HALF = 32768;  // one delivery
constexpr uint32_t RING = 65536;  // the whole window
constexpr uint32_t RING_MASK = 0xFFFF;
constexpr uint32_t DIST_MASK = 0x7FFF;  // distances count within 32 KB
constexpr uint32_t SEARCH_BITS = 17;    // a code search gives up after this many bits
// Room the fast loop keeps before the window's end: three literals, the
// longest match it copies itself and the overshoot of its widest move.
constexpr uint32_t OUT_MARGIN = 3 + MAX_MATCH + 40;

inline uint64_t Load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(void* p, uint64_t v) {
  std::memcpy(p, &v, 8);
}

// Delivers the half of the window that ends at wpos (32768 or 65536).
__attribute__((noinline, cold)) void DeliverHalf(uint32_t wpos) {
  Io.OutputCount = static_cast<uint16_t>(HALF);
  DeliverWindow(Io.Window + (wpos - HALF));
}

inline void PutOut(uint8_t* win, uint32_t& wpos, uint8_t b) {
  win[wpos++] = b;
  if ((wpos & (HALF - 1)) == 0) {
    DeliverHalf(wpos);
    wpos &= RING_MASK;
  }
}

// A match one byte at a time, delivering each half as it fills. dist is
// 1..32768, len anything the stream can state.
__attribute__((noinline)) void CopyCareful(uint8_t* win, uint32_t& wpos, uint32_t dist,
                                           uint32_t len) {
  uint32_t src = (wpos - dist) & RING_MASK;
  while (len--) {
    uint8_t b = win[src];
    src = (src + 1) & RING_MASK;
    PutOut(win, wpos, b);
  }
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
int SlowSymbol(const CodeSearch& t) {
  uint32_t v = 0;
  for (uint32_t i = 1; i <= SEARCH_BITS; i++) {
    v = (v << 1) | TakeBit();
    if (i <= MAX_CODE_BITS && v - t.First[i] < t.Count[i]) return t.Sorted[t.Offset[i] + v - t.First[i]];
  }
  return -1;
}

// ---- The fast loop's bits ----------------------------------------------------------
inline uint64_t WordsAt(const uint8_t* p) {
  // Four little-endian words, the first one's top bit leading: two 32-bit
  // loads, each turned by half, and no masks to keep in registers.
  uint32_t a, b;
  std::memcpy(&a, p, 4);
  std::memcpy(&b, p + 4, 4);
  a = (a << 16) | (a >> 16);
  b = (b << 16) | (b >> 16);
  return (static_cast<uint64_t>(a) << 32) | b;
}

// Long codes (beyond the direct table) by the canonical search.
__attribute__((noinline)) int LongSymbol(const CodeSearch& t, uint32_t fastBits, uint64_t acc,
                                         uint32_t* len) {
  for (uint32_t i = fastBits + 1; i <= MAX_CODE_BITS; i++) {
    uint32_t v = static_cast<uint32_t>(acc >> (64 - i));
    if (v - t.First[i] < t.Count[i]) {
      *len = i;
      return t.Sorted[t.Offset[i] + v - t.First[i]];
    }
  }
  return -1;
}

// A match copied in wide moves. The source lies behind out in the window
// (dist <= its position) or far ahead of it, and both out + len + 32 and the
// source's end + 32 are inside. Moves of 8 bytes need a distance of at least
// 8, so that they read only bytes already final; a shorter distance repeats
// a pattern. A copy may write up to 29 bytes past the match: bytes that were
// written 64 KB ago and are never read again.
inline uint8_t* CopyWide(uint8_t* out, const uint8_t* src, uint32_t dist, uint32_t len) {
  uint8_t* const end = out + len;
  if (dist >= 8) {
    // Most matches are short: four words cover them without a loop test.
    Store64(out, Load64(src));
    Store64(out + 8, Load64(src + 8));
    Store64(out + 16, Load64(src + 16));
    Store64(out + 24, Load64(src + 24));
    out += 32;
    src += 32;
    while (out < end) {
      Store64(out, Load64(src));
      out += 8;
      src += 8;
    }
  } else if (dist == 1) {
    const uint64_t v = 0x0101010101010101ull * src[0];
    do {
      Store64(out, v);
      out += 8;
    } while (out < end);
  } else {
    // The first eight bytes one at a time make the pattern; then each store
    // of it moves on by a whole number of periods.
    for (int k = 0; k < 8; k++) out[k] = src[k];
    const uint64_t v = Load64(out);
    const uint32_t step = 8 - 8 % dist;
    out += step;
    while (out < end) {
      Store64(out, v);
      out += step;
    }
  }
  return end;
}

// Decodes the items of a type 1 or 2 block. 0 done, 1 damaged.
int DecodeItems() {
  uint8_t* const win = Io.Window;
  uint32_t wpos = Dec.WinPos;
  uint32_t items = 0, matches = 0;
  const uint32_t itemTotal = Dec.ItemTotal;
  const DecodeTables& tb = *Dec.Tables;
  int damaged = 0;

  while (items < itemTotal) {
    if (static_cast<uint32_t>(Io.InputPos) + 16 <= Io.InputCount && items + 4 <= itemTotal &&
        wpos < RING - OUT_MARGIN) {
      // Fast stretch. It stops at the end of the lower half, so that the half
      // is delivered, or before the window's end, and while four items and
      // the next refill's eight bytes are surely there. Each refill leaves at
      // least 48 bits: enough for three short literals, or one whole match.
      const uint8_t* inp = Io.InputBuffer + Io.InputPos;
      const uint8_t* const inEnd = Io.InputBuffer + Io.InputCount - 8;
      uint32_t nbits = Dec.BitCount;
      // Bits below the counted ones are either zero or the input's next bits.
      uint64_t acc = static_cast<uint64_t>(Dec.BitBuf & ((1u << nbits) - 1)) << (64 - nbits);
      const bool lower = wpos < HALF;
      uint8_t* out = win + wpos;
      uint8_t* const stop = win + (lower ? HALF : RING - OUT_MARGIN);
      int32_t left = static_cast<int32_t>(itemTotal - 3 - items);  // items beyond the last three
      uint32_t pendingDist = 0, pendingLen = 0;

#define PEL_REFILL()                          \
  do {                                        \
    acc |= WordsAt(inp) >> nbits;             \
    const uint32_t words = (63 - nbits) >> 4; \
    inp += 2 * words;                         \
    nbits += 16 * words;                      \
  } while (0)
#define PEL_LITERAL(e)                        \
  do {                                        \
    *out++ = static_cast<uint8_t>((e) >> 16); \
    acc <<= ((e)&0xFF);                       \
    nbits -= ((e)&0xFF);                      \
    left--;                                   \
  } while (0)

      // Each turn starts with at least 48 bits counted and the entry of the
      // next code looked up.
      PEL_REFILL();
      uint32_t e = tb.Lit[acc >> (64 - LIT_FAST_BITS)];
      while (inp <= inEnd && out < stop && left > 0) {
        if (!(e & ENTRY_MATCH)) {
          PEL_LITERAL(e);
          e = tb.Lit[acc >> (64 - LIT_FAST_BITS)];
          if (!(e & ENTRY_MATCH)) {
            PEL_LITERAL(e);
            e = tb.Lit[acc >> (64 - LIT_FAST_BITS)];
            if (!(e & ENTRY_MATCH)) {
              PEL_LITERAL(e);
              e = tb.Lit[acc >> (64 - LIT_FAST_BITS)];
            }
          }
          PEL_REFILL();  // the entry stays right: the refill only adds bits below
          continue;
        }
        if (e & ENTRY_LONG) {
          uint32_t len;
          int s = LongSymbol(tb.LitSearch, LIT_FAST_BITS, acc, &len);
          if (s < 0) {
            damaged = 1;
            break;
          }
          if (s < 256) {
            e = (static_cast<uint32_t>(s) << 16) | len;
            PEL_LITERAL(e);
            e = tb.Lit[acc >> (64 - LIT_FAST_BITS)];
            PEL_REFILL();
            continue;
          }
          e = ((((static_cast<uint32_t>(s) - 256) << 3) + MIN_MATCH) << 16) | ENTRY_MATCH |
              ENTRY_EXTRA | len;
        }
        uint32_t length = e >> 16;
        acc <<= (e & 0xFF);
        nbits -= (e & 0xFF);
        if (e & ENTRY_EXTRA) {
          length += static_cast<uint32_t>(acc >> 61);
          acc <<= 3;
          nbits -= 3;
        }
        uint32_t d = tb.Dist[acc >> (64 - DIST_FAST_BITS)];
        if (!d) {
          uint32_t len;
          int s = LongSymbol(tb.DistSearch, DIST_FAST_BITS, acc, &len);
          if (s < 0) {
            damaged = 1;
            break;
          }
          d = (((static_cast<uint32_t>(s) << 8) & DIST_MASK) << 16) | len;
        }
        acc <<= (d & 0xFF);
        const uint32_t low = static_cast<uint32_t>(acc >> 56);
        acc <<= 8;
        nbits -= (d & 0xFF) + 8;
        const uint32_t dist = (d >> 16) + low + 1;
        left--;
        matches++;
        // At most 41 bits went since the refill: the next code's entry can be
        // had now, while the copy runs.
        e = tb.Lit[acc >> (64 - LIT_FAST_BITS)];
        const uint32_t at = static_cast<uint32_t>(out - win);
        if (length <= MAX_MATCH) {
          if (dist <= at) {
            out = CopyWide(out, out - dist, dist, length);
            PEL_REFILL();
            continue;
          }
          const uint32_t from = at + RING - dist;
          if (from + length + 32 <= RING) {
            out = CopyWide(out, win + from, dist, length);
            PEL_REFILL();
            continue;
          }
        }
        // Longer than any the writer makes, or its source runs over the
        // window's end: byte by byte, after the stretch.
        pendingDist = dist;
        pendingLen = length;
        break;
      }
#undef PEL_LITERAL
#undef PEL_REFILL

      // Back to the stream's own state: the current word and its bits left.
      items = itemTotal - 3 - static_cast<uint32_t>(left);
      uint32_t cnt = nbits & 15;
      if (cnt == 0) cnt = 16;
      Io.InputPos = static_cast<uint16_t>(inp - Io.InputBuffer - 2 * ((nbits - cnt) >> 4));
      Dec.BitBuf = static_cast<uint16_t>(acc >> (64 - cnt));
      Dec.BitCount = static_cast<uint16_t>(cnt);
      wpos = static_cast<uint32_t>(out - win);
      if (lower && wpos >= HALF) DeliverHalf(HALF);
      if (pendingLen) CopyCareful(win, wpos, pendingDist, pendingLen);
      if (damaged) break;
      continue;
    }
    // Near the end of the buffered input, of the block or of the window: one
    // item the slow way.
    int s = SlowSymbol(tb.LitSearch);
    if (s < 0) {
      damaged = 1;
      break;
    }
    items++;
    if (s < 256) {
      PutOut(win, wpos, static_cast<uint8_t>(s));
      continue;
    }
    uint32_t extra = TakeBits(3);
    int d = SlowSymbol(tb.DistSearch);
    if (d < 0) {
      damaged = 1;
      break;
    }
    uint32_t low = TakeBits(8);
    matches++;
    CopyCareful(win, wpos, (((static_cast<uint32_t>(d) << 8) + low) & DIST_MASK) + 1,
                ((static_cast<uint32_t>(s) - 256) << 3) + extra + MIN_MATCH);
  }
  Dec.WinPos = static_cast<uint16_t>(wpos);
  // A valid block has exactly its item count, with its matches among them.
  if (!damaged && matches < Dec.MatchTotal) damaged = 1;
  return damaged;
}

}  // namespace

void BuildDecodeTable(const CodeTree* tree, int32_t last, int distance, DecodeTables* tables) {
  CodeSearch& t = distance ? tables->DistSearch : tables->LitSearch;
  uint32_t* const fast = distance ? tables->Dist : tables->Lit;
  const uint32_t fb = distance ? DIST_FAST_BITS : LIT_FAST_BITS;
  uint16_t count[MAX_CODE_BITS + 1] = {};
  if (tree)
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
  if (tree)
    for (int32_t s = 0; s <= last; s++) {
      uint8_t len = tree->Len[s];
      if (len >= 1 && len <= MAX_CODE_BITS) t.Sorted[fill[len]++] = static_cast<uint16_t>(s);
    }
  // Where no short code starts, the longer ones are searched.
  const uint32_t none = distance ? 0 : ENTRY_MATCH | ENTRY_LONG;
  for (uint32_t x = 0; x < (1u << fb); x++) fast[x] = none;
  // Longest codes first, so that a shorter code wins a pattern it prefixes
  // (only a damaged, over-full table has such pairs).
  for (uint32_t len = fb; len >= 1; len--) {
    for (uint32_t k = 0; k < t.Count[len]; k++) {
      uint32_t c = t.First[len] + k;
      if (c >= (1u << len)) break;  // no bits can ever read as this value
      uint32_t sym = t.Sorted[t.Offset[len] + k];
      if (distance || sym < 256) {
        uint32_t value = distance ? (sym << 8) & DIST_MASK : sym;
        uint32_t entry = (value << 16) | len;
        for (uint32_t x = c << (fb - len), to = (c + 1) << (fb - len); x < to; x++) fast[x] = entry;
      } else if (len + 3 <= fb) {
        // The three extra bits fit: one entry per value of them.
        uint32_t base = ((sym - 256) << 3) + MIN_MATCH;
        uint32_t shift = fb - len - 3;
        for (uint32_t e = 0; e < 8; e++) {
          uint32_t entry = ((base + e) << 16) | ENTRY_MATCH | (len + 3);
          uint32_t ce = (c << 3) | e;
          for (uint32_t x = ce << shift, to = (ce + 1) << shift; x < to; x++) fast[x] = entry;
        }
      } else {
        uint32_t entry = ((((sym - 256) << 3) + MIN_MATCH) << 16) | ENTRY_MATCH | ENTRY_EXTRA | len;
        for (uint32_t x = c << (fb - len), to = (c + 1) << (fb - len); x < to; x++) fast[x] = entry;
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
      PutOut(win, wpos, static_cast<uint8_t>(FillInputBuffer()));
      n--;
      continue;
    }
    uint32_t chunk = static_cast<uint32_t>(Io.InputCount - Io.InputPos);
    if (chunk > n) chunk = n;
    uint32_t room = HALF - (wpos & (HALF - 1));  // to the end of this half
    if (chunk > room) chunk = room;
    std::memcpy(win + wpos, Io.InputBuffer + Io.InputPos, chunk);
    Io.InputPos = static_cast<uint16_t>(Io.InputPos + chunk);
    wpos += chunk;
    n -= chunk;
    if ((wpos & (HALF - 1)) == 0) {
      DeliverHalf(wpos);
      wpos &= RING_MASK;
    }
  }
  Dec.WinPos = static_cast<uint16_t>(wpos);
}

int DecodeBlock() {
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
  // The fixed codes' tables are built once; a dynamic block builds its own.
  // A block without matches has no distance code: a match in it is damage.
  BuildFixedCodes();
  if (type == 1) {
    Dec.Tables = Dec.MatchTotal != 0 ? &Dec.Fixed : &Dec.FixedNoDist;
  } else {
    if (ReadCodeTable(&Enc.DynLit, LIT_SYMBOLS)) return 1;
    BuildDecodeTable(&Enc.DynLit, LIT_SYMBOLS - 1, 0, &Dec.Dynamic);
    const CodeTree* dist = nullptr;
    if (Dec.MatchTotal != 0) {
      if (ReadCodeTable(&Enc.DynDist, DIST_SYMBOLS)) return 1;
      dist = &Enc.DynDist;
    }
    BuildDecodeTable(dist, DIST_SYMBOLS - 1, 1, &Dec.Dynamic);
    Dec.Tables = &Dec.Dynamic;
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
  // What the current half holds so far.
  Io.OutputCount = static_cast<uint16_t>(Dec.WinPos & (HALF - 1));
  if (Io.OutputCount) DeliverWindow(Io.Window + (Dec.WinPos & HALF));
}
