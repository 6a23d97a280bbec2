// Volume sizes and the counters of the volume being written.
#include "build/volume.h"

#include <cctype>
#include <cstring>

#include "app/globals.h"
#include "platform/dos.h"

VolumeState Volume = {
    0, 0, 0, {0, 51200, 76100, 102000, 204000, 361000, 730000, 1200000, 1440000, 2900000}};

void ResetVolumeCounters() {
  Volume.BytesInVolume = 0;
  Volume.SplitPart = 0;
  Volume.Number = 0;
}

uint32_t VolumeLimit(uint8_t code) {
  if (code < 1 || code > 10) return 0;
  return Volume.Limits[code - 1];
}

int CheckFreeSpace(const char* path) {
  if (Op.VolumeCode != 1) return 0;
  int drive = 0;  // the current drive
  if (strstr(path, ":\\")) drive = toupper(static_cast<unsigned char>(path[0])) - 'A' + 1;
  uint32_t free = DosDiskFree(drive);
  // Drives above 2 GB would read as negative room in the signed limit.
  if (free > 0x7FFFFFFFu) free = 0x7FFFFFFFu;
  int32_t limit = static_cast<int32_t>(free) - 2048;
  Volume.Limits[0] = static_cast<uint32_t>(limit);
  return limit < 2048 ? 1 : 0;
}
