// DOS file, directory and drive services on top of the host file system.
// Every path taken or returned here is a DOS path ("C:\WORK\A.TXT"); drive
// letters map to host directories (PEL_DRIVES) and long host names appear as
// stable 8.3 aliases (an alias, once given, keeps its file for the whole run).
// Device-class failures go through the critical-error hook.
// Level 1 (platform): the only code that calls the host's file and terminal
// services; it uses only the records.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Attributes (as DOS had them) ------------------------------------------
enum : uint8_t {
  FA_RDONLY = 0x01,
  FA_HIDDEN = 0x02,
  FA_SYSTEM = 0x04,
  FA_LABEL = 0x08,
  FA_DIREC = 0x10,
  FA_ARCH = 0x20,
  // Not a DOS attribute: a file of 4 GiB or more, which no DOS size field
  // holds. Listed (with the size 0xFFFFFFFF) only when the mask asks for it,
  // so that a walk can name what it cannot store.
  FA_OVERSIZE = 0x80,
};

// ---- DOS error codes returned by the services (DosLastError) ---------------
enum : int {
  DOSERR_NONE = 0,
  DOSERR_FILE_NOT_FOUND = 2,
  DOSERR_PATH_NOT_FOUND = 3,
  DOSERR_TOO_MANY_FILES = 4,
  DOSERR_ACCESS_DENIED = 5,
  DOSERR_INVALID_HANDLE = 6,
  DOSERR_INVALID_DRIVE = 15,
  DOSERR_CURRENT_DIR = 16,      // the directory to remove is a current one
  DOSERR_NOT_SAME_DEVICE = 17,  // rename across drives
  DOSERR_NO_MORE_FILES = 18,
  DOSERR_WRITE_PROTECT = 19,  // 19..31: a device failure that was not retried
  DOSERR_NOT_READY = 21,
  DOSERR_WRITE_FAULT = 29,
  DOSERR_READ_FAULT = 30,
  DOSERR_GEN_FAILURE = 31,
  DOSERR_LOCK_VIOLATION = 33,  // another run holds the file's lock
  DOSERR_FILE_EXISTS = 80,
  DOSERR_DISK_FULL = 112,
};

// ---- Streams -------------------------------------------------------------
// An open file, used like the C library's FILE. Modes: "rb", "rb+", "wb",
// "wb+", "a+" (binary always); an "x" after "w" creates only a new file and
// fails (DOSERR_FILE_EXISTS) when anything has the name (a file, a
// directory, a link of any kind): it never opens or follows what is there.
struct DosFile;

DosFile* DosOpen(const char* path, const char* mode);
// Bytes read (0 at end of file); -1 on a read error.
int32_t DosRead(DosFile* f, void* buf, uint32_t count);
// Bytes written (may be fewer than asked: disk full, DosLastError
// DOSERR_DISK_FULL); -1 on a write error. A count of 0 writes nothing.
int32_t DosWrite(DosFile* f, const void* buf, uint32_t count);
// whence: 0 = from start, 1 = from current, 2 = from end. 0 on success.
// Positions run from 0 to 0xFFFFFFFF (4 GiB - 1), the most a DOS file
// position holds; a seek outside that range fails.
int DosSeek(DosFile* f, int64_t offset, int whence);
// The position (0 .. 0xFFFFFFFF); -1 on an error.
int64_t DosTell(DosFile* f);
// The file's length as the host has it, 4 GiB and more included (so that
// callers can tell a file too large to store); -1 on an error.
int64_t DosFileLength(DosFile* f);
// Length and DOS date and time of the open file in one look. 0 on success.
int DosFileState(DosFile* f, int64_t* length, uint16_t* date, uint16_t* time);
// Cuts (or extends) the file to `length` bytes; the position stays. As DOS
// did with a write of no bytes at the end wanted. 0 on success.
int DosSetLength(DosFile* f, uint32_t length);
// The same positions for callers that keep them unsigned 32-bit, as DOS
// did: 0 on success.
int DosSeekTo(DosFile* f, uint32_t pos);
int DosGetPos(DosFile* f, uint32_t* pos);
// The file's length, saturated to 32 bits. 0 on success.
int DosGetSize(DosFile* f, uint32_t* size);
// Pushes buffered bytes to the host file. 0 on success.
int DosFlush(DosFile* f);
// Flushes and asks the host to put the file's bytes on the disk. 0 on success.
int DosCommit(DosFile* f);
// 0 on success; a failed final flush returns -1.
int DosClose(DosFile* f);
// DOS date/time of an open file (modification time).
int DosGetFileTime(DosFile* f, uint16_t* date, uint16_t* time);

// ---- Reads on other threads ---------------------------------------------------
// A worker thread reads an open stream only through these: they keep no
// state of the stream, set no DosLastError and never call the critical-error
// handler (a failure is only -1; the main thread then does the work itself
// through the ordinary services, which report it). Injected read faults
// count them as reads.
// Bytes read at `pos` (fewer only at the end of the file); -1 on an error.
int32_t DosReadAt(DosFile* f, uint64_t pos, void* buf, uint32_t count);
// What the host knows of an open file, finely enough to tell that it was
// changed: the same file with the same stamp holds the same bytes.
struct DosStamp {
  uint64_t Device, Inode;
  int64_t Length;
  int64_t ModSec, ModNsec, ChangeSec, ChangeNsec;
  uint16_t Date, Time;  // DOS date and time of its modification
};
// 0 on success.
int DosFileStamp(DosFile* f, DosStamp* stamp);
// 1 when both stamps name the same file in the same state.
int DosSameStamp(const DosStamp& a, const DosStamp& b);
// Writes on other threads follow the same rules, for a new file: the main
// thread hands its stream to a worker, which writes it whole, stamps and
// closes it, and the main thread ends it (DosEndNew) once the worker is
// done, taking the stream back when the write failed.
// A stream for a new file at `path` that is not made yet: the worker makes
// it. Only for a name looked for just now and found free, a plain 8.3 name
// in a directory whose listing is at hand; nullptr otherwise (DosOpen with
// "wbx" then makes it). Until every file planned in a directory has ended,
// its listing is taken as it stands: nothing but those files may change
// the directory meanwhile.
DosFile* DosPlanNew(const char* path);
// 1 when `f`, planned or made by an exclusive create and not yet written
// to, may be handed to DosWriteNew: a drive without a cap, no write fault
// planned.
int DosMayWriteNew(DosFile* f);
enum {
  DOS_NEW_WRITTEN = 0,
  DOS_NEW_CLOSE_FAILED = 1,
  DOS_NEW_NOT_WRITTEN = -1,
  DOS_NEW_NOT_MADE = -2
};
// Makes a planned file, writes `length` bytes into `f` from its start,
// gives the file the DOS date and time and closes it; counted as `writes`
// writes. DOS_NEW_WRITTEN, or DOS_NEW_CLOSE_FAILED when only the close
// failed; DOS_NEW_NOT_WRITTEN when a write failed (the file is cut back to
// nothing and stays open); DOS_NEW_NOT_MADE when a planned file could not
// be made.
int DosWriteNew(DosFile* f, const uint8_t* data, uint32_t length, uint32_t writes, uint16_t date,
                uint16_t time);
// The main thread, once no worker has `f` (*result what DosWriteNew gave,
// or DOS_NEW_NOT_WRITTEN when no worker ran it): the stream, open at the
// start of the file, when the file is made but not written; else nullptr
// (the stream is gone) with *result DOS_NEW_NOT_MADE when no file was made
// (DosOpen with "wbx" then tells why).
DosFile* DosEndNew(DosFile* f, int* result);
// A second stream on the same open file, for DosReadAt on other threads
// while the first one goes on as before. Closed with DosClose (the first
// stays open). nullptr when none can be had.
DosFile* DosShare(DosFile* f);
// Takes effect when the file is closed (as on DOS) and also at once.
int DosSetFileTime(DosFile* f, uint16_t date, uint16_t time);

// ---- Names ------------------------------------------------------------------
// Refuses directories and read-only files (DOSERR_ACCESS_DENIED).
int DosDelete(const char* path);
// Fails (DOSERR_FILE_EXISTS) when the new name exists: never replaces a file.
int DosRename(const char* from, const char* to);
// Replaces `to` by `from` in one atomic step (the host's rename). Used only
// where a finished file must take the place of an old one. A read-only `to`
// is refused (DOSERR_ACCESS_DENIED), as DOS refused to delete one.
int DosReplace(const char* from, const char* to);
int DosGetAttr(const char* path, uint8_t* attr);
int DosSetAttr(const char* path, uint8_t attr);
// Date and time of a file by name.
int DosGetPathTime(const char* path, uint16_t* date, uint16_t* time);
// 1 when the path names an existing file or directory.
int DosExists(const char* path);
// 1 when something DOS could not have holds the name on the host: a link to
// a directory, a dangling link, a FIFO, a socket or a device. Such a name is
// neither listed nor opened, and no path may pass through it.
int DosHiddenName(const char* path);

// ---- Find first / find next -------------------------------------------------
struct DosFindData {
  char name[13];  // 8.3 name, upper case (or alias); "." and ".." included
  uint8_t attrib;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  void* search;  // the platform's search state; freed by the last DosFindNext
};
// Pattern: DOS path whose last component may hold '*' and '?'. Entries are
// returned in a fixed order: "." and ".." first (not at a drive's root), then
// host names sorted bytewise. A file is returned when it has no attribute of
// FA_HIDDEN|FA_SYSTEM|FA_DIREC|FA_OVERSIZE that the mask lacks. 0 found, -1 none
// (DOSERR_NO_MORE_FILES; DOSERR_PATH_NOT_FOUND when the directory is missing).
// Wildcards match as DOS did: "*.*" everything, "*" names without extension.
int DosFindFirst(const char* pattern, uint8_t attrMask, DosFindData* fd);
int DosFindNext(DosFindData* fd);
// Ends a search early (a search that ran to its end needs no call).
void DosFindClose(DosFindData* fd);
// Opens for reading the file the search returned last (the entry its
// listing holds, without resolving its path again); nullptr with the error
// set, as DosOpen gives it.
DosFile* DosOpenFound(const DosFindData* fd);

// A run that writes many files below the same directories (an extraction)
// holds the listings: while held, the listing of a directory that a path
// only passes through, once seen current, stands for the rest of the hold
// instead of being looked at again for every path through it. The
// directory a name is made, changed or listed in is looked at as always, so
// another program's change there is seen at once. DosRenewHold, called
// after each wait for the user, makes every listing be looked at again.
void DosHoldListings(int on);
void DosRenewHold();

// ---- Directories and drives -------------------------------------------------
int DosMkDir(const char* path);
int DosRmDir(const char* path);
// Changes the current directory of the path's drive (not the current drive).
int DosChDir(const char* path);
// drive: 0 = current, 1 = A, 2 = B ... Writes the directory without drive and
// without leading backslash ("" at the root). 0 on success, -1 bad drive or
// a buffer too small (a path is never cut).
int DosGetCurDir(int drive, char* buf, size_t size);
// "C:\WORK" style (no trailing backslash except at the root), like getcwd.
int DosGetCwd(char* buf, size_t size);
// 0 = A, 1 = B, 2 = C ...
int DosGetDrive();
void DosSetDrive(int drive);
// 1 when the drive letter (0 = A) is mapped.
int DosDriveExists(int drive);
// Free bytes of a drive (0 = current, 1 = A ...): clusters x sectors x bytes,
// saturated to 32 bits. 0 when the drive is not valid.
uint32_t DosDiskFree(int drive);
// Free bytes where the path's file is (or would be): the host file system
// that holds its directory, which need not be the one at its drive's root
// (a stick mounted below C:\), and no more than a capped drive has left.
// Saturated to 32 bits; 0 when the directory cannot be found.
uint32_t DosPathFree(const char* path);
// Bytes of memory the program could still have: what the host has free,
// saturated to 32 bits.
uint32_t DosFreeMemory();
// A block of `bytes` zeroed bytes from the host, aligned to 16, whose pages
// are not touched (nor made resident) until used; nullptr when there is no
// room. DosFreeZeroed gives it back.
void* DosAllocZeroed(size_t bytes);
void DosFreeZeroed(void* block);

// ---- Host bridges -------------------------------------------------------------
// The DOS path of a host path (the program's own file, a test's folder).
// 0 on success, -1 when no drive maps it.
int DosFromHostPath(const char* hostPath, char* buf, size_t size);
// The host path of a DOS path, as the resolver sees it. 0 on success.
int DosToHostPath(const char* dosPath, char* buf, size_t size);
// The DOS directory that holds the running program, with a trailing "\".
int DosProgramDir(char* buf, size_t size);
// The DOS path of the running program's own file. 0 on success.
int DosProgramFile(char* buf, size_t size);
// 1 when the running program's directory holds an entry named `name` but
// for case: the only entries a DOS name without "~" can find there. One look
// at that directory alone, so that a file that is not there costs no naming
// of the directories above it.
int DosProgramDirMayHold(const char* name);
// Lets the host run the file as a program (DOS ran a file by its extension;
// here a self-extracting file needs the execute permission): mode 0777 less
// the umask. 0 on success.
int DosMarkRunnable(const char* dosPath);

// ---- Advisory locks -----------------------------------------------------------
// Keeps other runs of the program from changing a file at the same time:
// every run that rewrites an archive holds its lock from its first read to
// its last rename. Released by DosUnlockFile and when the process ends.
struct DosLock;
// Takes the lock of the file `path` names, trying for up to `waitMs`
// milliseconds. A file that another run replaced while this one waited is
// locked afresh under its name, so the lock always holds the file the name
// has now. nullptr when the file cannot be opened (its DosLastError) or the
// lock stays taken (DOSERR_LOCK_VIOLATION).
DosLock* DosLockFile(const char* path, uint32_t waitMs);
void DosUnlockFile(DosLock* lock);

// ---- Temporary files ----------------------------------------------------------
// A file that must not outlive the run if a signal ends it (INT, TERM, HUP,
// QUIT and the crashes): the signal handler removes it, restores the
// terminal and lets the signal end the process. The file is known by what
// is at `current` now (the path itself when null), and is removed under
// `path` only while `path` still names that very file, so a name another
// run has taken since is never touched. Registering a path again replaces
// its entry. 0 on success, -1 when the file cannot be seen (or no memory is
// left for the entry).
int DosRegisterTemp(const char* path, const char* current = nullptr);
// DosOpen and DosRegisterTemp in one step that no stopping signal can split.
DosFile* DosCreateTemp(const char* path, const char* mode);
// The file is wanted after all (renamed into place) or already removed;
// `path` as it was registered.
void DosForgetTemp(const char* path);
// Forgets every registered file (the run kept them all).
void DosForgetAllTemps();

// ---- Errors -------------------------------------------------------------------
int DosLastError();

// Critical errors: the handler gets the DOS critical-error code (0 write
// protect, 2 drive not ready, 10 write fault, 11 read fault, 12 general
// failure ...), the drive (0 = A) and whether the failing call was a write.
// It answers CRIT_RETRY (the service repeats the call) or CRIT_FAIL; any
// other answer fails the call too. The failed call's DosLastError is
// DOSERR_WRITE_PROTECT, DOSERR_NOT_READY, DOSERR_WRITE_FAULT or
// DOSERR_READ_FAULT. With no handler installed the call fails at once.
enum : int { CRIT_IGNORE = 0, CRIT_RETRY = 1, CRIT_ABORT = 2, CRIT_FAIL = 3 };
typedef int (*CriticalHandler)(int code, int drive, int isWrite);
void DosSetCriticalHandler(CriticalHandler handler);

// ---- Fault injection (tests) ------------------------------------------------
enum FaultOp { FAULT_WRITE = 0, FAULT_RENAME = 1, FAULT_DELETE = 2, FAULT_READ = 3 };
enum FaultKind {
  FAULT_NONE = 0,
  FAULT_SHORT = 1,      // the write stores half of what was asked
  FAULT_DISK_FULL = 2,  // the write stores nothing: disk full
  FAULT_IO = 3,         // the call fails with an I/O error
  FAULT_GARBLE = 4,     // the write says it stored everything, but its first byte is wrong
                        // (a disk that loses data silently)
};
// Makes the n-th call (1-based, counted from now) of op fail as kind.
// Writes are DosWrite calls; renames are DosRename and DosReplace calls;
// reads are DosRead calls (FAULT_SHORT gives half of what the file has,
// FAULT_IO a read error); a failed rename or delete changes nothing. Injected faults never reach
// the critical-error handler.
void DosInjectFault(FaultOp op, int n, FaultKind kind);
// How many calls of op were made since the last DosInjectFault/DosResetFaults.
int DosFaultCount(FaultOp op);
void DosResetFaults();
// Rereads PEL_DRIVES and forgets aliases and current directories (tests).
void DosResetDrives();
