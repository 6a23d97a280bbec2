// Name matching of stored and found names against the user's masks, the DOS
// split of a path into drive, directory, name and extension, and the default
// text of the exception list.
#pragma once

#include <cstdint>
#include <string>

// Every extension upper-case, a blank before it and a comma after it.
constexpr const char* DEFAULT_EXCEPTIONS = " ARC, ARJ, PEL, RAR, LHA, LHZ, LZH, UC2, ZIP, ZOO, ";

// "*", "!" and "?" each accept one character; a "*" anywhere lifts the length
// test, so only the common length is compared. Letter case does not count.
// 1 on a match, 0 otherwise.
int Match(const char* mask, const char* name, int maskLen, int nameLen);
// 1 when the mask holds any of those wildcards.
int MaskHasWildcard(const std::string& mask);

// A path split the DOS way. Dir keeps its closing separator; Ext has no dot.
struct NameParts {
  char Drive[3];    // "C:" or ""
  char Dir[1024];   // up to and with the last "\" (or "/")
  char Name[9];     // up to 8 characters
  char Ext[4];      // up to 3 characters
  char DotExt[5];   // the extension with its dot, as the DOS split gives it
};
void SplitName(const char* path, NameParts* out);

// Name comparisons are made upper-cased: these do it without a copy.
void Upper(char* text);
int StartsWithUpper(const char* name, const char* prefix);
int EqualUpper(const char* a, const char* b);

// The command line's file masks: every operand after the archive is one, and
// a file or entry is chosen when any of them chooses it. The command line
// splits each operand into the program's mask values (Prog.SourceDrive,
// RelDir, NameMask, ExtMask, PanelMask) and keeps them here; an operation
// loads them back one at a time and runs its own test with each. With no
// mask kept (the shell) the values already loaded are the only mask.
void ClearFileMasks();
// Keeps the mask values now in Prog, with the operand as it was typed.
void KeepFileMask(const char* typed);
// Masks kept, at least 1 (the loaded values count as one when none is kept).
uint32_t FileMaskCount();
// Loads mask k into Prog; nothing happens when no mask is kept.
void UseFileMask(uint32_t k);
// The operand mask k was made from ("" when none is kept).
const char* FileMaskText(uint32_t k);
// 1 once mask k chose something through AnyFileMask.
int FileMaskHit(uint32_t k);
// Notes that mask k chose something (operations that test by other means).
void NoteFileMaskHit(uint32_t k);
// Names AnyFileMask was asked about since ClearFileMasks: 0 when the
// operation never came to choosing (it refused, or found nothing to walk).
uint32_t FileMaskTests();
// 1 when `test`, run with each mask loaded in turn, accepts `name`; every
// mask that accepts it is noted as hit. Leaves the mask last tested loaded.
int AnyFileMask(int (*test)(const char* name), const char* name);
// The same test with nothing noted and the loaded mask left as it was: a
// look ahead at names the operation has not reached yet.
int AnyFileMaskQuiet(int (*test)(const char* name), const char* name);
