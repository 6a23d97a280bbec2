// Program-wide settings and flags: the setup kept in PEL_.cfg, the values
// the command line sets for one run, and the operation counters that the
// drivers keep and the progress display reads. Plain data, no behaviour.
// Below every level (records): any folder may read and set these; they use
// nothing.
#pragma once

#include <cstdint>

// The setup record; bytes 0-5 are the settings file's first six bytes.
struct Settings {
  uint8_t Log;         // keep the log file
  uint8_t Comment;     // attach a comment file to new archives
  uint8_t Exceptions;  // use the exception list
  uint8_t Level;       // compression level 0..7
  uint8_t Volume;      // volume size code 0..10
  uint8_t Reserved;
  char CommentFile[80];
  char ExceptionList[80];
  uint8_t ExceptionsLoaded;  // the settings file supplied the list
};
extern Settings Setup;

// Values the start-up code and the command line set for the whole run.
struct ProgramFlags {
  char ProgramPath[1024];  // argv[0], whole
  char StartDir[1024];     // the current directory at start-up
  uint32_t StartTime;      // BIOS ticks at start-up
  uint8_t CommandMode;     // a command runs from the command line
  uint16_t Ran;            // a command ran (screen shutdown scrolls)
  uint8_t Exiting;         // Exit has begun
  uint32_t Failures;       // failures of the run (error boxes, logged errors): the exit status
  uint8_t Recurse;         // switch r
  uint8_t AssumeYes;       // switch y
  uint8_t Overwrite;       // 3 ask, 0 always (o+), 1 never (o-, n)
  uint8_t PasswordOn;      // switch p
  char Password[80];
  uint8_t FullPaths;       // command x
  uint8_t ArchiveView;     // the panel stands for an archive
  char ArchivePath[1024];  // the working archive name
  char BuildPath[1024];    // the name the builder writes to
  char ExtractTo[1024];    // fourth operand of e and x
  char SourceDrive[4];
  char RelDir[1024];       // relative directory of the file mask
  char NameMask[9];
  char ExtMask[5];
  char PanelMask[80];
};
extern ProgramFlags Prog;

// Counters and flags of the running operation, shared by the drivers and the
// progress display.
struct OperationState {
  uint32_t Processed;      // files done
  uint32_t Total;          // files found or enlisted
  uint32_t FileSize;       // uncompressed size of the current file
  uint32_t TotalPacked;    // bytes packed over the whole run
  uint32_t BytesToPack;    // bytes to pack over the whole run
  char CurrentFile[1024];  // the file being processed
  char StoredName[1024];   // its name in the archive
  char ArchiveDir[80];     // current directory inside the archive
  uint8_t CommentMode;     // the comment entry is being handled
  uint8_t Replacing;       // an entry is being replaced
  uint8_t VolumeCode;      // volume size code of the run (0 = one file)
  uint8_t MultiVolume;     // the archive is split
  uint8_t Running;         // a driver is running
  uint8_t Stop;            // last CheckAbort answer: 0, 1 stop, 7 Esc
  uint8_t MoveMode;        // sources are deleted after packing
  uint8_t Updating;        // an existing archive is rewritten
  uint8_t InShell;         // the shell (not the command line) runs it
  uint16_t Errors;         // error count of the run
  char Destination[1024];  // extract: the directory receiving the files ("\" at its end)
  uint8_t KeepPaths;       // extract: the stored directories are re-created
};
extern OperationState Op;
