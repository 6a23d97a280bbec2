// Start-up, mode choice and shutdown of pel: screen and mouse into a known
// state, settings, critical-error handler, the engine's six work buffers,
// then the command dispatcher or the shell, and the one exit routine.
// Level 7 (app): start-up, the dispatcher and the settings file; uses every
// level.
#pragma once

#include <cstddef>
#include <cstdint>

// The aligned allocator: zeroed blocks aligned to 16. FailAt > 0 makes that
// allocation (1-based, counted from the last reset) fail, so tests can run
// out of memory on purpose.
struct AlignedHeap {
  int Calls;
  int FailAt;
};
extern AlignedHeap Heap;

void* AlignedAlloc(uint32_t count, uint32_t size);
void AlignedFree(void* block);

// The engine's six work buffers (EngineMem) in the order of their sizes'
// table, zeroed; 0 when all were obtained, 1 when one failed (those obtained
// stay for Exit to free).
int AllocateWorkBuffers();
void FreeWorkBuffers();
void** WorkBuffer(int index);

// The whole program: returns only through Exit.
[[noreturn]] void PelMain(int argc, char** argv);
// Start-up steps 1-8 (screen, mouse, settings, handler, buffers, list).
void StartUp(char** argv);
void ScreenShutdown(uint16_t ran);
// Runs the command of the arguments once and comes back to the drive and
// directory that were current before it.
void CommandMode(int argc, char** argv);
// Exit statuses: 1 after a run that went well (as the program always ended),
// 2 after a command that had failures, 10 when the code tables cannot get
// their scratch memory.
constexpr int EXIT_DONE = 1;
constexpr int EXIT_FAILED = 2;
// The status the run ends with: failed when a command showed an error box or
// logged an error.
int RunStatus();
// Prints "\n%s\n" and ends with status 2.
[[noreturn]] void FatalMessage(const char* text);
// A write to the archive being built failed for good: " Write fault." box,
// both archive streams closed, the temporary file this run created removed
// (the archive under its name stays as it was), and Exit(2).
[[noreturn]] void WriteFailureAbort();
// The builder's first choice of temporary file: the archive's directory and
// "PEL_1890.)1(" (a run takes the next free name when that one is taken).
void TemporaryFileName(char* out, unsigned room, const char* archive);
// The one way the program ends; a second call ends at once with `code`.
[[noreturn]] void Exit(int code);
