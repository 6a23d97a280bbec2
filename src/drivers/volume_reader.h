// Reading an archive split into volumes (NAME.PEL, NAME.X00 ... NAME.X99,
// NAME.100 ... NAME.999): stepping the input stream from volume to volume,
// finding the volume that holds the start of an entry, skipping the rest of an
// entry, and coming back to a volume after such a trip. It never writes.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int { VOLUME_BACKWARD = -1, VOLUME_FORWARD = 1 };

// The name of the volume before (direction -1) or after (1) `current` in the
// chain, upper-cased extension. 0, or -1 when the chain has no such volume
// (before NAME.PEL, after NAME.999) or the name is not one of a chain.
int AdjacentVolumeName(const char* current, int direction, char* out, size_t room);

// Closes the input stream and opens the adjacent volume, checking its main
// header; forward it also reads the first entry header (the next portion of
// the entry that goes on there) and sets the walk past it. Forward, the
// volume left must hold all of its portion (else " Damaged PEL Volume ")
// and the next one must go on with the same entry of the same chain (else
// " Wrong PEL Volume "). 0 or -1 (the volume that failed has been reported
// by name; no stream is open then).
int OpenAdjacentVolume(int direction);
// Opens NAME.PEL of the current volume name and checks its main header.
// 0, or 1 when it cannot be opened (reported) or is not an archive.
int GoToFirstVolume();
// Backward: positions on the first portion of the entry whose stored name is
// `name` (a name ending in "\" stands for everything below it). Forward:
// skips the rest of the current entry and positions on the first entry that
// begins after it. 0 positioned (the next header read reads it), 1 a header
// could not be read, -1 a volume could not be found.
int FindEntryInVolumes(const char* name, int direction);
// Positions on the header of panel record `index`, searching earlier volumes
// when the entry began there. 0, or -1 when its start cannot be found.
int SeekCatalogueEntry(uint32_t index);
// Copies the current volume name (`room` bytes) and returns the input
// stream's position, 0 to 4 GiB - 1 (-1 when no stream is open).
int64_t RememberVolume(char* name, size_t room);
// Reopens the named volume and seeks to the position; " VANISHED ?? " when
// it is gone. 0, or -1 when it could not be reopened.
int ReturnToVolume(const char* name, int64_t position);
