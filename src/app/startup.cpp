// Start-up, mode choice, shutdown and exit.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dispatcher.h"
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/ui_support.h"
#include "records/globals.h"
#include "shell/frontends.h"
#include "shell/shell_loop.h"
#include "ui/critical.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/screen.h"

AlignedHeap Heap = {};

namespace {

// Element counts and sizes of the six buffers, in allocation order.
const uint32_t BufferCount[6] = {16416, 9216, 16384, 32768, 16384, 16384};
const uint32_t BufferSize[6] = {2, 2, 4, 2, 4, 4};

}  // namespace

void* AlignedAlloc(uint32_t count, uint32_t size) {
  Heap.Calls++;
  if (Heap.FailAt > 0 && Heap.Calls == Heap.FailAt) return nullptr;
  // Zeroed pages straight from the host: a small file touches a few of them,
  // the rest are never made resident.
  return DosAllocZeroed(static_cast<size_t>(count) * size);
}

void AlignedFree(void* block) {
  DosFreeZeroed(block);
}

void** WorkBuffer(int index) {
  return &EngineMem.Block[index];
}

int AllocateWorkBuffers() {
  for (int k = 0; k < 6; k++) {
    // Zeroed: the engine starts from known contents, whatever the heap held before.
    EngineMem.Block[k] = AlignedAlloc(BufferCount[k], BufferSize[k]);
    if (!EngineMem.Block[k]) return 1;
  }
  return 0;
}

void FreeWorkBuffers() {
  EngineFreeThreadState();
  for (int k = 0; k < 6; k++) {
    AlignedFree(EngineMem.Block[k]);
    EngineMem.Block[k] = nullptr;
  }
}

void Exit(int code) {
  if (Prog.Exiting) PlatformExit(code);
  Prog.Exiting = 1;
  FreeWorkBuffers();
  PlatformExit(code);
}

int RunStatus() {
  // The shell shows every failure to the user there and then; a command run
  // tells its caller through the status.
  return Prog.CommandMode && Prog.Failures ? EXIT_FAILED : EXIT_DONE;
}

void FatalMessage(const char* text) {
  ConPrintf("\n%s\n", text);
  Exit(EXIT_FAILED);
}

void TemporaryFileName(char* out, unsigned room, const char* archive) {
  const char* slash = strrchr(archive, '\\');
  int dirLen = slash ? static_cast<int>(slash - archive + 1) : 0;
  snprintf(out, room, "%.*sPEL_1890.)1(", dirLen, archive);
}

void WriteFailureAbort() {
  MessageBox("Write fault.", "");
  ConPuts("\r\n");
  CloseArchive();
  // What was written so far is incomplete: the temporary file this run made
  // goes (never one of that name another run may be writing), and the
  // archive under its own name (if any) stays as it was.
  RemoveTempFile();
  Exit(EXIT_FAILED);
}

void StartUp(char** argv) {
  VideoSetMode3();
  VideoBlinkOff();
  MouseInit(46, 1);
  MouseHide();
  snprintf(Prog.ProgramPath, sizeof Prog.ProgramPath, "%s", argv[0] ? argv[0] : "");
  ConTextAttr(7);
  Prog.Recurse = 0;
  Prog.Overwrite = 3;
  LoadSettings();
  Prog.StartTime = BiosTicks();
  InstallCriticalHandler();
  Prog.PanelMask[0] = 0;
  if (DosGetCwd(Prog.StartDir, sizeof Prog.StartDir) != 0) Prog.StartDir[0] = 0;
  Prog.AssumeYes = 0;
  CursorOff();
  if (AllocateWorkBuffers() != 0) FatalMessage("Not Enough");
  Hooks.WriteFailureAbort = WriteFailureAbort;
  ShellHooks.SaveSetup = SaveSettings;
  if (!Setup.ExceptionsLoaded)
    snprintf(Setup.ExceptionList, sizeof Setup.ExceptionList, "%s", DEFAULT_EXCEPTIONS);
}

void ScreenShutdown(uint16_t ran) {
  ConWindow(1, 1, SCREEN_COLS, SCREEN_ROWS);
  ConGotoXY(1, SCREEN_ROWS);
  ConTextAttr(7);
  ConInsLine();
  // After a command the cursor stands on a blank last row, which is where the
  // prompt comes back: no further scrolling is needed.
  (void)ran;
  if (!Prog.CommandMode) ConClrScr();
  FreePanel();
  if (ErrorLog.On) CloseLog();
  ConSetCursor(CURSOR_UNDERLINE);
  ConTextAttr(7);
}

void CommandMode(int argc, char** argv) {
  int drive = DosGetDrive();
  char dir[1024] = "";
  DosGetCurDir(0, dir, sizeof dir);
  Dispatch(argv, &Prog.Ran, argc);
  DosSetDrive(drive);
  char back[1100];
  snprintf(back, sizeof back, "%c:\\%s", 'A' + drive, dir);
  DosChDir(back);
}

void PelMain(int argc, char** argv) {
  int shell = argc <= 1 || EntersShell(argc, argv);
  BackendKind kind = PlatformStart(shell);
  if (shell && kind == BACKEND_PLAIN) {
    // Drawn blind into a pipe and waiting for keys that never come, the
    // shell would only hang: it says why it does not start.
    PlatformReport(
        "pel: the full-screen shell needs a terminal of at least 80x25; commands such as"
        " \"pel l ARCHIVE\" run without one (\"pel ?\" lists them)\n");
    Exit(EXIT_FAILED);
  }
  StartUp(argv);
  if (argc >= 2) {
    CommandMode(argc, argv);
  } else {
    RunShell();
  }
  ScreenShutdown(Prog.Ran);
  Exit(RunStatus());
}
