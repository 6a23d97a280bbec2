// autopel: turns a finished archive into a self-extracting program. It writes
// the stub image it carries, then the archive byte for byte, into a file of
// the archive's name with the extension EXE. It checks the name's extension
// and the main header's check byte, and refuses an archive with a password
// (the stub cannot decipher it); the archive is not changed. The new file is
// written beside its name and takes it only when complete; an existing one
// is replaced only when the user says so on a terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/format.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "sfx/sfx_image.h"
#include "sfx/support.h"

namespace {

enum : uint32_t {
  BUFFER_SIZE = 11264,  // the copy buffer
  COPY_SIZE = 10240,    // bytes read at a time
};

struct ConverterState {
  uint8_t* Buffer;
  DosFile* F1;  // the archive
  DosFile* F2;  // the self-extracting file
  uint32_t FSize;
  uint32_t tot;
  int32_t c;  // bytes of the last read (-1: the read failed)
  SfxNameParts Parts;
  ARH_Header ARH_H;
  char OutName[1200];
  char TempName[1200];  // the file being written, until it takes OutName
};
ConverterState Conv = {};

void UpperCopy(const char* from, char* to, size_t room) {
  std::snprintf(to, room, "%s", from);
  for (char* p = to; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// Every path ends here: 0 after a conversion, 1 after any failure. A file
// still being written is removed.
[[noreturn]] void End(int status) {
  if (Conv.F2) DosClose(Conv.F2);
  if (Conv.TempName[0]) DosDelete(Conv.TempName);
  if (Conv.F1) DosClose(Conv.F1);
  std::free(Conv.Buffer);
  Conv = ConverterState{};
  ConTextAttr(7);
  PlatformExit(status);
}

// A failure after the output was begun: what was written goes.
[[noreturn]] void Abandon(const char* what, const char* name) {
  ConPrintf("\r\n Can not %s %s.\n\r", what, name);
  End(1);
}

// The output is written under a name of its own in the same directory,
// created for this run alone. 0, or 1 when no such file can be made.
int CreateTemp() {
  for (int n = 0; n < 1000; n++) {
    std::snprintf(Conv.TempName, sizeof Conv.TempName, "%s%sAPEL%04d.)T(", Conv.Parts.Drive,
                  Conv.Parts.Dir, n);
    Conv.F2 = DosOpen(Conv.TempName, "wbx");
    if (Conv.F2) return 0;
    if (DosLastError() != DOSERR_FILE_EXISTS) break;
  }
  Conv.TempName[0] = 0;
  return 1;
}

// An existing output file is replaced only when the user says so, which a
// terminal can ask; elsewhere it is kept.
int MayReplace(const char* shownOut) {
  if (PlatformBackend() != BACKEND_TERMINAL) {
    ConPrintf("\r\n %s already exists: not replaced.\n\r", shownOut);
    return 0;
  }
  ConTextAttr(11);
  ConPrintf("\r\n %s already exists. Replace it ? (y/N) ", shownOut);
  int key = ReadKey();
  if (key == 0) ReadKey();
  ConPrintf("%c\r\n", key == 'y' || key == 'Y' ? 'Y' : 'N');
  ConTextAttr(10);
  return key == 'y' || key == 'Y';
}

uint32_t filesize(DosFile* stream) {
  int64_t at = DosTell(stream);
  DosSeek(stream, 0, 2);
  int64_t size = DosTell(stream);
  DosSeek(stream, at, 0);
  return size < 0 ? 0 : size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// The same host file under two names would be emptied before it is read.
int SameFile(const char* a, const char* b) {
  static char hostA[4096], hostB[4096];
  if (DosToHostPath(a, hostA, sizeof hostA) != 0 || DosToHostPath(b, hostB, sizeof hostB) != 0)
    return 0;
  return std::strcmp(hostA, hostB) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformStart(0);
  ConTextAttr(11);
  ConPrintf("\r\nSelf Extracting - Auto PEL Converter, from PEL package.\r\n");
  ConPrintf("Makes a program of a .PEL archive that unpacks itself.\r\n");
  ConTextAttr(10);

  Conv.Buffer = static_cast<uint8_t*>(std::malloc(BUFFER_SIZE));
  if (!Conv.Buffer) {
    ConPrintf("\r\nEroare la alocarea memoriei\n\r");
    End(1);
  }
  if (argc < 2) {
    ConPrintf("\r\nNo archive.\n\r");
    End(1);
  }
  const char* arg = argv[1];
  ConPrintf("\r\n \xfe Checking archive %s : ", arg);
  Conv.F1 = DosOpen(arg, "rb");
  if (!HasArchiveExtension(arg)) {
    ConPrintf(" You should use ???????.PEL to create the SFX.\n\r");
    End(1);
  }
  if (!Conv.F1) {
    ConPrintf(" Can not open %s.\n\r", arg);
    End(1);
  }
  uint8_t bytes[ARH_SIZE];
  // The magic and the other fields are the archiver's to judge.
  if (DosRead(Conv.F1, bytes, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE)) {
    ConPrintf(" %s is not a PEL archive.\n\r", arg);
    End(1);
  }
  ArhFromBytes(bytes, &Conv.ARH_H);
  if (ComputeArhHeaderCRC(bytes) != Conv.ARH_H._HeaderCRC) {
    ConPrintf(" %s is not a PEL archive.\n\r", arg);
    End(1);
  }
  // The stub has no password: it could only write what it cannot decipher.
  if (Conv.ARH_H._PassWord) {
    // Too long for the rest of the checking line: a line of its own.
    ConPrintf(
        " %s is protected.\r\n Cannot make a self-extractor of a password-protected archive.\n\r",
        arg);
    End(1);
  }
  DosSeek(Conv.F1, 0, 0);
  ConPrintf(" Ok!.\r\n");
  ConPrintf(" \xfe Initializing SFX data ... ");

  if (SplitSfxName(arg, &Conv.Parts) != 0 ||
      MakeSfxName(arg, Conv.OutName, sizeof Conv.OutName) != 0) {
    ConPrintf("\r\n The name %s is too long.\n\r", arg);
    End(1);
  }
  if (SameFile(arg, Conv.OutName)) {
    ConPrintf("\r\n %s would take the place of the archive.\n\r", Conv.OutName);
    End(1);
  }
  char shownOut[sizeof Conv.OutName];
  UpperCopy(Conv.OutName, shownOut, sizeof shownOut);
  int replacing = DosExists(Conv.OutName);
  if (replacing && !MayReplace(shownOut)) End(1);
  if (CreateTemp() != 0) {
    ConPrintf("\r\n Can not create %s.\n\r", shownOut);
    End(1);
  }
  if (DosWrite(Conv.F2, SFX, SFX_SIZE) != static_cast<int32_t>(SFX_SIZE))
    Abandon("write", shownOut);

  char shownArg[1200];
  UpperCopy(arg, shownArg, sizeof shownArg);
  ConPrintf("\r\n \xfe Creating AutoPEL : %s ", shownOut);
  ConPrintf("\r\n \xfe Converting archive %s ...   \r", shownArg);
  Conv.FSize = filesize(Conv.F1);
  Conv.tot = 0;
  do {
    Conv.c = DosRead(Conv.F1, Conv.Buffer, COPY_SIZE);
    if (Conv.c < 0) Abandon("read", shownArg);
    if (DosWrite(Conv.F2, Conv.Buffer, static_cast<uint32_t>(Conv.c)) != Conv.c)
      Abandon("write", shownOut);
    Conv.tot += static_cast<uint32_t>(Conv.c);
    ConPrintf(" \xfe Converting Archive %s ... %d%% \r", shownArg,
              static_cast<int>(IntoarceProcent(Conv.tot, Conv.FSize)));
  } while (Conv.c == static_cast<int32_t>(COPY_SIZE));

  std::free(Conv.Buffer);
  Conv.Buffer = nullptr;
  int closed = DosClose(Conv.F2);
  Conv.F2 = nullptr;
  if (closed != 0) Abandon("write", shownOut);
  DosClose(Conv.F1);
  Conv.F1 = nullptr;
  if (DosMarkRunnable(Conv.TempName) != 0) Abandon("make runnable", shownOut);
  // Complete, it takes the name: over the old file the user let go, or
  // where nothing is (a file that appeared meanwhile is not replaced).
  int placed =
      replacing ? DosReplace(Conv.TempName, Conv.OutName) : DosRename(Conv.TempName, Conv.OutName);
  if (placed != 0) Abandon("create", shownOut);
  Conv.TempName[0] = 0;

  ConTextAttr(11);
  ConPrintf("\r\nAutoPEL created.\r\n");
  ConPrintf("Run it to unpack the archive; add T to test it or L to list it.\r\n");
  ConTextAttr(7);
  End(0);
}
