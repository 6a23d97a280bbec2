// Removing entries from an archive by copying the kept ones, byte for byte,
// through the temporary file that then takes the archive's place in one
// atomic rename; and locking an archive against any further change.
#pragma once

#include <cstdint>

// _Locked as a locked archive stores it: the lock state then reads as 1.
constexpr uint8_t PEL_LOCKED = 101;

// Bytes copied from the old archive to the temporary file at a time.
constexpr uint32_t DELETE_COPY_SIZE = 8991;

enum : uint8_t {
  DELETE_RUNNING = 0,
  DELETE_FAILED = 1,   // a write failed or the user stopped: nothing changed
  DELETE_REMOVED = 3,  // every entry went, and the archive with them
};

struct DeleteState {
  uint8_t State;    // DELETE_RUNNING / DELETE_FAILED / DELETE_REMOVED
  uint16_t Count;   // entries deleted
  uint32_t Size;    // their uncompressed bytes
  uint32_t Packed;  // their _NextFile sums
};
extern DeleteState Del;

// Deletes the selected entries of the open archive (Prog.ArchivePath): in
// command mode those the masks of the command line select, in the shell the
// marked panel records (or the cursor record). 1 after a delete ran, failed
// copies included; 0 when the archive is locked, became empty and was removed,
// or could not be walked.
int Delete();
// Progress for one deleted entry; adds its sizes to the deleted totals.
void ShowDeleted(const char* name, uint32_t size, uint32_t packed);
// Stores PEL_LOCKED in the open archive's main header. 0 on success, 1 when
// the header could not be read or written.
int Lock();

// 1 when the stored name is chosen by the command line's relative directory
// and masks, the way delete chooses: the name and extension match the masks,
// and the directory is the relative directory (or lies below it when both
// masks begin with "*").
int DeleteSelects(const char* stored);
