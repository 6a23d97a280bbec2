// Which disk files go into an archive: a counting walk that fills the
// progress total before packing starts, and the packing walk that hands every
// accepted file to the packer the moment it is found. No list is kept.
#pragma once

#include <cstdint>

// Counters of the walk besides Op.Total (found), Op.BytesToPack and
// Op.TotalPacked (bytes packed).
struct CollectState {
  uint16_t Excepted;  // files left out by the exception list
};
extern CollectState Collect;

// Stored names are at most this long (the walk's work buffer holds 80 bytes).
constexpr int STORED_NAME_MAX = 79;

// Counts the selected files into Op.Total, Collect.Excepted and
// Op.BytesToPack (which it resets with Op.TotalPacked). Returns Op.Total.
uint32_t CountFiles(int32_t last);
// Walks `pattern`, a path relative to the current directory ending in a file
// mask (SRC\*.*, *.TXT). Count-only counts; otherwise each accepted file is
// packed. 1 after the walk; 0 when the level's work buffer cannot be had.
int CollectFiles(const char* pattern, int countOnly);
// 1 when the extension of `name` is in the exception list.
int IsExcepted(const char* name);
// 0 when `name` (a path relative to the current directory, or a bare name)
// is the archive being written, a volume of its chain or the temporary file;
// 1 when it may be packed.
int IsNotArchiveFile(const char* name);
// The "Building list" line; with `periodic` only every 345th file.
void ReportListProgress(int periodic);
// 1 when the replaced-names table holds the CRC-32 of the upper-cased name.
int WasReplaced(const char* stored);
// The CRC-32 of the upper-cased name, as the replaced-names table keeps it.
uint32_t NameCrc(const char* name);
