// The one driver behind extract, extract with paths and test: it walks the
// entry headers, picks the entries the user asked for, prepares each output
// file (asking before it overwrites one), decodes, checks the CRC-32 and
// restores the file's date and time. Stored names are outside input: none
// may lead a file outside the destination, nor through a link. An entry is
// decoded into a temporary file beside its target, which takes the target's
// name only when the entry is whole: a damaged entry never replaces a file.
// A new name is created exclusively and written at once.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

enum : uint8_t { EXTRACT_MODE = 0, TEST_MODE = 1 };

// OpenOutputFile's answers.
enum : int {
  OUTPUT_NONE = 0,     // no file could be made; the user goes on without it
  OUTPUT_SKIP = 1,     // leave this entry
  OUTPUT_STOP = 3,     // end the run
  OUTPUT_DECODE = 11,  // decode the entry (into the file, or nowhere when testing)
};

// The run's own state; the counters the progress display reads live in Op
// (Processed, Total, Errors, CommentMode, Destination, KeepPaths).
struct ExtractState {
  uint8_t Mode;                // EXTRACT_MODE or TEST_MODE, set by the caller
  uint8_t AllVolumes;          // every volume and every file (split archives)
  uint8_t AssumeYes;           // overwrite without asking ("All", or switch y)
  uint8_t AnythingMarked;      // the panel had marks when the run began
  uint32_t StartTicks;         // clock at the start, for the elapsed-time line
  char Name[ENTRY_NAME_SIZE];  // stored name of the current header
  char OutPath[1200];          // the target: the file the entry becomes
  char OpenPath[1200];         // the target as it is opened: below the current
                               // directory when the destination is that one
  uint8_t DestIsHere;          // the destination is the current directory
  char TempPath[1200];         // the file being written over an existing target
  uint8_t TargetExisted;       // a file had the target's name: it is replaced
  DosFile* Out;                // open from OpenOutputFile to the end of ExtractEntry
  uint8_t WriteFault;          // a write to the output file failed for good
  char LastDir[1200];          // directory the last output file went to
  char LinkChecked[1200];      // directory last found free of links below the destination
  uint8_t VolumeLost;          // the entry could not go on into its next volume
  uint8_t WrongPassword;       // the run's password does not open the archive
  uint32_t Reached;            // entry headers read by the current walk
};
extern ExtractState Xt;

// Runs one extract or test over the open archive with panel records 0 to
// `last`. The caller has set Xt.Mode, Op.KeepPaths, Op.Destination and
// Xt.AllVolumes. Returns 0.
int ExtractArchive(const char* archiveName, int32_t last);
// Walks the headers and handles each selected entry (or, with countOnly, only
// counts them into Op.Total). 0 when the walk ends or an overwrite question
// was cancelled, -1 when the user stopped the run.
int ScanEntries(int single, int32_t last, int countOnly);
// The output path for the stored name, its directories, the overwrite
// question and the open temporary file. One of the OUTPUT_ answers.
int OpenOutputFile(const char* stored);
// Creates every directory along the path up to its last "\" (the part after
// it is a file name). Paths without ":\" create nothing.
void CreatePathDirectories(const char* path);
// Decodes the current entry, puts the file in place when it is whole,
// prints its verdict (CRC and length), restores date and time.
void ExtractEntry();
// Shows the comment entry on the screen (commented archives only).
void ShowArchiveComment();

// 1 when the command line's directory and masks select the stored name.
int MaskSelects(const char* stored);
