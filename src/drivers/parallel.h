// Packing and decoding whole entries on worker threads. A pack task packs
// one source file into memory and records what packing in place would have
// done on the way: every progress point and every output block, with the
// counters of that moment. The writer (the main thread) replays that record
// through the same block layer and volume writer as packing in place, so
// the archive, the screen and every question are what one thread gives. A
// decode task decodes one entry of a one-file archive ahead of the walk; the
// walk replays it when it reaches the entry. Anything unusual in a task (a
// read that failed, a file that changed, an entry that is not whole) makes
// the main thread do that entry itself, the way it always did.
// Level 5 (drivers).
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"
#include "format/format.h"
#include "platform/dos.h"
#include "platform/workers.h"

// Files larger than this are packed by the writer itself, and larger
// entries are decoded by the walk itself: a task holds all its output in
// memory until the writer takes it.
constexpr uint32_t PACK_TASK_LIMIT = 512u * 1024u;
constexpr uint32_t EXTRACT_TASK_LIMIT = 512u * 1024u;
// A test keeps no output, only a few counters per 32 KB: an entry of any
// size may go to a worker (and a run uses the same memory whatever its
// entries' sizes).
constexpr uint32_t TEST_TASK_LIMIT = 0xFFFFFFFFu;

// 1 when runs hand work to workers (more than one worker).
int ParallelOn();
// What may be handed out and not yet taken back: tasks, and bytes of their
// sources (or entries).
uint32_t PendingTaskLimit();
uint32_t PendingByteLimit();
// Entries the writer's queue may hold: four times as many tasks. The writer
// takes entries back in the walk's order, and while it waits for one that
// takes long (a large file at the head) the walk must have handed out
// enough others to keep the workers busy; the byte limit still bounds what
// they hold.
uint32_t PendingPackLimit();

// ---- Packing ----------------------------------------------------------------
// One point of packing in place: a progress call (after a read) or an output
// block handed to the block layer, with the counters as they stood.
enum : uint8_t { PACK_STEP_PROGRESS = 0, PACK_STEP_BLOCK = 1 };
// LastBlockType before the entry's first block: the writer's own value
// (left by the entry before) stands there.
constexpr uint8_t BLOCK_TYPE_INHERITED = 0xEE;
struct PackStep {
  uint8_t Kind;
  uint8_t LastBlockType;
  uint16_t Length;  // bytes of the block
  uint32_t SourceRead, BytesRead, PackedSize, FileCrc;
};

// The window left behind by the entries before counts: near a file's end
// the match finder looks at up to this many bytes past the data, and a file
// that never fills the window finds there what earlier entries left. A task
// is handed those bytes as the writer's window will hold them (a forecast),
// and its record stands only when the forecast proves right.
constexpr uint32_t WINDOW_REACH = 512;
constexpr uint32_t WINDOW_SIZE = 65536;

struct PackTask {
  WorkerTask Task;  // first: the pool hands this back
  DosFile* Source;  // the task reads it only through DosReadAt
  uint32_t Size;    // bytes to read: the length when it was handed out
  uint8_t Level;
  DosStamp Before, After;  // the file when handed out, and when read
  // The forecast of the window past the data, and what the task left in
  // the window: its first Size bytes, or all of it once it slid.
  uint32_t ReachAt, ReachLength;
  uint8_t Reach[WINDOW_REACH];
  uint8_t Slid;
  uint8_t* Window;
  uint32_t WindowLength;
  // The record.
  PackStep* Steps;
  uint32_t StepCount, StepRoom;
  uint8_t* Data;  // the blocks, back to back
  uint32_t DataLength, DataRoom;
  uint32_t SourceRead, BytesRead, PackedSize, FileCrc;
  uint8_t LastBlockType;
  uint8_t Failed;  // no buffers, no memory, a read failed, or the file changed
};

// Hands the open source (its stamp taken just now) to a worker. nullptr
// when no task could be made (the writer packs the file itself). The window
// forecast comes from the window model below.
PackTask* StartPackTask(DosFile* source, const DosStamp& stamp, uint8_t level);
// Waits for the task. 1 when its record is the file as it was from being
// handed out until the worker had read it (*now: the worker's look then) and
// the writer's window holds what the task was told it would.
int PackTaskUsable(PackTask* task, DosStamp* now);
// In place of PackEntryData: Job and the block layer prepared as for it.
// The writer's window is left as packing in place would leave it.
void ReplayPackTask(const PackTask* task);

// ---- The writer's window, ahead of the writer -------------------------------------
// The walk queues files faster than the writer packs them; the model says
// what the writer's window will hold once the files queued so far are
// packed: each file covers the window's start with its own bytes (all of it
// once it is large enough to slide), and what no queued file covers is what
// the window holds now. Main thread only.
// A new walk: nothing queued.
void ModelReset();
// A file queued for packing, in the walk's order, with its open stream.
void ModelQueued(uint32_t id, DosFile* source, int64_t length);
// That file has been written: its bytes are in the writer's window now (its
// stream may close).
void ModelWritten(uint32_t id);
// Takes the task back (waiting when it runs) and frees it.
void EndPackTask(PackTask* task);

// ---- Decoding -----------------------------------------------------------------
// What the walk needs to decode an entry of a one-file archive.
struct DecodeSetup {
  uint8_t ArchivePassword;
  uint8_t CheckByte;
  uint8_t PasswordOn;
  char Password[80];
  uint8_t TestRun;
};

struct DecodeTask {
  WorkerTask Task;
  DosFile* Archive;    // a shared stream (DosShare)
  uint32_t HeaderPos;  // where its header is
  uint32_t DataPos;    // where its data starts (after the name)
  KLM_Header Header;
  char Name[ENTRY_NAME_SIZE];
  DecodeSetup Setup;
  // The result.
  uint8_t* Data;  // what was delivered (extracting)
  uint32_t DataLength, DataRoom;
  uint16_t* Blocks;  // the length of every delivery, in order
  uint32_t BlockCount, BlockRoom;
  uint32_t FileCrc, BytesWritten, BytesRead;
  uint8_t LastBlockType;
  uint8_t Whole;  // every byte of the entry, its CRC right, nothing failed
  // Handed back to a worker to be written (HandDecodedWrite): the new file
  // (until DosEndNew), and the DOS_NEW_ result.
  DosFile* Out;
  int8_t Written;
};

// The entries ahead of the walk of a one-file archive: headers are read (at
// positions, never moving the walk's stream) and each entry the walk will
// decode goes to a worker.
struct DecodeScout {
  uint8_t On;
  DosFile* Archive;
  uint32_t Next;  // position of the next header to look at
  uint32_t End;   // the archive's length
  uint8_t Done;   // no more headers
  DecodeSetup Setup;
  int (*Selects)(const char* stored);  // 1 when the walk will decode the entry
  DecodeTask** Ahead;                  // handed out, in archive order
  uint32_t AheadCount, AheadRoom;
  uint32_t AheadBytes;
  // Header bytes read ahead (from position BufAt).
  uint8_t* Buf;
  uint32_t BufAt, BufLength;
  // Entries replayed since the main thread's window was last what decoding
  // them all in place would have left: their data position, header.
  struct Replayed {
    uint32_t DataPos;
    KLM_Header Header;
  } * Debt;
  uint32_t DebtCount, DebtRoom;
};

// Starts scouting `archive` (the walk's stream; a share of it is used) from
// the first entry at `first`. Nothing happens with one worker.
void StartDecodeScout(DecodeScout* s, DosFile* archive, uint32_t first, const DecodeSetup& setup,
                      int (*selects)(const char* stored));
// The task for the entry whose data starts at `dataPos` with this header, or
// nullptr (the walk decodes it itself). Tasks for entries before it are
// dropped; more are handed out.
DecodeTask* TakeDecodeTask(DecodeScout* s, uint32_t dataPos, const KLM_Header& h, const char* name);
// Waits for the task: 1 when its result can stand for decoding in place.
int DecodeTaskUsable(DecodeScout* s, DecodeTask* task);
// In place of UnpackEntry (the block layer prepared as for it).
void ReplayDecodeTask(DecodeScout* s, const DecodeTask* task);
// The two halves of that, for an entry whose file a worker writes: what the
// entries after it start from, in the walk's order at once (HandDecodedWrite,
// which hands the task and `out`, a file DosMayWriteNew allows, to a worker
// that writes, stamps and closes it); and, when the walk reports the entry,
// its blocks delivered as the replay delivers them (written here only with
// `write`: when the worker could not write them).
void HandDecodedWrite(DecodeScout* s, DecodeTask* task, DosFile* out);
void DeliverDecodeTask(const DecodeTask* task, int write);
// Waits for the worker's write: a DOS_NEW_ result for DosEndNew(task->Out).
int DecodedWriteResult(DecodeTask* task);
// The same without waiting for a write no worker has begun (it never runs).
int ForgetDecodedWrite(DecodeTask* task);
// Brings the main thread's window to what decoding every entry in place
// would have left (by decoding again, quietly, those whose bytes are still
// in it): before the main thread decodes an entry itself, and at the end.
void SettleDecodeWindow(DecodeScout* s);
void EndDecodeTask(DecodeTask* task);
// Takes every task back and closes the share.
void StopDecodeScout(DecodeScout* s);
