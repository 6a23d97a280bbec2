// The reading side of the archive format: open and check an archive, walk its
// entries header by header, and turn entries into the 28-byte panel records
// that the panel, the listing and every driver work from.
// Level 4 (catalogue): uses the ui, the format, the engine and the levels
// below them.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "platform/dos.h"

// Room for a stored name: _NamLen is one byte, so 255 characters and a zero.
constexpr int ENTRY_NAME_SIZE = 256;

// The record of the panel array; one layout for a directory and an archive.
#pragma pack(push, 1)
struct PanelEntry {
  uint8_t Flags;      // bits 0-1 mark, 2-3 kind (1 directory), 4-7 volume split
  int8_t Ratio;       // packed size as a whole percentage (archive mode)
  uint16_t Date;      // DOS date
  uint16_t Time;      // DOS time (directory listings only)
  uint32_t Size;      // uncompressed size, or the file's size
  uint32_t Position;  // offset of the entry's KLM_Header (archive mode)
  char Name[9];
  char Ext[4];
  uint8_t Tenths;     // tenths digit of the ratio (archive mode)
};
#pragma pack(pop)
static_assert(sizeof(PanelEntry) == 28, "the panel record is 28 bytes");

enum : uint8_t {
  PE_MARK = 0x03,
  PE_KIND = 0x0C,
  PE_DIRECTORY = 0x04,
  PE_SPLIT = 0xF0,
};

// The archive in use. Its name is Prog.ArchivePath; the updating flag and the
// directory the panel shows inside the archive are Op.Updating and
// Op.ArchiveDir (app/globals.h).
struct ArchiveState {
  DosFile* In;             // the archive being read
  DosFile* Out;            // the archive being written
  ARH_Header Main;         // main header last read or written
  KLM_Header Entry;        // entry header last read
  char EntryName[ENTRY_NAME_SIZE];  // and its name
  int8_t LastFlag;         // _Flag of the last valid entry header
  uint8_t Commented;
  uint8_t Version;
  uint8_t Protected;
  uint8_t VolCode;
  uint8_t Locked;          // _Locked - 100: nonzero means locked
  uint32_t WalkPos;        // sum of _NextFile since the walk began
  uint32_t HeaderPos;      // file position of the header read last
  uint32_t Count;          // entries counted by the walk
  uint32_t TotalSize;      // sum of _SizeCom
  uint32_t TotalPacked;    // sum of packed sizes
  uint8_t EnlistAborted;   // the user stopped enlisting
  char LastAdded[ENTRY_NAME_SIZE + 1];  // component last enlisted ("\" for a directory)
};
extern ArchiveState Arc;

// 1 when the archive opened and starts with "TIVA"; 0 otherwise. Readers
// open it read-only, so that an archive the user may not change can still be
// listed, tested and extracted. The name becomes Prog.ArchivePath. When 0,
// Arc.In tells which: none when the file could not be opened (DosLastError
// says why), open when it is no archive.
int OpenArchive(const char* name);
// The same, opened for reading and writing: for the commands that change
// the archive in place (lock) or must be allowed to replace it.
int OpenArchiveForUpdate(const char* name);
// The same for the panel record's name and extension, joined with ".".
int OpenArchiveEntry(const PanelEntry& e);
// The same for the record at `index` of the panel array (0 past its end).
int OpenArchiveIndex(uint32_t index);
// Closes the input stream, if one is open.
void CloseArchive();

// 0 when the main header reads and checks (and, while updating, the archive
// may be changed); 1 otherwise.
int ReadMainHeader();
// Starts a walk at the first entry. -1 (archive closed) when the main header
// fails.
int BeginWalk(int countEntries);
// Seeks to the header after the entries walked so far. 0 on success.
int SeekNextEntry();
// Reads the entry header at the current position and its name (the buffer
// holds ENTRY_NAME_SIZE bytes). 0 on success; 1 ends the walk.
int ReadEntryHeader(char* name);
// Reads one entry into the record and its name; with seekAfter it steps to
// the next header. 0, or -1 at the end of the walk.
int ReadNextEntry(PanelEntry* rec, char* name, int seekAfter);
// After a walk found no header at 12 + Arc.WalkPos: 1 when that is damage,
// not the archive's end: bytes are left there that are no entry, or the
// entries before sent the walk past the end of the file. The end of a volume
// after a portion that continues in the next one is no damage; neither is a
// walk whose stream was closed (a failure already reported).
int WalkEndDamaged();

// Enlisting an archive into the panel, below Op.ArchiveDir.
int EnlistFirst(PanelEntry* rec);
int EnlistNext(PanelEntry* rec);
// Like EnlistNext, but skips records whose name and extension are already
// among the `count` records of `panel`.
int EnlistNextNew(PanelEntry* rec, const PanelEntry* panel, uint32_t count);

// Name, "." and extension (when there is one), and "\" when asked.
void PanelEntryName(char* out, const PanelEntry& e, int addBackslash);
// Packed bytes estimated from the size and the ratio.
uint32_t PanelEntryPacked(const PanelEntry& e);
