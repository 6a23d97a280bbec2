// The sizes a split archive's volumes may reach and the counters of the
// volume being written. The builder resets the counters at the start of every
// run and measures the automatic size once after creating the archive.
#pragma once

#include <cstdint>

struct VolumeState {
  uint32_t BytesInVolume;  // written into the current volume after its main header
  uint16_t SplitPart;      // bytes of the current block that went into the volume closed
  uint16_t Number;         // number of the next volume to create
  uint32_t Limits[10];     // by code - 1; slot 0 (" Auto ") is measured
};
extern VolumeState Volume;

// Volume counters back to the start of a run.
void ResetVolumeCounters();
// The limit in bytes of the volume size code (1..10); 0 for any other code.
uint32_t VolumeLimit(uint8_t code);
// Automatic size only (code 1): measures the free space of the path's drive
// into the Auto limit; 1 when the drive has too little room, else 0.
int CheckFreeSpace(const char* path);
