// Pack and decode tasks: what a worker does with an entry, and how the main
// thread replays it.
#include "drivers/parallel.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"

namespace {

// A worker's own engine buffers, made once when the worker starts. A worker
// that could not have them fails every task (the main thread does those).
void StartWorkerThread() {
  EngineAllocDefault();
}

// Room for `more` elements of `size` bytes in a growing array; 0 when there
// is no memory for them.
int Grow(void** array, uint32_t* room, uint32_t count, uint32_t more, uint32_t size,
         uint32_t first) {
  if (static_cast<uint64_t>(count) + more <= *room) return 1;
  uint64_t want = *room ? *room : first;
  while (want < static_cast<uint64_t>(count) + more) want *= 2;
  if (want * size > 0x7FFFFFFFu) return 0;
  void* grown = realloc(*array, static_cast<size_t>(want * size));
  if (!grown) return 0;
  *array = grown;
  *room = static_cast<uint32_t>(want);
  return 1;
}

// The task a worker is on, and where it reads.
thread_local PackTask* Packing = nullptr;
thread_local DecodeTask* Decoding = nullptr;
thread_local uint64_t ReadPos = 0;
thread_local uint32_t ReadLeft = 0;
thread_local uint32_t DeliveredSoFar = 0;
// Where the last read into the window ended: a read that lands below it
// follows a slide.
thread_local uint32_t WindowFilled = 0;

uint8_t* MainWindow() {
  return static_cast<uint8_t*>(EngineMem.Block[3]);
}

// ---- A pack task on its worker ------------------------------------------------

// As the writer reads a source: never past the length it had when packing
// began.
int32_t PackRead(DosFile* f, void* buf, uint32_t count) {
  PackTask* t = Packing;
  uint32_t at = static_cast<uint32_t>(static_cast<uint8_t*>(buf) - Io.Window);
  if (at < WindowFilled) t->Slid = 1;
  WindowFilled = at;
  if (count > ReadLeft) count = ReadLeft;
  if (count == 0) return 0;
  int32_t n = DosReadAt(f, ReadPos, buf, count);
  if (n < 0) {
    t->Failed = 1;
    return -1;
  }
  ReadPos += static_cast<uint32_t>(n);
  ReadLeft -= static_cast<uint32_t>(n);
  WindowFilled = at + static_cast<uint32_t>(n);
  return n;
}

int AddStep(PackTask* t, uint8_t kind, uint16_t length) {
  if (!Grow(reinterpret_cast<void**>(&t->Steps), &t->StepRoom, t->StepCount, 1, sizeof(PackStep),
            16)) {
    t->Failed = 1;
    return 1;
  }
  PackStep& s = t->Steps[t->StepCount++];
  s.Kind = kind;
  s.LastBlockType = Io.LastBlockType;
  s.Length = length;
  s.SourceRead = Io.SourceRead;
  s.BytesRead = Io.BytesRead;
  s.PackedSize = Io.PackedSize;
  s.FileCrc = Io.FileCrc;
  return 0;
}

// An output block: kept, with the counters FlushOutput had.
int32_t PackWrite(DosFile*, const void* buf, uint32_t count) {
  PackTask* t = Packing;
  if (t->Failed) return static_cast<int32_t>(count);
  if (AddStep(t, PACK_STEP_BLOCK, static_cast<uint16_t>(count)) != 0)
    return static_cast<int32_t>(count);
  if (!Grow(reinterpret_cast<void**>(&t->Data), &t->DataRoom, t->DataLength, count, 1, 16384)) {
    t->Failed = 1;
    return static_cast<int32_t>(count);
  }
  memcpy(t->Data + t->DataLength, buf, count);
  t->DataLength += count;
  return static_cast<int32_t>(count);
}

void PackProgress(uint8_t, uint8_t) {
  if (!Packing->Failed) AddStep(Packing, PACK_STEP_PROGRESS, 0);
}

void NoAbort() {}

// A task's engine hooks: its own streams and progress, no abort.
void UseTaskHooks(int32_t (*read)(DosFile*, void*, uint32_t),
                  int32_t (*write)(DosFile*, const void*, uint32_t),
                  void (*progress)(uint8_t, uint8_t)) {
  Hooks = EngineHooks{};
  Hooks.ReadStream = read;
  Hooks.WriteStream = write;
  Hooks.ShowProgress = progress;
  Hooks.WriteFailureAbort = NoAbort;
}

// The job of decoding an entry with header `h` as the walk would.
void LoadDecodeJob(const KLM_Header& h, const DecodeSetup& setup, uint8_t testRun) {
  Job = EntryJob{};
  Job.Header = h;
  Job.ArchivePassword = setup.ArchivePassword;
  Job.CheckByte = setup.CheckByte;
  Job.PasswordOn = setup.PasswordOn;
  memcpy(Job.Password, setup.Password, sizeof Job.Password);
  Job.TestRun = testRun;
}

void RunPackTask(WorkerTask* w) {
  PackTask* t = reinterpret_cast<PackTask*>(w);
  if (EngineBindBuffers() != 0) {
    t->Failed = 1;
    return;
  }
  Packing = t;
  ReadPos = 0;
  ReadLeft = t->Size;
  WindowFilled = 0;
  // What the writer's window will hold past the data when it packs this
  // file.
  if (t->ReachLength) memcpy(Io.Window + t->ReachAt, t->Reach, t->ReachLength);
  UseTaskHooks(PackRead, PackWrite, PackProgress);
  Job = EntryJob{};
  Job.Level = t->Level;
  ResetCounters();
  Io.Input = t->Source;
  // Any stream but none: the blocks go to PackWrite.
  Io.Output = reinterpret_cast<DosFile*>(t);
  Io.LastBlockType = BLOCK_TYPE_INHERITED;
  PackEntryData();
  t->SourceRead = Io.SourceRead;
  t->BytesRead = Io.BytesRead;
  t->PackedSize = Io.PackedSize;
  t->FileCrc = Io.FileCrc;
  t->LastBlockType = Io.LastBlockType;
  Io.Input = nullptr;
  Io.Output = nullptr;
  Packing = nullptr;
  if (t->SourceRead != t->Size || DosFileStamp(t->Source, &t->After) != 0) t->Failed = 1;
  // What packing left in the window: the file's first bytes, or all of the
  // window once the file filled it.
  t->WindowLength = t->Size < WINDOW_SIZE ? t->Size : WINDOW_SIZE;
  t->Window = static_cast<uint8_t*>(malloc(t->WindowLength));
  if (!t->Window)
    t->Failed = 1;
  else
    memcpy(t->Window, Io.Window, t->WindowLength);
}

// ---- A decode task on its worker ------------------------------------------------

int32_t DecodeRead(DosFile* f, void* buf, uint32_t count) {
  int32_t n = DosReadAt(f, ReadPos, buf, count);
  if (n < 0) {
    Decoding->Whole = 0;
    Decoding->BlockCount = 0xFFFFFFFFu;  // marks the failure
    return -1;
  }
  ReadPos += static_cast<uint32_t>(n);
  return n;
}

int32_t DecodeWrite(DosFile*, const void* buf, uint32_t count) {
  DecodeTask* t = Decoding;
  if (t->BlockCount == 0xFFFFFFFFu) return static_cast<int32_t>(count);
  if (!Grow(reinterpret_cast<void**>(&t->Data), &t->DataRoom, t->DataLength, count, 1, 32768)) {
    t->BlockCount = 0xFFFFFFFFu;
    return static_cast<int32_t>(count);
  }
  memcpy(t->Data + t->DataLength, buf, count);
  t->DataLength += count;
  return static_cast<int32_t>(count);
}

// Called once per delivery, after it was counted: its length is what the
// count grew by.
void DecodeProgress(uint8_t, uint8_t) {
  DecodeTask* t = Decoding;
  if (t->BlockCount == 0xFFFFFFFFu) return;
  if (!Grow(reinterpret_cast<void**>(&t->Blocks), &t->BlockRoom, t->BlockCount, 1, sizeof(uint16_t),
            8)) {
    t->BlockCount = 0xFFFFFFFFu;
    return;
  }
  uint32_t len = Io.BytesWritten - DeliveredSoFar;
  DeliveredSoFar = Io.BytesWritten;
  t->Blocks[t->BlockCount++] = static_cast<uint16_t>(len);
}

// The main thread's reads when it decodes entries again to settle its window.
int32_t SettleRead(DosFile* f, void* buf, uint32_t count) {
  int32_t n = DosReadAt(f, ReadPos, buf, count);
  if (n > 0) ReadPos += static_cast<uint32_t>(n);
  return n;
}

void RunDecodeTask(WorkerTask* w) {
  DecodeTask* t = reinterpret_cast<DecodeTask*>(w);
  t->Whole = 0;
  if (EngineBindBuffers() != 0) return;
  Decoding = t;
  // Room for the whole entry at once: the output never passes its stated
  // size, and a buffer grown by doubling would hold up to twice that.
  if (!t->Setup.TestRun && t->Header._SizeCom && !t->Data) {
    t->Data = static_cast<uint8_t*>(malloc(t->Header._SizeCom));
    t->DataRoom = t->Data ? t->Header._SizeCom : 0;
  }
  ReadPos = t->DataPos;
  DeliveredSoFar = 0;
  UseTaskHooks(DecodeRead, DecodeWrite, DecodeProgress);
  LoadDecodeJob(t->Header, t->Setup, t->Setup.TestRun);
  ResetCounters();
  Io.Input = t->Archive;
  Io.Output = t->Setup.TestRun ? nullptr : reinterpret_cast<DosFile*>(t);
  Io.LastBlockType = BLOCK_TYPE_INHERITED;
  UnpackEntry();
  t->FileCrc = Io.FileCrc;
  t->BytesWritten = Io.BytesWritten;
  t->BytesRead = Io.BytesRead;
  t->LastBlockType = Io.LastBlockType;
  int failed = t->BlockCount == 0xFFFFFFFFu;
  t->Whole = !failed && !Io.Overrun && Io.BytesWritten == t->Header._SizeCom &&
             Io.FileCrc == t->Header._FileCRC;
  Io.Input = nullptr;
  Io.Output = nullptr;
  Decoding = nullptr;
}

// ---- Scouting ----------------------------------------------------------------------

constexpr uint32_t SCOUT_READ = 65536;

// `count` bytes at `pos` of the archive through the scout's buffer; 0, or 1
// when the archive has fewer.
int ScoutRead(DecodeScout* s, uint32_t pos, void* out, uint32_t count) {
  if (pos < s->BufAt ||
      static_cast<uint64_t>(pos) + count > static_cast<uint64_t>(s->BufAt) + s->BufLength) {
    if (!s->Buf) s->Buf = static_cast<uint8_t*>(malloc(SCOUT_READ));
    if (!s->Buf) return 1;
    int32_t n = DosReadAt(s->Archive, pos, s->Buf, SCOUT_READ);
    s->BufAt = pos;
    s->BufLength = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (count > s->BufLength) return 1;
  }
  memcpy(out, s->Buf + (pos - s->BufAt), count);
  return 0;
}

void FreeDecodeTask(DecodeTask* t) {
  free(t->Data);
  free(t->Blocks);
  free(t);
}

// The entry header at `pos` by the walk's rules (a header that checks,
// reaching past its name), its name and where the next one starts: 0, or 1
// when the walk would stop there.
int ScoutHeader(DecodeScout* s, uint32_t pos, KLM_Header* h, char name[ENTRY_NAME_SIZE],
                uint32_t* next) {
  uint8_t bytes[KLM_SIZE];
  memset(name, 0, ENTRY_NAME_SIZE);
  if (pos > 0xFFFFFFFFu - KLM_SIZE || ScoutRead(s, pos, bytes, KLM_SIZE) != 0) return 1;
  KlmFromBytes(bytes, h);
  return CheckKlmHeader(*h) != 0 || h->_NextFile < KLM_SIZE + h->_NamLen ||
         (h->_NamLen && ScoutRead(s, pos + KLM_SIZE, name, h->_NamLen) != 0) ||
         NextEntryOffset(pos, *h, next) != 0;
}

// Reads headers on from s->Next, handing out the entries the walk will
// decode, until enough are ahead.
void Scout(DecodeScout* s) {
  uint32_t byteLimit = s->Setup.TestRun ? PendingByteLimit() * 8 : PendingByteLimit();
  uint32_t sizeLimit = s->Setup.TestRun ? TEST_TASK_LIMIT : EXTRACT_TASK_LIMIT;
  while (!s->Done && s->AheadCount < PendingTaskLimit() && s->AheadBytes < byteLimit) {
    uint32_t pos = s->Next;
    KLM_Header h;
    char name[ENTRY_NAME_SIZE];
    uint32_t next = 0;
    if (ScoutHeader(s, pos, &h, name, &next) != 0) {
      s->Done = 1;
      break;
    }
    s->Next = next;
    if (h._Flag != FLAG_WHOLE || h._SizeCom > sizeLimit || !s->Selects(name)) continue;
    if (!Grow(reinterpret_cast<void**>(&s->Ahead), &s->AheadRoom, s->AheadCount, 1,
              sizeof(DecodeTask*), 16))
      break;
    DecodeTask* t = static_cast<DecodeTask*>(calloc(1, sizeof(DecodeTask)));
    if (!t) break;
    t->Task.Run = RunDecodeTask;
    t->Archive = s->Archive;
    t->HeaderPos = pos;
    t->DataPos = pos + KLM_SIZE + h._NamLen;
    t->Header = h;
    memcpy(t->Name, name, sizeof t->Name);
    t->Setup = s->Setup;
    s->Ahead[s->AheadCount++] = t;
    s->AheadBytes += h._SizeCom;
    WorkerSubmit(&t->Task);
  }
}

// Drops the first `n` tasks ahead.
void DropAhead(DecodeScout* s, uint32_t n) {
  if (n == 0) return;  // also when nothing was ever handed out
  for (uint32_t k = 0; k < n; k++) {
    s->AheadBytes -= s->Ahead[k]->Header._SizeCom;
    EndDecodeTask(s->Ahead[k]);
  }
  memmove(s->Ahead, s->Ahead + n, (s->AheadCount - n) * sizeof(DecodeTask*));
  s->AheadCount -= n;
}

// ---- The window model ----------------------------------------------------------------

// A queued file that covers the window's first Extent bytes (the newest
// last; each covers less than the one below it, the bottom one all). No
// stream: its bytes are in the writer's window already.
struct Owner {
  uint32_t Id;
  uint32_t Extent;
  DosFile* Source;
  int64_t Length;
};
std::vector<Owner>& Owners() {
  static std::vector<Owner>* owners = new std::vector<Owner>;
  return *owners;
}

// The window positions [at, at + count) as packing `o`'s file leaves them.
void OwnerBytes(const Owner& o, uint32_t at, uint32_t count, uint8_t* out) {
  if (!o.Source) {
    memcpy(out, MainWindow() + at, count);
    return;
  }
  if (o.Length < static_cast<int64_t>(WINDOW_SIZE)) {
    if (DosReadAt(o.Source, at, out, count) != static_cast<int32_t>(count)) memset(out, 0, count);
    return;
  }
  // A file that filled the window has slid by halves: the window holds the
  // last half read and the one before it, the newer half from its start up
  // to the end of the data, the older one above that.
  uint64_t len = static_cast<uint64_t>(o.Length);
  uint64_t halves = len / 32768, rest = len % 32768;
  uint64_t base = 32768 * (halves - 1);
  uint32_t end = rest ? 32768 + static_cast<uint32_t>(rest) : 32768;
  for (uint32_t k = 0; k < count;) {
    uint32_t q = at + k;
    uint32_t run = q < end ? (end - q < count - k ? end - q : count - k) : count - k;
    uint64_t from = q < end ? base + q : base - 32768 + q;
    if (DosReadAt(o.Source, from, out + k, run) != static_cast<int32_t>(run))
      memset(out + k, 0, run);
    k += run;
  }
}

// The forecast of window positions [at, at + count) once every queued file
// is packed.
void Forecast(uint32_t at, uint32_t count, uint8_t* out) {
  std::vector<Owner>& owners = Owners();
  uint32_t cur = at, end = at + count;
  for (size_t i = owners.size(); i-- > 0 && cur < end;) {
    const Owner& o = owners[i];
    if (o.Extent <= cur) continue;
    uint32_t stop = o.Extent < end ? o.Extent : end;
    OwnerBytes(o, cur, stop - cur, out + (cur - at));
    cur = stop;
  }
}

}  // namespace

void ModelReset() {
  std::vector<Owner>& owners = Owners();
  owners.clear();
  owners.push_back(Owner{0, WINDOW_SIZE, nullptr, 0});
}

void ModelQueued(uint32_t id, DosFile* source, int64_t length) {
  if (length <= 0) return;
  std::vector<Owner>& owners = Owners();
  uint32_t extent =
      length < static_cast<int64_t>(WINDOW_SIZE) ? static_cast<uint32_t>(length) : WINDOW_SIZE;
  while (!owners.empty() && owners.back().Extent <= extent) owners.pop_back();
  owners.push_back(Owner{id, extent, source, length});
}

void ModelWritten(uint32_t id) {
  std::vector<Owner>& owners = Owners();
  for (size_t i = owners.size(); i-- > 0;) {
    if (owners[i].Id != id) continue;
    owners[i].Source = nullptr;
    return;
  }
}

int ParallelOn() {
  if (WorkerCount() < 2) return 0;
  WorkerSetThreadStart(StartWorkerThread);
  return 1;
}

uint32_t PendingTaskLimit() {
  uint32_t n = WorkerCount();
  return n * 4 < 256 ? n * 4 : 256;
}

uint32_t PendingPackLimit() {
  uint32_t n = PendingTaskLimit() * 4;
  return n < 256 ? n : 256;
}

uint32_t PendingByteLimit() {
  uint64_t bytes = static_cast<uint64_t>(WorkerCount()) * PACK_TASK_LIMIT;
  return bytes < 0x40000000u ? static_cast<uint32_t>(bytes) : 0x40000000u;
}

// ---- Packing: the writer's side -------------------------------------------------

PackTask* StartPackTask(DosFile* source, const DosStamp& stamp, uint8_t level) {
  if (stamp.Length <= 0 || stamp.Length > static_cast<int64_t>(PACK_TASK_LIMIT)) return nullptr;
  PackTask* t = static_cast<PackTask*>(calloc(1, sizeof(PackTask)));
  if (!t) return nullptr;
  t->Task.Run = RunPackTask;
  t->Source = source;
  t->Size = static_cast<uint32_t>(stamp.Length);
  t->Level = level;
  t->Before = stamp;
  // A file that never fills the window may look past its end, at what the
  // files before it leave there.
  if (t->Size < WINDOW_SIZE) {
    t->ReachAt = t->Size;
    t->ReachLength = WINDOW_SIZE - t->Size < WINDOW_REACH ? WINDOW_SIZE - t->Size : WINDOW_REACH;
    Forecast(t->ReachAt, t->ReachLength, t->Reach);
  }
  WorkerSubmit(&t->Task);
  return t;
}

int PackTaskUsable(PackTask* task, DosStamp* now) {
  if (WorkerWithdraw(&task->Task)) return 0;  // not begun: the writer packs it at once
  WorkerWait(&task->Task);
  if (task->Failed || !DosSameStamp(task->Before, task->After)) return 0;
  // The forecast must be what the window holds now (unless the file slid
  // its own bytes over it).
  if (task->ReachLength && !task->Slid &&
      memcmp(MainWindow() + task->ReachAt, task->Reach, task->ReachLength) != 0)
    return 0;
  // The worker's look after its reads is the one packing in place takes
  // after reading.
  *now = task->After;
  return 1;
}

void ReplayPackTask(const PackTask* task) {
  if (EngineBindBuffers()) return;
  Io.FileCrc = UpdateCrc(nullptr, 0);
  Io.CipherOn = 0;
  if (Job.PasswordOn && Job.Password[0]) {
    uint8_t key[CIPHER_KEY_SIZE];
    MakeCipherKey(Job.Password, key);
    CipherInit(&Cipher, key, CIPHER_KEY_SIZE);
    Io.CipherOn = Job.MultiVolume ? 0 : 1;
  }
  uint8_t inherited = Io.LastBlockType;
  uint32_t at = 0;
  for (uint32_t k = 0; k < task->StepCount; k++) {
    const PackStep& s = task->Steps[k];
    Io.SourceRead = s.SourceRead;
    Io.BytesRead = s.BytesRead;
    Io.PackedSize = s.PackedSize;
    Io.FileCrc = s.FileCrc;
    Io.LastBlockType = s.LastBlockType == BLOCK_TYPE_INHERITED ? inherited : s.LastBlockType;
    if (s.Kind == PACK_STEP_PROGRESS) {
      if (Hooks.ShowProgress) Hooks.ShowProgress(0, PROGRESS_KIND_PACK);
      continue;
    }
    memcpy(Io.OutputBuffer, task->Data + at, s.Length);
    at += s.Length;
    Io.OutputCount = s.Length;
    FlushOutput();
  }
  Io.SourceRead = task->SourceRead;
  Io.BytesRead = task->BytesRead;
  Io.PackedSize = task->PackedSize;
  Io.FileCrc = task->FileCrc;
  Io.CrcRegister = ~task->FileCrc;
  Io.OutputCount = 0;
  Io.LastBlockType = task->LastBlockType == BLOCK_TYPE_INHERITED ? inherited : task->LastBlockType;
  memcpy(Io.Window, task->Window, task->WindowLength);
}

void EndPackTask(PackTask* task) {
  if (!task) return;
  WorkerForget(&task->Task);
  free(task->Steps);
  free(task->Data);
  free(task->Window);
  free(task);
}

// ---- Decoding: the walk's side --------------------------------------------------

namespace {

// Entries this small, on average, decode faster in place than a worker can
// be handed them and they be taken back.
constexpr uint32_t SMALL_ENTRY_MEAN = 2048;
constexpr uint32_t ENTRIES_SAMPLED = 64;

// 1 when the first entries the walk will decode are, on average, small.
int FirstEntriesSmall(DecodeScout* s) {
  uint64_t bytes = 0;
  uint32_t count = 0;
  for (uint32_t pos = s->Next, seen = 0; seen < ENTRIES_SAMPLED; seen++) {
    KLM_Header h;
    char name[ENTRY_NAME_SIZE];
    uint32_t next = 0;
    if (ScoutHeader(s, pos, &h, name, &next) != 0) break;
    pos = next;
    if (h._Flag != FLAG_WHOLE || !s->Selects(name)) continue;
    bytes += h._SizeCom;
    count++;
  }
  return count > 0 && bytes < static_cast<uint64_t>(count) * SMALL_ENTRY_MEAN;
}

}  // namespace

void StartDecodeScout(DecodeScout* s, DosFile* archive, uint32_t first, const DecodeSetup& setup,
                      int (*selects)(const char* stored)) {
  memset(s, 0, sizeof *s);
  if (!ParallelOn() || !archive) return;
  s->Archive = DosShare(archive);
  if (!s->Archive) return;
  s->On = 1;
  s->Next = first;
  s->Setup = setup;
  s->Selects = selects;
  // An archive of small entries is tested as by one thread. Extracted, even
  // small ones go to workers: the worker also makes and writes the file,
  // which costs more than decoding it.
  if (setup.TestRun && FirstEntriesSmall(s)) {
    StopDecodeScout(s);
    return;
  }
  Scout(s);
}

DecodeTask* TakeDecodeTask(DecodeScout* s, uint32_t dataPos, const KLM_Header& h,
                           const char* name) {
  if (!s->On) return nullptr;
  uint32_t stale = 0;
  while (stale < s->AheadCount && s->Ahead[stale]->DataPos < dataPos) stale++;
  if (stale) DropAhead(s, stale);
  DecodeTask* t = nullptr;
  if (s->AheadCount && s->Ahead[0]->DataPos == dataPos) {
    uint8_t a[KLM_SIZE], b[KLM_SIZE];
    KlmToBytes(s->Ahead[0]->Header, a);
    KlmToBytes(h, b);
    if (!memcmp(a, b, KLM_SIZE) && !memcmp(s->Ahead[0]->Name, name, h._NamLen)) {
      t = s->Ahead[0];
      s->AheadBytes -= t->Header._SizeCom;
      memmove(s->Ahead, s->Ahead + 1, (s->AheadCount - 1) * sizeof(DecodeTask*));
      s->AheadCount--;
    }
  }
  Scout(s);
  return t;
}

int DecodeTaskUsable(DecodeScout* s, DecodeTask* task) {
  if (WorkerWithdraw(&task->Task)) return 0;
  WorkerWait(&task->Task);
  // The replayed entry is noted, so that the window can be settled later.
  return task->Whole && Grow(reinterpret_cast<void**>(&s->Debt), &s->DebtRoom, s->DebtCount, 1,
                             sizeof(DecodeScout::Replayed), 16);
}

namespace {

// What replaying the task does to the state later entries start from: the
// window (noted, to be settled later) and the last block's type.
void NoteReplayed(DecodeScout* s, const DecodeTask* task) {
  // DecodeTaskUsable made room for it.
  s->Debt[s->DebtCount++] = DecodeScout::Replayed{task->DataPos, task->Header};
  if (task->LastBlockType != BLOCK_TYPE_INHERITED) Io.LastBlockType = task->LastBlockType;
}

// The worker's side of HandDecodedWrite.
void RunWriteTask(WorkerTask* w) {
  DecodeTask* t = reinterpret_cast<DecodeTask*>(w);
  t->Written = static_cast<int8_t>(
      DosWriteNew(t->Out, t->Data, t->DataLength, t->BlockCount, t->Header._Date, t->Header._Time));
}

}  // namespace

void DeliverDecodeTask(const DecodeTask* task, int write) {
  if (EngineBindBuffers()) return;
  Io.CipherOn = 0;
  Io.Overrun = 0;
  uint32_t at = 0;
  uint8_t kind = Job.TestRun ? PROGRESS_KIND_TEST : PROGRESS_KIND_EXTRACT;
  for (uint32_t k = 0; k < task->BlockCount; k++) {
    uint32_t len = task->Blocks[k];
    // As each decoded block is delivered: written (a write that fails is
    // left out of the count, and the next block is written all the same),
    // counted, shown.
    int delivered = !write || WriteBlock(task->Data + at, len) == 0;
    at += len;
    if (!delivered) continue;
    Io.BytesWritten += len;
    if (Hooks.ShowProgress) Hooks.ShowProgress(0, kind);
  }
  Io.FileCrc = task->FileCrc;
  Io.CrcRegister = ~task->FileCrc;
  Io.BytesRead = task->BytesRead;
  Io.OutputCount = 0;
}

void ReplayDecodeTask(DecodeScout* s, const DecodeTask* task) {
  if (EngineBindBuffers()) return;
  NoteReplayed(s, task);
  DeliverDecodeTask(task, !Job.TestRun);
}

void HandDecodedWrite(DecodeScout* s, DecodeTask* task, DosFile* out) {
  NoteReplayed(s, task);
  task->Out = out;
  task->Written = DOS_NEW_NOT_WRITTEN;
  task->Task.Run = RunWriteTask;
  WorkerSubmit(&task->Task);
}

int ForgetDecodedWrite(DecodeTask* task) {
  WorkerForget(&task->Task);
  return task->Written;
}

int DecodedWriteResult(DecodeTask* task) {
  // Not taken by a worker yet: written here, the same way.
  if (WorkerWithdraw(&task->Task))
    RunWriteTask(&task->Task);
  else
    WorkerWait(&task->Task);
  return task->Written;
}

void SettleDecodeWindow(DecodeScout* s) {
  if (!s->On || !s->DebtCount) return;
  // The decoder writes an entry's bytes from the window's start on, and a
  // little past them (a match copied in wide moves, with bytes of the same
  // entry): an entry whose bytes all lie below those of later ones shows no
  // more. One of 64 KB or more wrote all of it.
  constexpr uint32_t OVERSHOOT = 64;
  std::vector<uint32_t> again;
  uint32_t covered = 0;
  for (uint32_t i = s->DebtCount; i-- > 0;) {
    uint32_t size = s->Debt[i].Header._SizeCom;
    if (size >= WINDOW_SIZE - OVERSHOOT || static_cast<uint64_t>(size) + OVERSHOOT > covered)
      again.push_back(i);
    if (size >= WINDOW_SIZE) break;
    if (size > covered) covered = size;
  }
  EngineHooks hooks = Hooks;
  EntryJob job = Job;
  BlockIo io = Io;
  Hooks = EngineHooks{};
  Hooks.ReadStream = SettleRead;
  for (size_t k = again.size(); k-- > 0;) {
    const DecodeScout::Replayed& r = s->Debt[again[k]];
    LoadDecodeJob(r.Header, s->Setup, 1);
    ResetCounters();
    Io.Input = s->Archive;
    Io.Output = nullptr;
    ReadPos = r.DataPos;
    UnpackEntry();
  }
  Hooks = hooks;
  Job = job;
  Io = io;
  s->DebtCount = 0;
}

void EndDecodeTask(DecodeTask* task) {
  if (!task) return;
  WorkerForget(&task->Task);
  if (task->Out) {
    // Handed over and never taken back.
    int result = task->Written;
    if (DosFile* f = DosEndNew(task->Out, &result)) DosClose(f);
  }
  FreeDecodeTask(task);
}

void StopDecodeScout(DecodeScout* s) {
  if (!s->On) return;
  DropAhead(s, s->AheadCount);
  SettleDecodeWindow(s);
  free(s->Debt);
  free(s->Ahead);
  free(s->Buf);
  DosClose(s->Archive);
  memset(s, 0, sizeof *s);
}
