// Canonical code assignment, the fixed codes and the code-table predictor,
// shared by the block coder and the decoder.
#include <cstring>

#include "engine/internal.h"

// Turns code lengths into codes, sets up the fixed trees with their decoding tables, and shortens
// code tables by guessing each byte from those before it. PackTable and UnpackTable both clear
// Enc.Predict and update it alike, so their guesses agree; a change to the hash or the update in
// one must be made in the other.
PEL_PER_THREAD CodeTree FixedLit = {};
PEL_PER_THREAD CodeTree FixedDist = {};

void AssignCodes(CodeTree* tree, int32_t last) {
  uint32_t blCount[20] = {};
  for (int32_t n = 0; n <= last; n++)
    if (tree->Len[n] <= MAX_CODE_BITS) blCount[tree->Len[n]]++;
  // Unused symbols have length 0; counting them would shift the first code of length 1.
  blCount[0] = 0;
  uint32_t nextCode[20] = {};
  uint32_t code = 0;
  // Lengths 2, 1, 3, 3 give first codes 0, 2 and 6 for lengths 1 to 3, so the symbols get 10, 0,
  // 110 and 111 in binary.
  for (int len = 1; len < 20; len++) {
    code = (code + blCount[len - 1]) << 1;
    nextCode[len] = code;
  }
  for (int32_t n = 0; n <= last; n++) {
    uint8_t len = tree->Len[n];
    if (len == 0 || len > MAX_CODE_BITS) continue;
    tree->Code[n] = static_cast<uint16_t>(nextCode[len]++);
  }
}

void BuildFixedCodes() {
  // The fixed codes never change: each thread builds them, and the
  // decoder's tables for them, once.
  if (Dec.FixedReady) return;
  std::memset(&FixedLit, 0, sizeof FixedLit);
  std::memset(&FixedDist, 0, sizeof FixedDist);
  for (uint32_t s = 0; s < 288; s++) FixedLit.Len[s] = FixedLitLength(s);
  AssignCodes(&FixedLit, 287);
  for (uint32_t s = 0; s < 128; s++) {
    FixedDist.Len[s] = 7;
    FixedDist.Code[s] = static_cast<uint16_t>(s);
  }
  BuildDecodeTable(&FixedLit, LIT_SYMBOLS - 1, 0, &Dec.Fixed);
  BuildDecodeTable(&FixedDist, DIST_SYMBOLS - 1, 1, &Dec.Fixed);
  BuildDecodeTable(&FixedLit, LIT_SYMBOLS - 1, 0, &Dec.FixedNoDist);
  BuildDecodeTable(nullptr, DIST_SYMBOLS - 1, 1, &Dec.FixedNoDist);
  Dec.FixedReady = 1;
}

// Each group is a flag byte, low bit first, then the bytes guessed wrong. Three zero bytes all
// match the cleared table and pack to the single byte 0x07; without a hit, 16 bytes grow to 18.
uint32_t PackTable(const uint8_t* raw, uint8_t* packed, uint32_t count) {
  uint8_t* table = Enc.Predict;
  std::memset(table, 0, PREDICT_SIZE);
  uint32_t hash = 0, in = 0, out = 0;
  while (in < count) {
    uint32_t flagAt = out++;
    uint8_t flags = 0;
    for (uint32_t bit = 1; bit < 0x100 && in < count; bit <<= 1) {
      uint8_t b = raw[in++];
      if (table[hash] == b) {
        flags = static_cast<uint8_t>(flags | bit);
      } else {
        table[hash] = b;
        packed[out++] = b;
      }
      hash = ((hash << 3) ^ b) & 0x7FB;
    }
    packed[flagAt] = flags;
  }
  return out;
}

uint32_t UnpackTable(const uint8_t* packed, uint32_t count, uint8_t* out) {
  uint8_t* table = Enc.Predict;
  std::memset(table, 0, PREDICT_SIZE);
  uint32_t hash = 0, in = 0, n = 0;
  while (in < count) {
    uint8_t flags = packed[in++];
    for (uint32_t bit = 1; bit < 0x100; bit <<= 1) {
      uint8_t b;
      if (flags & bit) {
        b = table[hash];
      } else {
        if (in >= count) return n;  // a clear bit with nothing left ends the table
        b = packed[in++];
        table[hash] = b;
      }
      out[n++] = b;
      // Up to UNPACKED_LIMIT + 1 bytes are stored before this stops, so out needs room for that
      // many.
      if (n > UNPACKED_LIMIT) return n;
      hash = ((hash << 3) ^ b) & 0x7FB;
    }
  }
  return n;
}
