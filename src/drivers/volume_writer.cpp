// Volume sizes, the names of the chain and the step from one volume to the
// next.
#include "drivers/volume_writer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/masks.h"
#include "drivers/builder.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/progress.h"

VolumeState Volume = {
    0, 0, 0, "", {0, 51200, 76100, 102000, 204000, 361000, 730000, 1200000, 1440000, 2900000}};

namespace {

// Where the extension's dot of the path's last component is, or the path's
// end when it has none.
size_t DotPosition(const char* path) {
  const char* slash = strrchr(path, '\\');
  const char* dot = strrchr(slash ? slash + 1 : path, '.');
  return dot ? static_cast<size_t>(dot - path) : strlen(path);
}

// A floppy drive: the user may have to put the next disk in.
int OnDiskette(const char* path) {
  char c = path[0];
  return (c == 'A' || c == 'a' || c == 'B' || c == 'b') && strstr(path, ":\\") != nullptr;
}

int AskNextVolume() {
  return QuestionBox(10, 70, 7, 12, "Volumes", "", "Create Next Volume ?", "Yes", 17, "No", 35,
                     "All", 53, nullptr, 0);
}

void TakeAnswer(int answer) {
  if (answer == 1) Op.Stop = 1;  // the build ends after the current file
  if (answer == 2) Prog.AssumeYes = 1;
}

// The program cannot go on with the chain: nothing of it is left behind, no
// moved file has been deleted yet, and the program ends with status 3.
[[noreturn]] void AbnormalEnd() {
  if (Build.Source) DosClose(Build.Source);
  Build.Source = nullptr;
  Io.Input = nullptr;
  CloseArchive();
  RemoveTempFile();
  Io.Output = nullptr;
  RemoveVolumes();
  ConPrintf("\r\nAbnormal program termination\r\n");
  CloseLog();
  PlatformExit(3);
}

void WriteFailed() {
  if (Hooks.WriteFailureAbort) Hooks.WriteFailureAbort();
  AbnormalEnd();  // only when the stop came back
}

// Reads the volume back before it is closed: its main header checks, and its
// entry headers check and follow each other to its last byte. Only the first
// entry may continue one of an earlier volume (not in the first volume), and
// only the last may go on in the next volume (not in the last). A header that
// a failed write left behind fails this.
int CheckVolume(DosFile* f, int first, int last) {
  int64_t length = DosFileLength(f);
  if (length < static_cast<int64_t>(ARH_SIZE) || length > static_cast<int64_t>(0xFFFFFFFFu) ||
      DosSeek(f, 0, 0) != 0)
    return 1;
  uint8_t main[ARH_SIZE];
  if (DosRead(f, main, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE)) return 1;
  if (CheckArhHeader(main, ARH_SIZE) != 0) return 1;
  uint32_t end = static_cast<uint32_t>(length);
  for (uint32_t pos = FirstEntryOffset(); pos != end;) {
    uint8_t bytes[KLM_SIZE];
    KLM_Header h;
    if (pos > end || DosSeek(f, pos, 0) != 0) return 1;
    if (DosRead(f, bytes, KLM_SIZE) != static_cast<int32_t>(KLM_SIZE)) return 1;
    KlmFromBytes(bytes, &h);
    if (CheckKlmHeader(h) != 0) return 1;
    int continued = h._Flag == FLAG_LAST || h._Flag == FLAG_MIDDLE;
    if (continued && (first || pos != FirstEntryOffset())) return 1;
    if (h._Flag == FLAG_FIRST || h._Flag == FLAG_MIDDLE) {
      if (last || static_cast<uint64_t>(pos) + KLM_SIZE + h._NamLen > end) return 1;
      uint32_t counted = h._Flag == FLAG_FIRST ? h._NextFile : end - FirstEntryOffset();
      if (h._Flag == FLAG_MIDDLE && h._NextFile != MIDDLE_NEXTFILE) return 1;
      return static_cast<uint64_t>(FirstEntryOffset()) + counted == end ? DosSeek(f, 0, 2) : 1;
    }
    if (h._Flag != FLAG_WHOLE && h._Flag != FLAG_LAST) return 1;
    if (NextEntryOffset(pos, h, &pos) != 0) return 1;
  }
  return DosSeek(f, 0, 2);
}

// Closes the full volume. The first one is the temporary file until then: it
// is complete now and takes the archive's name, which nothing may have taken
// in the meantime. Until the chain is finished every volume under its name
// is removed should a signal end the run, and the first one is held locked
// against other runs.
void CloseVolume() {
  DosFile* f = Arc.Out;
  int failed = CheckVolume(f, !Volume.Placed, 0) != 0 || DosCommit(f) != 0;
  if (DosClose(f) != 0) failed = 1;
  Arc.Out = nullptr;
  Io.Output = nullptr;
  if (failed) WriteFailed();
  if (Volume.Placed || !Build.TempPath[0]) return;
  if (!Build.Lock) Build.Lock = DosLockFile(Build.TempPath, 0);
  DosRegisterTemp(Build.Target, Build.TempPath);
  if (DosRename(Build.TempPath, Build.Target) != 0) {
    DosForgetTemp(Build.Target);
    MessageBox("Archive ", "Cannot Be CREATED");
    AbnormalEnd();
  }
  DosForgetTemp(Build.TempPath);
  Build.TempPath[0] = 0;
  Volume.Placed = 1;
}

// Steps from the full volume to a new one: its name, the questions, the
// free space, then the file with its main header and the continued entry's
// header and name.
void OpenNextVolume() {
  char name[sizeof Volume.Name];
  if (VolumeFileName(Volume.Name, Volume.Number, name, sizeof name) != 0) {
    // NAME.999 is full and the file still goes on: the chain cannot hold it.
    MessageBox("Unable to create more than", "1001 volumes");
    AbnormalEnd();
  }
  Volume.Number++;
  snprintf(Volume.Name, sizeof Volume.Name, "%s", name);
  ConTextAttr(0x8A);
  ConPrintf("\r\n Creating PEL Volume Archive %s\r\n", Volume.Name);
  ConTextAttr(0x8F);
  if (OnDiskette(Volume.Name) && !Prog.AssumeYes) TakeAnswer(AskNextVolume());
  // The box asks for room; a disk that gets it in the end is no failure.
  uint32_t failures = Prog.Failures;
  while (CheckFreeSpace(Volume.Name)) {
    MessageBox("Not Enough", "FREE SPACE !");
    TakeAnswer(AskNextVolume());
    // With the input at its end no disk can be changed any more.
    if (PlatformInputEnded() && CheckFreeSpace(Volume.Name)) AbnormalEnd();
  }
  Prog.Failures = failures;
  if (Volume.Number == VOLUME_LAST_NUMBER) {
    MessageBox("Unable to create more than", "1001 volumes");
    Op.Stop = 1;
  }
  // Removed should a signal end the run before the chain is finished.
  DosFile* f = DosOpen(Volume.Name, "wb+t");
  if (!f) AbnormalEnd();
  Volume.Created = Volume.Number;
  Arc.Out = f;
  Io.Output = f;
  Job.VolumeBytes = 0;
  // Only the first volume carries the comment.
  uint8_t comment = Setup.Comment;
  Setup.Comment = 0;
  int failed = WriteArchiveHeader();
  Setup.Comment = comment;
  if (failed) WriteFailed();
  WriteProvisionalHeader();
}

}  // namespace

void ResetVolumeCounters(const char* archive) {
  Job.VolumeBytes = 0;
  Job.SplitPart = 0;
  Job.PrevMode = 0;
  Volume.Number = 0;
  Volume.Created = 0;
  Volume.Placed = 0;
  snprintf(Volume.Name, sizeof Volume.Name, "%s", archive);
}

uint32_t VolumeLimit(uint8_t code) {
  if (code < 1 || code > 10) return 0;
  return Volume.Limits[code - 1];
}

int CheckFreeSpace(const char* path) {
  if (Op.VolumeCode != 1) return 0;
  // The room of the file system that holds the volume's directory: a stick
  // mounted below C:\ has its own, whatever the drive's root has.
  uint32_t free = DosPathFree(path);
  Volume.Limits[0] = free > 2048 ? free - 2048 : 0;
  return free < 4096 ? 1 : 0;
}

int VolumeExtension(uint16_t n, char ext[4]) {
  if (n > VOLUME_LAST_NUMBER) return 1;
  snprintf(ext, 4, n < 100 ? "X%02u" : "%03u", static_cast<unsigned>(n));
  return 0;
}

int VolumeFileName(const char* path, uint16_t n, char* out, size_t room) {
  char ext[4];
  if (VolumeExtension(n, ext) != 0) return 1;
  size_t dot = DotPosition(path);
  int len = snprintf(out, room, "%.*s.%s", static_cast<int>(dot), path, ext);
  return len < 0 || static_cast<size_t>(len) >= room ? 1 : 0;
}

int IsChainVolume(const char* path) {
  if (Op.VolumeCode == 0 || !Build.Target[0]) return 0;
  char up[1100];
  snprintf(up, sizeof up, "%s", path);
  Upper(up);
  const char* slash = strrchr(up, '\\');
  const char* base = slash ? slash + 1 : up;
  const char* targetSlash = strrchr(Build.Target, '\\');
  const char* targetBase = targetSlash ? targetSlash + 1 : Build.Target;
  // The same name before the dot ...
  const char* dot = strrchr(base, '.');
  const char* targetDot = strrchr(targetBase, '.');
  if (!dot || !targetDot || dot - base != targetDot - targetBase ||
      strncmp(base, targetBase, static_cast<size_t>(dot - base)) != 0)
    return 0;
  // ... the extension PEL or that of a volume this run has written (a file
  // LOG.001 that was there before is a file like any other) ...
  const char* ext = dot + 1;
  int digits = strlen(ext) == 3 && isdigit(static_cast<unsigned char>(ext[1])) &&
               isdigit(static_cast<unsigned char>(ext[2]));
  int volumeExt = digits && (ext[0] == 'X' || isdigit(static_cast<unsigned char>(ext[0])));
  if (volumeExt) {
    int n = ext[0] == 'X' ? atoi(ext + 1) : atoi(ext);
    // Xnn numbers 0..99; three digits only 100..999.
    if (ext[0] != 'X' && n < 100) return 0;
    if (n >= Volume.Created) return 0;
  } else if (strcmp(ext, "PEL") != 0) {
    return 0;
  }
  // ... and the archive's directory, as the host sees it.
  char mine[4096], target[4096];
  if (DosToHostPath(path, mine, sizeof mine) != 0) return 0;
  if (DosToHostPath(Build.Target, target, sizeof target) != 0) return 0;
  const char* mineSlash = strrchr(mine, '/');
  const char* targetHostSlash = strrchr(target, '/');
  if (!mineSlash || !targetHostSlash) return 0;
  return mineSlash - mine == targetHostSlash - target &&
         strncmp(mine, target, static_cast<size_t>(mineSlash - mine)) == 0;
}

int WriteVolumeBlock(uint16_t len) {
  Job.SplitPart = 0;
  uint32_t limit = VolumeLimit(Op.VolumeCode);
  if (static_cast<uint64_t>(Job.VolumeBytes) + len > limit) {
    // A header that already took the volume past its limit leaves no room.
    if (limit > Job.VolumeBytes) {
      Job.SplitPart = static_cast<uint16_t>(limit - Job.VolumeBytes);
      if (WriteBlock(Io.OutputBuffer, Job.SplitPart) != 0) WriteFailed();
      len = static_cast<uint16_t>(len - Job.SplitPart);
    }
    WriteFinalHeader(2);
    CloseVolume();
    OpenNextVolume();
  }
  // The rest of a split block goes into the new volume in one write, even
  // past that volume's limit; the next block then opens another volume.
  Job.VolumeBytes += len;
  if (WriteBlock(Io.OutputBuffer + Job.SplitPart, len) != 0) WriteFailed();
  return 0;
}

int CloseLastVolume() {
  DosFile* f = Arc.Out;
  if (!f) return 1;
  int failed = CheckVolume(f, 0, 1) != 0 || DosCommit(f) != 0;
  if (DosClose(f) != 0) failed = 1;
  Arc.Out = nullptr;
  Io.Output = nullptr;
  return failed;
}

void RemoveVolumes() {
  char name[sizeof Volume.Name];
  for (uint16_t n = 0; n < Volume.Created; n++)
    if (VolumeFileName(Build.Target, n, name, sizeof name) == 0) DosDelete(name);
  if (Volume.Placed) DosDelete(Build.Target);
  DosForgetAllTemps();
  Volume.Created = 0;
  Volume.Placed = 0;
}
