// The command line of pel: the command chosen from the first argument, the
// switches, archive-name completion, the file mask split into the
// masks the operations use, and the usage text.
#pragma once

#include <cstdint>

// Runs the command of argv once; sets *ran to 1 when an operation ran.
void Dispatch(char** argv, uint16_t* ran, int argc);

enum : int {
  CMD_NONE = 0,
  CMD_USAGE = 1,
  CMD_ADD = 2,
  CMD_LOCK = 3,
  CMD_TEST = 4,
  CMD_DELETE = 5,
  CMD_EXTRACT = 6,
  CMD_LIST = 7,
};
// The command a first argument selects (the first character set that has a
// character anywhere in it).
int ChooseCommand(const char* arg);
// 1 when the arguments open the shell on an archive (the extract set with an
// "n" second: `en`), which wants the full screen from the start.
int EntersShell(int argc, char** argv);

void Usage();
// Counts the switch arguments from argv[2] on and parses each.
int CountSwitches(char** argv, int argc);
void ParseSwitch(const char* text);

// The current drive letter, ":\", its directory and a closing "\".
void CurrentPath(char* out, unsigned room);
// argv[index] completed: current path in front (when it has no drive), "/"
// read as "\", "." and ".." components folded, upper case, ".PEL" forced.
// Empty when there is no such argument.
void CompleteArchiveName(char* out, unsigned room, char** argv, int argc, int index);

enum : int { MASK_ADD = 0, MASK_TEST = 1, MASK_EXTRACT = 2 };
void SplitFileMask(const char* mask, int mode);
void SetExtractPath(const char* path);
void ChangeToSourceDir(const char* path);

// The elapsed-time line that ends building, extracting and testing is the
// drivers' (FormatElapsedTime in build/builder.h): they print it.
