// The compression engine: buffered block I/O with CRC-32, the LZ77 match
// finder, the Huffman block coder, the decoder, the password cipher and the
// two entry points that pack or unpack one archive entry. No screen code:
// progress, volumes, comments and the write-failure stop are reached through
// the hooks in `Hooks`, which the drivers set.
// Every record below is per thread: a thread that packs or unpacks an entry
// works on its own state, buffers and hooks, so that several entries can be
// coded at once. One thread is exactly the single-threaded program.
// Level 2 (engine): uses the format and the platform's services.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/format.h"

struct DosFile;

// Storage of the engine's working state: one copy per thread. The
// self-extracting stub runs a single thread and keeps plain storage, which
// is smaller.
#ifdef PEL_SMALL_BUILD
#define PEL_PER_THREAD constinit
#else
#define PEL_PER_THREAD thread_local constinit
#endif

// ---- Work buffers -------------------------------------------------------------
// The six large buffers, in allocation order. Start-up fills them once for
// the main thread; any other thread that uses the engine gets its own with
// EngineAllocDefault. The engine gives them their roles for packing or
// unpacking.
enum : uint32_t {
  ENGINE_BLOCK0_SIZE = 32832,  // literal bytes of a block / InputBuffer
  ENGINE_BLOCK1_SIZE = 18432,  // OutputBuffer
  ENGINE_BLOCK2_SIZE = 65536,  // DistanceBuffer
  ENGINE_BLOCK3_SIZE = 65536,  // Window
  ENGINE_BLOCK4_SIZE = 65536,  // HashChain
  ENGINE_BLOCK5_SIZE = 65536,  // HashHeads
};
struct EngineMemory {
  void* Block[6];
};
extern PEL_PER_THREAD EngineMemory EngineMem;
extern const uint32_t EngineBlockSize[6];

// Fills every empty block of this thread with a 16-byte aligned, zeroed
// allocation (worker threads, tests, the benchmark, the stub). 0 on success,
// 1 when memory ran out.
int EngineAllocDefault();
// Frees what EngineAllocDefault obtained on this thread and clears those
// pointers; a worker calls it before it ends.
void EngineFreeDefault();
// Frees what the engine took for this thread on its own (the lazy levels'
// chain links); a thread that packed calls it before it ends.
void EngineFreeThreadState();
// Points the block layer at the work buffers. 0 on success, 1 when one of
// them is missing. The entry points call it; so may tests that drive the
// coding loops directly.
int EngineBindBuffers();

// ---- Hooks set by the drivers ---------------------------------------------------
enum : uint8_t { PROGRESS_KIND_PACK = 7, PROGRESS_KIND_TEST = 8, PROGRESS_KIND_EXTRACT = 9 };
struct EngineHooks {
  // Status line and bars; afterFile is 0 inside a file.
  void (*ShowProgress)(uint8_t afterFile, uint8_t kind);
  // The per-file bar starts again at 0%.
  void (*ClearFileBar)(uint8_t attribute);
  // Writes the first `len` bytes of Io.OutputBuffer into the current volume
  // (and on into new volumes). Nonzero fails the flush. Required when
  // Job.MultiVolume is set.
  int (*WriteVolumeBlock)(uint16_t len);
  // Opens the next (direction 1) volume and reads its first entry header into
  // Job.Header, sets Io.Input and Job.VolumeName. 0 or -1; null means -1.
  int (*OpenAdjacentVolume)(int direction);
  // One decoded block of the archive comment.
  void (*ShowCommentBlock)(const uint8_t* data, uint16_t len);
  // A write that failed for good; normally does not return.
  void (*WriteFailureAbort)();
  // The red error box.
  void (*MessageBox)(const char* first, const char* second);
  // Console output for the restart line of a continued entry.
  void (*SetTextAttr)(uint8_t attribute);
  void (*PrintText)(const char* text);
  // Stream services; null means DosRead / DosWrite. Tests and the benchmark
  // put memory streams here.
  int32_t (*ReadStream)(DosFile* f, void* buf, uint32_t count);
  int32_t (*WriteStream)(DosFile* f, const void* buf, uint32_t count);
};
extern PEL_PER_THREAD EngineHooks Hooks;

// ---- Block layer ----------------------------------------------------------------
enum : uint32_t {
  INPUT_READ_SIZE = 32768,   // one refill of InputBuffer
  OUTPUT_FLUSH_SIZE = 16384, // OutputBuffer is written when it holds this much
};
// State of the entry in progress, shared by the coding loops, the drivers and
// the progress display.
struct BlockIo {
  DosFile* Input;   // source file (packing) or archive volume (unpacking)
  DosFile* Output;  // archive (packing) or extracted file; may be absent
  uint8_t* InputBuffer;
  uint16_t InputCount;
  uint16_t InputPos;
  uint8_t* OutputBuffer;
  uint16_t OutputCount;
  uint8_t* Window;
  uint32_t CrcRegister;  // kept uncomplemented between calls
  uint32_t FileCrc;      // CRC-32 of the entry's plain data so far
  uint32_t SourceRead;
  uint32_t PackedSize;
  uint32_t BytesRead;
  uint32_t BytesWritten;
  uint8_t LastBlockType;  // 0 stored, 1 fixed, 2 dynamic; 0xFF before any block
  uint8_t CipherOn;       // the entry's compressed bytes pass through the key stream
  // Unpacking: the stream gave more than the entry's _SizeCom. What lay past
  // the size was dropped and decoding ended at the next block boundary.
  uint8_t Overrun;
};
extern PEL_PER_THREAD BlockIo Io;

uint32_t UpdateCrc(const void* data, uint32_t count);
void ResetCounters();
int32_t ReadInput(uint8_t* dest, uint32_t count);
int FillInputBuffer();
int CopyToOutput(const uint8_t* data, uint32_t count);
int FlushOutput();
int FlushWindow();
int WriteBlock(const uint8_t* data, uint32_t count);

inline int NextByte() {
  if (Io.InputPos < Io.InputCount) return Io.InputBuffer[Io.InputPos++];
  return FillInputBuffer();
}
inline uint16_t NextWord() {
  if (Io.InputPos + 2 < Io.InputCount) {
    uint16_t w = static_cast<uint16_t>(Io.InputBuffer[Io.InputPos] |
                                       (Io.InputBuffer[Io.InputPos + 1] << 8));
    Io.InputPos = static_cast<uint16_t>(Io.InputPos + 2);
    return w;
  }
  int lo = NextByte();
  int hi = NextByte();
  return static_cast<uint16_t>((lo & 0xFF) | ((hi & 0xFF) << 8));
}
inline void PutByte(uint8_t b) {
  Io.OutputBuffer[Io.OutputCount++] = b;
  Io.PackedSize++;
  if (Io.OutputCount == OUTPUT_FLUSH_SIZE) FlushOutput();
}
inline void PutWord(uint16_t w) {
  if (Io.OutputCount < OUTPUT_FLUSH_SIZE - 2) {
    Io.OutputBuffer[Io.OutputCount] = static_cast<uint8_t>(w);
    Io.OutputBuffer[Io.OutputCount + 1] = static_cast<uint8_t>(w >> 8);
    Io.OutputCount = static_cast<uint16_t>(Io.OutputCount + 2);
    Io.PackedSize += 2;
    return;
  }
  PutByte(static_cast<uint8_t>(w));
  PutByte(static_cast<uint8_t>(w >> 8));
}

// ---- Password cipher ------------------------------------------------------------
enum : uint32_t { CIPHER_KEY_SIZE = 100 };
struct CipherState {
  uint8_t S[256];
  uint8_t I;
  uint8_t J;
};
extern PEL_PER_THREAD CipherState Cipher;
void CipherInit(CipherState* state, const uint8_t* key, uint32_t len);
void CipherApply(CipherState* state, uint8_t* data, uint32_t len);
// The 100-byte key of a password: its characters, a zero byte, then filler.
void MakeCipherKey(const char* password, uint8_t key[CIPHER_KEY_SIZE]);

// ---- Codes shared by coder and decoder ------------------------------------------
enum : uint32_t {
  LIT_SYMBOLS = 512,
  DIST_SYMBOLS = 256,
  MAX_CODE_BITS = 15,
  TABLE_SCRATCH = 3000,    // packed and unpacked code table buffers
  UNPACKED_LIMIT = 2000,   // a longer unpacked table is damage
  PREDICT_SIZE = 2047,
};
struct CodeTree {
  uint16_t Code[LIT_SYMBOLS];
  uint8_t Len[LIT_SYMBOLS];
};
// Fixed trees, built before every entry.
extern PEL_PER_THREAD CodeTree FixedLit;
extern PEL_PER_THREAD CodeTree FixedDist;
void BuildFixedCodes();
void AssignCodes(CodeTree* tree, int32_t last);
uint32_t PackTable(const uint8_t* raw, uint8_t* packed, uint32_t count);
// Stops once more than UNPACKED_LIMIT bytes came out (the caller refuses it).
uint32_t UnpackTable(const uint8_t* packed, uint32_t count, uint8_t* out);

// ---- Match finder -----------------------------------------------------------------
void InitMatcher(uint16_t level);
int ParseInput();
void ParseFast();
void ParseLazy();
void FillWindow();
uint16_t LongestMatch(uint16_t position);
int RecordItem(uint16_t dist, uint16_t value);

// ---- Block coder --------------------------------------------------------------------
void InitBlock();
void FlushBlock(const uint8_t* data, uint32_t len, int last);
void SendBits(uint16_t value, uint16_t length);
void FlushBits();
void SendCodeTable(const CodeTree* tree, uint16_t max);
void SendSymbols(const CodeTree* lit, const CodeTree* dist, int tables);

// ---- Decoder --------------------------------------------------------------------------
void DecodeEntry();
// 0 block decoded, 1 failed (damage), 2 the empty end block.
int DecodeBlock();
void CopyStoredBlock();
int ReadCodeTable(CodeTree* tree, uint32_t symbols);

// ---- Entry points -----------------------------------------------------------------------
// What the drivers set before PackEntry / UnpackEntry, and the header state
// that survives from entry to entry.
struct EntryJob {
  KLM_Header Header;        // the entry's header buffer (both directions)
  uint32_t HeaderPos;       // archive position of the header being written
  uint8_t PrevMode;         // mode of the previous WriteFinalHeader (0, 1, 2)
  const char* StoredName;   // packing: the name to store (zero-terminated)
  uint32_t SourceSize;
  uint16_t SourceTime;
  uint16_t SourceDate;
  uint8_t Level;            // 0..7
  uint8_t PasswordOn;       // switch p
  char Password[80];
  uint8_t MultiVolume;      // the archive is split into volumes
  uint32_t VolumeBytes;     // volume writer: bytes in the current volume
  uint16_t SplitPart;       // volume writer: part of the block in the closed volume
  uint8_t ArchivePassword;  // unpacking: the archive's _PassWord
  uint8_t CheckByte;        // unpacking: the archive's _NotUsed
  uint8_t TestRun;          // unpacking: nothing is written
  uint8_t CommentEntry;     // unpacking: the bytes go to ShowCommentBlock
  const char* VolumeName;   // unpacking: the volume now open (restart line)
};
extern PEL_PER_THREAD EntryJob Job;

// Steps 3-7 of PackEntry: the source (Io.Input) packed into the output layer.
void PackEntryData();
int PackEntry();
// Decodes the entry (Job and the block layer prepared by the caller). On
// return Io.FileCrc is the CRC-32 and Io.BytesWritten the length of what was
// delivered, never more than Job.Header._SizeCom; the entry is whole only
// when both match its header and Io.Overrun is clear.
int UnpackEntry();
// 1 when the password opens an archive whose check byte (_NotUsed) is
// `checkByte`; an empty password compares the stored byte itself.
int PasswordOpens(const char* password, uint8_t checkByte);
void WriteProvisionalHeader();
void WriteFinalHeader(int mode);
