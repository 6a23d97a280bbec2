// The one driver behind adding files to an archive: create, update (which
// freshens too) and move. A new or rewritten archive is built in the
// temporary file beside it and takes the archive's name in one rename once it
// is complete and on the disk, so the old archive is never lost.
// Level 5 (drivers): the operations themselves; they use the catalogue and
// every level below it.
#pragma once

#include <cstdint>

struct DosFile;
struct DosLock;
struct PackTask;

// The temporary file every rewrite of an archive goes through. It is created
// only where nothing has its name: when the name is taken (another run, a
// leftover of a killed one) the next free one of the same form is used,
// PEL_1891.)1( and on up to PEL_9999.)1(.
constexpr const char* TEMP_FILE_NAME = "PEL_1890.)1(";
constexpr uint32_t TEMP_FIRST_NUMBER = 1890;
constexpr uint32_t TEMP_LAST_NUMBER = 9999;

// How long a run waits for another run to finish with the archive before it
// refuses to change it.
constexpr uint32_t ARCHIVE_LOCK_WAIT_MS = 3000;
// The largest archive a DOS position can address: 4 GiB - 1 bytes.
constexpr uint32_t ARCHIVE_SIZE_LIMIT = 0xFFFFFFFFu;

// A file packed in move mode: deleted only once the archive holding it is
// under its name and the entry reads back from it with the same CRC-32.
struct MovedFile {
  uint32_t NameAt;      // its path, in BuildState::MovedNames
  uint32_t Crc;         // CRC-32 of the bytes the packer read
  uint32_t Size;        // how many it read
  uint16_t Date, Time;  // the file's time when it was packed
  uint16_t Volume;      // the file its entry starts in: 0 the archive, n volume n - 1
  uint32_t HeaderPos;   // where its header is in that file
};

// Bytes of the copy buffer of the update step, and the largest piece copied.
constexpr uint32_t UPDATE_BUFFER_SIZE = 16310;
constexpr uint32_t UPDATE_PIECE_SIZE = 16300;

// State of one build run.
struct BuildState {
  char TempPath[1024];      // the archive's directory and TEMP_FILE_NAME
  char Target[1024];        // the archive name the run writes to, upper case
  char TargetHost[4096];    // its host path (empty when it cannot be resolved)
  char TargetListed[13];    // the name its directory lists it under ("" when absent)
  uint8_t UpdateMode;       // the archive existed and is being rewritten
  uint8_t MemoryForUpdate;  // 0 once the replaced-names table could not grow
  uint8_t MoveFlag;         // F6 / the m command: the front-end asks to move
  uint8_t AnyMarked;        // records were marked when the run began
  uint8_t Discard;          // the new archive is not to be kept (stopped)
  uint8_t Failed;           // a write or the update step failed: keep the old
  uint8_t Commented;        // the run stored a comment entry
  uint8_t Overflow;         // the entry being packed would take the archive past its limit
  uint8_t ReadFailed;       // reading the file being packed failed
  uint8_t NotStored;        // the last file could not be stored (too large, archive full)
  uint32_t* Replaced;       // CRC-32 of the upper-cased name of each replaced entry
  uint32_t ReplacedCount;
  uint32_t ReplacedRoom;
  uint32_t Entries;     // entries written to the new archive
  DosFile* Source;      // the file being packed
  PackTask* Task;       // a worker's packing of it, or nullptr
  uint16_t SourceDate;  // its DOS date and time
  uint16_t SourceTime;
  DosLock* Lock;       // held on the archive from the first read to the end of the run
  uint32_t SizeLimit;  // the largest archive the run writes (ARCHIVE_SIZE_LIMIT)
  MovedFile* Moved;    // files packed in move mode, in packing order
  uint32_t MovedCount;
  uint32_t MovedRoom;
  char* MovedNames;  // their paths, each ending in a zero
  uint32_t NamesLength;
  uint32_t NamesRoom;
};
extern BuildState Build;

// Creates, updates or moves into `name` the files the panel (shell) or the
// file mask (command line) selects. 1 when the run went through
// (even if it stopped early or packed nothing); 0 when it refused at the
// start or had nothing to do.
int BuildArchive(const char* name, int32_t last);
// Copies the open old archive (Arc.In) into the temporary file, packing
// afresh the entries whose files were chosen. 0 on success (the temporary
// file is the open output stream, Arc.Out); 1 on failure (temporary file
// removed, old archive untouched).
int UpdateArchive(const char* name, int32_t last);
// Creates the temporary file in the directory of Prog.BuildPath as the output
// stream (Arc.Out), exclusively and never through a link, and registers it to
// be removed should a signal end the program; its name is left in
// Build.TempPath. 0 on success, 1 (after the error box) on failure.
int CreateTempFile();
// Writes the main header of a new archive from the run's settings at the
// output stream's current position; it becomes Arc.Main. 0 on success.
int WriteArchiveHeader();
// Packs the open source (Build.Source) as one entry under Op.StoredName, or
// under Op.CurrentFile when that is empty. An empty file is left out.
void AddFileToArchive();
// Packs the open source `in` as AddFileToArchive does, under the walk's
// Op.StoredName / Op.CurrentFile, Build.SourceDate / SourceTime and
// Op.Replacing, and closes it. With workers the entry is written later, in
// the walk's order, while the walk goes on; `afterCurrent` is the current
// file name the walk has once done with this file (nullptr: the one it has
// now). With one worker it is written at once.
void PackSource(DosFile* in, const char* afterCurrent);
// Before the walk shows anything itself (an error box): every entry found
// before is written first. 1 when writing them ended the run: the walk then
// shows nothing and ends.
int WalkBarrier();
// The walk's stop test (CheckAbort "Abort Compression", delete-on-stop):
// when a key waits, every entry found before is written first.
int WalkCheckAbort();
// An error about one file: the box (`first`, `second`) and the log line
// " File NAME text"; a failure of the run.
void ReportFileFailure(const char* name, const char* first, const char* second, const char* text);
// " Too large to store: NAME ": a file of 4 GB or more, which no entry holds.
void ReportTooLarge(const char* name);
// Move mode: deletes a packed file and says so.
void DeleteMovedFile(const char* path);
// 1 when the bare name (no directory) has the temporary file's form,
// PEL_nnnn.)1( in any letter case.
int IsTempFileName(const char* name);
// Removes the temporary file (closing the output stream first) and forgets it.
void RemoveTempFile();
// Takes the advisory lock of an existing archive for a run that changes it,
// waiting up to ARCHIVE_LOCK_WAIT_MS for another run to finish. 0 when it is
// held (or the file could not be opened at all: the caller finds out), 1
// after the " Archive is in use by another run " box.
int LockArchive(const char* name, DosLock** lock);
// With several command-line masks (whose walks may meet the same file): notes
// the stored name as packed in this run, so that no later walk packs it again.
void NotePacked(const char* stored);
// 1 when the old entry `stored` is to be packed afresh from its file.
int IsReplaceTarget(const char* stored, int32_t last);
// The write-failure stop for a write to the archive being built that fails
// for good: the error box, both streams closed, the temporary file removed
// (the old archive stays as it was), then the program ends.
void AbortWrite();

// Writes all `count` bytes, repeating a write that stored only part of them;
// 0 on success, 1 when a write stored nothing or failed.
int WriteAll(DosFile* f, const void* data, uint32_t count);
// " 1.5 sec" and, when time has passed, ",  3.2 files/sec. ", from BIOS
// ticks (18.2 per second).
void FormatElapsedTime(char* out, unsigned room, uint32_t ticks, uint32_t files);
// Prints the elapsed-time line of an operation begun at `startTicks`.
void ShowElapsedTime(uint32_t startTicks, uint32_t files);
