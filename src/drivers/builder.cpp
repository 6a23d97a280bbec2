// Creating, updating and moving into an archive. Every run writes the whole
// new archive into the temporary file beside the old one; only when that file
// is complete, checked and on the disk does it take the archive's name, in one
// rename that never replaces what another run put there meanwhile (an update
// holds the archive's lock from its first read to that rename). A split
// archive's first volume takes the name as soon as it is full; a run that
// cannot finish the chain removes what it wrote of it. Files packed in move
// mode are deleted only once the archive holding them is in place and their
// entries read back from it with the CRC-32 the packer saw.
#include "drivers/builder.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/collect.h"
#include "drivers/parallel.h"
#include "drivers/volume_writer.h"
#include "engine/engine.h"
#include "format/format.h"
#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/progress.h"
#include "ui/screen.h"

BuildState Build = {};

namespace {

const char* const MethodNames[8] = {" Fastest", " Faster ", " Fast   ", " Normal ",
                                    " Good   ", " Better ", " Tight  ", " Max    "};

// ---- Engine hooks ------------------------------------------------------------------

void HookProgress(uint8_t afterFile, uint8_t kind) {
  ShowProgress(afterFile, kind);
}
void HookClearFileBar(uint8_t attribute) {
  ClearFileBar(attribute);
}
void HookMessage(const char* first, const char* second) {
  MessageBox(first, second);
}
void HookTextAttr(uint8_t attribute) {
  ConTextAttr(attribute);
}
void HookPrint(const char* text) {
  ConPuts(text);
}
// The source is read only up to the size it had when its packing began: a
// file that grows meanwhile (a log being written, the run's own output
// redirected into the walked directory) would otherwise never end, and the
// entry would hold more bytes than its header says.
struct SourceLimit {
  uint32_t Left;
};
SourceLimit Limit = {0};

int32_t HookRead(DosFile* f, void* buf, uint32_t count) {
  if (f != Build.Source) return DosRead(f, buf, count);
  // An entry that cannot be stored whole is not read on.
  if (Build.Overflow) return 0;
  if (count > Limit.Left) count = Limit.Left;
  if (count == 0) return 0;
  int32_t n = DosRead(f, buf, count);
  if (n > 0) Limit.Left -= static_cast<uint32_t>(n);
  if (n < 0) Build.ReadFailed = 1;
  return n;
}

// A write that stored only part of its bytes is carried on with the rest, for
// the entry headers and names as for the data blocks. What could be written
// is returned; a write that stored nothing ends it. Bytes that would take a
// one-file archive past the largest position a DOS file has are not written:
// the entry they belong to is cut off when its packing ends.
int32_t HookWrite(DosFile* f, const void* buf, uint32_t count) {
  if (f && f == Arc.Out && Op.VolumeCode == 0) {
    if (Build.Overflow) return static_cast<int32_t>(count);
    int64_t at = DosTell(f);
    if (at >= 0 && static_cast<uint64_t>(at) + count > Build.SizeLimit) {
      Build.Overflow = 1;
      return static_cast<int32_t>(count);
    }
  }
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  uint32_t done = 0;
  while (done < count) {
    int32_t n = DosWrite(f, p + done, count - done);
    if (n <= 0) return done ? static_cast<int32_t>(done) : n;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// The user stopped a new archive that is not being built in move mode: it is
// not kept.
void HookDiscard() {
  Build.Discard = 1;
}

void InstallHooks() {
  Hooks.ShowProgress = HookProgress;
  Hooks.ClearFileBar = HookClearFileBar;
  Hooks.MessageBox = HookMessage;
  Hooks.SetTextAttr = HookTextAttr;
  Hooks.PrintText = HookPrint;
  Hooks.WriteFailureAbort = AbortWrite;
  Hooks.WriteVolumeBlock = WriteVolumeBlock;
  Hooks.ReadStream = HookRead;
  Hooks.WriteStream = HookWrite;
  StopHooks.DeleteArchive = HookDiscard;
}

// ---- Streams -------------------------------------------------------------------------

void SetOutput(DosFile* f) {
  Arc.Out = f;
  Io.Output = f;
}

// A moved file that stays on the disk, and why: an error of the run.
void ReportNotDeleted(const char* path, const char* why) {
  ConTextAttr(0x8B);
  ConPrintf(" Could Not Delete %s\r\n", path);
  ConTextAttr(0x8F);
  char saved[sizeof Op.CurrentFile];
  snprintf(saved, sizeof saved, "%s", Op.CurrentFile);
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", path);
  char text[200];
  snprintf(text, sizeof text, "not deleted: %s", why);
  LogError(text);
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", saved);
}

int OpenTemp() {
  char name[1024];
  snprintf(name, sizeof name, "%s", Prog.BuildPath);
  Upper(name);
  const char* slash = strrchr(name, '\\');
  const char* colon = strchr(name, ':');
  size_t dirLen = slash   ? static_cast<size_t>(slash - name + 1)
                  : colon ? static_cast<size_t>(colon - name + 1)
                          : 0;
  // Only a name nothing has is taken: never another run's file, a leftover
  // of a killed run or a link planted there.
  for (uint32_t n = TEMP_FIRST_NUMBER; n <= TEMP_LAST_NUMBER; n++) {
    snprintf(Build.TempPath, sizeof Build.TempPath, "%.*sPEL_%04u.)1(", static_cast<int>(dirLen),
             name, static_cast<unsigned>(n));
    DosFile* f = DosCreateTemp(Build.TempPath, "wb+x");
    if (f) {
      SetOutput(f);
      return 0;
    }
    if (DosLastError() != DOSERR_FILE_EXISTS) break;
  }
  Build.TempPath[0] = 0;
  return 1;
}

// ---- Moved files ----------------------------------------------------------------------

// Keeps a packed file for deletion once the archive is in place and its
// entry reads back. Without room for it the file simply stays on the disk.
void RememberMoved(const char* path, const MovedFile& m) {
  uint32_t need = Build.NamesLength + static_cast<uint32_t>(strlen(path)) + 1;
  if (need > Build.NamesRoom) {
    uint32_t room = Build.NamesRoom ? Build.NamesRoom * 2 : 4096;
    while (room < need) room *= 2;
    char* grown = static_cast<char*>(realloc(Build.MovedNames, room));
    if (!grown) return ReportNotDeleted(path, "no memory to remember it");
    Build.MovedNames = grown;
    Build.NamesRoom = room;
  }
  if (Build.MovedCount == Build.MovedRoom) {
    uint32_t room = Build.MovedRoom ? Build.MovedRoom * 2 : 64;
    void* grown = realloc(Build.Moved, room * sizeof(MovedFile));
    if (!grown) return ReportNotDeleted(path, "no memory to remember it");
    Build.Moved = static_cast<MovedFile*>(grown);
    Build.MovedRoom = room;
  }
  MovedFile& slot = Build.Moved[Build.MovedCount++];
  slot = m;
  slot.NameAt = Build.NamesLength;
  strcpy(Build.MovedNames + Build.NamesLength, path);
  Build.NamesLength = need;
}

// The comment file is never deleted, however the walk reached it.
int IsCommentFile(const char* path) {
  if (!Setup.Comment || !Setup.CommentFile[0]) return 0;
  char a[4096], b[4096];
  if (DosToHostPath(path, a, sizeof a) != 0) return 0;
  if (DosToHostPath(Setup.CommentFile, b, sizeof b) != 0) return 0;
  return !strcmp(a, b);
}

// ---- Reading a moved file's entry back ------------------------------------------------

// Which file of the archive the read-back is in, and the entry's name there.
struct ReadBackState {
  uint16_t Volume;  // 0 the archive itself, n volume n - 1
  const char* Name;
  char VolumeName[1024];
};
ReadBackState Back = {};

// The name of file `volume` of the archive just written.
int ArchiveFileName(uint16_t volume, char* out, size_t room) {
  if (volume == 0) {
    int n = snprintf(out, room, "%s", Build.Target);
    return n < 0 || static_cast<size_t>(n) >= room ? 1 : 0;
  }
  return VolumeFileName(Build.Target, static_cast<uint16_t>(volume - 1), out, room);
}

// Reads and checks the entry header at the stream's position: the same
// name, and a continuation exactly when one is wanted.
int ReadBackHeader(DosFile* f, int continued, KLM_Header* h) {
  uint8_t bytes[KLM_SIZE];
  if (DosRead(f, bytes, KLM_SIZE) != static_cast<int32_t>(KLM_SIZE)) return 1;
  KlmFromBytes(bytes, h);
  if (CheckKlmHeader(*h) != 0) return 1;
  int isContinued = h->_Flag == FLAG_LAST || h->_Flag == FLAG_MIDDLE;
  if (isContinued != continued) return 1;
  char name[ENTRY_NAME_SIZE];
  if (h->_NamLen != strlen(Back.Name)) return 1;
  if (h->_NamLen && DosRead(f, name, h->_NamLen) != static_cast<int32_t>(h->_NamLen)) return 1;
  return memcmp(name, Back.Name, h->_NamLen) == 0 ? 0 : 1;
}

// The decoder's step into the next volume of the chain just written; quiet,
// and only into a volume that goes on with the same entry.
int ReadBackNextVolume(int direction) {
  if (Io.Input) DosClose(Io.Input);
  Io.Input = nullptr;
  if (direction != 1) return -1;
  Back.Volume++;
  if (ArchiveFileName(Back.Volume, Back.VolumeName, sizeof Back.VolumeName) != 0) return -1;
  DosFile* f = DosOpen(Back.VolumeName, "rb");
  if (!f) return -1;
  uint8_t main[ARH_SIZE];
  KLM_Header h;
  if (DosRead(f, main, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE) ||
      CheckArhHeader(main, ARH_SIZE) != 0 || ReadBackHeader(f, 1, &h) != 0) {
    DosClose(f);
    return -1;
  }
  Job.Header = h;
  Job.VolumeName = Back.VolumeName;
  Io.Input = f;
  return 0;
}

// 0 when the moved file's entry, read from the archive under its name,
// decodes to as many bytes as were packed with the CRC-32 the packer saw.
int ReadBackEntry(const MovedFile& m, const char* stored) {
  Back.Volume = m.Volume;
  Back.Name = stored;
  char name[1024];
  if (ArchiveFileName(m.Volume, name, sizeof name) != 0) return 1;
  DosFile* f = DosOpen(name, "rb");
  if (!f) return 1;
  KLM_Header h;
  if (DosSeek(f, m.HeaderPos, 0) != 0 || ReadBackHeader(f, 0, &h) != 0) {
    DosClose(f);
    return 1;
  }
  EngineHooks saved = Hooks;
  Hooks.ShowProgress = nullptr;
  Hooks.SetTextAttr = nullptr;
  Hooks.PrintText = nullptr;
  Hooks.ReadStream = nullptr;
  Hooks.OpenAdjacentVolume = ReadBackNextVolume;
  ResetCounters();
  Io.Input = f;
  Io.Output = nullptr;
  Job.Header = h;
  Job.ArchivePassword = Arc.Main._PassWord;
  Job.CheckByte = Arc.Main._NotUsed;
  snprintf(Job.Password, sizeof Job.Password, "%s", Prog.Password);
  Job.TestRun = 1;
  Job.CommentEntry = 0;
  UnpackEntry();
  Job.TestRun = 0;
  Hooks = saved;
  if (Io.Input) DosClose(Io.Input);
  Io.Input = nullptr;
  int whole = Job.Header._Flag == FLAG_WHOLE || Job.Header._Flag == FLAG_LAST;
  return whole && Io.FileCrc == m.Crc && Job.Header._FileCRC == m.Crc &&
                 Job.Header._SizeCom == m.Size && Io.BytesWritten == m.Size
             ? 0
             : 1;
}

// The file is still what was packed: the same length and time.
int UnchangedSince(const char* path, const MovedFile& m) {
  DosFile* f = DosOpen(path, "rb");
  if (!f) return 0;
  uint16_t date = 0, time = 0;
  int same = DosFileLength(f) == static_cast<int64_t>(m.Size) &&
             DosGetFileTime(f, &date, &time) == 0 && date == m.Date && time == m.Time;
  DosClose(f);
  return same;
}

void DeleteMovedFiles() {
  if (!Build.MovedCount) return;
  ConPrintf("\r\n");
  for (uint32_t k = 0; k < Build.MovedCount; k++) {
    const MovedFile& m = Build.Moved[k];
    const char* path = Build.MovedNames + m.NameAt;
    if (IsCommentFile(path)) continue;
    char stored[1100];
    snprintf(stored, sizeof stored, "%s", path);
    Upper(stored);
    if (ReadBackEntry(m, stored) != 0)
      ReportNotDeleted(path, "its entry does not read back whole");
    else if (!UnchangedSince(path, m))
      ReportNotDeleted(path, "it changed after it was packed");
    else
      DeleteMovedFile(path);
  }
}

void ReleaseRun() {
  free(Build.Replaced);
  Build.Replaced = nullptr;
  Build.ReplacedCount = 0;
  Build.ReplacedRoom = 0;
  free(Build.Moved);
  Build.Moved = nullptr;
  Build.MovedCount = 0;
  Build.MovedRoom = 0;
  free(Build.MovedNames);
  Build.MovedNames = nullptr;
  Build.NamesLength = 0;
  Build.NamesRoom = 0;
}

// ---- Selection -------------------------------------------------------------------------

// Marked, or in the shell the cursor record when nothing was marked as the
// run began (records unmarked during the run do not make the cursor record
// count). On the command line only the file mask chooses: with
// nothing matching, the first record of a drive's root would be a file the
// user never named.
int Chosen(uint32_t index) {
  if (IsMarked(index)) return 1;
  return !Prog.CommandMode && !Build.AnyMarked && index == Panel.Cursor;
}

// ---- The finished archive ----------------------------------------------------------------

// Reads the new archive back: its main header checks, and its entry headers
// check and follow each other up to its very last byte, one per entry
// written. A header that a failed write left behind fails this.
int VerifyNewArchive() {
  DosFile* f = Arc.Out;
  int64_t length = DosFileLength(f);
  if (length < static_cast<int64_t>(ARH_SIZE) || length > static_cast<int64_t>(Build.SizeLimit) ||
      DosSeek(f, 0, 0) != 0)
    return 1;
  uint8_t main[ARH_SIZE];
  if (DosRead(f, main, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE)) return 1;
  if (CheckArhHeader(main, ARH_SIZE) != 0) return 1;
  uint32_t pos = FirstEntryOffset(), entries = 0;
  while (pos < static_cast<uint32_t>(length)) {
    uint8_t bytes[KLM_SIZE];
    if (DosSeek(f, pos, 0) != 0) return 1;
    if (DosRead(f, bytes, KLM_SIZE) != static_cast<int32_t>(KLM_SIZE)) return 1;
    KLM_Header h;
    KlmFromBytes(bytes, &h);
    if (CheckKlmHeader(h) != 0 || h._Flag != FLAG_WHOLE) return 1;
    uint32_t next;
    if (NextEntryOffset(pos, h, &next) != 0) return 1;
    pos = next;
    entries++;
  }
  if (pos != static_cast<uint32_t>(length) || entries != Build.Entries) return 1;
  return DosSeek(f, 0, 2);
}

// Puts the finished temporary file in the archive's place: on the disk first,
// then one rename (which replaces the old archive atomically when updating,
// and never replaces anything when creating). The new archive is locked
// before it takes the name, so no other run changes it while this one reads
// its moved entries back. On any failure the temporary file goes and the
// archive stays as it was.
int PlaceNewArchive() {
  int failed = DosCommit(Arc.Out) != 0 || VerifyNewArchive() != 0;
  if (DosClose(Arc.Out) != 0) failed = 1;
  SetOutput(nullptr);
  int taken = 0;
  if (!failed) {
    DosLock* fresh = DosLockFile(Build.TempPath, 0);
    int renamed = Build.UpdateMode ? DosReplace(Build.TempPath, Build.Target)
                                   : DosRename(Build.TempPath, Build.Target);
    if (renamed == 0) {
      DosForgetTemp(Build.TempPath);
      Build.TempPath[0] = 0;
      DosUnlockFile(Build.Lock);
      Build.Lock = fresh;
      return 0;
    }
    taken = !Build.UpdateMode && DosLastError() == DOSERR_FILE_EXISTS;
    DosUnlockFile(fresh);
  }
  RemoveTempFile();
  Op.CurrentFile[0] = 0;
  if (taken) {
    // Another run created the archive while this one built it.
    char shown[1100];
    snprintf(shown, sizeof shown, "%s", Build.Target);
    ShortenPath(shown, 60, 0);
    MessageBox(" Archive is in use by another run ", shown);
    LogError("Archive not created: another run created it meanwhile");
    return 1;
  }
  MessageBox("Archive ", Build.UpdateMode ? "Cannot Be UPDATED" : "Cannot Be CREATED");
  LogError(Build.UpdateMode ? "Archive not updated, the old one is kept" : "Archive not created");
  return 1;
}

// ---- Update step pieces --------------------------------------------------------------------

// Copies `count` bytes of the old archive from its current position: 0, 1
// when a read or a write failed, 2 when the old archive had fewer bytes.
int CopyBytes(uint8_t* buf, uint32_t count) {
  while (count) {
    uint32_t piece = count < UPDATE_PIECE_SIZE ? count : UPDATE_PIECE_SIZE;
    int32_t got = DosRead(Arc.In, buf, piece);
    if (got < 0) return 1;   // as a failed write: the update cannot go on
    if (got == 0) return 2;  // the old archive ends before its entry does
    if (WriteAll(Arc.Out, buf, static_cast<uint32_t>(got)) != 0) return 1;
    count -= static_cast<uint32_t>(got);
  }
  return 0;
}

// Old entries kept as they are, copied in one piece for as long as they
// follow each other in the old archive: a run of thousands of small entries
// costs a few large reads and writes, not a few per entry.
struct KeptRun {
  uint32_t At;       // old archive position of the first byte
  uint32_t Length;   // bytes of the run
  uint32_t Entries;  // entries in it
};

// Copies the run into the new archive: 0, 1 when a read or a write failed,
// 2 when the old archive had fewer bytes.
int CopyRun(uint8_t* buf, KeptRun* run) {
  if (!run->Length) return 0;
  if (DosSeek(Arc.In, run->At, 0) != 0) return 2;
  int r = CopyBytes(buf, run->Length);
  if (r == 0) Build.Entries += run->Entries;
  run->Length = 0;
  run->Entries = 0;
  return r;
}

// " Skipping NAME \r", the name padded to 60 columns: one line for every
// entry kept, so put together here rather than formatted.
static void ShowSkipping(const char* stored) {
  char line[ENTRY_NAME_SIZE + 80];
  size_t n = strnlen(stored, ENTRY_NAME_SIZE);
  memcpy(line, " Skipping ", 10);
  memcpy(line + 10, stored, n);
  size_t at = 10 + n;
  while (at < 70) line[at++] = ' ';
  line[at++] = ' ';
  line[at++] = '\r';
  line[at] = 0;
  ConPuts(line);
}

// The old entry whose header starts at `pos` kept byte for byte (added to
// the run, which is copied first when the entry does not follow it): 0, 1
// when a read or a write failed, 2 when the old archive had fewer bytes, 3
// when the new archive would pass its limit (replaced entries grew).
int CopyEntry(uint8_t* buf, const char* stored, uint32_t pos, uint32_t length, KeptRun* run) {
  ConTextAttr(0x8A);
  ShowSkipping(stored);
  int64_t at = DosTell(Arc.Out);
  if (at < 0 || static_cast<uint64_t>(at) + run->Length + length > Build.SizeLimit) return 3;
  if (run->Length && static_cast<uint64_t>(run->At) + run->Length != pos) {
    int r = CopyRun(buf, run);
    if (r != 0) return r;
  }
  if (!run->Length) run->At = pos;
  run->Length += length;
  run->Entries++;
  return 0;
}

// Room for one more name in the replaced-names table; 0 when there is none.
int GrowReplaced() {
  if (Build.ReplacedCount < Build.ReplacedRoom) return 1;
  uint32_t room = Build.ReplacedRoom ? Build.ReplacedRoom * 2 : 64;
  void* grown = realloc(Build.Replaced, room * sizeof(uint32_t));
  if (!grown) return 0;
  Build.Replaced = static_cast<uint32_t*>(grown);
  Build.ReplacedRoom = room;
  return 1;
}

int IsFileOnDisk(const char* path) {
  uint8_t attr = 0;
  return DosGetAttr(path, &attr) == 0 && !(attr & FA_DIREC);
}

// ---- The update step's copying ---------------------------------------------------

// State of the update step that the writing of its entries keeps.
struct UpdateRun {
  uint8_t* Buf;  // the copy buffer
  KeptRun Run;   // old entries kept, not yet copied
  int Failed, WriteFailed, Damaged, TooLarge;
};
UpdateRun Upd = {};

// Notes what a copy gave: 0, 1 a read or write failed, 2 the old archive
// ends early, 3 the new one would pass its limit.
void CopyFailed(int r) {
  if (r != 0) Upd.Failed = 1;
  if (r == 1) Upd.WriteFailed = 1;
  if (r == 2) Upd.Damaged = 1;
  if (r == 3) Upd.TooLarge = 1;
}

// ---- Entries waiting for the writer --------------------------------------------------
// The walk goes on ahead of the archive while workers pack the files it
// found: each file (or old entry to keep) waits in this queue, in the walk's
// order, and is written when its turn comes, exactly as it would have been
// written in place. The walk itself only ever runs ahead over steps that
// show nothing: before anything it shows (an error box, the stop question)
// every entry before it is written, and an entry whose writing ends the run
// (the user declined the next volume, a copy failed) drops all after it, as
// the walk would never have reached them. With one worker each entry is
// written the moment it is queued.

enum : uint8_t { QUEUED_FILE = 0, QUEUED_KEEP = 1 };
struct QueuedEntry {
  uint8_t Kind;
  // A file: its open stream (nullptr for an old entry whose file could not
  // be opened), the walk's names and the file's DOS time as they were when
  // the walk came to it, and the worker packing it (if any).
  DosFile* Source = nullptr;
  PackTask* Task = nullptr;
  uint32_t Id = 0;     // in the window model (0: not in it)
  uint32_t Bytes = 0;  // counted against the queue's byte limit
  uint8_t Waits = 0;   // large: written only when the queue is full or drained
  uint16_t Date = 0, Time = 0;
  uint8_t Replacing = 0;
  std::string CurrentFile, StoredName;
  std::string AfterCurrent;  // the walk's current file name once done with it
  // An old entry (kept, or replaced by the file): the entries kept before
  // a replaced one are copied first, and the old entry stays when the file
  // cannot be stored.
  uint8_t Old = 0;
  std::string Stored;
  uint32_t Pos = 0, NextFile = 0;
};

struct WriterQueue {
  uint8_t On;  // workers pack; otherwise every entry is written at once
  std::deque<QueuedEntry> Entries;
  uint32_t Bytes;
  // The current file name as the walk would have it after the last entry
  // written, and whether entries were dropped (the walk then ends with it).
  std::string WrittenCurrent;
  uint8_t Dropped;
  uint32_t NextId;
  uint32_t Found;  // files the counting walk found for this run
};
WriterQueue Queue = {};

// The run ends: stopped (the next volume declined, the chain full) or the
// update step failed.
int RunStops() {
  return (Op.Stop != 0 && Op.Stop != 7) || Upd.Failed;
}

void ReleaseEntry(QueuedEntry& e) {
  EndPackTask(e.Task);
  e.Task = nullptr;
  if (e.Source) DosClose(e.Source);
  e.Source = nullptr;
}

// The entries after the one that ended the run: never written, as the walk
// would never have come to them.
void DropQueued() {
  for (QueuedEntry& e : Queue.Entries) ReleaseEntry(e);
  Queue.Entries.clear();
  Queue.Bytes = 0;
  Queue.Dropped = 1;
}

// Writes one entry in its turn, with the walk's names of its time.
void WriteQueued(QueuedEntry& e) {
  if (e.Kind == QUEUED_KEEP) {
    CopyFailed(CopyEntry(Upd.Buf, e.Stored.c_str(), e.Pos, e.NextFile, &Upd.Run));
    return;
  }
  static char current[sizeof Op.CurrentFile], stored[sizeof Op.StoredName];
  memcpy(current, Op.CurrentFile, sizeof current);
  memcpy(stored, Op.StoredName, sizeof stored);
  uint8_t replacing = Op.Replacing;
  uint16_t date = Build.SourceDate, time = Build.SourceTime;
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", e.CurrentFile.c_str());
  snprintf(Op.StoredName, sizeof Op.StoredName, "%s", e.StoredName.c_str());
  int packed = 0, go = 1;
  if (e.Old) {
    ConTextAttr(0x8A);
    // The entries kept before this one go first: the new one follows them.
    int r = CopyRun(Upd.Buf, &Upd.Run);
    CopyFailed(r);
    go = r == 0;
    if (go) Queue.WrittenCurrent = e.Stored;
  } else {
    Queue.WrittenCurrent = e.AfterCurrent;
  }
  if (go && e.Source) {
    Op.Replacing = e.Replacing;
    Build.SourceDate = e.Date;
    Build.SourceTime = e.Time;
    Build.Source = e.Source;
    Build.Task = e.Task;
    AddFileToArchive();
    Build.Source = nullptr;
    Build.Task = nullptr;
    // A file that could not be stored leaves the old entry as it was.
    packed = !Build.NotStored;
  }
  if (e.Id) ModelWritten(e.Id);
  ReleaseEntry(e);
  Op.Replacing = 0;
  if (go && e.Old && !packed)
    CopyFailed(CopyEntry(Upd.Buf, e.Stored.c_str(), e.Pos, e.NextFile, &Upd.Run));
  memcpy(Op.CurrentFile, current, sizeof current);
  memcpy(Op.StoredName, stored, sizeof stored);
  Op.Replacing = replacing;
  Build.SourceDate = date;
  Build.SourceTime = time;
}

// Writes the entries at the head of the queue that are ready (packed, or
// needing no worker); with `all`, every entry, waiting as needed. When the
// queue has grown past its limits the head is written whatever it waits for.
void WriteReady(int all) {
  while (!Queue.Entries.empty()) {
    QueuedEntry& head = Queue.Entries.front();
    int full = Queue.Entries.size() > PendingPackLimit() || Queue.Bytes > PendingByteLimit();
    int ready = head.Task ? WorkerFinished(&head.Task->Task) : !head.Waits;
    if (!all && !full && !ready) break;
    QueuedEntry e = std::move(head);
    Queue.Entries.pop_front();
    Queue.Bytes -= e.Bytes;
    WriteQueued(e);
    if (RunStops()) {
      DropQueued();
      break;
    }
  }
}

// Queues an entry (with one worker: writes it at once).
void QueueEntry(QueuedEntry&& e) {
  if (RunStops()) {
    ReleaseEntry(e);
    return;
  }
  if (!Queue.On) {
    WriteQueued(e);
    if (RunStops()) Queue.Dropped = 1;
    return;
  }
  if (e.Kind == QUEUED_FILE && e.Source) {
    DosStamp stamp;
    if (DosFileStamp(e.Source, &stamp) == 0) {
      e.Task = StartPackTask(e.Source, stamp, Setup.Level);
      e.Waits = !e.Task && stamp.Length > 0;
      e.Id = ++Queue.NextId;
      ModelQueued(e.Id, e.Source, stamp.Length);
    }
    if (e.Task) e.Bytes = e.Task->Size;
  }
  Queue.Bytes += e.Bytes;
  Queue.Entries.push_back(std::move(e));
  WriteReady(0);
}

// A new walk begins (the update step, the main loop). A lone file is packed
// in place: a worker would only add its start to the run.
void StartQueue() {
  Queue.On = Queue.Found > 1 && ParallelOn();
  Queue.Entries.clear();
  Queue.Bytes = 0;
  Queue.WrittenCurrent = Op.CurrentFile;
  Queue.Dropped = 0;
  Queue.NextId = 0;
  if (Queue.On) ModelReset();
}

// The walk has ended: every entry is written, and when some were dropped
// the walk ends with the names it had when the last one written was done.
void EndQueue() {
  WriteReady(1);
  if (Queue.Dropped)
    snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", Queue.WrittenCurrent.c_str());
  Queue.Dropped = 0;
}

// ---- Main loop pieces ------------------------------------------------------------------

void PackDirectoryRecord(uint32_t index) {
  const PanelEntry& e = Panel.Items[index];
  char name[16];
  PanelEntryName(name, e, 0);
  char pattern[1200];
  if (!Prog.CommandMode) {
    snprintf(pattern, sizeof pattern, "%s\\*.*", name);
    Upper(pattern);
    CollectFiles(pattern, 0);
    SetMark(index, 0);
    return;
  }
  // Each mask of the command line that chose this directory walks it.
  for (uint32_t k = 0; k < FileMaskCount() && (Op.Stop == 0 || Op.Stop == 7); k++) {
    UseFileMask(k);
    if (FileMaskCount() > 1 && !MatchesPanelMask(index, Prog.PanelMask)) continue;
    if (!Prog.RelDir[0]) {
      // Below the current directory only with the recurse switch, and only
      // where the counting walk went: a file part other than "*.*" never
      // descends.
      int all = !strcmp(Prog.NameMask, "*") && !strcmp(Prog.ExtMask, "*");
      if (!Prog.Recurse || !all) continue;
      snprintf(pattern, sizeof pattern, "%s\\%s.%s", name, Prog.NameMask, Prog.ExtMask);
    } else {
      snprintf(pattern, sizeof pattern, "%s%s.%s", Prog.RelDir, Prog.NameMask, Prog.ExtMask);
    }
    Upper(pattern);
    CollectFiles(pattern, 0);
  }
  SetMark(index, 0);
}

void PackFileRecord(uint32_t index) {
  const PanelEntry& e = Panel.Items[index];
  Op.StoredName[0] = 0;
  PanelEntryName(Op.CurrentFile, e, 0);
  if (Setup.Exceptions && IsExcepted(Op.CurrentFile)) return;
  if (Build.UpdateMode && WasReplaced(Op.CurrentFile)) return;
  if (!IsNotArchiveFile(Op.CurrentFile)) return;
  DosFile* in = DosOpen(Op.CurrentFile, "rb");
  if (!in) {
    if (WalkBarrier()) return;
    MessageBox("Unable to open file", Op.CurrentFile);
    char text[1100];
    snprintf(text, sizeof text, "Unable to open file%s", Op.CurrentFile);
    LogError(text);
    return;
  }
  DosGetFileTime(in, &Build.SourceDate, &Build.SourceTime);
  PackSource(in, nullptr);
  SetMark(index, 0);
}

// ---- Start of a run -----------------------------------------------------------------

// The name the archive's directory lists it under (its 8.3 name or alias).
void NoteTargetListing() {
  Build.TargetListed[0] = 0;
  DosFindData fd;
  if (DosFindFirst(Build.Target, FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_ARCH, &fd) != 0) return;
  snprintf(Build.TargetListed, sizeof Build.TargetListed, "%s", fd.name);
  DosFindClose(&fd);
}

// The archive name as it stands: 1 an archive to update (Arc.In open, main
// header read), 0 no such file, -1 a file that is no archive or cannot be
// opened (refused: it is never overwritten).
int ProbeArchive() {
  Op.Updating = 0;
  if (OpenArchiveForUpdate(Build.Target) && ReadMainHeader() == 0) return 1;
  int opened = Arc.In != nullptr;
  CloseArchive();
  if (!DosExists(Build.Target)) return 0;
  char shown[1100];
  snprintf(shown, sizeof shown, "%s", Build.Target);
  ShortenPath(shown, 60, 0);
  uint8_t attr = 0;
  if (DosGetAttr(Build.Target, &attr) == 0 && (attr & FA_DIREC))
    MessageBox(shown, "Is a Directory, Not an Archive");
  else if (!opened && (attr & FA_RDONLY))
    MessageBox(shown, "Is Read-Only, Cannot Be MODIFIED");
  else if (!opened)
    MessageBox(shown, "Cannot Be OPENED");
  else
    MessageBox(shown, "Is Not a PEL Archive, Left Unchanged");
  return -1;
}

// 1 when the path has a ".." component.
int ClimbsUp(const char* path) {
  for (const char* p = path; *p;) {
    size_t n = strcspn(p, "\\");
    if (n == 2 && p[0] == '.' && p[1] == '.') return 1;
    p += n;
    if (*p) p++;
  }
  return 0;
}

// Step 4's refusals, and the combinations this build cannot carry.
int Refused() {
  // Stored names stay below the directory they are relative to: a name with
  // ".." in it could never be extracted where it came from.
  if (Prog.CommandMode && ClimbsUp(Prog.RelDir)) {
    MessageBox("A path with \"..\"", "Cannot Be STORED");
    return 1;
  }
  uint8_t oldVol = Build.UpdateMode ? Arc.VolCode : 0;
  uint8_t oldPass = Build.UpdateMode ? Arc.Protected : 0;
  if ((oldVol != 0 || Op.VolumeCode != 0) && (Prog.PasswordOn || oldPass)) {
    MessageBox("Cannot create multi-volumes with", " Password ");
    return 1;
  }
  // An empty password would give an archive that claims a password but
  // has no key.
  if (Prog.PasswordOn && !Prog.Password[0]) {
    MessageBox(" Password ", "Cannot Be EMPTY");
    return 1;
  }
  if (Build.UpdateMode && (oldVol != 0 || Op.VolumeCode != 0)) {
    MessageBox("Can not UPDATE VOLUMED archives", "or normal archives with new volume");
    return 1;
  }
  if (Build.UpdateMode && Arc.Locked) {
    MessageBox("Archive is Locked", "Cannot Be MODIFIED");
    return 1;
  }
  return 0;
}

void ResetRun() {
  Build.UpdateMode = 0;
  Build.MemoryForUpdate = 1;
  if (!Build.SizeLimit) Build.SizeLimit = ARCHIVE_SIZE_LIMIT;
  Build.Overflow = 0;
  Build.ReadFailed = 0;
  Build.NotStored = 0;
  Build.Discard = 0;
  Build.Failed = 0;
  Build.Commented = 0;
  Build.Entries = 0;
  Build.TempPath[0] = 0;
  ReleaseRun();
  Op.Replacing = 0;
  Op.Updating = 0;
  Op.CommentMode = 0;
  Op.VolumeCode = Setup.Volume;
  Op.MultiVolume = 0;
  Op.InShell = Prog.CommandMode ? 0 : 1;
  // The y switch stays in force for the whole command.
  if (!Prog.CommandMode) Prog.AssumeYes = 0;
}

// Step 7: the main header and the comment entry of a new archive.
int StartNewArchive() {
  if (!Setup.Comment) return WriteArchiveHeader();
  DosFile* in = DosOpen(Setup.CommentFile, "rb");
  if (!in) {
    MessageBox("Unable to open file", Setup.CommentFile);
    char text[1100];
    snprintf(text, sizeof text, "Unable to open file%s", Setup.CommentFile);
    LogError(text);
    Setup.Comment = 0;
    return WriteArchiveHeader();
  }
  if (DosFileLength(in) <= 0) {
    DosClose(in);
    Setup.Comment = 0;  // an empty comment file gives no comment
    int r = WriteArchiveHeader();
    Setup.Comment = 1;
    return r;
  }
  Op.CommentMode = 1;
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "COMMENT");
  snprintf(Op.StoredName, sizeof Op.StoredName, "COMMENT");
  int r = WriteArchiveHeader();
  if (r == 0) {
    DosGetFileTime(in, &Build.SourceDate, &Build.SourceTime);
    Build.Source = in;
    AddFileToArchive();
    Build.Source = nullptr;
    Build.Commented = 1;
  }
  DosClose(in);
  Op.CommentMode = 0;
  Op.StoredName[0] = 0;
  return r;
}

void MainLoop(int32_t last) {
  StartQueue();
  for (int32_t i = 0; i <= last && (Op.Stop == 0 || Op.Stop == 7); i++) {
    uint32_t u = static_cast<uint32_t>(i);
    if (!strcmp(Panel.Items[u].Name, "..")) continue;
    // Records the run leaves alone cost no stop test.
    if (!Chosen(u)) continue;
    if (WalkCheckAbort() == 1) break;
    if (IsDirectoryRecord(u))
      PackDirectoryRecord(u);
    else
      PackFileRecord(u);
    if (!Build.AnyMarked) break;
  }
  EndQueue();
}

void Summary(uint32_t start) {
  ConTextAttr(0x8E);
  ConPrintf(" Done, %ld file(s) processed", static_cast<long>(Op.Processed));
  if (Op.BytesToPack != 0) {
    ClearFileBar(0x82);
    DrawPercentBar(3, 21, 0x8E, static_cast<int>(Percent(Op.TotalPacked, Op.BytesToPack)),
                   "Global %", 0);
  }
  Op.TotalPacked = 0;
  Op.BytesToPack = 0;
  if (Arc.Out) FlushOutput();
  ShowElapsedTime(start, Op.Processed);
  if (!Prog.CommandMode) WaitKeyOrClick();
  Op.Stop = 0;
}

}  // namespace

// ---- Interfaces ----------------------------------------------------------------------

int WriteAll(DosFile* f, const void* data, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count) {
    int32_t n = DosWrite(f, p, count);
    if (n <= 0) return 1;
    p += n;
    count -= static_cast<uint32_t>(n);
  }
  return 0;
}

void FormatElapsedTime(char* out, unsigned room, uint32_t ticks, uint32_t files) {
  uint64_t tenths = static_cast<uint64_t>(ticks) * 100u / 182u;
  int n = snprintf(out, room, " %d.%d sec", static_cast<int>(tenths / 10),
                   static_cast<int>(tenths % 10));
  if (tenths == 0 || n < 0 || static_cast<unsigned>(n) >= room) return;
  uint64_t rate = static_cast<uint64_t>(files) * 100u / tenths;  // tenths of files per second
  snprintf(out + n, room - static_cast<unsigned>(n), ",  %d.%d files/sec. ",
           static_cast<int>(rate / 10), static_cast<int>(rate % 10));
}

void ShowElapsedTime(uint32_t startTicks, uint32_t files) {
  const uint32_t day = 1573040u;  // ticks from midnight to midnight
  uint32_t now = BiosTicks();
  uint32_t ticks = now >= startTicks ? now - startTicks : now + day - startTicks;
  char line[96];
  FormatElapsedTime(line, sizeof line, ticks, files);
  ConPuts(line);
}

int CreateTempFile() {
  if (OpenTemp() == 0) return 0;
  MessageBox(" Temporary FILE ", "Cannot Be CREATED");
  return 1;
}

int WriteArchiveHeader() {
  uint8_t single = Op.VolumeCode == 0;
  uint8_t password = Prog.PasswordOn && single ? 1 : 0;
  uint8_t check = 0;
  if (Prog.Password[0] && single) {
    uint8_t key[CIPHER_KEY_SIZE];
    MakeCipherKey(Prog.Password, key);
    CipherState state;
    CipherInit(&state, key, CIPHER_KEY_SIZE);
    uint8_t first = 0;
    CipherApply(&state, &first, 1);
    check = MakePasswordCheck(first);
  }
  ARH_Header h;
  FillArhHeader(&h, password, Setup.Comment ? 1 : 0, check, Op.VolumeCode);
  uint8_t bytes[ARH_SIZE];
  ArhToBytes(h, bytes);
  Arc.Main = h;
  if (WriteAll(Arc.Out, bytes, ARH_SIZE) != 0) {
    MessageBox("Archive ", "Cannot Be CREATED");
    return 1;
  }
  return 0;
}

void ReportFileFailure(const char* name, const char* first, const char* second, const char* text) {
  MessageBox(first, second);
  char saved[sizeof Op.CurrentFile];
  snprintf(saved, sizeof saved, "%s", Op.CurrentFile);
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", name);
  LogError(text);
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", saved);
}

void ReportTooLarge(const char* name) {
  char first[1200];
  snprintf(first, sizeof first, " Too large to store: %s ", name);
  ReportFileFailure(name, first, "", "too large to store (4 GB or more)");
}

void PackSource(DosFile* in, const char* afterCurrent) {
  QueuedEntry e;
  e.Kind = QUEUED_FILE;
  e.Source = in;
  e.Date = Build.SourceDate;
  e.Time = Build.SourceTime;
  e.Replacing = Op.Replacing;
  e.CurrentFile = Op.CurrentFile;
  e.StoredName = Op.StoredName;
  e.AfterCurrent = afterCurrent ? afterCurrent : Op.CurrentFile;
  QueueEntry(std::move(e));
}

int WalkBarrier() {
  if (!Queue.On) return 0;
  WriteReady(1);
  return RunStops();
}

namespace {

int CatchUp() {
  if (!Queue.On || Queue.Entries.empty()) return 0;
  WriteReady(1);
  return RunStops();
}

}  // namespace

int WalkCheckAbort() {
  return CheckAbortAfter("Abort Compression", 1, CatchUp);
}

void AddFileToArchive() {
  char stored[1100];
  snprintf(stored, sizeof stored, "%s", Op.StoredName[0] ? Op.StoredName : Op.CurrentFile);
  Upper(stored);
  int64_t size = -1;
  uint16_t startDate = 0, startTime = 0;
  // A worker's packing stands for packing here when the file stayed as it
  // was while the worker read it (its look after reading gives the length
  // and time), and its blocks all fit the archive.
  DosStamp now;
  int replay = Build.Task && Build.Task->Level == Setup.Level && PackTaskUsable(Build.Task, &now);
  if (replay) {
    size = now.Length;
    startDate = now.Date;
    startTime = now.Time;
  } else if (DosFileState(Build.Source, &size, &startDate, &startTime) != 0) {
    size = -1;
  }
  Build.NotStored = 0;
  if (size <= 0) return;
  // _SizeCom holds 32 bits: a larger file is never stored cut short.
  if (size > static_cast<int64_t>(0xFFFFFFFFu)) {
    Build.NotStored = 1;
    return ReportTooLarge(stored);
  }
  Op.FileSize = static_cast<uint32_t>(size);
  ConTextAttr(0x8F);
  ClearFileBar(0x8E);
  ResetCounters();
  Io.Input = Build.Source;
  Io.Output = Arc.Out;
  Job.StoredName = stored;
  Job.SourceSize = static_cast<uint32_t>(size);
  Job.SourceTime = Build.SourceTime;
  Job.SourceDate = Build.SourceDate;
  Job.Level = Setup.Level;
  Job.PasswordOn = Prog.PasswordOn && Op.VolumeCode == 0 ? 1 : 0;
  snprintf(Job.Password, sizeof Job.Password, "%s", Prog.Password);
  Job.MultiVolume = Op.VolumeCode != 0 ? 1 : 0;
  Limit.Left = static_cast<uint32_t>(size);
  Build.Overflow = 0;
  Build.ReadFailed = 0;
  // The entry starts in the file of the chain being written now.
  uint16_t volume = Volume.Number;
  if (replay && Op.VolumeCode == 0) {
    int64_t at = DosTell(Arc.Out);
    uint64_t end = static_cast<uint64_t>(at) + KLM_SIZE +
                   (strlen(stored) > 255 ? 255 : strlen(stored)) + Build.Task->DataLength;
    if (at < 0 || end > Build.SizeLimit) replay = 0;
  }

  // PackEntry's steps, with the size the entry gets taken from what was
  // read: a file that shrank while it was packed is stored as it was read.
  ClearFileBar(0x8E);
  WriteProvisionalHeader();
  uint32_t headerPos = Job.HeaderPos;
  if (replay)
    ReplayPackTask(Build.Task);
  else
    PackEntryData();
  if (Build.Overflow) {
    // Nothing of the entry stays: the archive ends where it began.
    Build.Overflow = 0;
    Build.NotStored = 1;
    if (DosSetLength(Arc.Out, headerPos) != 0 || DosSeek(Arc.Out, 0, 2) != 0) Build.Failed = 1;
    Job.StoredName = nullptr;
    Io.Input = nullptr;
    ReportFileFailure(stored, " Archive would pass 4 GB ", stored,
                      "not stored: the archive would pass 4 GB");
    return;
  }
  Job.SourceSize = Io.SourceRead;
  WriteFinalHeader(1);
  Job.StoredName = nullptr;
  Io.Input = nullptr;
  Build.Entries++;
  Op.Processed++;
  ShowProgress(1, PROGRESS_PACK);

  // A replayed file was seen unchanged from before its packing to the end of its reading.
  int64_t sizeNow = size;
  uint16_t dateNow = startDate, timeNow = startTime;
  if (!replay && DosFileState(Build.Source, &sizeNow, &dateNow, &timeNow) != 0) sizeNow = -1;
  if (Build.ReadFailed) {
    ReportFileFailure(stored, "Unable to read file", stored, "Unable to read file");
  } else if (Io.SourceRead != size || sizeNow != size || dateNow != startDate ||
             timeNow != startTime) {
    char first[1200];
    snprintf(first, sizeof first, " %s changed while packing ", stored);
    ReportFileFailure(stored, first, "", "changed while packing");
  } else if (Op.MoveMode && !Op.CommentMode) {
    // A changed file is never moved: its entry does not hold it as it is.
    MovedFile m = {};
    m.Crc = Io.FileCrc;
    m.Size = Io.SourceRead;
    m.Date = startDate;
    m.Time = startTime;
    m.Volume = volume;
    m.HeaderPos = headerPos;
    RememberMoved(stored, m);
  }
}

void DeleteMovedFile(const char* path) {
  if (!Op.MoveMode) return;
  DosDelete(path);
  if (DosExists(path)) return ReportNotDeleted(path, "it cannot be deleted");
  ConTextAttr(0x8B);
  ConPrintf("  Deleting  %s\r\n", path);
  ConTextAttr(0x8F);
}

int IsTempFileName(const char* name) {
  if (strlen(name) != 12 || strncasecmp(name, "PEL_", 4) != 0 || strcmp(name + 8, ".)1(") != 0)
    return 0;
  for (int k = 4; k < 8; k++)
    if (!isdigit(static_cast<unsigned char>(name[k]))) return 0;
  return 1;
}

void RemoveTempFile() {
  if (Arc.Out) DosClose(Arc.Out);
  SetOutput(nullptr);
  if (!Build.TempPath[0]) return;
  DosDelete(Build.TempPath);
  DosForgetTemp(Build.TempPath);
  Build.TempPath[0] = 0;
}

int LockArchive(const char* name, DosLock** lock) {
  *lock = nullptr;
  if (!DosExists(name)) return 0;
  *lock = DosLockFile(name, ARCHIVE_LOCK_WAIT_MS);
  if (*lock || DosLastError() != DOSERR_LOCK_VIOLATION) return 0;
  char shown[1100];
  snprintf(shown, sizeof shown, "%s", name);
  ShortenPath(shown, 60, 0);
  MessageBox(" Archive is in use by another run ", shown);
  return 1;
}

namespace {

// 1 when the loaded command-line mask chooses the upper-cased stored name.
int MaskCovers(const char* up) {
  NameParts parts;
  SplitName(up, &parts);
  if (Prog.NameMask[0] == '*' && Prog.ExtMask[0] == '*')
    return !strncmp(parts.Dir, Prog.RelDir, strlen(Prog.RelDir));
  return !strcmp(parts.Dir, Prog.RelDir) &&
         Match(Prog.NameMask, parts.Name, static_cast<int>(strlen(Prog.NameMask)),
               static_cast<int>(strlen(parts.Name))) &&
         Match(Prog.ExtMask, parts.Ext, static_cast<int>(strlen(Prog.ExtMask)),
               static_cast<int>(strlen(parts.Ext)));
}

}  // namespace

void NotePacked(const char* stored) {
  if (FileMaskCount() < 2 || !GrowReplaced()) return;
  Build.Replaced[Build.ReplacedCount++] = NameCrc(stored);
}

namespace {

// The panel's records by upper-cased name ("NAME\" for a directory) while an
// update runs, so that finding the record an entry stands for costs the same
// among ten records as among thirty thousand.
std::unordered_map<std::string, uint32_t> RecordIndex;
int32_t IndexedLast = -1;

void IndexRecords(int32_t last) {
  RecordIndex.clear();
  RecordIndex.reserve(static_cast<size_t>(last + 1));
  for (int32_t i = 0; i <= last; i++) {
    uint32_t u = static_cast<uint32_t>(i);
    if (!strcmp(Panel.Items[u].Name, "..")) continue;
    char name[20];
    PanelEntryName(name, Panel.Items[u], IsDirectoryRecord(u));
    Upper(name);
    RecordIndex.emplace(name, u);
  }
  IndexedLast = last;
}

void ForgetRecords() {
  RecordIndex = {};
  IndexedLast = -1;
}

// Record u when it is chosen and stands for the upper-cased stored name `up`
// (the file itself, or a directory above it): 1 when the entry is to be
// replaced, -1 when the record does not decide it.
int Covers(uint32_t u, const char* up) {
  if (!Chosen(u)) return -1;
  const PanelEntry& e = Panel.Items[u];
  if (!strcmp(e.Name, "..")) return -1;
  int dir = IsDirectoryRecord(u);
  char name[20];
  PanelEntryName(name, e, dir);
  Upper(name);
  int covers = dir ? strncmp(up, name, strlen(name)) == 0 : strcmp(up, name) == 0;
  if (!covers) return -1;
  if (!dir) SetMark(u, 0);
  if (!Prog.CommandMode) return 1;
  return AnyFileMask(MaskCovers, up) ? 1 : -1;
}

}  // namespace

// Whether some chosen record could stand for the stored name, with no side
// effect: an entry no record stands for is copied without a look at the disk.
static int MayReplace(const char* stored, int32_t last) {
  if (IndexedLast != last) return 1;
  char up[ENTRY_NAME_SIZE + 8];
  snprintf(up, sizeof up, "%s", stored);
  Upper(up);
  auto file = RecordIndex.find(up);
  if (file != RecordIndex.end() && Chosen(file->second)) return 1;
  const char* slash = strchr(up, '\\');
  if (!slash) return 0;
  auto dir = RecordIndex.find(std::string(up, static_cast<size_t>(slash - up + 1)));
  return dir != RecordIndex.end() && Chosen(dir->second);
}

int IsReplaceTarget(const char* stored, int32_t last) {
  char up[ENTRY_NAME_SIZE + 8];
  snprintf(up, sizeof up, "%s", stored);
  Upper(up);
  if (IndexedLast != last) {
    for (int32_t i = 0; i <= last; i++)
      if (Covers(static_cast<uint32_t>(i), up) == 1) return 1;
    return 0;
  }
  // Only the file of that name and the directory of its first component can
  // stand for it; they decide in the order of the panel.
  uint32_t found[2];
  int n = 0;
  auto file = RecordIndex.find(up);
  if (file != RecordIndex.end()) found[n++] = file->second;
  if (const char* slash = strchr(up, '\\')) {
    auto dir = RecordIndex.find(std::string(up, static_cast<size_t>(slash - up + 1)));
    if (dir != RecordIndex.end()) found[n++] = dir->second;
  }
  if (n == 2 && found[1] < found[0]) std::swap(found[0], found[1]);
  for (int k = 0; k < n; k++)
    if (Covers(found[k], up) == 1) return 1;
  return 0;
}

int UpdateArchive(const char* name, int32_t last) {
  ConTextAttr(0x8A);
  uint8_t* buf = static_cast<uint8_t*>(malloc(UPDATE_BUFFER_SIZE));
  if (!buf) {
    MessageBox("Not Enough", "MEMORY");
    return 1;
  }
  char upper[1100];
  snprintf(upper, sizeof upper, "%s", name);
  Upper(upper);
  ConPrintf("UpDating PEL Archive %s\r\n", upper);
  if (CreateTempFile() != 0) {
    free(buf);
    return 1;
  }
  // The update checks: volumes, a protected archive, a password for this run.
  // (A refusal there has shown its own box.)
  Upd = UpdateRun{};
  Upd.Buf = buf;
  Upd.Failed = ReadMainHeader() != 0;
  if (!Upd.Failed) {
    uint8_t main[ARH_SIZE];
    ArhToBytes(Arc.Main, main);
    Upd.Failed = Upd.WriteFailed = WriteAll(Arc.Out, main, ARH_SIZE) != 0;
  }
  char dir[1100];
  snprintf(dir, sizeof dir, "%s", Panel.Dir);
  size_t dirLen = strlen(dir);
  if (dirLen && dir[dirLen - 1] != '\\') strcat(dir, "\\");

  Arc.WalkPos = 0;
  uint32_t index = 0;
  IndexRecords(last);
  StartQueue();
  while (!Upd.Failed) {
    if (WalkCheckAbort() == 1) {
      Upd.Failed = 1;
      break;
    }
    uint64_t at = static_cast<uint64_t>(FirstEntryOffset()) + Arc.WalkPos;
    if (at > 0xFFFFFFFFu || DosSeek(Arc.In, static_cast<int64_t>(at), 0) != 0) break;
    uint32_t pos = static_cast<uint32_t>(at);
    char stored[ENTRY_NAME_SIZE];
    if (ReadEntryHeader(stored) != 0) break;
    KLM_Header entry = Arc.Entry;
    uint32_t next;
    if (NextEntryOffset(pos, entry, &next) != 0) break;
    char diskPath[1400];
    char upStored[ENTRY_NAME_SIZE];
    snprintf(upStored, sizeof upStored, "%s", stored);
    Upper(upStored);
    snprintf(diskPath, sizeof diskPath, "%s%s", dir, upStored);
    // The comment entry stays as it is; it is no file of the directory.
    int isComment = index == 0 && Arc.Main._Commented;
    int replace = !isComment && MayReplace(stored, last) && IsFileOnDisk(diskPath) &&
                  IsReplaceTarget(stored, last) &&
                  Build.MemoryForUpdate;
    if (replace && !GrowReplaced()) {
      if (WalkBarrier()) break;
      MessageBox(" Not Enough Memory To UpDate Archive ", " Skipping The Rest of Files ");
      Build.MemoryForUpdate = 0;
      replace = 0;
    }
    QueuedEntry e;
    e.Stored = stored;
    e.Pos = pos;
    e.NextFile = entry._NextFile;
    if (replace) {
      // Packed afresh from its file; the old entry stays when the file is
      // the archive itself, cannot be opened or cannot be stored.
      Build.Replaced[Build.ReplacedCount++] = NameCrc(stored);
      e.Kind = QUEUED_FILE;
      e.Old = 1;
      snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", stored);
      Op.StoredName[0] = 0;
      if (IsNotArchiveFile(stored)) e.Source = DosOpen(diskPath, "rb");
      if (e.Source) {
        e.Replacing = 1;
        DosGetFileTime(e.Source, &e.Date, &e.Time);
      }
      e.CurrentFile = Op.CurrentFile;
      Arc.Entry = entry;
    } else {
      e.Kind = QUEUED_KEEP;
    }
    QueueEntry(std::move(e));
    Arc.WalkPos = next - FirstEntryOffset();
    index++;
  }
  EndQueue();
  if (!Upd.Failed) CopyFailed(CopyRun(buf, &Upd.Run));
  ForgetRecords();
  // Entries the walk could not reach would be lost with the old archive: a
  // damaged archive is left as it is.
  if (!Upd.Failed &&
      static_cast<int64_t>(FirstEntryOffset()) + Arc.WalkPos != DosFileLength(Arc.In))
    Upd.Damaged = Upd.Failed = 1;
  if (Upd.Damaged) MessageBox("Archive is Damaged", "Cannot Be UPDATED");
  if (Upd.TooLarge) MessageBox(" Archive would pass 4 GB ", "Cannot Be UPDATED");
  if (Upd.WriteFailed) {
    MessageBox("Archive ", "Cannot Be UPDATED");
    LogError("Archive not updated, the old one is kept");
  }
  int failed = Upd.Failed;
  Upd = UpdateRun{};
  free(buf);
  if (failed || (Op.Stop != 0 && Op.Stop != 7)) {
    RemoveTempFile();
    return 1;
  }
  CloseArchive();
  return 0;
}

void AbortWrite() {
  MessageBox("Write fault.", "");
  ConPrintf("\r\n");
  if (Io.Input && Io.Input != Arc.In && Io.Input != Build.Source) DosClose(Io.Input);
  Io.Input = nullptr;
  if (Build.Source) DosClose(Build.Source);
  Build.Source = nullptr;
  CloseArchive();
  // The archive under its own name was never touched: what was written so far
  // goes, and no moved file has been deleted yet.
  RemoveTempFile();
  RemoveVolumes();
  CloseLog();
  // A failed run: the same status the exit routine gives one.
  PlatformExit(2);
}

namespace {

int RunBuild(const char* name, int32_t last) {
  uint32_t start = BiosTicks();
  Build.AnyMarked = Panel.Marked != 0;
  MouseHide();
  FlushKeyboard();
  Op.Running = 1;
  ResetRun();
  if (!Prog.CommandMode && last == 0) return 0;

  ConTextAttr(0x8E);
  snprintf(Build.Target, sizeof Build.Target, "%s", name);
  Upper(Build.Target);
  snprintf(Prog.BuildPath, sizeof Prog.BuildPath, "%s", Build.Target);
  if (DosToHostPath(Build.Target, Build.TargetHost, sizeof Build.TargetHost) != 0)
    Build.TargetHost[0] = 0;
  NoteTargetListing();
  // An archive is held from its first read on; one that appears after the
  // look is held before it is read again.
  if (LockArchive(Build.Target, &Build.Lock) != 0) return 0;
  int probe = ProbeArchive();
  if (probe == 1 && !Build.Lock) {
    CloseArchive();
    if (LockArchive(Build.Target, &Build.Lock) != 0) return 0;
    probe = ProbeArchive();
  }
  if (probe < 0) return 0;
  if (probe == 1) {
    Build.UpdateMode = 1;
    Op.Updating = 1;
  } else {
    ConPrintf("Creating PEL Archive %s\r\n", Build.Target);
    if (OpenTemp() != 0) {
      MessageBox("Cannot Be CREATED", Build.Target);
      return 0;
    }
  }
  if (Refused()) {
    if (Build.UpdateMode)
      CloseArchive();
    else
      RemoveTempFile();
    Op.Updating = 0;
    Build.UpdateMode = 0;
    MouseShow();
    return 0;
  }

  ResetVolumeCounters(Build.Target);
  Op.Total = 0;
  Op.Processed = 0;
  Collect.Excepted = 0;
  Op.Stop = 0;
  ClearFileBar(0x8E);

  uint32_t found = CountFiles(last);
  Queue.Found = found;
  ReportListProgress(0);
  ConPrintf("\r\n");
  ConTextAttr(0x8B);
  ConPrintf(" \xfe Using %s method.\r\n", MethodNames[Setup.Level & 7]);
  if (Op.VolumeCode != 0) ConPrintf(" \xfe Using %s volume.\r\n", VolumeCodeName(Op.VolumeCode));
  CheckFreeSpace(Build.Target);
  ConTextAttr(0x8F);

  int go = 1;
  if (!Build.UpdateMode) {
    if (StartNewArchive() != 0) {
      Build.Failed = 1;
      go = 0;
    }
  } else if (UpdateArchive(Build.Target, last) != 0) {
    Build.Failed = 1;
    go = 0;
  } else {
    Op.Total = found;
    if (!Build.MemoryForUpdate) go = 0;
  }
  if (go) MainLoop(last);

  Summary(start);
  int kept = 0;
  if (Volume.Placed) {
    // The chain's last volume is written under its own name already.
    int failed = CloseLastVolume() != 0;
    if (failed) {
      MessageBox("Archive ", "Cannot Be CREATED");
      LogError("Archive not created");
    }
    if (failed || Build.Failed || Build.Discard) {
      RemoveVolumes();
    } else {
      kept = 1;
      DosForgetAllTemps();
    }
  } else if (Arc.Out) {
    if (Build.Failed || Build.Discard)
      RemoveTempFile();
    else
      kept = PlaceNewArchive() == 0;
  }
  CloseArchive();
  if (kept) DeleteMovedFiles();
  ReleaseRun();
  Build.UpdateMode = 0;
  Op.Updating = 0;
  Op.Running = 0;
  MouseShow();
  return 1;
}

}  // namespace

int BuildArchive(const char* name, int32_t last) {
  // The run's own hooks, and those in force before it back afterwards.
  EngineHooks engineBefore = Hooks;
  ProgressHooks stopBefore = StopHooks;
  InstallHooks();
  int r = RunBuild(name, last);
  DosUnlockFile(Build.Lock);
  Build.Lock = nullptr;
  Hooks = engineBefore;
  StopHooks = stopBefore;
  Op.Running = 0;
  return r;
}
