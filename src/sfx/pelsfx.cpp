// pelsfx: the self-extracting stub. A self-extracting file is this program
// followed by an archive; run, it finds the archive right after its own image
// and tests, lists or extracts it into the current directory with plain
// console output. It is built from the archive format, the decoder and the
// platform layer alone, as a static program that runs on any Linux.
//
// Nothing it does may harm the files around it: each entry is decoded into a
// temporary file beside its target and takes the target's name only when its
// CRC and its length are right; no entry writes more than its stated size; a
// link is replaced, never written through; and an archive it cannot decipher
// is refused before anything is created.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "format/format.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "sfx/image.h"
#include "sfx/support.h"

namespace {

const char* const CRLF = "\r\n";

// The work buffers, in allocation order: the decoder's input, output and
// window blocks and the two behind them.
const uint32_t StubBlockSize[5] = {ENGINE_BLOCK0_SIZE, ENGINE_BLOCK1_SIZE, ENGINE_BLOCK2_SIZE,
                                   ENGINE_BLOCK3_SIZE, ENGINE_BLOCK4_SIZE};

struct StubState {
  char OwnPath[1200];      // the program's own file, as a DOS path: the first volume
  char OwnShown[1200];     // the same, upper-cased, as it is printed
  char VolumeName[1200];   // the volume now open
  uint8_t Mode;            // SFX_TEST, SFX_LIST or SFX_EXTRACT
  char ExtractPath[1200];  // current path at start-up, ending in "\"
  uint8_t OverwriteAll;
  uint8_t CommentPending;  // _Commented of the main header, until the comment is shown
  uint8_t Password;        // _PassWord of the main header
  int32_t Files;
  int32_t Errors;
  int32_t Entries;  // headers read so far
  DosFile* In;
  uint32_t Base;     // offset of the archive in the open volume
  uint32_t WalkPos;  // sum of _NextFile so far
  KLM_Header Entry;
  char Name[256];   // stored name of Entry
  char Shown[256];  // the same as it is printed: control bytes as "?"
  uint8_t NameHasControl;
  char EntryName[256];  // the name of the entry being decoded, for its continuations
  char FullName[1500];
  char TempName[1500];  // the temporary file the entry is decoded into ("" none)
  DosFile* Out;
  uint32_t Limit;    // _SizeCom of the entry being decoded
  uint32_t Written;  // bytes of it written to the output
  uint8_t Overrun;   // it decoded past its stated size
  uint8_t Spin;
  uint8_t WalkOver;  // a volume the walk stepped into was damaged or foreign
  void* Block[5];
};
StubState Sfx = {};

void Upper(char* s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

// A name as it may be printed: no control byte of a host name reaches the
// screen (a carriage return would move the cursor), each shows as "?".
const char* VisibleCopy(const char* name, char* out, size_t room) {
  size_t k = 0;
  for (; name[k] && k + 1 < room; k++) {
    uint8_t c = static_cast<uint8_t>(name[k]);
    out[k] = c < 0x20 || c == 0x7F ? '?' : name[k];
  }
  out[k] = 0;
  return out;
}

void FreeBuffers() {
  for (void*& b : Sfx.Block) {
    std::free(b);
    b = nullptr;
  }
  for (void*& b : EngineMem.Block) b = nullptr;
}

// The temporary file of an entry that does not take its target's place.
void DropTemp() {
  if (Sfx.Out) DosClose(Sfx.Out);
  Sfx.Out = nullptr;
  if (Sfx.TempName[0]) DosDelete(Sfx.TempName);
  Sfx.TempName[0] = 0;
}

[[noreturn]] void End(int status) {
  DropTemp();
  if (Sfx.In) DosClose(Sfx.In);
  Sfx.In = nullptr;
  Io.Input = nullptr;
  Io.Output = nullptr;
  FreeBuffers();
  ConTextAttr(7);
  PlatformExit(status);
}

// The fatal line of the stub: two texts between line ends, and the end.
[[noreturn]] void Fatal(const char* what, const char* name) {
  ConPrintf(" %s %s : %s %s", CRLF, what, name, CRLF);
  End(1);
}

// A failure of one entry, on a line of its own: counted, and the walk goes on.
void EntryError(const char* text, const char* name) {
  ConPrintf("\r%77s\r", " ");
  ConTextAttr(12);
  ConPrintf("%s%s%s", text, name, CRLF);
  ConTextAttr(15);
  Sfx.Errors++;
}

int AllocateBuffers() {
  for (int k = 0; k < 5; k++) {
    Sfx.Block[k] = std::aligned_alloc(16, StubBlockSize[k]);
    if (!Sfx.Block[k]) return 1;
    std::memset(Sfx.Block[k], 0, StubBlockSize[k]);
    EngineMem.Block[k] = Sfx.Block[k];
  }
  // The last engine block holds the packer's hash heads; the decoder never
  // touches it, so it shares the fifth buffer.
  EngineMem.Block[5] = Sfx.Block[4];
  return 0;
}

int32_t ReadOwnFile(void* context, uint32_t offset, void* buf, uint32_t count) {
  DosFile* f = static_cast<DosFile*>(context);
  if (offset > IMAGE_LIMIT || DosSeek(f, static_cast<int32_t>(offset), 0) != 0) return -1;
  return DosRead(f, buf, count);
}

// ---- The walk --------------------------------------------------------------------

int ReadMainHeader(ARH_Header* main) {
  uint8_t bytes[ARH_SIZE];
  if (DosSeek(Sfx.In, static_cast<int32_t>(Sfx.Base), 0) != 0) return 1;
  if (DosRead(Sfx.In, bytes, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE)) return 1;
  if (CheckArhHeader(bytes, ARH_SIZE) != 0) return 1;
  ArhFromBytes(bytes, main);
  return 0;
}

int BeginWalk() {
  ARH_Header main;
  if (ReadMainHeader(&main) != 0) return 1;
  Sfx.CommentPending = main._Commented;
  Sfx.Password = main._PassWord;
  Sfx.WalkPos = 0;
  return 0;
}

// Where the next header is looked for in the open volume.
uint64_t HeaderAt() {
  return static_cast<uint64_t>(Sfx.Base) + ARH_SIZE + Sfx.WalkPos;
}

// Reads the header and name at archive base + 12 + walk position, and moves
// the walk position past the entry. 0, or 1 when the walk ends there.
int ReadEntry() {
  if (Sfx.WalkOver) return 1;
  uint64_t at = HeaderAt();
  if (at > IMAGE_LIMIT || DosSeek(Sfx.In, static_cast<int32_t>(at), 0) != 0) return 1;
  uint8_t bytes[KLM_SIZE];
  if (DosRead(Sfx.In, bytes, KLM_SIZE) != static_cast<int32_t>(KLM_SIZE)) return 1;
  KlmFromBytes(bytes, &Sfx.Entry);
  if (CheckKlmHeader(Sfx.Entry) != 0) return 1;
  std::memset(Sfx.Name, 0, sizeof Sfx.Name);
  uint8_t len = Sfx.Entry._NamLen;
  if (len && DosRead(Sfx.In, Sfx.Name, len) != len) return 1;
  uint32_t next;
  if (NextEntryOffset(Sfx.WalkPos, Sfx.Entry, &next) != 0) return 1;
  Sfx.WalkPos = next;
  // A stored name never reaches the screen or a file name with a control
  // byte in it (a zero inside the name is one too).
  Sfx.NameHasControl = len == 0;
  for (uint8_t k = 0; k < len; k++) {
    uint8_t c = static_cast<uint8_t>(Sfx.Name[k]);
    Sfx.Shown[k] = c < 0x20 || c == 0x7F ? '?' : Sfx.Name[k];
    if (c < 0x20 || c == 0x7F) Sfx.NameHasControl = 1;
  }
  Sfx.Shown[len] = 0;
  Sfx.Entries++;
  return 0;
}

// The walk ended where its next header could not be read: an archive that
// goes on past that point is damaged there.
void CheckWalkEnd() {
  if (Sfx.WalkOver || !Sfx.In) return;
  // The walk ends exactly at the end of the file, or the file goes on past
  // a header that does not check, or its last entry is cut short.
  int64_t length = DosFileLength(Sfx.In);
  if (length < 0 || static_cast<uint64_t>(length) == HeaderAt()) return;
  ConPrintf("\r%77s\r", " ");
  ConTextAttr(12);
  ConPrintf(" Archive damaged after entry %ld %s", static_cast<long>(Sfx.Entries), CRLF);
  ConTextAttr(15);
  Sfx.Errors++;
}

// Closes the volume and opens the next one, whose first entry must be the
// portion that continues the entry `name`. 0, or -1 when that volume is
// damaged or belongs to another archive. A volume that is not there ends the
// program.
int StepVolume(const char* name) {
  DosClose(Sfx.In);
  Sfx.In = nullptr;
  Io.Input = nullptr;
  char next[sizeof Sfx.VolumeName];
  std::snprintf(next, sizeof next, "%s", Sfx.VolumeName);
  char shown[sizeof Sfx.VolumeName];
  if (NextVolumeName(next) != 0)
    Fatal("Cannot find VOLUME", VisibleCopy(next, shown, sizeof shown));
  std::snprintf(Sfx.VolumeName, sizeof Sfx.VolumeName, "%s", next);
  Sfx.In = DosOpen(Sfx.VolumeName, "rb");
  if (!Sfx.In) {
    DropTemp();
    Fatal("Cannot find VOLUME", VisibleCopy(Sfx.VolumeName, shown, sizeof shown));
  }
  ConPrintf("\r%77s\r", " ");
  ConPrintf(" Extracting volume %s %s ", VisibleCopy(Sfx.VolumeName, shown, sizeof shown), CRLF);
  Sfx.Base = 0;
  Sfx.WalkPos = 0;
  // Whatever happens to this entry, the walk goes on only in a volume that
  // starts with its continuation.
  Sfx.WalkOver = 1;
  ARH_Header main;
  if (ReadMainHeader(&main) != 0) {
    EntryError(" Damaged PEL Volume ", VisibleCopy(Sfx.VolumeName, shown, sizeof shown));
    return -1;
  }
  Sfx.WalkOver = 0;
  int read = ReadEntry();
  Sfx.WalkOver = 1;
  // A volume of another archive starts with some other entry, or with a
  // whole one: it is never read as the rest of this one.
  if (read != 0 || (Sfx.Entry._Flag != FLAG_LAST && Sfx.Entry._Flag != FLAG_MIDDLE) ||
      std::strcmp(Sfx.Name, name) != 0) {
    EntryError(" Wrong PEL Volume ", VisibleCopy(Sfx.VolumeName, shown, sizeof shown));
    return -1;
  }
  Sfx.Entries--;  // the same entry goes on
  Sfx.WalkOver = 0;
  Io.Input = Sfx.In;
  Job.Header = Sfx.Entry;
  return 0;
}

int Continues(const KLM_Header& h) {
  return h._Flag == FLAG_FIRST || h._Flag == FLAG_MIDDLE;
}

// An entry that is not decoded but goes on in later volumes: the walk goes on
// after its last portion. 0, or 1 when it cannot.
int SkipRestOfEntry() {
  char name[sizeof Sfx.Name];
  std::memcpy(name, Sfx.Name, sizeof name);
  while (Continues(Sfx.Entry))
    if (StepVolume(name) != 0) return 1;
  return 0;
}

// ---- Engine hooks -------------------------------------------------------------------

void StatusLine() {
  static const char Marks[4] = {'|', '/', static_cast<char>(0xC4), '\\'};
  char shown[sizeof Sfx.Shown];
  std::snprintf(shown, sizeof shown, "%s", Sfx.Shown);
  Upper(shown);
  ConTextAttr(15);
  ConPrintf(" %s %s", Sfx.Mode == SFX_TEST ? "Testing " : " Extracting", shown);
  ConGotoXY(76, ConWhereY());
  ConTextAttr(10);
  ConPrintf("%c\r", Marks[Sfx.Spin % 4]);
  // Runs 0..4: the values 0 and 4 both show the first mark.
  Sfx.Spin = static_cast<uint8_t>(Sfx.Spin == 4 ? 0 : Sfx.Spin + 1);
}

// Decoding stops once the entry is past its stated size: the rest of its
// input is dropped, so the decoder runs dry and ends.
void StopDecoding() {
  Sfx.Overrun = 1;
  Io.Input = nullptr;
  Io.InputCount = 0;
  Io.InputPos = 0;
}

void ProgressHook(uint8_t afterFile, uint8_t) {
  if (afterFile) return;
  if (Io.BytesWritten > Sfx.Limit) StopDecoding();
  StatusLine();
}

// Output never goes past the entry's stated size.
int32_t CappedWrite(DosFile* f, const void* buf, uint32_t count) {
  uint32_t room = Sfx.Limit - Sfx.Written;
  if (count > room) {
    StopDecoding();
    count = room;
  }
  if (count == 0) return 0;
  int32_t n = DosWrite(f, buf, count);
  if (n > 0) Sfx.Written += static_cast<uint32_t>(n);
  return n;
}

void CommentHook(const uint8_t* data, uint16_t len) {
  // The comment starts on a clean line, not over the status line.
  if (Sfx.CommentPending && Io.BytesWritten == 0) ConPrintf("\r%77s\r", " ");
  for (uint16_t i = 0; i < len; i++) ConPutch(static_cast<char>(data[i]));
  if (Sfx.CommentPending) {
    ConPrintf("%s - Press a key - %s", CRLF, CRLF);
    if (ReadKey() == 0) ReadKey();
    Sfx.CommentPending = 0;
  }
}

void WriteFailed() {
  // A write cut short by the size limit is not a failure of the disk.
  if (Sfx.Overrun) return;
  DropTemp();
  Fatal("Write erro", "");
}

// The block reader ran dry in the middle of an entry that goes on in the
// next volume. An entry that ends in this volume has no more to read.
int VolumeHook(int direction) {
  if (direction <= 0 || Sfx.Overrun || !Continues(Job.Header)) return -1;
  return StepVolume(Sfx.EntryName);
}

void SetHooks() {
  Hooks = EngineHooks{};
  Hooks.ShowProgress = ProgressHook;
  Hooks.ShowCommentBlock = CommentHook;
  Hooks.WriteFailureAbort = WriteFailed;
  Hooks.OpenAdjacentVolume = VolumeHook;
  Hooks.WriteStream = CappedWrite;
}

// ---- Test and extract -----------------------------------------------------------------

enum { PREPARE_DECODE = 0, PREPARE_SKIP = 1, PREPARE_CANCEL = 2 };

// Creates the directories of the full name below the extract path. 0; 1
// when something that is not a directory (a file, a link) is in the way; 2
// when a directory cannot be made.
int MakeDirectories() {
  size_t start = std::strlen(Sfx.ExtractPath);
  char prefix[sizeof Sfx.FullName];
  for (size_t k = start; Sfx.FullName[k]; k++) {
    if (Sfx.FullName[k] != '\\' && Sfx.FullName[k] != '/') continue;
    std::memcpy(prefix, Sfx.FullName, k);
    prefix[k] = 0;
    if (DosExists(prefix)) {
      uint8_t attr = 0;
      if (DosGetAttr(prefix, &attr) != 0 || !(attr & FA_DIREC)) return 1;
    } else if (DosMkDir(prefix) != 0) {
      // Something the services do not list (a link to a directory, a link to
      // nothing) has the name, or the host refused to make it.
      DosFile* probe = DosOpen(prefix, "rb");
      int nothing = !probe && (DosLastError() == DOSERR_FILE_NOT_FOUND ||
                               DosLastError() == DOSERR_PATH_NOT_FOUND);
      if (probe) DosClose(probe);
      return nothing ? 2 : 1;
    }
  }
  return 0;
}

[[noreturn]] void CannotCreate() {
  char shown[sizeof Sfx.FullName];
  VisibleCopy(Sfx.FullName, shown, sizeof shown);
  Upper(shown);
  Fatal(" Can not create file ", shown);
}

// A file of its own beside the target, made for this entry alone.
int CreateTemp() {
  const char* slash = std::strrchr(Sfx.FullName, '\\');
  size_t dirLen = slash ? static_cast<size_t>(slash + 1 - Sfx.FullName) : 0;
  for (int n = 0; n < 1000; n++) {
    int len = std::snprintf(Sfx.TempName, sizeof Sfx.TempName, "%.*sPELSF%03d.)S(",
                            static_cast<int>(dirLen), Sfx.FullName, n);
    if (len < 0 || static_cast<size_t>(len) >= sizeof Sfx.TempName) break;
    Sfx.Out = DosOpen(Sfx.TempName, "wbx");
    if (Sfx.Out) return 0;
    if (DosLastError() != DOSERR_FILE_EXISTS) break;
  }
  Sfx.TempName[0] = 0;
  return 1;
}

int PrepareOutput(uint8_t* replacing) {
  Sfx.Out = nullptr;
  *replacing = 0;
  if (Sfx.Mode == SFX_TEST) return PREPARE_DECODE;
  if (!IsSafeStoredName(Sfx.Name) || Sfx.NameHasControl) {
    // Nothing is written for a name that could leave the current directory
    // or that no file should have.
    EntryError(" Unsafe name refused: ", Sfx.Shown);
    return PREPARE_SKIP;
  }
  std::snprintf(Sfx.FullName, sizeof Sfx.FullName, "%s%s", Sfx.ExtractPath, Sfx.Name);
  int made = MakeDirectories();
  if (made == 1) {
    // A link to a directory (or a file) on the way could lead anywhere.
    EntryError(" Not a directory on the way, refused: ", Sfx.Shown);
    return PREPARE_SKIP;
  }
  if (made == 2) CannotCreate();
  if (Sfx.CommentPending) return PREPARE_DECODE;
  if (DosExists(Sfx.FullName)) {
    *replacing = 1;
    if (!Sfx.OverwriteAll) {
      ConTextAttr(11);
      char shown[sizeof Sfx.FullName];
      ConPrintf("Overwrite %s ?Yes/No/All/Cancel ", VisibleCopy(Sfx.FullName, shown, sizeof shown));
      int key = ReadKey();
      if (key == 0) ReadKey();
      ConPrintf("%s", CRLF);
      ConTextAttr(0x8F);
      // Esc and the end of the answers never mean "overwrite".
      if (key == 'n' || key == 'N' || key == 27) return PREPARE_SKIP;
      if (key == 'c' || key == 'C') return PREPARE_CANCEL;
      if (key == 'a' || key == 'A') Sfx.OverwriteAll = 1;
      StatusLine();  // the entry's line again, for its verdict
    }
  }
  if (CreateTemp() != 0) CannotCreate();
  return PREPARE_DECODE;
}

// The decoded entry takes its target's name: in place of the file the user
// let go (a link there is replaced itself), or under a name nothing has. 0,
// or 1 when the name is held by something that is not a file (a dangling
// link, a device): the entry is refused and that thing left alone.
int PlaceOutput(uint8_t replacing, int good) {
  if (!Sfx.TempName[0]) return 0;
  if (!good && replacing) {
    DropTemp();  // a damaged entry never takes the place of a file
    return 0;
  }
  // A new name keeps even a damaged entry's data, for what can be saved of it.
  int placed =
      replacing ? DosReplace(Sfx.TempName, Sfx.FullName) : DosRename(Sfx.TempName, Sfx.FullName);
  if (placed != 0) {
    int taken = !replacing && DosLastError() == DOSERR_FILE_EXISTS;
    DropTemp();
    if (taken) {
      EntryError(" Not a file, refused: ", Sfx.Shown);
      return 1;
    }
    CannotCreate();
  }
  Sfx.TempName[0] = 0;
  return 0;
}

void DecodeCurrent(uint8_t replacing) {
  int comment = Sfx.CommentPending;
  ResetCounters();
  Io.Input = Sfx.In;
  Io.Output = Sfx.Out;
  Job = EntryJob{};
  Job.Header = Sfx.Entry;
  Job.TestRun = Sfx.Mode == SFX_TEST || !Sfx.Out;
  Job.CommentEntry = static_cast<uint8_t>(comment);
  Job.VolumeName = Sfx.VolumeName;
  std::memcpy(Sfx.EntryName, Sfx.Name, sizeof Sfx.EntryName);
  Sfx.Limit = Sfx.Entry._SizeCom;
  Sfx.Written = 0;
  Sfx.Overrun = 0;
  UnpackEntry();
  // After a change of volume Job.Header is the last portion's, whose CRC is
  // the whole file's. The entry is good only with every byte it states.
  int good = !Sfx.Overrun && Io.FileCrc == Job.Header._FileCRC && Io.BytesWritten == Sfx.Limit &&
             (Job.TestRun || Sfx.Written == Sfx.Limit);
  Io.Input = nullptr;
  Io.Output = nullptr;
  if (Sfx.Out) {
    DosSetFileTime(Sfx.Out, Job.Header._Date, Job.Header._Time);
    if (DosClose(Sfx.Out) != 0) good = 0;
    Sfx.Out = nullptr;
  }
  if (PlaceOutput(replacing, good) != 0) {
    Sfx.CommentPending = 0;
    return;
  }
  ConGotoXY(75, ConWhereY());
  ConTextAttr(good ? 10 : 12);
  ConPrintf("%s", good ? "Ok!" : "BAD!");
  ConTextAttr(15);
  ConPrintf("%s", CRLF);
  if (!good) Sfx.Errors++;
  if (!comment) Sfx.Files++;
  Sfx.CommentPending = 0;
}

int TestOrExtract() {
  ConTextAttr(14);
  ConPrintf("%s", CRLF);
  ConPrintf("%sSFX %s", Sfx.Mode == SFX_TEST ? "Testing " : "Extracting ", Sfx.OwnShown);
  ConPrintf("%s", CRLF);
  if (BeginWalk() != 0) return 1;
  if (Sfx.Password) {
    // Its data is enciphered, and the stub has no password: nothing it
    // decoded would be the files, so nothing is begun.
    ConTextAttr(12);
    ConPrintf(" Cannot %s a password-protected archive: use PEL itself.%s",
              Sfx.Mode == SFX_TEST ? "test" : "extract", CRLF);
    Sfx.Errors++;
    return 0;
  }
  ConTextAttr(15);
  int cancelled = 0;
  while (ReadEntry() == 0) {
    Sfx.Spin = 0;
    StatusLine();
    uint8_t replacing = 0;
    int r = PrepareOutput(&replacing);
    if (r == PREPARE_CANCEL) {
      cancelled = 1;
      break;
    }
    if (r == PREPARE_SKIP) {
      if (SkipRestOfEntry() != 0) break;
    } else {
      DecodeCurrent(replacing);
    }
    // Only the first entry can be the comment.
    Sfx.CommentPending = 0;
  }
  if (!cancelled) CheckWalkEnd();
  ConTextAttr(14);
  ConPrintf("Done, %ld file(s), %d error(s).%s", static_cast<long>(Sfx.Files),
            static_cast<int>(Sfx.Errors), CRLF);
  ConPrintf("Thank you for using PEL.%s", CRLF);
  return 0;
}

// ---- Listing ---------------------------------------------------------------------

int List() {
  if (BeginWalk() != 0) return 1;
  ConTextAttr(14);
  ConPrintf("%s%s%s", CRLF,
            " File Name                                     Size    Packed  Ratio  CRC-32  ", CRLF);
  ConTextAttr(15);
  uint32_t count = 0, totalSize = 0, totalPacked = 0;
  while (ReadEntry() == 0) {
    const KLM_Header& h = Sfx.Entry;
    uint64_t perMille =
        static_cast<uint64_t>(h._NextFile) * 1000u / (static_cast<uint64_t>(h._SizeCom) + 1u);
    uint32_t whole = perMille / 10 > 100 ? 100 : static_cast<uint32_t>(perMille / 10);
    uint32_t tenths = static_cast<uint32_t>(perMille % 10);
    uint32_t packed = h._NextFile < h._SizeCom ? h._NextFile : h._SizeCom;
    ConPrintf(" %-40s", Sfx.Shown);
    ConPrintf(" %9ld %9ld %3u.", static_cast<long>(h._SizeCom), static_cast<long>(packed), whole);
    ConPrintf("%1u%%", tenths);
    ConPrintf(" %08lX\r\n", static_cast<unsigned long>(h._FileCRC));
    totalSize += h._SizeCom;
    totalPacked += h._NextFile;
    count++;
  }
  CheckWalkEnd();
  uint64_t ratio =
      static_cast<uint64_t>(totalPacked) * 100u / (static_cast<uint64_t>(totalSize) + 1u);
  const char* own = Sfx.OwnShown;
  for (const char* p = Sfx.OwnShown; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') own = p + 1;
  ConTextAttr(14);
  ConPrintf(" SFX : %-12s, %ld fisier(e) %-7s %9ld %9ld  %3u%%\n\r", own, static_cast<long>(count),
            " ", static_cast<long>(totalSize), static_cast<long>(totalPacked),
            static_cast<unsigned>(ratio > 100 ? 100 : ratio));
  return 0;
}

// The own file as a DOS path: the file the kernel started, else argv[0].
int FindOwnFile(const char* argv0) {
  if (DosProgramFile(Sfx.OwnPath, sizeof Sfx.OwnPath) == 0) return 0;
  if (argv0 && DosFromHostPath(argv0, Sfx.OwnPath, sizeof Sfx.OwnPath) == 0) return 0;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(0);
  ConTextAttr(11);
  ConPrintf("%sAutoPEL, from PEL package.%s", CRLF, CRLF);
  ConPrintf("A self-extracting archive: it unpacks into the current directory.%s", CRLF);
  ConTextAttr(15);
  if (AllocateBuffers() != 0) {
    ConPrintf("\n%s\n", " Its' too less ");
    End(1);
  }
  Sfx.Mode = SfxMode(argc > 1 ? argv[1] : nullptr);
  if (DosGetCwd(Sfx.ExtractPath, sizeof Sfx.ExtractPath - 1) != 0) End(1);
  size_t len = std::strlen(Sfx.ExtractPath);
  if (len == 0 || Sfx.ExtractPath[len - 1] != '\\') std::strcat(Sfx.ExtractPath, "\\");
  if (FindOwnFile(argc > 0 ? argv[0] : nullptr) != 0) End(1);
  VisibleCopy(Sfx.OwnPath, Sfx.OwnShown, sizeof Sfx.OwnShown);
  Upper(Sfx.OwnShown);
  std::snprintf(Sfx.VolumeName, sizeof Sfx.VolumeName, "%s", Sfx.OwnPath);
  // A running program cannot be opened for writing here; reading is all the
  // stub does with it.
  Sfx.In = DosOpen(Sfx.OwnPath, "rb");
  if (!Sfx.In) End(1);
  SetHooks();

  int failed = ElfImageEnd(ReadOwnFile, Sfx.In, &Sfx.Base) != 0;
  if (!failed) failed = Sfx.Mode == SFX_LIST ? List() : TestOrExtract();
  if (failed) {
    ConTextAttr(12);
    ConPrintf(" No PEL archive follows %s, or its main header is damaged.%s", Sfx.OwnShown, CRLF);
    End(1);
  }
  End(Sfx.Errors ? 1 : 0);
}
