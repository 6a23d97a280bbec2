// Shared state of the DOS services inside the platform layer: the drive map,
// the per-directory name tables (8.3 names and aliases), path resolution and
// the error, critical-error and fault-injection plumbing. Not for use above
// src/platform/.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_time.h"

// ---- Drives -----------------------------------------------------------------
struct DosDrive {
  uint8_t Mapped;
  std::string Root;              // host directory, no trailing '/' (except "/")
  uint64_t Cap;                  // byte cap, 0 = none
  std::vector<std::string> Cwd;  // current directory as host names below Root
};

// What kind of host entry a name stands for, as DOS could see it.
enum : uint8_t {
  DK_NONE = 0,  // missing, or a kind DOS never had (FIFO, socket, device,
                // link to a directory, dangling link)
  DK_FILE = 1,  // regular file, or a link to one
  DK_DIR = 2,   // directory (never a link)
};

// One name of a directory table: the host name, its DOS name and kind.
struct DosName {
  std::string Host;
  char Dos[13];
  uint8_t Kind;
};

// A path component that named no host entry itself and was found through
// the table: the host name it stands for and that entry's kind.
struct DosFound {
  std::string Host;
  uint8_t Kind;
};

// Indices of a table's names by the host name, by the DOS name, or by the
// host name upper-cased (case twins share that key): open addressing over
// 32-bit slots, so that a lookup costs the same among ten names and thirty
// thousand, and no name is stored twice.
enum NameKey : uint8_t { KEY_HOST = 0, KEY_DOS = 1, KEY_UPPER = 2 };
struct NameIndex {
  std::vector<uint32_t> Slots;  // 0 empty, NAME_GONE removed, else index + 1
  uint32_t Filled = 0;          // slots that are not empty
};

// Every listed entry of one host directory with its DOS name. Rebuilt when
// the directory changes, except for the names our own services add or
// remove, which are noted in place: then the names may stand out of order
// (Unsorted) until the next reading; a listing sorts its copy.
struct DirTable {
  dev_t Dev;
  ino_t Ino;
  struct timespec Mtime;
  uint8_t Settled;   // read well after the last change: the mtime check holds
  uint8_t Unsorted;  // Names are not in bytewise order of their host names
  std::vector<DosName> Names;
  NameIndex Index[3];  // by NameKey
  uint32_t HeldIn;    // the hold (see DosHoldListings) it was last seen current in
  // Components resolved through this table (DOS name as given -> entry).
  // Kept only while the table holds unchanged: an unchanged directory still
  // lacks the name as given and still has the entry, of the same kind (only
  // plain files and real directories are kept, never links). Emptied
  // whenever the table is read again or a change of ours is noted in it.
  std::unordered_map<std::string, DosFound> Found;
};

struct FaultPlan {
  int Count;  // calls made since the last injection or reset
  int At;     // the call that fails (1-based), 0 = none
  FaultKind Kind;
};

struct DosServices {
  uint8_t Ready;  // the drive map has been read
  DosDrive Drives[26];
  int CurDrive;  // 0 = A
  int LastError;
  CriticalHandler Handler;
  FaultPlan Faults[4];
  std::map<std::string, DirTable> Tables;  // by host directory
  // Per device: how many of our own changes in a row moved the directory's
  // mtime (the host stamps finely enough to trust an unchanged mtime).
  std::map<dev_t, int> FineRun;
  // Per host directory whose table a change of ours set aside unread: its
  // device and mtime just before the change (what the change is measured by).
  std::map<std::string, std::pair<dev_t, struct timespec>> SetAside;
  // Per device: nanoseconds after a change within which its mtime may not
  // show a further change.
  std::map<dev_t, int64_t> StampTick;
  // Per host directory: the aliases given so far (host name -> alias).
  std::map<std::string, std::unordered_map<std::string, std::string>> Pins;
  // Per host directory: the names (upper-cased) of new files planned there
  // (DosPlanNew) and not yet ended. Its table stands as it is meanwhile: the
  // planned files are made by workers, and nothing else changes the
  // directory.
  std::map<std::string, std::set<std::string>> Planned;
  // Per host directory: the spellings looked up so far (DosProbeSpellings);
  // once they would cost more than reading it, the directory is read.
  std::map<std::string, uint64_t> Probed;
  // The hold on: tables of directories that paths pass through, seen
  // current since it began, are not looked at again (0: no hold).
  uint32_t Hold;
  uint32_t LastHold;
};
extern DosServices Dos;

// Reads the drive map on first use.
void DosEnsureReady();
int DosSetError(int code);  // sets DosLastError, returns -1

// ---- Names ------------------------------------------------------------------
// 1 when the name is a DOS 8.3 name (any case): 1-8 valid characters,
// optionally a dot and 1-3 more.
int DosIsValid83(const char* name, size_t len);
// The name table of a host directory (nullptr when it cannot be read).
// `fresh` forces a rereading. `seen`, when given, is what a look at the
// directory (not through a link) gave just now, so it is not looked at again.
// `mayHold`: a directory a path only passes through, whose table a hold (see
// DosHoldListings) may answer for without a look; the directory a name is
// made, changed or listed in is always looked at.
const DirTable* DosDirTable(const std::string& hostDir, int fresh,
                            const struct stat* seen = nullptr, int mayHold = 0);
// Forgets the cached table of a directory whose names we changed.
void DosForgetDir(const std::string& hostDir);
// Readies a cached table for a change of ours (call it just before the host
// call, then note the name the change added or removed): a table that is
// not known to be current is set aside and read again only when next needed.
void DosSyncDir(const std::string& hostDir);
// The name of the table with this host name, or this DOS name; null when
// none has it.
const DosName* DosNameByHost(const DirTable& t, const std::string& host);
const DosName* DosNameByDos(const DirTable& t, const std::string& dos);
// How many names fold to the upper-cased `up` (case twins); *first gets one
// of them, and `all` (when given) every one.
uint32_t DosNamesFolded(const DirTable& t, const std::string& up, const DosName** first,
                        std::vector<const DosName*>* all = nullptr);
// A valid 8.3 name without "~" (no alias has one) is its entry's own DOS
// name unless a case twin exists, and its twins are the spellings that
// differ from it in case only: where no table of the directory is at hand,
// looking up each spelling of `up` costs less than reading a large
// directory, for the first few names of it. 1 with *host the one spelling
// there, 0 when none is there, -1 when the table must answer: twins (or a
// host that ignores case), files planned in the directory, a failed look,
// more spellings (with those looked up there before) than reading the
// directory would cost.
int DosProbeSpellings(const std::string& hostDir, const std::string& up, std::string* host);
void DosNoteAdded(const std::string& hostDir, const std::string& name, uint8_t kind);
// Plans a file under a name nothing had: 1 when its directory's table is at
// hand and would take it as a plain 8.3 name, and no file planned there
// has it in any case (the name is then planned).
int DosPlanName(const std::string& hostDir, const std::string& name);
// A planned file ended (made or not): once none is planned there, the
// directory's table is read again when next needed.
void DosNotePlanned(const std::string& hostDir, const std::string& name, int made);
void DosNoteRemoved(const std::string& hostDir, const std::string& name);
// One rename inside the directory: `from` went, `to` came (or, replaced,
// was there already and stays).
void DosNoteRenamed(const std::string& hostDir, const std::string& from, const std::string& to,
                    uint8_t kind, int replaced);
// Upper-case form of a host name (ASCII letters only).
std::string DosUpper(const std::string& s);
// Kind of a host path (links to files count as files).
uint8_t DosHostKind(const std::string& hostPath);
// DOS wildcard match of an upper-case 8.3 name against a pattern.
int DosMatch83(const char* pattern, const char* name);

// ---- Paths ------------------------------------------------------------------
struct DosPath {
  int Drive;                       // 0 = A
  std::vector<std::string> Parts;  // host names below the drive's root
  std::string Host;                // full host path
  uint8_t ParentExists;            // every component but the last exists
  uint8_t Kind;                    // kind of the last component
  // The last component was looked for just now, in its directory seen just
  // now, and nothing has its name.
  uint8_t LastGone;
  // The last component was looked at just now and is a plain file; LastStat
  // is that look.
  uint8_t LastSeen;
  struct stat LastStat;
};
// Resolves a DOS path. 0 on success; -1 with DosLastError set (bad drive,
// wildcards, a component that is a file).
int DosResolve(const char* path, DosPath* out);
// Resolves the directory part of a path and hands back its last component
// unresolved (for find patterns). 0 on success.
int DosResolveDirOf(const char* path, DosPath* dir, std::string* last);
std::string DosHostOf(int drive, const std::vector<std::string>& parts);
// DOS form ("HOME\ME\WORK") of host names below a drive's root.
std::string DosFormOf(int drive, const std::vector<std::string>& parts);
// Checks that a drive's directory exists; asks the critical-error handler
// when it does not. 0 ready, -1 failed (DosLastError set). `asked` (when
// given) tells whether the handler was asked, i.e. whether the drive may
// have changed since the path was resolved.
int DosDriveReady(int drive, int isWrite, int* asked = nullptr);

// ---- Errors -----------------------------------------------------------------
// Maps a host errno of an ordinary failure to a DOS error code.
int DosErrFromErrno(int err, int parentExists);
// For a device-class errno (EROFS, EIO): asks the handler. Returns 1 when the
// call must be repeated; 0 when it fails (DosLastError set). For any other
// errno sets the mapped error and returns 0.
int DosCritical(int err, int drive, int isWrite, int parentExists);
// Opens a regular file by its host path for reading (as DosOpen "rb" would
// once the path is resolved); nullptr with the error set.
DosFile* DosOpenHostFile(const std::string& host, int drive);
// Counts a call of op; returns the fault it must show (FAULT_NONE mostly).
FaultKind DosFaultStep(FaultOp op);

// Reads, writes and seeks made through the streams so far: a program that
// made some between two looks at the keyboard is working, not waiting.
extern uint64_t DosStreamCalls;

// ---- Capped drives ----------------------------------------------------------
// Bytes used below a drive's directory (sum of file sizes, recursively).
uint64_t DosDriveUsed(int drive);
