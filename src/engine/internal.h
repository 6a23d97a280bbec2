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

// A decode table: a direct table over the first FastBits bits of the input,
// then a canonical search for the longer codes. A direct entry holds the
// value (a literal byte, a distance symbol, or a match length with its three
// extra bits taken in when they fit), the bits it takes, and two marks; 0
// means no code of at most FastBits bits starts there.
enum : uint32_t {
  LIT_FAST_BITS = 11,
  DIST_FAST_BITS = 10,
  ENTRY_MATCH = 1u << 24,  // a match length
  ENTRY_EXTRA = 1u << 25,  // its three extra bits follow and are not counted
};
struct DecodeTable {
  uint32_t Fast[1u << LIT_FAST_BITS];
  uint32_t First[MAX_CODE_BITS + 1];   // first code value of each length
  uint16_t Count[MAX_CODE_BITS + 1];   // codes of each length
  uint16_t Offset[MAX_CODE_BITS + 1];  // index of the first symbol of each length in Sorted
  uint16_t Sorted[LIT_SYMBOLS];
  uint16_t FastBits;
};

struct DecoderState {
  uint16_t WinPos;
  uint16_t BitBuf;
  uint16_t BitCount;
  uint16_t ItemsDone;
  uint16_t MatchesDone;
  uint16_t ItemTotal;
  uint16_t MatchTotal;
  const CodeTree* LitTree;
  const CodeTree* DistTree;
  DecodeTable LitTable;
  DecodeTable DistTable;
};
extern PEL_PER_THREAD DecoderState Dec;

// Fixed lengths of the literal/length symbols.
inline uint8_t FixedLitLength(uint32_t s) {
  return s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : s < 288 ? 8 : 0;
}

// The write service of the block layer (the hook or DosWrite); -1 without a stream.
int32_t StreamWrite(DosFile* f, const void* buf, uint32_t count);
