// Small rules of the converter and the stub: the converter's percentage and
// output name, the stub's choice of mode and the names of the volumes that
// follow a self-extracting file.
// The self-extractor (sfx): autopel and the stub use only the records, the
// platform, the format and the engine.
#pragma once

#include <cstddef>
#include <cstdint>

// done x 100 / total, both divided by 100 first when done passes 1,000,000;
// a total of 0 counts as 1 (unsigned 32-bit throughout).
uint32_t IntoarceProcent(uint32_t done, uint32_t total);

// 1 when the converter takes the name: ".pel" or ".PEL" somewhere in it.
int HasArchiveExtension(const char* name);

// The parts of a file name: drive ("X:"), directory (up to and with the last
// separator), name, and extension (from the last dot of the last component).
struct SfxNameParts {
  char Drive[3];
  char Dir[1024];
  char File[256];
  char Ext[256];
};
// 0 on success; 1 when a part does not fit.
int SplitSfxName(const char* path, SfxNameParts* parts);
// The archive's name with its extension replaced by "EXE". 0 on success; 1
// when the name does not split or the result does not fit.
int MakeSfxName(const char* archive, char* out, size_t room);

// The stub's mode, from its one argument (null when there is none).
enum : uint8_t { SFX_TEST = 0, SFX_LIST = 1, SFX_EXTRACT = 2 };
uint8_t SfxMode(const char* arg);

// The volume after `name`, changed in place: "EXE" becomes "X00", X00..X99
// count up, and after X99 come 100 ... 999. 0 on success; 1 when the name
// has no three-character extension to step, or 999 was the last.
int NextVolumeName(char* name);
