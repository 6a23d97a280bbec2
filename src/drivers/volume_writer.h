// The volume writer: the sizes a split archive's volumes may reach, the names
// of the chain (NAME.PEL, NAME.X00 ... NAME.X99, NAME.100 ... NAME.999) and
// the step from a full volume to the next one in the middle of an entry.
// The bytes in the current volume and the split part of the block are the
// engine's (Job.VolumeBytes, Job.SplitPart): the header rewrite reads them.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t { VOLUME_LAST_NUMBER = 999 };  // NAME.999 ends every chain

struct VolumeState {
  uint16_t Number;      // number of the next volume to create (0 = NAME.X00)
  uint16_t Created;     // this run created the volumes numbered below it
  uint8_t Placed;       // the first volume has taken the archive's name
  char Name[1024];      // the volume being written (the archive's name at first)
  uint32_t Limits[10];  // by code - 1; slot 0 (" Auto ") is measured
};
extern VolumeState Volume;

// Volume counters back to the start of a run; `archive` is the first volume.
void ResetVolumeCounters(const char* archive = "");
// The limit in bytes of the volume size code (1..10); 0 for any other code.
uint32_t VolumeLimit(uint8_t code);
// Automatic size only (code 1): measures the free space where the path's
// file goes (the file system holding its directory) into the Auto limit;
// 1 when there is too little room, else 0.
int CheckFreeSpace(const char* path);

// The extension of volume n after the archive itself: "X00".."X99" below
// 100, "100".."999" up to 999. 0, or 1 when n has no three-character
// extension (the chain is full).
int VolumeExtension(uint16_t n, char ext[4]);
// `path` with its extension replaced by that of volume n. 0, or 1 when n has
// no extension or the result does not fit.
int VolumeFileName(const char* path, uint16_t n, char* out, size_t room);
// 1 when the DOS path names a file of the chain being written (the archive's
// name with the extension PEL, or with the extension of a volume this run
// has created, in its directory), so that no walk packs the chain into
// itself. Other files of the same name are stored like any file.
int IsChainVolume(const char* path);

// Writes the first `len` bytes of Io.OutputBuffer into the current volume;
// when they do not fit, the volume is filled to its limit, its entry header
// rewritten as a continuing portion, the volume closed, and the rest goes
// into a new volume after its main header and the entry's header and name.
// Always 0: a failed write ends the program (write-failure stop), and so does
// a volume that cannot be created (exit status 3).
int WriteVolumeBlock(uint16_t len);
// Closes the last volume of a chain that left the first volume's file: 0 when
// every byte is on the disk.
int CloseLastVolume();
// Deletes the volumes of the chain this run wrote (the first one only once it
// has the archive's name); the output stream must be closed.
void RemoveVolumes();
