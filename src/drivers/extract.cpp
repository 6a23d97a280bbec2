// Extracting and testing: the walk over the entry headers, the choice of
// entries, the output files and their questions, and the CRC verdict.
#include "drivers/extract.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "catalogue/listing.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "drivers/parallel.h"
#include "drivers/volume_reader.h"
#include "engine/engine.h"
#include "format/format.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/progress.h"
#include "ui/screen.h"

ExtractState Xt = {};

namespace {

int IsSeparator(char c) {
  return c == '\\' || c == '/';
}

const char* AbortQuestion() {
  return Xt.Mode == TEST_MODE ? "Abort Testing ?" : "Abort Extracting ?";
}

// The engine reports through these while an entry is decoded.
void ProgressHook(uint8_t afterFile, uint8_t kind) {
  ShowProgress(afterFile, kind);
}
void CommentHook(const uint8_t* data, uint16_t len) {
  ShowCommentBlock(data, len);
}
void TextHook(const char* text) {
  ConPuts(text);
}
// A write to the extracted file failed for good (a full disk): the entry
// is reported and the run ends after it.
void WriteFailed() {
  Xt.WriteFault = 1;
}

// The block reader ran out of bytes in the middle of an entry: the entry goes
// on in the next volume. A whole entry or a last portion has no more, and a
// volume that cannot be had ends the entry short (its verdict is BAD!).
int VolumeStepHook(int direction) {
  if (direction > 0 && Job.Header._Flag != FLAG_FIRST && Job.Header._Flag != FLAG_MIDDLE) {
    Xt.VolumeLost = 1;
    return -1;
  }
  int r = OpenAdjacentVolume(direction);
  Io.Input = Arc.In;
  Job.VolumeName = Prog.ArchivePath;
  if (r != 0) Xt.VolumeLost = 1;
  return r;
}

// The entry being handled, as the progress lines and the log show it.
void SetCurrentFile(const char* stored) {
  PrintableName(Op.CurrentFile, sizeof Op.CurrentFile, stored);
}

// A volume the walk needed is missing or damaged: one error of the run.
void VolumeFailed(const char* entry) {
  if (entry != Op.CurrentFile) SetCurrentFile(entry);
  LogError("PEL Volume not found or damaged");
}

// The walk ended at damage: after the entries it reached nothing that reads
// as an entry, with bytes left (or the walk led past the end).
void WalkDamaged() {
  ReportDamage(Xt.Reached);
  Op.CurrentFile[0] = 0;
  LogError("Archive damaged");
}

// 1 when the archive is protected and the run's password does not open it
// (checked against the archive's check byte, before anything is written).
int PasswordWrong() {
  return Arc.Main._PassWord && !PasswordOpens(Prog.Password, Arc.Main._NotUsed);
}

void SetEngineHooks() {
  Hooks.ShowProgress = ProgressHook;
  Hooks.ClearFileBar = ClearFileBar;
  Hooks.ShowCommentBlock = CommentHook;
  Hooks.MessageBox = MessageBox;
  Hooks.SetTextAttr = ConTextAttr;
  Hooks.PrintText = TextHook;
  Hooks.WriteFailureAbort = WriteFailed;
  Hooks.OpenAdjacentVolume = VolumeStepHook;
}

// An entry that is not decoded but continues into later volumes: the walk
// goes on at the first entry that begins after its last portion. 0 go on,
// 1 the walk cannot go on.
int SkipRestOfEntry(const char* stored) {
  if (Arc.Entry._Flag != FLAG_FIRST && Arc.Entry._Flag != FLAG_MIDDLE) return 0;
  char entry[ENTRY_NAME_SIZE];
  snprintf(entry, sizeof entry, "%s", stored);
  // The forward search does not look at names.
  if (FindEntryInVolumes("", VOLUME_FORWARD) == 0) return 0;
  VolumeFailed(entry);
  return 1;
}

// The full name of panel record i inside the archive.
void RecordFullName(int32_t i, char* out, size_t room) {
  char rec[32];
  PanelEntryName(rec, Panel.Items[i], IsDirectoryRecord(static_cast<uint32_t>(i)));
  snprintf(out, room, "%s%s", Op.ArchiveDir, rec);
}

// Shell: the first record that selects the stored name, or -1.
int32_t SelectingRecord(const char* stored, int32_t last) {
  if (!Panel.Items) return Xt.AllVolumes ? 0 : -1;
  for (int32_t i = 0; i <= last && i <= Panel.Last; i++) {
    int considered = Xt.AllVolumes || IsMarked(static_cast<uint32_t>(i)) ||
                     (static_cast<uint32_t>(i) == Panel.Cursor && !Xt.AnythingMarked);
    if (!considered) continue;
    if (Xt.AllVolumes) return i;
    char full[1200];
    RecordFullName(i, full, sizeof full);
    if (!StartsWithUpper(stored, full)) continue;
    if (IsDirectoryRecord(static_cast<uint32_t>(i)) || EqualUpper(stored, full)) return i;
  }
  return -1;
}

// Reports the entries workers wrote the files of, but the last `keep`: 1
// when one of them ended the run (further below).
int ReportHandedOver(size_t keep = 0);

// The directories of an output path, made only when they are not the ones
// the entry before went to and are not there yet: entries of one directory
// follow each other, and every make walks the whole path again.
int MakeDirectoriesOnce(const char* path) {
  const char* slash = strrchr(path, '\\');
  if (!slash) return 0;
  size_t len = static_cast<size_t>(slash - path);
  if (len + 1 >= sizeof Xt.LastDir) {
    if (ReportHandedOver()) return 1;
    CreatePathDirectories(path);
    return 0;
  }
  if (strncmp(Xt.LastDir, path, len) == 0 && Xt.LastDir[len] == 0) return 0;
  char dir[sizeof Xt.LastDir];
  memcpy(dir, path, len);
  dir[len] = 0;
  if (!DosExists(dir)) {
    if (ReportHandedOver()) return 1;
    // The directory last used and those above it are there already: only
    // the components past the part shared with it are made.
    size_t known = 0;
    for (size_t k = 0; k < len && Xt.LastDir[k] == dir[k]; k++)
      if (dir[k] == '\\') known = k;
    if (Xt.LastDir[0] == 0 || known < 3) {
      CreatePathDirectories(path);
    } else {
      for (size_t k = known + 1; k <= len; k++) {
        if (dir[k] != '\\' && dir[k] != 0) continue;
        char prefix[sizeof Xt.LastDir];
        memcpy(prefix, dir, k);
        prefix[k] = 0;
        DosMkDir(prefix);
      }
    }
  }
  memcpy(Xt.LastDir, dir, len + 1);
  return 0;
}

// The entries of a one-file archive decoded ahead of the walk by workers.
DecodeScout Ahead = {};
int32_t AheadLast = 0;

// 1 when the walk will decode the entry: the walk's own choice, and a name
// it will not refuse.
int WalkDecodes(const char* stored) {
  if (Xt.Mode != TEST_MODE && !IsSafeStoredName(stored)) return 0;
  if (Prog.CommandMode) return AnyFileMaskQuiet(MaskSelects, stored);
  return SelectingRecord(stored, AheadLast) >= 0;
}

void StartAhead(int32_t last) {
  DecodeSetup setup = {};
  setup.ArchivePassword = Arc.Main._PassWord;
  setup.CheckByte = Arc.Main._NotUsed;
  setup.PasswordOn = Prog.PasswordOn;
  snprintf(setup.Password, sizeof setup.Password, "%s", Prog.Password);
  setup.TestRun = Xt.Mode == TEST_MODE;
  AheadLast = last;
  // Nothing is decoded with a password that does not open the archive.
  if (!Arc.In || PasswordWrong()) return;
  StartDecodeScout(&Ahead, Arc.In, FirstEntryOffset(), setup, WalkDecodes);
}

// ---- Files written by workers ------------------------------------------------
// A new file whose entry a worker decoded is made (under a name planned in
// its folder's listing), written, stamped and closed by a worker too, while
// the walk goes on. Such an entry is reported (its progress, its verdict,
// its log line) in its turn: before anything later shows, asks, makes a
// directory or opens a file here. When a worker could not make the file,
// the walk opens it in the entry's turn, asking what that asks; when a
// worker's write fails, the entry is written again here, so that whatever
// that meets is asked and reported as always. When that ends the run, the
// files handed over after it are taken away again, as the walk would never
// have made them.
struct HandedOver {
  DecodeTask* Task;
  KLM_Header Entry;
  std::string Stored, OutPath, OpenPath;
};
std::deque<HandedOver> Handed;
uint32_t HandedBytes = 0;
uint8_t Ended = 0;  // a reported entry ended the run

// What reporting an earlier entry changes of the current one's.
struct CurrentEntry {
  KLM_Header Entry;
  char CurrentFile[sizeof Op.CurrentFile];
  char OutPath[sizeof Xt.OutPath], OpenPath[sizeof Xt.OpenPath], TempPath[sizeof Xt.TempPath];
  DosFile* Out;
  uint8_t TargetExisted;
};

// Names are short: only what they hold is copied.
template <size_t N>
void CopyName(char (&to)[N], const char* from) {
  snprintf(to, N, "%s", from);
}

void SaveCurrent(CurrentEntry* c) {
  c->Entry = Arc.Entry;
  CopyName(c->CurrentFile, Op.CurrentFile);
  CopyName(c->OutPath, Xt.OutPath);
  CopyName(c->OpenPath, Xt.OpenPath);
  CopyName(c->TempPath, Xt.TempPath);
  c->Out = Xt.Out;
  c->TargetExisted = Xt.TargetExisted;
}

void RestoreCurrent(const CurrentEntry& c) {
  Arc.Entry = c.Entry;
  CopyName(Op.CurrentFile, c.CurrentFile);
  CopyName(Xt.OutPath, c.OutPath);
  CopyName(Xt.OpenPath, c.OpenPath);
  CopyName(Xt.TempPath, c.TempPath);
  Xt.Out = c.Out;
  Xt.TargetExisted = c.TargetExisted;
}

void BeginEntry(int writing);
void EndEntry(int writing, int unplaced);

// The entry's decoded blocks delivered (written here with `write`) and
// reported, as ExtractEntry reports an entry; `unplaced` as EndEntry takes it.
void ReportDelivered(const HandedOver& h, int write, int unplaced) {
  SetCurrentFile(h.Stored.c_str());
  ConTextAttr(0x8F);
  BeginEntry(1);
  DeliverDecodeTask(h.Task, write);
  Io.Input = nullptr;
  Io.Output = nullptr;
  EndEntry(1, unplaced);
}

// The decoded entry a worker could not make the file of, as the walk
// handles a selected entry: the output opened here (asking what that asks),
// the entry written and reported.
void HandleUnmade(const HandedOver& h) {
  int r = OpenOutputFile(h.Stored.c_str());
  if (r == OUTPUT_STOP) Ended = 1;
  if (r == OUTPUT_DECODE) ReportDelivered(h, 1, -1);
}

// Reports the oldest entry handed over, as ExtractEntry would have.
void ReportOldest() {
  HandedOver h = std::move(Handed.front());
  Handed.pop_front();
  HandedBytes -= h.Entry._SizeCom;
  int result = DecodedWriteResult(h.Task);
  // Made but not written by the worker: written here.
  DosFile* out = DosEndNew(h.Task->Out, &result);
  h.Task->Out = nullptr;
  CurrentEntry current;
  SaveCurrent(&current);
  Arc.Entry = h.Entry;
  CopyName(Xt.OutPath, h.OutPath.c_str());
  CopyName(Xt.OpenPath, h.OpenPath.c_str());
  Xt.TempPath[0] = 0;
  Xt.TargetExisted = 0;
  Xt.Out = out;
  Xt.WriteFault = 0;
  if (result == DOS_NEW_NOT_MADE)
    HandleUnmade(h);
  else
    ReportDelivered(h, out != nullptr, out ? -1 : result == DOS_NEW_CLOSE_FAILED);
  EndDecodeTask(h.Task);
  if (Xt.WriteFault) Ended = 1;
  RestoreCurrent(current);
}

// Takes the files handed over after the entry that ended the run away.
void DropHandedOver() {
  for (HandedOver& h : Handed) {
    int result = ForgetDecodedWrite(h.Task);
    DosFile* out = DosEndNew(h.Task->Out, &result);
    h.Task->Out = nullptr;
    if (out) DosClose(out);
    if (result != DOS_NEW_NOT_MADE) DosDelete(h.OpenPath.c_str());
    EndDecodeTask(h.Task);
  }
  Handed.clear();
  HandedBytes = 0;
}

// Set while entries are reported: what a report does itself (an output
// opened again, a stop test) reports nothing more.
uint8_t Reporting = 0;

int ReportHandedOver(size_t keep) {
  if (Reporting) return 0;
  Reporting = 1;
  while (Handed.size() > keep && !Ended) ReportOldest();
  if (Ended) DropHandedOver();
  Reporting = 0;
  return Ended;
}

int CatchUpHandedOver() {
  return ReportHandedOver();
}

// The stop test between entries: entries handed over are reported before
// the question shows.
int WalkCheckAbort(const char* question) {
  return CheckAbortAfter(question, 0, CatchUpHandedOver);
}

// Hands the current entry's new file to a worker, with the task that
// decoded it (usable): 1 when it did, 0 when the entry is written here.
int HandOver(DecodeTask* task) {
  if (!Xt.Out || Xt.TargetExisted || !DosMayWriteNew(Xt.Out)) return 0;
  // As many files, and bytes, in the workers' hands as tasks ahead of them.
  size_t most = WorkerCount();
  while (!Handed.empty() &&
         (Handed.size() >= most || HandedBytes + task->Header._SizeCom > PendingByteLimit() / 2)) {
    if (ReportHandedOver(Handed.size() - 1)) return 0;
  }
  Handed.push_back(HandedOver{task, Arc.Entry, Xt.Name, Xt.OutPath, Xt.OpenPath});
  HandedBytes += task->Header._SizeCom;
  HandDecodedWrite(&Ahead, task, Xt.Out);
  Xt.Out = nullptr;
  return 1;
}

// The current entry's output, made (or planned) for an entry the walk
// would never have come to (an earlier one ended the run): taken away again.
void AbandonOutput() {
  if (!Xt.Out) return;
  int result = DOS_NEW_NOT_WRITTEN;
  DosFile* out = Xt.TargetExisted ? Xt.Out : DosEndNew(Xt.Out, &result);
  Xt.Out = nullptr;
  if (out) DosClose(out);
  if (Xt.TargetExisted) {
    DosDelete(Xt.TempPath);
    DosForgetTemp(Xt.TempPath);
  } else if (result != DOS_NEW_NOT_MADE) {
    DosDelete(Xt.OpenPath);
  }
}

// The task of the entry the walk handles, taken (and waited for) before its
// output is opened: an entry whose decoding stands gets a planned file.
DecodeTask* PreparedTask = nullptr;
uint8_t PreparedUsable = 0;

void PrepareEntry() {
  PreparedTask = nullptr;
  PreparedUsable = 0;
  if (!Ahead.On || Op.CommentMode || PasswordWrong()) return;
  int64_t at = DosTell(Arc.In);
  if (at < 0) return;
  PreparedTask = TakeDecodeTask(&Ahead, static_cast<uint32_t>(at), Arc.Entry, Xt.Name);
  PreparedUsable = PreparedTask && DecodeTaskUsable(&Ahead, PreparedTask);
}

void DropPrepared() {
  EndDecodeTask(PreparedTask);
  PreparedTask = nullptr;
  PreparedUsable = 0;
}

// 1 when reporting the entries handed over ended the run.
int PrintSkipping(const char* stored) {
  if (ReportHandedOver()) return 1;
  char shown[ENTRY_NAME_SIZE];
  PrintableName(shown, sizeof shown, stored);
  ConTextAttr(0x8A);
  ConPrintf(" Skipping %-60s \r", shown);
  return 0;
}

// What a selected entry leads to. 0 go on with the next header, 1 end the
// scan (its result 0).
int HandleSelected(const char* stored) {
  if (Xt.Mode != TEST_MODE && PasswordWrong()) {
    // Nothing can be decoded: no file is made, none is touched, and the
    // entry is reported like any damaged one.
    SetCurrentFile(stored);
    Xt.Out = nullptr;
    ConTextAttr(0x8F);
    ExtractEntry();
    return 0;
  }
  PrepareEntry();
  int r = OpenOutputFile(stored);
  if (r != OUTPUT_DECODE) DropPrepared();
  if (r == OUTPUT_STOP) return 1;
  // An entry without an output file is passed over like a skipped one.
  if (r == OUTPUT_SKIP || r == OUTPUT_NONE) return SkipRestOfEntry(stored);
  SetCurrentFile(stored);
  ConTextAttr(0x8F);
  ExtractEntry();
  return Xt.WriteFault || Ended ? 1 : 0;
}

// 1 when something on the host that the program cannot see (a link to a
// directory, a dangling link, a device) stands at a directory of the path
// after its first `from` characters: writing there could alter a directory
// outside the destination. Entries of one directory follow each other: a
// directory found free is not looked at again.
int LinkInTheWay(const char* path, size_t from) {
  const char* slash = strrchr(path, '\\');
  if (!slash || static_cast<size_t>(slash - path) <= from) return 0;
  size_t len = static_cast<size_t>(slash - path);
  if (len >= sizeof Xt.LinkChecked) return 1;
  if (strncmp(Xt.LinkChecked, path, len) == 0 && Xt.LinkChecked[len] == 0) return 0;
  char prefix[sizeof Xt.LinkChecked];
  for (size_t k = from; k <= len; k++) {
    if (path[k] != '\\' || k == from) continue;
    memcpy(prefix, path, k);
    prefix[k] = 0;
    if (DosHiddenName(prefix)) return 1;
  }
  memcpy(Xt.LinkChecked, path, len);
  Xt.LinkChecked[len] = 0;
  return 0;
}

// 1 when Op.Destination names the current directory of the current drive.
int DestinationIsHere() {
  char here[1100], dest[sizeof Op.Destination];
  if (!Op.Destination[0] || DosGetCwd(here, sizeof here) != 0) return 0;
  snprintf(dest, sizeof dest, "%s", Op.Destination);
  for (char* dir : {here, dest}) {
    size_t n = strlen(dir);
    if (n && dir[n - 1] == '\\') dir[n - 1] = 0;
  }
  return EqualUpper(here, dest);
}

// A fresh temporary file beside the target, made so that it can never be an
// existing file or follow a link there: created new, under the first free
// name of the form PELXnnnn.)X(. 0, or 1 when none could be made.
int OpenTemporary() {
  const char* slash = strrchr(Xt.OpenPath, '\\');
  int dirLen = slash ? static_cast<int>(slash - Xt.OpenPath + 1) : 0;
  for (unsigned n = 0; n < 1000; n++) {
    snprintf(Xt.TempPath, sizeof Xt.TempPath, "%.*sPELX%04u.)X(", dirLen, Xt.OpenPath, n);
    // A signal that ends the run takes it away; the file there stays.
    Xt.Out = DosCreateTemp(Xt.TempPath, "wbx");
    if (Xt.Out) return 0;
    int taken = DosLastError() == DOSERR_FILE_EXISTS || DosHiddenName(Xt.TempPath);
    if (!taken) break;
  }
  Xt.TempPath[0] = 0;
  return 1;
}

// The output closed. A new file keeps what was decoded under its name (a
// damaged entry too, so that a user can still recover part of it). Over an
// existing file the temporary one takes the name only when the entry is
// whole; otherwise it goes and the file there stays as it was. 0, or 1 when
// the output could not be finished or put in place.
int PlaceOutput(int whole) {
  DosFlush(Xt.Out);
  DosSetFileTime(Xt.Out, Arc.Entry._Date, Arc.Entry._Time);
  int closed = DosClose(Xt.Out) == 0;
  Xt.Out = nullptr;
  if (!Xt.TargetExisted) return closed ? 0 : 1;
  int placed = closed && whole && DosReplace(Xt.TempPath, Xt.OpenPath) == 0;
  if (!placed) DosDelete(Xt.TempPath);
  DosForgetTemp(Xt.TempPath);
  if (placed) return 0;
  return closed && !whole ? 0 : 1;
}

}  // namespace

int MaskSelects(const char* stored) {
  NameParts parts;
  SplitName(stored, &parts);
  if (Prog.NameMask[0] == '*' && Prog.ExtMask[0] == '*')
    return Prog.RelDir[0] == 0 || StartsWithUpper(parts.Dir, Prog.RelDir);
  if (!EqualUpper(parts.Dir, Prog.RelDir)) return 0;
  return Match(Prog.NameMask, parts.Name, static_cast<int>(strlen(Prog.NameMask)),
               static_cast<int>(strlen(parts.Name))) &&
         Match(Prog.ExtMask, parts.Ext, static_cast<int>(strlen(Prog.ExtMask)),
               static_cast<int>(strlen(parts.Ext)));
}

void CreatePathDirectories(const char* path) {
  char prefix[1200];
  size_t n = 0;
  for (const char* p = path; *p && n + 1 < sizeof prefix; p++) {
    if (*p == '\\') {
      prefix[n] = 0;
      if (strstr(prefix, ":\\") && n > 3) DosMkDir(prefix);
    }
    prefix[n++] = *p;
  }
}

// An entry nothing is made for: the refusal on its own line (the name shown
// with '?' for control bytes) and in the log; an error of the run.
static int RefuseEntry(const char* stored, const char* line, const char* logged) {
  if (ReportHandedOver()) return OUTPUT_STOP;
  SetCurrentFile(stored);
  ConTextAttr(0x8C);
  ConPrintf(line, Op.CurrentFile);
  ConTextAttr(0x8F);
  LogError(logged);
  return OUTPUT_SKIP;
}

int OpenOutputFile(const char* stored) {
  if (Xt.Mode == TEST_MODE) return OUTPUT_DECODE;
  Xt.Out = nullptr;
  Xt.TempPath[0] = 0;
  if (!IsSafeStoredName(stored)) {
    // Nothing is written for a name that could leave the destination, or
    // that holds control bytes.
    return RefuseEntry(stored, " Unsafe name refused: %s\r\n", "Unsafe stored name, not extracted");
  }
  size_t dl = strlen(Op.Destination);
  if (dl && Op.Destination[dl - 1] != '\\' && dl + 1 < sizeof Op.Destination)
    strcat(Op.Destination, "\\");
  dl = strlen(Op.Destination);

  const char* bare = stored;
  for (const char* p = stored; *p; p++)
    if (IsSeparator(*p)) bare = p + 1;
  snprintf(Xt.OutPath, sizeof Xt.OutPath, "%s%s", Op.Destination, Op.KeepPaths ? stored : bare);
  // Below the current directory a name is found from there, not from the
  // drive's root again for every file.
  snprintf(Xt.OpenPath, sizeof Xt.OpenPath, "%s",
           Xt.DestIsHere ? Xt.OutPath + strlen(Op.Destination) : Xt.OutPath);
  if (LinkInTheWay(Xt.OutPath, dl)) {
    // As good as a name that leaves the destination: nothing is made.
    return RefuseEntry(stored, " Link on the path refused: %s\r\n",
                       "Target directory would be altered by a link, not extracted");
  }
  if (MakeDirectoriesOnce(Op.KeepPaths ? Xt.OutPath : Op.Destination)) return OUTPUT_STOP;
  if (WalkCheckAbort("Abort Extracting ?") == 1) return OUTPUT_STOP;
  if (Op.CommentMode) return OUTPUT_DECODE;

  char shown[1200];
  snprintf(shown, sizeof shown, "%s", Xt.OutPath);
  Upper(shown);
  // A new name is created at once, and only as a new file: such a creation
  // never follows a link, and nothing was there to keep.
  Xt.TargetExisted = 0;
  // An entry a worker decoded gets a file a worker will make (and write)
  // when nothing has its name; the file is then reported in its turn.
  if (PreparedUsable && !Reporting) {
    Xt.Out = DosPlanNew(Xt.OpenPath);
    if (Xt.Out) return OUTPUT_DECODE;
  }
  // Anything else changes the directory only once the files planned before
  // are made.
  if (ReportHandedOver()) return OUTPUT_STOP;
  Xt.Out = DosOpen(Xt.OpenPath, "wbx");
  if (Xt.Out) return OUTPUT_DECODE;
  if (DosLastError() == DOSERR_FILE_EXISTS) {
    // Only a file already there is asked about (a directory of that name
    // cannot be opened either way).
    uint8_t attr = 0;
    int usable = DosGetAttr(Xt.OpenPath, &attr) == 0 && !(attr & FA_DIREC);
    if (usable && !Xt.AssumeYes) {
      int answer = Prog.Overwrite;
      if (answer == 3)
        answer = QuestionBox(10, 70, 7, 12, " Exist ", shown, "Already Exists, OVERWRITE ?", "Yes",
                             12, "No", 27, "All", 41, "Cancel", 56, QUESTION_OVERWRITES);
      if (answer == 1) return OUTPUT_SKIP;
      if (answer == 2) Xt.AssumeYes = 1;
      if (answer == 3) return OUTPUT_STOP;
      ConTextAttr(0x8F);
    }
    // A read-only file is not overwritten, as DOS would not open it for
    // writing; any other stays until the entry has proved whole.
    if (attr & FA_RDONLY) usable = 0;
    Xt.TargetExisted = 1;
    if (usable && OpenTemporary() == 0) return OUTPUT_DECODE;
  } else if (DosHiddenName(Xt.OpenPath)) {
    // A link to a directory, a dangling link or a device has the name.
    SetCurrentFile(stored);
    ConTextAttr(0x8C);
    ConPrintf(" Link on the path refused: %s\r\n", Op.CurrentFile);
    ConTextAttr(0x8F);
    LogError("Target would be written through a link, not extracted");
    return OUTPUT_SKIP;
  }

  MessageBox(" Can not create the file ", shown);
  Op.Errors++;
  Op.Processed++;
  char subject[1200];
  snprintf(subject, sizeof subject, "%s", shown);
  ShortenPath(subject, 30, 0);
  int answer = Prog.AssumeYes
                   ? 0
                   : QuestionBox(10, 70, 7, 12, " Path ", subject, " Is Not Valid, CONTINUE ? ",
                                 "Yes", 18, "Cancel", 53, nullptr, 0, nullptr, 0);
  return answer == 0 ? OUTPUT_NONE : OUTPUT_STOP;
}

namespace {

void BeginEntry(int writing) {
  ClearFileBar(0x8E);
  ResetCounters();
  Op.FileSize = Arc.Entry._SizeCom;
  Io.Input = Arc.In;
  Io.Output = writing ? Xt.Out : nullptr;
  Job.Header = Arc.Entry;
  Job.ArchivePassword = Arc.Main._PassWord;
  Job.CheckByte = Arc.Main._NotUsed;
  Job.PasswordOn = Prog.PasswordOn;
  snprintf(Job.Password, sizeof Job.Password, "%s", Prog.Password);
  Job.TestRun = Xt.Mode == TEST_MODE;
  Job.CommentEntry = Op.CommentMode;
  // The block reader steps to the next volume when the entry goes on there.
  Job.MultiVolume = Arc.VolCode != 0;
  Job.VolumeName = Prog.ArchivePath;
  Xt.WriteFault = 0;
  Xt.VolumeLost = 0;
  Xt.WrongPassword = static_cast<uint8_t>(PasswordWrong());
}

// The verdict once the entry is decoded: the output put in place (unplaced
// -1: by PlaceOutput here, else what placing it gave), counted, shown.
void EndEntry(int writing, int unplaced) {
  // Whole: every byte the header promises, no more, with the right CRC.
  int sized = !Io.Overrun && Io.BytesWritten == Arc.Entry._SizeCom;
  int crcGood = Io.FileCrc == Arc.Entry._FileCRC;
  int whole = !Xt.WrongPassword && !Xt.WriteFault && !Xt.VolumeLost && sized && crcGood;
  if (unplaced < 0) unplaced = writing && Xt.Out && PlaceOutput(whole);

  Op.Processed++;
  ShowProgress(1, Xt.Mode == TEST_MODE ? PROGRESS_TEST : PROGRESS_EXTRACT);
  int good = whole && !unplaced;
  ConGotoXY(good ? 71 : 70, ConWhereY());
  if (good) {
    ConTextAttr(0x8A);
    ConPrintf("Ok!");
  } else {
    ConTextAttr(0x8C);
    ConPrintf("BAD!");
    if (Xt.WrongPassword) {
      LogError("Incorrect password, entry not decoded");
    } else if (Xt.WriteFault) {
      MessageBox("Write fault.", "");
      LogError("Write fault.");
    } else if (Xt.VolumeLost) {
      VolumeFailed(Op.CurrentFile);
    } else if (!sized) {
      LogError("Length differs from the entry's size (damaged)");
    } else if (!crcGood) {
      LogError("CRC failed (CRC BAD), incorrect password?");
    } else {
      char shown[1200];
      snprintf(shown, sizeof shown, "%s", Xt.OutPath);
      Upper(shown);
      MessageBox(" Can not create the file ", shown);
      Op.Errors++;
    }
  }
  ConTextAttr(0x8F);
}

}  // namespace

void ExtractEntry() {
  int writing = Xt.Mode != TEST_MODE && !Op.CommentMode && Xt.Out;
  // What a worker decoded ahead stands for decoding here when it can.
  DecodeTask* task = PreparedTask;
  int usable = PreparedUsable;
  PreparedTask = nullptr;
  PreparedUsable = 0;
  if (task && !writing && Xt.Mode != TEST_MODE) {
    EndDecodeTask(task);
    task = nullptr;
    usable = 0;
  }
  if (usable && writing && HandOver(task)) return;
  if (ReportHandedOver()) {
    EndDecodeTask(task);
    AbandonOutput();
    return;
  }
  BeginEntry(writing);
  if (!Xt.WrongPassword) {
    if (usable) {
      ReplayDecodeTask(&Ahead, task);
    } else {
      // Decoded here, from the window decoding in place would have left.
      SettleDecodeWindow(&Ahead);
      UnpackEntry();
    }
  }
  EndDecodeTask(task);
  // The stream may now be a later volume's; Arc.Entry is then the header of
  // the entry's last portion, whose CRC is the whole file's.
  Io.Input = nullptr;
  Io.Output = nullptr;
  EndEntry(writing, -1);
}

void ShowArchiveComment() {
  if (!Arc.Commented) return;
  Op.CommentMode = 1;
  ConPrintf("Reading commentary from archive ...\r\n");
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "COMMENT");
  int readable =
      Arc.In && DosSeekTo(Arc.In, FirstEntryOffset()) == 0 && ReadEntryHeader(Xt.Name) == 0;
  if (!readable) {
    MessageBox(" Bad Comment File ", " ARCHIVE DAMAGED ? ");
    ConPrintf(" NOT OK !\r\n");
  } else if (CheckAbort(AbortQuestion(), 0) != 1) {
    ExtractEntry();
  }
  Op.CommentMode = 0;
}

int ScanEntries(int single, int32_t last, int countOnly) {
  if (!single && BeginWalk(0) != 0) return 0;
  if (!single && SeekNextEntry() != 0) return 0;
  if (!single) Xt.Reached = 0;
  for (;;) {
    char* stored = Xt.Name;
    if (ReadEntryHeader(stored) != 0) {
      if (!countOnly && !ReportHandedOver() && WalkEndDamaged()) WalkDamaged();
      return 0;
    }
    uint32_t next;
    if (NextEntryOffset(Arc.WalkPos, Arc.Entry, &next) != 0) {
      if (!countOnly && !ReportHandedOver()) WalkDamaged();
      return 0;
    }
    Arc.WalkPos = next;
    Xt.Reached++;

    int32_t selecting = -1;
    if (Prog.CommandMode) {
      if (AnyFileMask(MaskSelects, stored)) {
        if (countOnly) {
          Op.Total++;
        } else if (HandleSelected(stored)) {
          return 0;
        }
      } else if (!countOnly) {
        if (PrintSkipping(stored) || SkipRestOfEntry(stored)) return 0;
      }
    } else {
      selecting = SelectingRecord(stored, last);
      if (selecting >= 0 && countOnly) {
        uint32_t before = Op.Total++;
        if (before % 111 == 0) {
          ConTextAttr(0x8A);
          ConPrintf("%5ld files enlisted", static_cast<long>(Op.Total));
        }
        ConPrintf("\r");
      } else if (selecting >= 0) {
        if (HandleSelected(stored)) return 0;
      } else if (!countOnly) {
        if (PrintSkipping(stored) || SkipRestOfEntry(stored)) return 0;
      }
    }
    if (WalkCheckAbort(AbortQuestion()) == 1) return -1;
    if (SeekNextEntry() != 0) {
      // A stream closed on the way (a volume that failed) was reported.
      if (!countOnly && Arc.In && !ReportHandedOver()) WalkDamaged();
      return 0;
    }
    if (single && !Prog.CommandMode &&
        (selecting < 0 || !IsDirectoryRecord(static_cast<uint32_t>(selecting))))
      return 0;
  }
}

namespace {

// The shell's choice in the inserted volume of a split archive: each marked
// record (or the cursor record when nothing was marked) on its own, its entry
// searched for in earlier volumes when it began there, and the walk brought
// back to this volume afterwards.
void MarkedEntriesWalk(int32_t last) {
  for (int32_t i = 1; i <= last && Panel.Items && i <= Panel.Last; i++) {
    uint32_t u = static_cast<uint32_t>(i);
    if (!IsMarked(u) && !(u == Panel.Cursor && !Xt.AnythingMarked)) continue;
    if (CheckAbort(AbortQuestion(), 0) == 1) break;
    uint8_t split = static_cast<uint8_t>(Panel.Items[i].Flags >> 4);
    char volume[sizeof Prog.ArchivePath];
    int64_t position = RememberVolume(volume, sizeof volume);
    if (SeekCatalogueEntry(u) == 0) {
      ScanEntries(1, last, 0);
    } else {
      char rec[32];
      PanelEntryName(rec, Panel.Items[i], 0);
      VolumeFailed(rec);
    }
    // A directory record's entries may have crossed into a later volume too.
    if (split != 0 || !Arc.In || strcmp(volume, Prog.ArchivePath) != 0)
      ReturnToVolume(volume, position);
    SetMark(u, 0);
  }
}

}  // namespace

int ExtractArchive(const char* archiveName, int32_t last) {
  Xt.StartTicks = BiosTicks();
  MouseHide();
  FlushKeyboard();
  Op.Running = 1;
  Xt.AnythingMarked = Panel.Marked != 0;
  Op.Errors = 0;
  Op.Processed = 0;
  Op.Total = 0;
  // The y switch answers the overwrite question as "All" does.
  Xt.AssumeYes = Prog.AssumeYes;
  Xt.Out = nullptr;
  Xt.LastDir[0] = 0;
  Xt.LinkChecked[0] = 0;
  Xt.Reached = 0;
  Xt.DestIsHere = DestinationIsHere();
  Ended = 0;
  SetEngineHooks();
  // Every file's path passes through the same directories: their listings,
  // once seen, are not looked at again for every file.
  if (Xt.Mode != TEST_MODE) DosHoldListings(1);

  char name[1200];
  snprintf(name, sizeof name, "%s", archiveName);
  Upper(name);
  ConTextAttr(0x8E);
  ConPrintf("%s archive %s", Xt.Mode == TEST_MODE ? " Testing " : "Extracting from ", name);
  if (Op.Destination[0] && Xt.Mode != TEST_MODE) {
    char dest[1200];
    snprintf(dest, sizeof dest, "%s", Op.Destination);
    Upper(dest);
    ConPrintf(" to %s.", dest);
  }
  ConPrintf("\r\n");
  ConTextAttr(0x8B);

  int multiVolume = Arc.VolCode != 0;
  if (!Prog.CommandMode && !multiVolume) {
    ScanEntries(0, last, 1);
    ConTextAttr(0x8A);
    ConPrintf("%5ld files enlisted\r\n", static_cast<long>(Op.Total ? Op.Total : 1));
  }
  if (Op.Total == 0) Op.Total = 1;

  uint8_t commented = Arc.Commented;
  if (!multiVolume || Xt.AllVolumes) {
    // The whole archive: a split one from its first volume on, the walk
    // going from volume to volume with the entries that cross over.
    int walk = 1;
    if (multiVolume) {
      if (GoToFirstVolume() != 0) {
        VolumeFailed("");
        walk = 0;
      } else {
        commented = Arc.Commented;
        char first[sizeof Prog.ArchivePath];
        RememberVolume(first, sizeof first);
        ShowArchiveComment();
        // A comment long enough to cross into the next volume: the walk
        // still starts at the first one.
        if (strcmp(first, Prog.ArchivePath) != 0 || !Arc.In) ReturnToVolume(first, 0);
      }
    }
    if (walk && !multiVolume) StartAhead(last);
    if (walk) ScanEntries(0, last, 0);
    ReportHandedOver();
    Ended = 0;
    StopDecodeScout(&Ahead);
    for (int32_t i = 0; i <= last && i <= Panel.Last && Panel.Items; i++)
      if (IsMarked(static_cast<uint32_t>(i))) SetMark(static_cast<uint32_t>(i), 0);
  } else {
    MarkedEntriesWalk(last);
  }

  DosHoldListings(0);
  ConTextAttr(0x8E);
  ConPrintf(" Done, %ld file(s) processed", static_cast<long>(Op.Processed));
  if (commented && Op.Processed > 0) Op.Processed--;
  ConPrintf(", %u error(s), ", static_cast<unsigned>(Op.Errors));
  ShowElapsedTime(Xt.StartTicks, Op.Processed);
  if (!Prog.CommandMode) WaitKeyOrClick();
  MouseShow();
  Op.Running = 0;
  return 0;
}
