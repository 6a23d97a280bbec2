// Deleting entries and locking. The old archive stays under its own name,
// untouched, until the temporary file holds every kept entry and is on the
// disk; one atomic rename then puts the new archive in its place. Both hold
// the archive's advisory lock while they change it, so no other run rewrites
// it at the same time.
#include "drivers/delete.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "format/format.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

DeleteState Del = {};

namespace {

// Shell: a selected record (or the cursor record when nothing is marked)
// that names the entry. A directory record takes every entry below it; a
// file record only the entry of its own name, so A does not take AB too.
int PanelSelects(const char* stored) {
  for (int32_t i = 1; i <= Panel.Last; i++) {
    if (!IsSelected(static_cast<uint32_t>(i))) continue;
    int directory = IsDirectoryRecord(static_cast<uint32_t>(i));
    char rec[32];
    PanelEntryName(rec, Panel.Items[i], directory);
    char full[1200];
    snprintf(full, sizeof full, "%s%s", Op.ArchiveDir, rec);
    if (directory ? StartsWithUpper(stored, full) : EqualUpper(stored, full)) return 1;
  }
  return 0;
}

void ShowKept(const char* stored) {
  PutCentred(24, 58, 11, 112, "Skipping");
  PutCentred(24, 58, 12, 112, "                                   ");
  char shown[ENTRY_NAME_SIZE + 8];
  snprintf(shown, sizeof shown, "%s", stored);
  Upper(shown);
  ShortenPath(shown, 35, 0);
  PutCentred(24, 58, 12, 113, shown);
}

// Copies `count` bytes from the archive to the temporary file. 0 on success,
// 1 when a write came up short or failed. A read that ends early (a damaged
// last entry) copies what is there.
int CopyBytes(uint8_t* buf, uint32_t count) {
  while (count > 0) {
    uint32_t piece = count < DELETE_COPY_SIZE ? count : DELETE_COPY_SIZE;
    int32_t got = DosRead(Arc.In, buf, piece);
    if (got < 0) return 1;
    if (got == 0) return 0;
    if (DosWrite(Arc.Out, buf, static_cast<uint32_t>(got)) != got) return 1;
    count -= static_cast<uint32_t>(got);
  }
  return 0;
}

// Kept entries that follow each other in the archive, copied in one piece:
// thousands of small entries cost a few large reads and writes.
struct KeptRun {
  uint32_t At;      // archive position of its first header
  uint32_t Length;  // bytes: headers, names and data exactly as stored
};

// Copies the run into the temporary file. 0, or 1 on a failed write.
int CopyRun(uint8_t* buf, KeptRun* run) {
  if (!run->Length) return 0;
  uint32_t length = run->Length;
  run->Length = 0;
  if (DosSeek(Arc.In, run->At, 0) != 0) return 1;
  return CopyBytes(buf, length);
}

// The kept entry whose header the walk read last: its header exactly as
// stored, its name and its data, joined to the run when it follows it.
int CopyEntry(uint8_t* buf, KeptRun* run) {
  if (run->Length && static_cast<uint64_t>(run->At) + run->Length != Arc.HeaderPos) {
    int r = CopyRun(buf, run);
    if (r != 0) return r;
  }
  if (!run->Length) run->At = Arc.HeaderPos;
  run->Length += Arc.Entry._NextFile;
  return 0;
}

// What follows the last entry the walk could read (a damaged header and
// everything behind it) is copied as it is: a delete never drops bytes it
// could not make sense of.
int CopyTail(uint8_t* buf) {
  if (DosSeek(Arc.In, static_cast<int64_t>(ARH_SIZE) + Arc.WalkPos, 0) != 0) return 0;
  for (;;) {
    int32_t got = DosRead(Arc.In, buf, DELETE_COPY_SIZE);
    if (got < 0) return 1;
    if (got == 0) return 0;
    if (DosWrite(Arc.Out, buf, static_cast<uint32_t>(got)) != got) return 1;
  }
}

// The new archive's main header with _Commented cleared (and its check
// byte, which covers it), written over the copied one.
int RewriteUncommented() {
  ARH_Header h = Arc.Main;
  h._Commented = 0;
  h._HeaderCRC = ComputeArhHeaderCRC(h);
  uint8_t bytes[ARH_SIZE];
  ArhToBytes(h, bytes);
  if (DosSeek(Arc.Out, 0, 0) != 0) return 1;
  if (DosWrite(Arc.Out, bytes, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE)) return 1;
  return DosSeek(Arc.Out, 0, 2) == 0 ? 0 : 1;
}

void RemoveTemp() {
  RemoveTempFile();
}

// The archive under its name now, opened afresh once its lock is held (the
// stream the caller opened may be a file another run has since replaced).
int ReopenLocked(const char* name, DosLock** lock) {
  if (LockArchive(name, lock) != 0) return 1;
  CloseArchive();
  Arc.In = DosOpen(name, "rb");
  if (Arc.In) return 0;
  char shown[1100];
  snprintf(shown, sizeof shown, "%s", name);
  ShortenPath(shown, 60, 0);
  MessageBox(shown, "Cannot Be OPENED");
  return 1;
}

}  // namespace

int DeleteSelects(const char* stored) {
  NameParts parts;
  SplitName(stored, &parts);
  if (!Match(Prog.NameMask, parts.Name, static_cast<int>(strlen(Prog.NameMask)),
             static_cast<int>(strlen(parts.Name))))
    return 0;
  if (!Match(Prog.ExtMask, parts.Ext, static_cast<int>(strlen(Prog.ExtMask)),
             static_cast<int>(strlen(parts.Ext))))
    return 0;
  if (EqualUpper(parts.Dir, Prog.RelDir)) return 1;
  // A whole tree goes only below a directory that was named: without one the
  // command keeps to the entries at the archive's root.
  return Prog.RelDir[0] && Prog.NameMask[0] == '*' && Prog.ExtMask[0] == '*' &&
         StartsWithUpper(parts.Dir, Prog.RelDir);
}

void ShowDeleted(const char* name, uint32_t size, uint32_t packed) {
  MouseHide();
  PutCentred(24, 58, 9, 123, "                                   ");
  char shown[ENTRY_NAME_SIZE + 8];
  snprintf(shown, sizeof shown, "%s", name);
  Upper(shown);
  ShortenPath(shown, 35, 0);
  PutCentred(24, 58, 9, 123, shown);
  PutCentred(24, 58, 10, 112, "Was succesfully deleted");
  MouseShow();
  // Without a screen the box's rows become a line per entry.
  char line[ENTRY_NAME_SIZE + 40];
  snprintf(line, sizeof line, "%.*s", ENTRY_NAME_SIZE - 1, name);
  Upper(line);
  size_t n = strlen(line);
  snprintf(line + n, sizeof line - n, " Was succesfully deleted");
  PlatformShowLine(line);
  Del.Size += size;
  Del.Packed += packed;
  if (Panel.Enlisted > 0) Panel.Enlisted--;
}

namespace {

int DeleteLocked() {
  Del.State = DELETE_RUNNING;
  Del.Count = 0;
  Del.Size = 0;
  Del.Packed = 0;
  Arc.EnlistAborted = 0;

  // The lock state as it is on the disk now.
  int64_t here = Arc.In ? DosTell(Arc.In) : -1;
  if (ReadMainHeader() != 0) return 0;
  if (here >= 0) DosSeek(Arc.In, here, 0);
  if (Arc.Locked) {
    MessageBox("Archive is Locked", "Cannot Be MODIFIED");
    return 0;
  }
  snprintf(Prog.BuildPath, sizeof Prog.BuildPath, "%s", Prog.ArchivePath);
  Upper(Prog.BuildPath);

  uint8_t* buf = static_cast<uint8_t*>(malloc(DELETE_COPY_SIZE));
  if (!buf) {
    MessageBox("Not Enough", "MEMORY");
    return 1;
  }
  if (CreateTempFile() != 0) {
    free(buf);
    return 1;
  }
  if (BeginWalk(0) != 0) {
    RemoveTemp();
    free(buf);
    return 0;
  }
  uint8_t main[ARH_SIZE];
  ArhToBytes(Arc.Main, main);
  if (DosWrite(Arc.Out, main, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE))
    Del.State = DELETE_FAILED;

  if (SeekNextEntry() != 0) Del.State = DELETE_FAILED;
  int commentGone = 0;
  KeptRun run = {0, 0};
  while (Del.State == DELETE_RUNNING) {
    PanelEntry rec = {};
    char stored[ENTRY_NAME_SIZE];
    if (ReadNextEntry(&rec, stored, 0) != 0) break;
    int gone = Prog.CommandMode ? AnyFileMask(DeleteSelects, stored) : PanelSelects(stored);
    if (gone) {
      ShowDeleted(stored, Arc.Entry._SizeCom, Arc.Entry._NextFile);
      if (Arc.HeaderPos == FirstEntryOffset() && Arc.Main._Commented) commentGone = 1;
      Del.Count++;
    } else {
      ShowKept(stored);
      if (CopyEntry(buf, &run) != 0) {
        Del.State = DELETE_FAILED;
        break;
      }
    }
    if (SeekNextEntry() != 0) break;
  }
  if (Del.State == DELETE_RUNNING && CopyRun(buf, &run) != 0) Del.State = DELETE_FAILED;
  if (Arc.EnlistAborted) Del.State = DELETE_FAILED;
  if (Del.State == DELETE_RUNNING && CopyTail(buf) != 0) Del.State = DELETE_FAILED;
  // Without its comment entry the archive is no longer commented: left set,
  // the flag would make the first kept file pass for the comment.
  if (Del.State == DELETE_RUNNING && commentGone && RewriteUncommented() != 0)
    Del.State = DELETE_FAILED;
  uint32_t totalSize = Arc.TotalSize, totalPacked = Arc.TotalPacked;

  if (Del.State != DELETE_RUNNING) {
    RemoveTemp();
    free(buf);
    // A stop the user asked for is no failure; a write that failed is.
    if (!Arc.EnlistAborted) MessageBox("Write fault.", "Archive Left Unchanged");
    return 1;
  }
  PutCentred(24, 58, 11, 112, "                                   ");
  PutCentred(24, 58, 12, 112, "                                   ");
  char text[40];
  snprintf(text, sizeof text, "%u files deleted", static_cast<unsigned>(Del.Count));
  PutCentred(24, 58, 12, 113, text);
  PlatformShowLine(text);
  Delay(700);

  int64_t length = DosFileLength(Arc.Out);
  if (length == static_cast<int64_t>(ARH_SIZE)) {
    // Nothing is left: the archive goes, and the view with it.
    CloseArchive();
    DosClose(Arc.Out);
    Arc.Out = nullptr;
    Prog.ArchiveView = 0;
    Op.ArchiveDir[0] = 0;
    RemoveTempFile();
    DosDelete(Prog.ArchivePath);
    Arc.Protected = 0;
    Arc.Commented = 0;
    Del.State = DELETE_REMOVED;
    PutCentred(24, 57, 9, 112, "                      ");
    PutCentred(24, 57, 9, 112, "Empty Archive");
    PlatformShowLine("Empty Archive");
    Delay(300);
    free(buf);
    return 0;
  }

  // The new archive must be whole on the disk before it takes the old one's
  // name; until the rename the old archive is what the name holds.
  int committed = length > 0 && DosCommit(Arc.Out) == 0;
  int closed = DosClose(Arc.Out) == 0;
  Arc.Out = nullptr;
  CloseArchive();
  if (!committed || !closed || DosReplace(Build.TempPath, Prog.ArchivePath) != 0) {
    RemoveTempFile();
    Del.State = DELETE_FAILED;
    MessageBox(" Temporary FILE ", "Cannot Be RENAMED");
    Arc.In = DosOpen(Prog.ArchivePath, "rb");
    free(buf);
    return 1;
  }
  DosForgetTemp(Build.TempPath);
  Build.TempPath[0] = 0;
  Prog.ArchiveView = 1;
  Arc.In = DosOpen(Prog.ArchivePath, "rb");
  Arc.TotalSize = totalSize - Del.Size;
  Arc.TotalPacked = totalPacked - Del.Packed;
  free(buf);
  return 1;
}

int LockHeld() {
  // Opened afresh for update: after a delete the stream is read-only.
  if (!OpenArchiveForUpdate(Prog.ArchivePath) || ReadMainHeader() != 0) return 1;
  Arc.Main._Locked = PEL_LOCKED;
  uint8_t bytes[ARH_SIZE];
  ArhToBytes(Arc.Main, bytes);
  if (DosSeek(Arc.In, 0, 0) != 0) return 1;
  if (DosWrite(Arc.In, bytes, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE)) return 1;
  if (DosCommit(Arc.In) != 0) return 1;
  Arc.Locked = static_cast<uint8_t>(PEL_LOCKED - PEL_UNLOCKED);
  return 0;
}

}  // namespace

int Delete() {
  DosLock* lock = nullptr;
  if (ReopenLocked(Prog.ArchivePath, &lock) != 0) {
    DosUnlockFile(lock);
    return 0;
  }
  int r = DeleteLocked();
  DosUnlockFile(lock);
  return r;
}

int Lock() {
  // Written in place: no other run may be rewriting the archive meanwhile.
  DosLock* lock = nullptr;
  if (LockArchive(Prog.ArchivePath, &lock) != 0) return 1;
  int r = LockHeld();
  DosUnlockFile(lock);
  return r;
}
