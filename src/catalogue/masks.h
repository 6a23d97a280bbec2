// Name matching of stored and found names against the user's masks, the DOS
// split of a path into drive, directory, name and extension, and the default
// text of the exception list.
#pragma once

#include <cstdint>

// Every extension upper-case, a blank before it and a comma after it.
constexpr const char* DEFAULT_EXCEPTIONS = " ARC, ARJ, PEL, RAR, LHA, LHZ, LZH, UC2, ZIP, ZOO, ";

// "*", "!" and "?" each accept one character; a "*" anywhere lifts the length
// test, so only the common length is compared. Letter case does not count.
// 1 on a match, 0 otherwise.
int Match(const char* mask, const char* name, int maskLen, int nameLen);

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
