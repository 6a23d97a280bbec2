// The packer against a plain transcription of its algorithms: byte-by-byte
// string compares, the sorted linked list of the tree build, a 16-bit bit
// writer. The streams must agree byte for byte at every level.
#include "engine_fixture.h"

namespace {

// Packs one source in one call: Fill feeds the window, Longest searches it, Record gathers items,
// and Flush writes them as a block. Src is a reference, so the data must outlive the object.
// PackTable and FixedLitLength are the engine's own, so a fault in those would show in both
// streams.
struct RefPacker {
  const std::vector<uint8_t>& Src;
  size_t SrcPos = 0;
  std::vector<uint8_t> Out;
  std::vector<uint8_t> W = std::vector<uint8_t>(65536, 0);
  // Zero ends a chain, so a string at window position 0 is never offered as a match.
  std::vector<uint16_t> Head = std::vector<uint16_t>(32768, 0), Prev = std::vector<uint16_t>(32768, 0);
  uint16_t Scan = 0, Look = 0, MStart = 0, PrevLen = 0, Hash = 0;
  // Signed, because a slide can move the start of the open block below the window: 32767 becomes
  // -1.
  int32_t BStart = 0;
  bool Ended = false;
  uint16_t Good, Lazy, Nice, Chain;
  // block
  std::vector<uint8_t> Lit;
  // One entry per match, holding the distance less one; Lit has an entry for every item, so the
  // two need separate indexes.
  std::vector<uint16_t> Dist;
  std::vector<bool> IsMatch;
  uint32_t LitFreq[512], DistFreq[256];
  uint16_t BitBuf = 0, BitCnt = 0;

  explicit RefPacker(const std::vector<uint8_t>& src) : Src(src) {}

  int32_t Read(uint8_t* dst, uint32_t n) {
    size_t k = std::min<size_t>(n, Src.size() - SrcPos);
    for (size_t i = 0; i < k; i++) dst[i] = Src[SrcPos + i];
    SrcPos += k;
    return static_cast<int32_t>(k);
  }
  // Wraps like a 16-bit index, since a compare near the window's top can run past 65535.
  uint8_t At(uint32_t p) const { return W[p & 0xFFFF]; }
  // Each fold shifts by 5 within 15 bits, so a byte is gone after three more folds and the hash
  // covers exactly the last three bytes.
  void Fold(uint8_t b) { Hash = static_cast<uint16_t>(((Hash << 5) ^ b) & 0x7FFF); }
  // Needs Hash to hold the bytes at p and p + 1 already, so positions must come in sequence or the
  // hash must be rebuilt first. Returns the previous string with this hash, or 0.
  uint16_t Insert(uint16_t p) {
    Fold(At(p + 2u));
    uint16_t h = Head[Hash];
    Prev[p & 0x7FFF] = h;
    Head[Hash] = p;
    return h;
  }
  void Fill() {
    // Callers come here only with Look below 262, so while Scan is under 65274 at least 65536 -
    // 261 - 65273 = 2 bytes are free. A read of nothing thus means the end of the source, not a
    // full window.
    uint32_t fr = (65536u - Look - Scan) & 0xFFFF;
    if (fr == 65535) {
      fr = 65534;
    } else if (Scan >= 65274) {
      // The upper half moves down and every position drops by 32768 with it, which keeps distances
      // unchanged.
      for (uint32_t k = 0; k < 32768; k++) W[k] = W[k + 32768];
      MStart = static_cast<uint16_t>(MStart - 32768);
      Scan = static_cast<uint16_t>(Scan - 32768);
      BStart -= 32768;
      for (uint32_t k = 0; k < 32768; k++) {
        // Strings from the lost half become 0, the chain end: 40000 turns into 7232, 30000 into 0.
        Head[k] = Head[k] >= 32768 ? static_cast<uint16_t>(Head[k] - 32768) : 0;
        Prev[k] = Prev[k] >= 32768 ? static_cast<uint16_t>(Prev[k] - 32768) : 0;
      }
      fr += 32768;
    }
    if (Ended) return;
    int32_t n = Read(&W[static_cast<uint16_t>(Scan + Look)], fr);
    if (n <= 0) Ended = true; else Look = static_cast<uint16_t>(Look + n);
  }
  uint32_t Longest(uint16_t m) {
    uint32_t chain = Chain;
    if (PrevLen >= Good) chain /= 4;
    // Starting from PrevLen means only a longer match is taken; a result equal to PrevLen leaves
    // MStart as it was.
    uint32_t best = PrevLen;
    uint32_t limit = Scan > 32506 ? Scan - 32506u : 0;
    for (;;) {
      // A longer match must agree at the end of the best one so far, so those two bytes reject
      // most candidates early.
      if (At(m + best) == At(Scan + best) && At(m + best - 1) == At(Scan + best - 1) &&
          At(m) == At(Scan) && At(m + 1u) == At(Scan + 1u)) {
        uint32_t len = 3;
        for (;;) {  // groups of eight, tested at their ends
          bool diff = false;
          // len steps once more after a mismatch, hence the len-- below: a difference at byte 5
          // leaves 6, and the match is 5 long.
          for (int g = 0; g < 8 && !diff; g++, len++) diff = At(m + len) != At(Scan + len);
          if (diff) { len--; break; }
          if (len >= 258) { len = 258; break; }
        }
        if (len > best) {
          MStart = m;
          best = len;
          if (len >= Nice) break;
        }
      }
      m = Prev[m & 0x7FFF];
      if (!(m > limit && --chain > 0)) break;
    }
    return best;
  }
  bool Record(uint32_t dist, uint32_t value) {
    Lit.push_back(static_cast<uint8_t>(value));
    IsMatch.push_back(dist != 0);
    if (dist == 0) {
      LitFreq[value]++;
    } else {
      dist--;
      // Only the upper part of a value gets a code; Flush adds the rest as plain bits. Length 20
      // at distance 1000 gives value 17, symbol 258 and 3 low bits of 1; distance 999 gives symbol
      // 3 and low byte 231.
      LitFreq[256 + value / 8]++;
      DistFreq[dist / 256]++;
      Dist.push_back(static_cast<uint16_t>(dist));
    }
    return Lit.size() == 32767 || Dist.size() == 32768;
  }
  void PutB(uint8_t b) { Out.push_back(b); }
  void PutW(uint16_t w) { PutB(static_cast<uint8_t>(w)); PutB(static_cast<uint8_t>(w >> 8)); }
  void Bits(uint32_t v, uint32_t len) {
    // A word that is exactly full stays in BitBuf until the next call, so BitCnt ranges up to 16.
    if (len + BitCnt <= 16) {
      BitBuf = static_cast<uint16_t>((BitBuf << len) | v);
      BitCnt = static_cast<uint16_t>(BitCnt + len);
    } else {
      uint32_t k = 16 - BitCnt;
      BitBuf = static_cast<uint16_t>((BitBuf << k) | (v >> (len - k)));
      PutW(BitBuf);
      BitBuf = static_cast<uint16_t>(v & ((1u << (len - k)) - 1));
      BitCnt = static_cast<uint16_t>(len - k);
    }
  }
  // Codes of one length are consecutive in symbol order, and shorter ones come first: lengths 1,
  // 2, 2 give 0, 10, 11.
  static void Codes(std::vector<uint8_t>& len, std::vector<uint16_t>& code, int last) {
    uint32_t bl[20] = {};
    for (int n = 0; n <= last; n++) if (len[n]) bl[len[n]]++;
    uint32_t next[20] = {}, c = 0;
    for (int b = 1; b < 20; b++) { c = (c + bl[b - 1]) << 1; next[b] = c; }
    for (int n = 0; n <= last; n++) if (len[n]) code[n] = static_cast<uint16_t>(next[len[n]]++);
  }
  // One dynamic tree from the sorted linked list; returns max code (or keeps it).
  void Tree(const uint32_t* freq, int n, bool dist, std::vector<uint8_t>& len,
            std::vector<uint16_t>& code, int& maxCode, uint32_t& dyn, uint32_t& fix) {
    const int NONE = -1;
    std::vector<int> w(2 * n, 0), nx(2 * n, NONE), parent(2 * n, NONE), c0(2 * n, NONE), c1(2 * n, NONE);
    int head = NONE, used = 0;
    auto insert = [&](int node) {
      int prev = NONE, at = head;
      // The strict compare puts a new node ahead of those of equal weight. Ties decide the code
      // lengths, so another order would change the stream.
      while (at != NONE && w[at] < w[node]) { prev = at; at = nx[at]; }
      nx[node] = at;
      if (prev == NONE) head = node; else nx[prev] = node;
    };
    for (int s = 0; s < n; s++) if (freq[s]) { w[s] = static_cast<int>(freq[s]); insert(s); maxCode = s; used++; }
    // maxCode keeps the caller's value here; a block without matches therefore carries the literal
    // tree's maximum into the distance cost.
    if (!used) return;
    std::vector<int> taken;
    int next = n, root;
    // A single symbol gets a root above it, so its code is one bit long and not empty.
    if (used == 1) { root = next++; parent[head] = root; taken.push_back(head); }
    else for (;;) {
      int a = head, b = nx[a];
      head = nx[b];
      if (a < n) taken.push_back(a);
      if (b < n) taken.push_back(b);
      int m = next++;
      w[m] = w[a] + w[b]; parent[a] = parent[b] = m; c0[m] = a; c1[m] = b;
      if (head == NONE) { root = m; break; }
      insert(m);
    }
    auto depth = [&](int x) { int d = 0; while (x != root) { x = parent[x]; d++; } return d; };
    int overflow = 0;
    for (int x = 0; x < next; x++) if ((x < n ? freq[x] != 0 : true) && x != root && depth(x) > 15) overflow++;
    uint32_t bl[20] = {};
    for (int s = 0; s < n; s++) {
      if (!freq[s]) continue;
      int d = std::min(depth(s), 15);
      len[s] = static_cast<uint8_t>(d);
      bl[d]++;
      dyn += d * freq[s];
      fix += (dist ? (s < 128 ? 7u : 0u) : FixedLitLength(s)) * freq[s];
      if (dist) { dyn += 8 * freq[s]; fix += 8 * freq[s]; }
      else if (s >= 256) { dyn += 3 * freq[s]; fix += 3 * freq[s]; }
    }
    if (overflow > 0) {
      do {
        int bits = 14;
        while (bl[bits] == 0) bits--;
        // A leaf at depth bits moves down one level and takes an overlong leaf as its sibling, so
        // the number of codes stays the same and two overflows are settled.
        bl[bits]--; bl[bits + 1] += 2; bl[15]--; overflow -= 2;
      } while (overflow > 0);
      size_t k = 0;
      // taken lists the leaves from lightest to heaviest, so the longest codes go to the rarest
      // symbols.
      for (int bits = 15; bits >= 1; bits--)
        for (uint32_t c = 0; c < bl[bits]; c++) {
          int s = taken[k++];
          if (len[s] != bits) { dyn += static_cast<uint32_t>((bits - len[s]) * static_cast<int>(freq[s])); len[s] = static_cast<uint8_t>(bits); }
        }
    }
    Codes(len, code, maxCode);
  }
  void Table(const std::vector<uint8_t>& len, int max) {
    // Two 4-bit lengths per byte, running past max: 285 gives 144 bytes. The largest symbol, 511,
    // reaches index 513, which is why the length arrays have 514 entries.
    int count = max / 2 + 2;
    std::vector<uint8_t> raw(count), packed(3000);
    for (int k = 0; k < count; k++) raw[k] = static_cast<uint8_t>((len[2 * k] << 4) | len[2 * k + 1]);
    uint32_t p = PackTable(raw.data(), packed.data(), static_cast<uint32_t>(count));
    PutW(static_cast<uint16_t>(p));
    for (uint32_t k = 0; k < p; k++) PutB(packed[k]);
  }
  void Flush(int last) {
    uint32_t len32 = static_cast<uint32_t>(static_cast<int32_t>(Scan) - BStart);
    PutW(static_cast<uint16_t>(Lit.size()));
    PutW(static_cast<uint16_t>(Dist.size()));
    // An empty block is just its two zero counts, with no type and no trailer.
    if (Lit.empty()) return;
    std::vector<uint8_t> ll(514, 0), dl(514, 0);
    std::vector<uint16_t> lc(514, 0), dc(514, 0);
    uint32_t dyn = 0, fix = 0;
    int maxCode = 0;
    Tree(LitFreq, 512, false, ll, lc, maxCode, dyn, fix);
    int litMax = maxCode;
    dyn += 4 * maxCode;
    Tree(DistFreq, 256, true, dl, dc, maxCode, dyn, fix);
    int distMax = maxCode;
    dyn += 4 * maxCode;
    dyn /= 8;
    fix /= 8;
    uint32_t best = std::min(dyn, fix);
    if (len32 < best) best = len32;
    // Ties go to the dynamic codes, then the fixed ones. Storing needs the block's first byte
    // still in the window; with a negative BStart the cheaper coded form is used.
    int type = best == dyn ? 2 : best == fix ? 1 : BStart >= 0 ? 0 : (fix < dyn ? 1 : 2);
    PutB(static_cast<uint8_t>(type));
    if (type == 0) {
      PutW(static_cast<uint16_t>(len32));
      for (uint32_t k = 0; k < len32; k++) PutB(W[BStart + k]);
    } else {
      std::vector<uint8_t> fl(514, 0), fdl(514, 0);
      std::vector<uint16_t> fc(514, 0), fdc(514, 0);
      for (int s = 0; s < 288; s++) fl[s] = FixedLitLength(s);
      Codes(fl, fc, 287);
      for (int s = 0; s < 128; s++) { fdl[s] = 7; fdc[s] = static_cast<uint16_t>(s); }
      auto& L = type == 2 ? ll : fl; auto& LC = type == 2 ? lc : fc;
      auto& D = type == 2 ? dl : fdl; auto& DC = type == 2 ? dc : fdc;
      if (type == 2) { Table(ll, litMax); if (!Dist.empty()) Table(dl, distMax); }
      BitBuf = 0; BitCnt = 0;
      size_t m = 0;
      for (size_t i = 0; i < Lit.size(); i++) {
        uint32_t v = Lit[i];
        if (!IsMatch[i]) { Bits(LC[v], L[v]); continue; }
        Bits(LC[256 + v / 8], L[256 + v / 8]);
        Bits(v & 7, 3);
        uint32_t d = Dist[m++];
        Bits(DC[d / 256], D[d / 256]);
        Bits(d & 0xFF, 8);
      }
      // Moves the last bits to the top of the word and pads with zeros; BitCnt is at least 1 here,
      // as the block has an item.
      PutW(static_cast<uint16_t>(BitBuf << (16 - BitCnt)));
    }
    PutB(static_cast<uint8_t>(last)); PutB(0); PutB(static_cast<uint8_t>(last)); PutB(0xFF);
    Lit.clear(); Dist.clear(); IsMatch.clear();
    std::fill(LitFreq, LitFreq + 512, 0u);
    std::fill(DistFreq, DistFreq + 256, 0u);
  }
  std::vector<uint8_t> Pack(int level) {
    static const uint16_t rows[8][4] = {{4, 4, 8, 4},     {4, 6, 16, 8},     {4, 10, 32, 32},
                                        {8, 16, 32, 40},  {8, 16, 128, 128}, {8, 32, 128, 1024},
                                        {32, 128, 258, 2048}, {32, 258, 258, 4096}};
    Good = rows[level][0]; Lazy = rows[level][1]; Nice = rows[level][2]; Chain = rows[level][3];
    std::fill(LitFreq, LitFreq + 512, 0u);
    std::fill(DistFreq, DistFreq + 256, 0u);
    int32_t n = Read(W.data(), 32768);
    if (n <= 0) { Ended = true; Look = 0; Flush(1); return Out; }
    Look = static_cast<uint16_t>(n);
    while (Look < 262 && !Ended) Fill();
    // Primes the hash with the first two bytes, as Insert adds only the third.
    Hash = 0; Fold(W[0]); Fold(W[1]);
    if (level <= 2) {
      PrevLen = 2;
      uint32_t L = 0;
      while (Look > 0) {
        uint16_t h = Insert(Scan);
        if (h != 0 && static_cast<uint16_t>(Scan - h) <= 32506) L = std::min<uint32_t>(Longest(h), Look);
        bool full;
        if (L >= 3) {
          full = Record(static_cast<uint16_t>(Scan - MStart), L - 3);
          Look = static_cast<uint16_t>(Look - L);
          // Short matches enter every position they cover. Longer ones skip that for speed, so the
          // hash must be rebuilt from the two bytes at the new Scan.
          if (L <= Lazy) { for (uint32_t k = 1; k < L; k++) { Scan++; Insert(Scan); } Scan++; }
          else { Scan = static_cast<uint16_t>(Scan + L); Hash = W[Scan]; Fold(At(Scan + 1u)); }
          L = 0;
        } else {
          full = Record(0, W[Scan]); Look--; Scan++;
        }
        if (full) { Flush(0); BStart = Scan; }
        while (Look < 262 && !Ended) Fill();
      }
    } else {
      uint32_t L = 2;
      bool pending = false;
      while (Look > 0) {
        uint16_t h = Insert(Scan);
        PrevLen = static_cast<uint16_t>(L);
        // Saved because Longest may overwrite MStart, and the match found one byte earlier may
        // still win.
        uint16_t prevMatch = MStart;
        L = 2;
        if (h != 0 && PrevLen < Lazy && static_cast<uint16_t>(Scan - h) <= 32506) {
          L = std::min<uint32_t>(Longest(h), Look);
          if (L == 3 && static_cast<uint16_t>(Scan - MStart) > 4096) L = 2;
        }
        if (PrevLen >= 3 && L <= PrevLen) {
          bool full = Record(static_cast<uint16_t>(Scan - 1 - prevMatch), PrevLen - 3u);
          // The match began at Scan - 1, whose byte left Look when it became pending, so one less
          // is taken off.
          Look = static_cast<uint16_t>(Look - (PrevLen - 1));
          for (int k = 0; k < PrevLen - 2; k++) { Scan++; Insert(Scan); }
          pending = false; L = 2; Scan++;
          if (full) { Flush(0); BStart = Scan; }
        } else if (pending) {
          // The flush comes before Scan moves: the literal is the byte at Scan - 1, so the block
          // ends at Scan and the byte there opens the next one.
          if (Record(0, At(Scan - 1u))) { Flush(0); BStart = Scan; }
          Scan++; Look--;
        } else {
          pending = true; Scan++; Look--;
        }
        while (Look < 262 && !Ended) Fill();
      }
      // The last byte may still be waiting for a better match that cannot come; a full block needs
      // no flush here, as Flush(1) follows.
      if (pending) Record(0, At(Scan - 1u));
    }
    Flush(1);
    return Out;
  }
};

}  // namespace

class Reference : public EngineTest {};

TEST_F(Reference, StreamsAgreeAtEveryLevel) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> mixed = TextBytes(70000, 31);
  std::vector<uint8_t> noise = RandomBytes(40000, 32);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  std::vector<uint8_t> runs;
  for (int k = 0; k < 400; k++) runs.insert(runs.end(), 50 + (k * 37) % 300, static_cast<uint8_t>(k % 7));
  // The 65400-byte text ends before a slide is due, so the final compares reach beyond 65535 and
  // wrap.
  const Case cases[] = {
      {"text", TextBytes(160000, 30)},
      {"text and noise", mixed},
      {"runs", runs},
      {"incompressible", UniqueTrigrams(70000)},
      {"ends near the window's top", TextBytes(65400, 33)},
  };
  for (const Case& c : cases) {
    for (int level = 0; level <= 7; level++) {
      // The reference starts with zeroed tables and window, so the engine's buffers must not keep
      // anything from the previous case.
      for (int i = 0; i < 6; i++) std::memset(EngineMem.Block[i], 0, EngineBlockSize[i]);
      std::vector<uint8_t> ours = Pack(c.data, level);
      RefPacker ref(c.data);
      std::vector<uint8_t> theirs = ref.Pack(level);
      ASSERT_EQ(ours.size(), theirs.size()) << c.name << " level " << level;
      EXPECT_TRUE(ours == theirs) << c.name << " level " << level;
    }
  }
}
