// State shared by the engine's own files: the match finder's window and hash
// arrays, the block being collected, the coder's trees and the decoder's
// tables. Nothing outside src/engine/ includes this.
#pragma once

#include <cstdint>

#include "engine/engine.h"

enum : uint32_t {
  MIN_MATCH = 3,
  MAX_MATCH = 258,
  LOOKAHEAD_RESERVE = 262,
  MAX_DIST = 32506,
  FAR_MATCH = 4096,
  WINDOW_HALF = 32768,
  SLIDE_POINT = 65274,
  HASH_MASK = 0x7FFF,
  MAX_ITEMS = 32767,
  MAX_MATCHES = 32768,
  FLAG_BUFFER_SIZE = 4222,
  NO_NODE = 0x7FF8,
};

// Match finder and block collector.
struct MatchState {
  uint16_t* HashHeads;
  uint16_t* HashChain;
  uint16_t* DistanceBuffer;
  uint8_t* LitBuffer;
  uint16_t ScanPos;
  uint16_t Lookahead;
  uint16_t MatchStart;
  uint16_t PrevLength;
  uint16_t HashValue;
  int32_t BlockStart;
  uint8_t InputEnded;
  uint16_t Level;
  uint16_t GoodLength;
  uint16_t MaxLazy;
  uint16_t NiceLength;
  uint16_t MaxChain;
  uint16_t ItemCount;
  uint16_t MatchCount;
  uint8_t FlagByte;
  uint16_t FlagBit;
  uint16_t FlagCount;
  uint16_t LitFreq[LIT_SYMBOLS];
  uint16_t DistFreq[DIST_SYMBOLS];
  uint8_t FlagBuffer[FLAG_BUFFER_SIZE];
};
extern PEL_PER_THREAD MatchState Lz;

// One list/tree node of the build records.
struct BuildNode {
  uint16_t Weight;
  uint16_t Prev;
  uint16_t Next;
  uint16_t Child0;
  uint16_t Child1;
  uint16_t Parent;
};

struct CoderState {
  CodeTree DynLit;
  CodeTree DynDist;
  BuildNode LitNodes[2 * LIT_SYMBOLS];
  BuildNode DistNodes[2 * DIST_SYMBOLS];
  uint16_t BlCount[20];
  uint16_t MaxCode;
  uint16_t LitMaxCode;
  uint16_t DistMaxCode;
  uint32_t DynamicCost;
  uint32_t FixedCost;
  uint16_t BitBuf;
  uint16_t BitCount;
  uint8_t Raw[TABLE_SCRATCH];
  uint8_t Packed[TABLE_SCRATCH];
  uint8_t Predict[PREDICT_SIZE];
};
extern PEL_PER_THREAD CoderState Enc;

// The decode tables of a block: for each code, a direct table over the next
// LIT_FAST_BITS (DIST_FAST_BITS) bits of the input, then a canonical search
// for the longer codes. A direct entry holds in its low byte the bits it
// takes, in bits 16-31 its value (a literal byte, a match length, or a
// distance symbol's part of the distance), and marks in bits 8-10. A match
// length takes its three extra bits in when they fit; else they follow. For
// a distance code the value is the symbol times 256, within the window's
// 32 KB; the 8 plain bits that always follow are not counted. An entry of 0
// in the distance table, and an entry marked ENTRY_LONG in the
// literal/length table, mean that no code of at most the direct width
// starts there.
enum : uint32_t {
  LIT_FAST_BITS = 11,
  DIST_FAST_BITS = 10,
  ENTRY_MATCH = 1u << 8,  // a match length (clear: a literal)
  ENTRY_EXTRA = 1u << 9,  // its three extra bits follow and are not counted
  ENTRY_LONG = 1u << 10,  // search the longer codes (marked as a match too)
};
struct CodeSearch {
  uint32_t First[MAX_CODE_BITS + 1];   // first code value of each length
  uint16_t Count[MAX_CODE_BITS + 1];   // codes of each length
  uint16_t Offset[MAX_CODE_BITS + 1];  // index of the first symbol of each length in Sorted
  uint16_t Sorted[LIT_SYMBOLS];
};
struct DecodeTables {
  uint32_t Lit[1u << LIT_FAST_BITS];
  uint32_t Dist[1u << DIST_FAST_BITS];
  CodeSearch LitSearch;
  CodeSearch DistSearch;
};

// The decoder writes into all 64 KB of Window as a ring: each 32 KB half is
// one delivery, and a byte is overwritten only 64 KB after it was written,
// so the 32 KB a distance can reach are always there and wide copies may
// write a little past their end.
struct DecoderState {
  uint16_t WinPos;    // next byte to write in the 64 KB ring
  uint16_t BitBuf;    // the current word
  uint16_t BitCount;  // its bits not yet taken
  uint16_t ItemTotal;
  uint16_t MatchTotal;
  const DecodeTables* Tables;  // those of the block being decoded
  uint8_t FixedReady;          // the fixed trees and tables below are built
  DecodeTables Dynamic;        // a dynamic block's
  DecodeTables Fixed;
  DecodeTables FixedNoDist;  // the fixed literal/length code alone
};
extern PEL_PER_THREAD DecoderState Dec;

// Fixed lengths of the literal/length symbols.
inline uint8_t FixedLitLength(uint32_t s) {
  return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : s < 288 ? 8 : 0;
}

// Fills the literal/length (distance) half of a block's tables from a
// tree's codes for symbols 0..last; a null tree gives no codes at all.
void BuildDecodeTable(const CodeTree* tree, int32_t last, int distance, DecodeTables* t);
// FlushWindow of OutputCount bytes starting at `from` (a half of the ring).
int DeliverWindow(const uint8_t* from);

// The write service of the block layer (the hook or DosWrite); -1 without a stream.
int32_t StreamWrite(DosFile* f, const void* buf, uint32_t count);
