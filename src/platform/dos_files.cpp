// DOS file services: streams (open, read, write, seek, close), delete,
// rename without replacing, atomic replace, attributes and file times,
// advisory locks, the critical-error hook and the fault injection the tests
// use.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/dos_internal.h"

struct DosFile {
  int Fd;
  int Drive;
  uint8_t Append;
  uint8_t TimeSet;  // a DOS time to put on the file when it is closed
  struct timespec Time;
  // The position the program sees, and where the host's offset stands; -1
  // when only the host knows (after an appending write). A seek only moves
  // Pos: the host follows before the next read or write.
  int64_t Pos;
  int64_t HostPos;
  // The write count (of every stream) when the time was last put on the
  // file, or -1: the stamp at closing is needed only when a write came since.
  int64_t StampedAt;
  // A stream keeps what it read ahead: the small reads of a walk over
  // headers and names cost no host call each. BufLen bytes from file offset
  // BufAt; none while Buf is null. A write through the stream drops them
  // (appending streams never read ahead).
  uint8_t ReadAhead;
  uint8_t* Buf;
  int64_t BufAt;
  uint32_t BufLen;
  // The look at the file its opening took: its length and times answer
  // until the stream is read or changed, or its stamp is taken.
  uint8_t Fresh;
  struct stat Opened;
  // The file's length while this stream alone changes it (a file it created
  // under a name nothing had), or -1: the end is known without a look.
  int64_t Owned;
  // A planned file (DosPlanNew): not made yet while Fd is -1; its host
  // path, and its directory and name there.
  uint8_t Planned = 0;
  std::string PlanHost, PlanDir, PlanName;
};

// A look at the open file: the one its opening took while it holds.
static int LookAt(DosFile* f, struct stat* st) {
  if (f->Fresh) {
    *st = f->Opened;
    return 0;
  }
  return fstat(f->Fd, st);
}

// Reads of this size and more go straight to the caller's buffer.
static const uint32_t READ_AHEAD = 65536;

// Writes made through any stream: a write through another stream of the
// same file moves its time too.
static int64_t WritesMade = 0;

uint64_t DosStreamCalls = 0;

// ---- Errors, critical errors and faults ---------------------------------------

int DosErrFromErrno(int err, int parentExists) {
  switch (err) {
    case 0:
      return DOSERR_NONE;
    case ENOENT:
      return parentExists ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DOSERR_PATH_NOT_FOUND;
    case EEXIST:
      return DOSERR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DOSERR_DISK_FULL;
    case EBADF:
      return DOSERR_INVALID_HANDLE;
    case EXDEV:
      return DOSERR_NOT_SAME_DEVICE;
    case EMFILE:
    case ENFILE:
      return DOSERR_TOO_MANY_FILES;
    default:
      return DOSERR_ACCESS_DENIED;
  }
}

int DosCritical(int err, int drive, int isWrite, int parentExists) {
  int code, dosErr;
  switch (err) {
    case EROFS:
      code = 0;
      dosErr = DOSERR_WRITE_PROTECT;
      break;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      code = 2;
      dosErr = DOSERR_NOT_READY;
      break;
    case EIO:
      code = isWrite ? 10 : 11;
      dosErr = isWrite ? DOSERR_WRITE_FAULT : DOSERR_READ_FAULT;
      break;
    default:
      DosSetError(DosErrFromErrno(err, parentExists));
      return 0;
  }
  if (Dos.Handler && Dos.Handler(code, drive, isWrite) == CRIT_RETRY) return 1;
  DosSetError(dosErr);
  return 0;
}

void DosSetCriticalHandler(CriticalHandler handler) {
  Dos.Handler = handler;
}

// Workers count their reads here too: the count is kept atomically. (The
// plan itself is set only while no worker runs.)
FaultKind DosFaultStep(FaultOp op) {
  FaultPlan& f = Dos.Faults[op];
  int n = __atomic_add_fetch(&f.Count, 1, __ATOMIC_RELAXED);
  return f.At != 0 && n == f.At ? f.Kind : FAULT_NONE;
}

void DosInjectFault(FaultOp op, int n, FaultKind kind) {
  if (op < FAULT_WRITE || op > FAULT_READ) return;
  Dos.Faults[op].Count = 0;
  Dos.Faults[op].At = n;
  Dos.Faults[op].Kind = kind;
}

int DosFaultCount(FaultOp op) {
  return op >= FAULT_WRITE && op <= FAULT_READ
             ? __atomic_load_n(&Dos.Faults[op].Count, __ATOMIC_RELAXED)
             : 0;
}

void DosResetFaults() {
  for (FaultPlan& f : Dos.Faults) f = FaultPlan{0, 0, FAULT_NONE};
}

// A rename or delete that the injected fault makes fail.
static int FaultFails(FaultOp op) {
  FaultKind k = DosFaultStep(op);
  if (k == FAULT_NONE) return 0;
  DosSetError(k == FAULT_IO ? DOSERR_GEN_FAILURE : DOSERR_ACCESS_DENIED);
  return 1;
}

static std::string ParentOf(const DosPath& p) {
  if (p.Parts.empty()) return DosHostOf(p.Drive, p.Parts);
  return DosHostOf(p.Drive, std::vector<std::string>(p.Parts.begin(), p.Parts.end() - 1));
}

static int OwnerReadOnly(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// ---- Streams ------------------------------------------------------------------

static DosFile* NewStream(int fd, int drive, int append);

// A file made new: only under a name nothing has, never through a link.
static const int CREATE_NEW = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Opens an existing name for a stream: the descriptor, with what a look at
// it gave in *st; -1 when the open failed (errno tells why), NOT_REGULAR
// when it is no regular file (nothing stays open, the error is set). Only a
// regular file gets through, whose reads and writes never heed O_NONBLOCK:
// it stays (it spared the open a wait on a FIFO).
static const int NOT_REGULAR = -2;
static int OpenRegular(const std::string& host, int flags, struct stat* st) {
  int fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    DosSetError(DOSERR_ACCESS_DENIED);
    return NOT_REGULAR;
  }
  return fd;
}

DosFile* DosOpen(const char* path, const char* mode) {
  DosEnsureReady();
  if (!mode || !strchr("rwa", mode[0])) {
    DosSetError(DOSERR_ACCESS_DENIED);
    return nullptr;
  }
  int plus = strchr(mode, '+') != nullptr;
  int flags = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  int isWrite = mode[0] != 'r' || plus;
  int exclusive = mode[0] == 'w' && strchr(mode, 'x') != nullptr;
  DosPath p;
  if (DosResolve(path, &p) != 0) return nullptr;
  // The path was resolved just now, down to a directory that was there:
  // when that looked at the name too (nothing had it, or a plain file), the
  // first turn needs no look of its own.
  int resolvedGone = p.LastGone, resolvedSeen = p.LastSeen;
  int fd;
  struct stat opened;
  int created = 0;  // the open made the file: it is empty, nothing looked at it
  for (;;) {
    int gone = resolvedGone, seen = resolvedSeen;
    resolvedGone = resolvedSeen = 0;
    if (!gone && !seen && DosDriveReady(p.Drive, isWrite) != 0) return nullptr;
    // One look at the name gives its kind, whether anything has it at all
    // and the owner's write permission (of the file a link leads to).
    struct stat ls, st;
    int present;
    if (seen) {
      ls = p.LastStat;
      present = 1;
    } else {
      present = !gone && lstat(p.Host.c_str(), &ls) == 0;
    }
    mode_t fileMode = 0;
    p.Kind = DK_NONE;
    if (present && S_ISREG(ls.st_mode)) {
      p.Kind = DK_FILE;
      fileMode = ls.st_mode;
    } else if (present && S_ISDIR(ls.st_mode)) {
      p.Kind = DK_DIR;
    } else if (present && S_ISLNK(ls.st_mode) && stat(p.Host.c_str(), &st) == 0 &&
               S_ISREG(st.st_mode)) {
      p.Kind = DK_FILE;
      fileMode = st.st_mode;
    }
    // An exclusive create takes only a name nothing has: whatever is there
    // (a leftover, another run's file, a planted link) stays untouched.
    if (present && exclusive) {
      DosSetError(DOSERR_FILE_EXISTS);
      return nullptr;
    }
    if (p.Parts.empty() || p.Kind == DK_DIR) {
      DosSetError(DOSERR_ACCESS_DENIED);
      return nullptr;
    }
    if (!p.ParentExists) {
      DosSetError(DOSERR_PATH_NOT_FOUND);
      return nullptr;
    }
    // Never open or create through what DOS could not have had (a FIFO
    // would block, a dangling link would create a file elsewhere).
    if (present && p.Kind == DK_NONE) {
      DosSetError(DOSERR_ACCESS_DENIED);
      return nullptr;
    }
    if (!present && mode[0] == 'r') {
      DosSetError(DOSERR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (present && isWrite && !(fileMode & S_IWUSR)) {
      DosSetError(DOSERR_ACCESS_DENIED);
      return nullptr;
    }
    if (!present) {
      // Nothing has the name: create it, and only it. What appeared there
      // meanwhile is looked at again (as an existing name) on the next turn.
      if (!gone) DosSyncDir(ParentOf(p));
      fd = open(p.Host.c_str(), flags | CREATE_NEW, 0666);
      if (fd >= 0) {
        DosNoteAdded(ParentOf(p), p.Parts.back(), DK_FILE);
        created = 1;
        break;
      }
      if (errno == EEXIST) {
        if (exclusive) {
          DosSetError(DOSERR_FILE_EXISTS);
          return nullptr;
        }
        continue;
      }
      if (!DosCritical(errno, p.Drive, isWrite, 1)) return nullptr;
      continue;
    }
    fd = OpenRegular(p.Host, flags, &opened);
    if (fd == NOT_REGULAR) return nullptr;
    if (fd >= 0) break;
    if (!DosCritical(errno, p.Drive, isWrite, 1)) return nullptr;
  }
  DosFile* f = NewStream(fd, p.Drive, mode[0] == 'a');
  f->Fresh = !created;
  if (!created) f->Opened = opened;
  // A file made here by an exclusive create changes only through this
  // stream (another run would have to take a name it never asked for).
  f->Owned = created && exclusive && !f->Append ? 0 : -1;
  return f;
}

// A stream on an open descriptor: at its start, no look kept.
static DosFile* NewStream(int fd, int drive, int append) {
  DosFile* f = new DosFile;
  f->Fd = fd;
  f->Drive = drive;
  f->Append = append;
  f->TimeSet = 0;
  f->Time = timespec{0, 0};
  f->Pos = 0;
  f->HostPos = 0;
  f->StampedAt = -1;
  f->ReadAhead = !f->Append;
  f->Buf = nullptr;
  f->BufAt = 0;
  f->BufLen = 0;
  f->Fresh = 0;
  f->Owned = -1;
  return f;
}

DosFile* DosOpenHostFile(const std::string& host, int drive) {
  for (;;) {
    struct stat st;
    int fd = OpenRegular(host, O_RDONLY, &st);
    if (fd == NOT_REGULAR) return nullptr;
    if (fd >= 0) {
      DosFile* f = NewStream(fd, drive, 0);
      f->Fresh = 1;
      f->Opened = st;
      return f;
    }
    if (!DosCritical(errno, drive, 0, 1)) return nullptr;
  }
}

// Brings the host's offset to the position the program sees.
static int Follow(DosFile* f) {
  if (f->Pos < 0 || f->Pos == f->HostPos) return 0;
  if (lseek(f->Fd, (off_t)f->Pos, SEEK_SET) < 0) return DosSetError(DOSERR_ACCESS_DENIED);
  f->HostPos = f->Pos;
  return 0;
}

// Notes n bytes moved through the host file.
static void Moved(DosFile* f, ssize_t n, int writing) {
  if (writing && f->Append) {
    f->Pos = f->HostPos = -1;  // the host put them at the end
  } else if (f->Pos >= 0) {
    f->Pos += n;
    f->HostPos = f->Pos;
  }
  if (writing && f->Owned >= 0) f->Owned = f->Pos < 0 ? -1 : std::max(f->Owned, f->Pos);
}

// A read served from what was read ahead, the read
// ahead made again at the position when it does not hold the bytes. The
// count given, or less at the end of the file; -1 on an error.
static int32_t ReadAhead(DosFile* f, void* buf, uint32_t count) {
  int64_t pos = f->Pos;
  if (!f->Buf || pos < f->BufAt || pos + count > f->BufAt + f->BufLen) {
    if (!f->Buf) f->Buf = static_cast<uint8_t*>(malloc(READ_AHEAD));
    if (!f->Buf) return -2;  // no memory: the plain read does it
    f->BufAt = pos;
    f->BufLen = 0;
    while (f->BufLen < READ_AHEAD) {
      ssize_t n = pread(f->Fd, f->Buf + f->BufLen, READ_AHEAD - f->BufLen,
                        (off_t)(pos + f->BufLen));
      if (n > 0) {
        f->BufLen += (uint32_t)n;
        // A regular file reads short only at its end.
        if ((uint32_t)n < READ_AHEAD - (f->BufLen - (uint32_t)n)) break;
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (DosCritical(errno, f->Drive, 0, 1)) continue;
      f->BufLen = 0;
      return -1;
    }
  }
  uint64_t have = (uint64_t)(f->BufAt + f->BufLen - pos);
  uint32_t n = have < count ? (uint32_t)have : count;
  if (n) memcpy(buf, f->Buf + (pos - f->BufAt), n);
  f->Pos += n;
  return (int32_t)n;
}

int32_t DosRead(DosFile* f, void* buf, uint32_t count) {
  DosStreamCalls++;
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  f->Fresh = 0;
  if (count > INT32_MAX) count = INT32_MAX;
  FaultKind fault = DosFaultStep(FAULT_READ);
  if (fault == FAULT_IO || fault == FAULT_DISK_FULL) return DosSetError(DOSERR_READ_FAULT);
  if (fault == FAULT_SHORT && count > 1) count /= 2;
  if (f->ReadAhead && f->Pos >= 0 &&
      (count < READ_AHEAD / 2 ||
       (f->Buf && f->Pos >= f->BufAt && f->Pos + count <= f->BufAt + f->BufLen))) {
    int32_t n = ReadAhead(f, buf, count);
    if (n != -2) return n;
  }
  if (Follow(f) != 0) return -1;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(f->Fd, (char*)buf + done, count - done);
    if (n > 0) {
      done += (uint32_t)n;
      Moved(f, n, 0);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (DosCritical(errno, f->Drive, 0, 1)) continue;
    return -1;
  }
  return (int32_t)done;
}

// How many of count bytes at the file's position still fit on a capped
// drive (count when the drive has no cap).
static uint32_t RoomFor(DosFile* f, uint32_t count) {
  const DosDrive& d = Dos.Drives[f->Drive];
  if (!d.Cap) return count;
  struct stat st;
  if (fstat(f->Fd, &st) != 0) return count;
  uint64_t size = (uint64_t)st.st_size;
  off_t cur = f->Pos >= 0 ? (off_t)f->Pos : lseek(f->Fd, 0, SEEK_CUR);
  uint64_t pos = f->Append || cur < 0 ? size : (uint64_t)cur;
  uint64_t end = pos + count;
  if (end <= size) return count;
  uint64_t growth = end - size;
  uint64_t used = DosDriveUsed(f->Drive);
  uint64_t room = used < d.Cap ? d.Cap - used : 0;
  if (growth <= room) return count;
  uint64_t over = growth - room;
  return over >= count ? 0 : (uint32_t)(count - over);
}

// A zero count writes nothing (it does not cut the file).
int32_t DosWrite(DosFile* f, const void* buf, uint32_t count) {
  DosStreamCalls++;
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  f->BufLen = 0;  // what was read ahead may be what this write changes
  f->Fresh = 0;
  if (count > INT32_MAX) count = INT32_MAX;
  FaultKind fault = DosFaultStep(FAULT_WRITE);
  if (fault == FAULT_IO) return DosSetError(DOSERR_WRITE_FAULT);
  if (fault == FAULT_DISK_FULL) {
    DosSetError(DOSERR_DISK_FULL);
    return 0;
  }
  uint32_t want = fault == FAULT_SHORT ? count / 2 : count;
  // A write away from where the host's offset stands (a header written
  // again behind the data) goes to its place without moving the offset,
  // which stays where the next write at the end wants it.
  const int placed = !f->Append && f->Pos >= 0 && f->Pos != f->HostPos;
  const int64_t hostPos = f->HostPos;
  if (!placed && Follow(f) != 0) return -1;
  std::string garbled;
  if (fault == FAULT_GARBLE && count > 0) {
    garbled.assign((const char*)buf, count);
    garbled[0] = (char)~garbled[0];
    buf = garbled.data();
  }
  uint32_t fits = RoomFor(f, want);
  int full = fault == FAULT_SHORT || fits < want;
  uint32_t done = 0;
  while (done < fits) {
    ssize_t n = placed ? pwrite(f->Fd, (const char*)buf + done, fits - done, (off_t)f->Pos)
                       : write(f->Fd, (const char*)buf + done, fits - done);
    if (n > 0) {
      done += (uint32_t)n;
      WritesMade++;
      Moved(f, n, 1);
      if (placed) f->HostPos = hostPos;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      full = 1;
      break;
    }
    if (DosCritical(errno, f->Drive, 1, 1)) continue;
    return done ? (int32_t)done : -1;
  }
  if (full) DosSetError(DOSERR_DISK_FULL);
  return (int32_t)done;
}

int DosSeek(DosFile* f, int64_t offset, int whence) {
  DosStreamCalls++;
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  if (whence < 0 || whence > 2) return DosSetError(DOSERR_ACCESS_DENIED);
  int64_t base = 0;
  if (whence == 1) {
    base = f->Pos;
    if (base < 0) {  // only the host knows where an appending write left it
      off_t cur = lseek(f->Fd, 0, SEEK_CUR);
      if (cur < 0) return DosSetError(DOSERR_ACCESS_DENIED);
      base = f->Pos = f->HostPos = cur;
    }
  } else if (whence == 2 && f->Owned >= 0) {
    base = f->Owned;
  } else if (whence == 2) {
    struct stat st;
    if (fstat(f->Fd, &st) != 0) return DosSetError(DOSERR_ACCESS_DENIED);
    base = st.st_size;
  }
  // Before the start is refused as the host refuses it; a DOS position holds
  // 32 bits, unsigned.
  if (offset > INT64_MAX / 2 || offset < INT64_MIN / 2) return DosSetError(DOSERR_ACCESS_DENIED);
  int64_t r = base + offset;
  if (r < 0 || r > (int64_t)UINT32_MAX) return DosSetError(DOSERR_ACCESS_DENIED);
  f->Pos = r;
  return 0;
}

int64_t DosTell(DosFile* f) {
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  if (f->Pos < 0) {
    off_t cur = lseek(f->Fd, 0, SEEK_CUR);
    if (cur < 0) return DosSetError(DOSERR_ACCESS_DENIED);
    f->Pos = f->HostPos = cur;
  }
  return f->Pos > (int64_t)UINT32_MAX ? DosSetError(DOSERR_ACCESS_DENIED) : f->Pos;
}

int64_t DosFileLength(DosFile* f) {
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  struct stat st;
  if (LookAt(f, &st) != 0) return DosSetError(DOSERR_ACCESS_DENIED);
  return (int64_t)st.st_size;
}

int DosSetLength(DosFile* f, uint32_t length) {
  DosStreamCalls++;
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  f->BufLen = 0;
  f->Fresh = 0;
  for (;;) {
    if (ftruncate(f->Fd, (off_t)length) == 0) {
      WritesMade++;
      if (f->Owned >= 0) f->Owned = length;
      return 0;
    }
    if (errno == EINTR) continue;
    if (!DosCritical(errno, f->Drive, 1, 1)) return -1;
  }
}

int DosSeekTo(DosFile* f, uint32_t pos) {
  return DosSeek(f, pos, 0);
}

int DosGetPos(DosFile* f, uint32_t* pos) {
  int64_t at = DosTell(f);
  if (at < 0) return -1;
  if (at > (int64_t)UINT32_MAX) return DosSetError(DOSERR_ACCESS_DENIED);
  *pos = (uint32_t)at;
  return 0;
}

int DosGetSize(DosFile* f, uint32_t* size) {
  int64_t n = DosFileLength(f);
  if (n < 0) return -1;
  *size = n > (int64_t)UINT32_MAX ? UINT32_MAX : (uint32_t)n;
  return 0;
}

// Writes go straight to the host file, so there is nothing to push.
int DosFlush(DosFile* f) {
  return f ? 0 : DosSetError(DOSERR_INVALID_HANDLE);
}

int DosCommit(DosFile* f) {
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  for (;;) {
    if (fsync(f->Fd) == 0) return 0;
    if (errno == EINVAL || errno == EROFS) return 0;  // nothing to put on a disk
    if (!DosCritical(errno, f->Drive, 1, 1)) return -1;
  }
}

static void ApplyTime(DosFile* f) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = f->Time;
  f->StampedAt = futimens(f->Fd, ts) == 0 ? WritesMade : -1;
}

int DosClose(DosFile* f) {
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  if (f->Planned && f->Fd < 0) {
    int result = DOS_NEW_NOT_WRITTEN;  // never made: nothing to close
    DosEndNew(f, &result);
    return 0;
  }
  // The last write is done: the time stays (already there when no write
  // came after it was put on).
  if (f->TimeSet && f->StampedAt != WritesMade) ApplyTime(f);
  int r = close(f->Fd);
  int err = errno;
  free(f->Buf);
  delete f;
  if (r != 0 && err != EINTR) return DosSetError(DosErrFromErrno(err, 1));
  return 0;
}

int DosGetFileTime(DosFile* f, uint16_t* date, uint16_t* time) {
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  struct stat st;
  if (LookAt(f, &st) != 0) return DosSetError(DOSERR_ACCESS_DENIED);
  DosTimeFromHost(st.st_mtim.tv_sec, date, time);
  return 0;
}

int32_t DosReadAt(DosFile* f, uint64_t pos, void* buf, uint32_t count) {
  if (!f) return -1;
  if (count > INT32_MAX) count = INT32_MAX;
  FaultKind fault = DosFaultStep(FAULT_READ);
  if (fault == FAULT_IO || fault == FAULT_DISK_FULL) return -1;
  if (fault == FAULT_SHORT && count > 1) count /= 2;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = pread(f->Fd, (char*)buf + done, count - done, (off_t)(pos + done));
    if (n > 0) {
      done += (uint32_t)n;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    return -1;
  }
  return (int32_t)done;
}

int DosFileStamp(DosFile* f, DosStamp* stamp) {
  struct stat st;
  if (!f || LookAt(f, &st) != 0) return -1;
  memset(stamp, 0, sizeof *stamp);
  f->Fresh = 0;  // a later stamp looks again
  stamp->Device = (uint64_t)st.st_dev;
  stamp->Inode = (uint64_t)st.st_ino;
  stamp->Length = (int64_t)st.st_size;
  stamp->ModSec = (int64_t)st.st_mtim.tv_sec;
  stamp->ModNsec = (int64_t)st.st_mtim.tv_nsec;
  stamp->ChangeSec = (int64_t)st.st_ctim.tv_sec;
  stamp->ChangeNsec = (int64_t)st.st_ctim.tv_nsec;
  DosTimeFromHost(st.st_mtim.tv_sec, &stamp->Date, &stamp->Time);
  return 0;
}

int DosSameStamp(const DosStamp& a, const DosStamp& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Length == b.Length &&
         a.ModSec == b.ModSec && a.ModNsec == b.ModNsec && a.ChangeSec == b.ChangeSec &&
         a.ChangeNsec == b.ChangeNsec;
}

DosFile* DosShare(DosFile* f) {
  if (!f) return nullptr;
  int fd = fcntl(f->Fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  DosFile* g = new DosFile;
  g->Fd = fd;
  g->Drive = f->Drive;
  g->Append = 0;
  g->TimeSet = 0;
  g->Time = timespec{0, 0};
  g->Pos = -1;  // the offset is the first stream's: only positional reads
  g->HostPos = -1;
  g->StampedAt = -1;
  g->ReadAhead = 0;
  g->Buf = nullptr;
  g->BufAt = 0;
  g->BufLen = 0;
  g->Fresh = 0;
  g->Owned = -1;
  return g;
}

int DosFileState(DosFile* f, int64_t* length, uint16_t* date, uint16_t* time) {
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  struct stat st;
  if (LookAt(f, &st) != 0) return DosSetError(DOSERR_ACCESS_DENIED);
  *length = (int64_t)st.st_size;
  DosTimeFromHost(st.st_mtim.tv_sec, date, time);
  return 0;
}

static int WriteFaultPlanned() {
  return __atomic_load_n(&Dos.Faults[FAULT_WRITE].At, __ATOMIC_RELAXED) != 0;
}

DosFile* DosPlanNew(const char* path) {
  DosPath p;
  if (DosResolve(path, &p) != 0) return nullptr;
  if (!p.LastGone || !p.ParentExists || p.Parts.empty()) return nullptr;
  std::string dir = ParentOf(p);
  if (Dos.Drives[p.Drive].Cap || WriteFaultPlanned() || !DosPlanName(dir, p.Parts.back()))
    return nullptr;
  DosFile* f = NewStream(-1, p.Drive, 0);
  f->Owned = 0;
  f->Planned = 1;
  f->PlanHost = p.Host;
  f->PlanDir = dir;
  f->PlanName = p.Parts.back();
  return f;
}

int DosMayWriteNew(DosFile* f) {
  return f && f->Owned == 0 && f->Pos == 0 && f->HostPos == 0 && !Dos.Drives[f->Drive].Cap &&
         !WriteFaultPlanned();
}

int DosWriteNew(DosFile* f, const uint8_t* data, uint32_t length, uint32_t writes, uint16_t date,
                uint16_t time) {
  if (f->Fd < 0) {
    // Made here as DosOpen makes a new file: only under a name nothing has.
    f->Fd = open(f->PlanHost.c_str(), O_WRONLY | CREATE_NEW, 0666);
    if (f->Fd < 0) return DOS_NEW_NOT_MADE;
  }
  __atomic_add_fetch(&Dos.Faults[FAULT_WRITE].Count, (int)writes, __ATOMIC_RELAXED);
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(f->Fd, data + done, length - done, (off_t)done);
    if (n > 0) {
      done += (uint32_t)n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The main thread writes it again its own way, and asks or reports
      // what that meets: none of this attempt stays.
      while (ftruncate(f->Fd, 0) != 0 && errno == EINTR) {
      }
      return DOS_NEW_NOT_WRITTEN;
    }
  }
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = DosTimeToHost(date, time);
  ts[1].tv_nsec = 0;
  futimens(f->Fd, ts);  // as with DosSetFileTime, a time the host refuses is no failure
  int r = close(f->Fd);
  int err = errno;
  f->Fd = -1;
  return r != 0 && err != EINTR ? DOS_NEW_CLOSE_FAILED : DOS_NEW_WRITTEN;
}

DosFile* DosEndNew(DosFile* f, int* result) {
  int made = f->Fd >= 0 || *result == DOS_NEW_WRITTEN || *result == DOS_NEW_CLOSE_FAILED;
  if (f->Planned) {
    f->Planned = 0;
    DosNotePlanned(f->PlanDir, f->PlanName, made);
  }
  if (!made) *result = DOS_NEW_NOT_MADE;
  if (f->Fd >= 0) return f;  // made, and empty: written by the caller
  free(f->Buf);
  delete f;
  return nullptr;
}

int DosSetFileTime(DosFile* f, uint16_t date, uint16_t time) {
  if (!f) return DosSetError(DOSERR_INVALID_HANDLE);
  f->Time.tv_sec = DosTimeToHost(date, time);
  f->Time.tv_nsec = 0;
  f->TimeSet = 1;
  f->Fresh = 0;
  ApplyTime(f);
  return 0;
}

// ---- Names ------------------------------------------------------------------

int DosDelete(const char* path) {
  if (FaultFails(FAULT_DELETE)) return -1;
  DosPath p;
  if (DosResolve(path, &p) != 0) return -1;
  for (;;) {
    if (DosDriveReady(p.Drive, 1) != 0) return -1;
    p.Kind = p.ParentExists ? DosHostKind(p.Host) : (uint8_t)DK_NONE;
    if (p.Kind == DK_DIR) return DosSetError(DOSERR_ACCESS_DENIED);
    if (p.Kind == DK_NONE)
      return DosSetError(p.ParentExists ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
    if (OwnerReadOnly(p.Host)) return DosSetError(DOSERR_ACCESS_DENIED);
    DosSyncDir(ParentOf(p));
    if (unlink(p.Host.c_str()) == 0) break;
    if (!DosCritical(errno, p.Drive, 1, 1)) return -1;
  }
  DosNoteRemoved(ParentOf(p), p.Parts.back());
  return 0;
}

// Renames without ever replacing: the host's no-replace rename, or a hard
// link (which fails on an existing name) and unlink where that is missing.
static int RenameNoReplace(const std::string& from, const std::string& to, uint8_t kind) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (kind == DK_FILE) {
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) == 0) return 0;
      int err = errno;
      unlink(to.c_str());
      errno = err;
      return -1;
    }
    if (errno == EEXIST) return -1;
  }
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

// The name tables after a rename of ours. A file renamed within its
// directory keeps the table (as a file created does); anything else has the
// tables read again.
static void NoteMoved(const DosPath& a, const DosPath& b, int replaced) {
  std::string from = ParentOf(a), to = ParentOf(b);
  if (a.Kind == DK_FILE && from == to) {
    DosNoteRenamed(from, a.Parts.back(), b.Parts.back(), DK_FILE, replaced);
    return;
  }
  DosForgetDir(from);
  DosForgetDir(to);
  DosForgetDir(a.Host);
}

static int ResolvePair(const char* from, const char* to, DosPath* a, DosPath* b) {
  if (DosResolve(from, a) != 0 || DosResolve(to, b) != 0) return -1;
  if (a->Drive != b->Drive) return DosSetError(DOSERR_NOT_SAME_DEVICE);
  return 0;
}

// The tables of both directories a move changes, each brought up to date once.
static void SyncParents(const DosPath& a, const DosPath& b) {
  std::string from = ParentOf(a), to = ParentOf(b);
  DosSyncDir(from);
  if (to != from) DosSyncDir(to);
}

int DosRename(const char* from, const char* to) {
  if (FaultFails(FAULT_RENAME)) return -1;
  DosPath a, b;
  if (ResolvePair(from, to, &a, &b) != 0) return -1;
  for (;;) {
    if (DosDriveReady(a.Drive, 1) != 0) return -1;
    a.Kind = a.ParentExists ? DosHostKind(a.Host) : (uint8_t)DK_NONE;
    if (a.Kind == DK_NONE || a.Parts.empty())
      return DosSetError(a.ParentExists ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
    if (!b.ParentExists || b.Parts.empty()) return DosSetError(DOSERR_PATH_NOT_FOUND);
    if (a.Host == b.Host) return 0;  // the same name in DOS terms
    struct stat st;
    if (lstat(b.Host.c_str(), &st) == 0) return DosSetError(DOSERR_FILE_EXISTS);
    SyncParents(a, b);
    if (RenameNoReplace(a.Host, b.Host, a.Kind) == 0) break;
    if (errno == EEXIST) return DosSetError(DOSERR_FILE_EXISTS);
    if (!DosCritical(errno, a.Drive, 1, 1)) return -1;
  }
  NoteMoved(a, b, 0);
  return 0;
}

int DosReplace(const char* from, const char* to) {
  if (FaultFails(FAULT_RENAME)) return -1;
  DosPath a, b;
  if (ResolvePair(from, to, &a, &b) != 0) return -1;
  uint8_t kind = DK_NONE;
  for (;;) {
    if (DosDriveReady(a.Drive, 1) != 0) return -1;
    a.Kind = a.ParentExists ? DosHostKind(a.Host) : (uint8_t)DK_NONE;
    if (a.Kind != DK_FILE)
      return DosSetError(a.ParentExists ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
    if (!b.ParentExists || b.Parts.empty()) return DosSetError(DOSERR_PATH_NOT_FOUND);
    kind = DosHostKind(b.Host);
    if (kind == DK_DIR) return DosSetError(DOSERR_ACCESS_DENIED);
    if (kind == DK_FILE && OwnerReadOnly(b.Host)) return DosSetError(DOSERR_ACCESS_DENIED);
    if (a.Host == b.Host) return 0;
    SyncParents(a, b);
    if (rename(a.Host.c_str(), b.Host.c_str()) == 0) break;
    if (!DosCritical(errno, a.Drive, 1, 1)) return -1;
  }
  NoteMoved(a, b, kind == DK_FILE);
  return 0;
}

// Resolves a path that must name an existing file or directory.
static int ResolveExisting(const char* path, DosPath* p, int isWrite) {
  if (DosResolve(path, p) != 0) return -1;
  int asked;
  if (DosDriveReady(p->Drive, isWrite, &asked) != 0) return -1;
  // The kind the resolution saw holds unless the drive was waited for.
  if (asked) p->Kind = p->ParentExists ? DosHostKind(p->Host) : (uint8_t)DK_NONE;
  if (p->Kind == DK_NONE)
    return DosSetError(p->ParentExists ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
  return 0;
}

int DosGetAttr(const char* path, uint8_t* attr) {
  DosPath p;
  if (ResolveExisting(path, &p, 0) != 0) return -1;
  struct stat st;
  if (stat(p.Host.c_str(), &st) != 0) return DosSetError(DosErrFromErrno(errno, 1));
  uint8_t a = S_ISDIR(st.st_mode) ? FA_DIREC : FA_ARCH;
  if (!(st.st_mode & S_IWUSR)) a |= FA_RDONLY;
  if (!p.Parts.empty() && p.Parts.back()[0] == '.') a |= FA_HIDDEN;
  if (attr) *attr = a;
  return 0;
}

// Only the read-only bit maps to the host (the owner's write permission);
// the other bits follow from what the file is and are left alone.
int DosSetAttr(const char* path, uint8_t attr) {
  DosPath p;
  if (ResolveExisting(path, &p, 1) != 0) return -1;
  for (;;) {
    struct stat st;
    if (stat(p.Host.c_str(), &st) != 0) return DosSetError(DosErrFromErrno(errno, 1));
    mode_t m = st.st_mode & 07777;
    m = (attr & FA_RDONLY) ? (m & ~(mode_t)S_IWUSR) : (m | S_IWUSR);
    if (m == (st.st_mode & 07777) || chmod(p.Host.c_str(), m) == 0) return 0;
    if (!DosCritical(errno, p.Drive, 1, 1)) return -1;
  }
}

int DosGetPathTime(const char* path, uint16_t* date, uint16_t* time) {
  DosPath p;
  if (ResolveExisting(path, &p, 0) != 0) return -1;
  struct stat st;
  if (stat(p.Host.c_str(), &st) != 0) return DosSetError(DosErrFromErrno(errno, 1));
  DosTimeFromHost(st.st_mtim.tv_sec, date, time);
  return 0;
}

int DosExists(const char* path) {
  DosPath p;
  if (ResolveExisting(path, &p, 0) != 0) return 0;
  return 1;
}

// ---- Advisory locks -------------------------------------------------------------

struct DosLock {
  int Fd;
};

static uint64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

DosLock* DosLockFile(const char* path, uint32_t waitMs) {
  uint64_t deadline = NowMs() + waitMs;
  for (;;) {
    DosPath p;
    if (ResolveExisting(path, &p, 0) != 0) return nullptr;
    if (p.Kind != DK_FILE) {
      DosSetError(DOSERR_ACCESS_DENIED);
      return nullptr;
    }
    int fd = open(p.Host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      if (DosCritical(errno, p.Drive, 0, 1)) continue;
      return nullptr;
    }
    struct stat mine;
    if (fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) {
      close(fd);
      DosSetError(DOSERR_ACCESS_DENIED);
      return nullptr;
    }
    int locked = 0, busy = 0;
    while (!locked && !busy) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = 1;
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EWOULDBLOCK) {
        if (NowMs() >= deadline) {
          busy = 1;
        } else {
          struct timespec pause = {0, 20 * 1000000L};
          nanosleep(&pause, nullptr);
        }
      } else {
        // A file system without locks: nothing to wait for, and nothing
        // better to do than go on without one.
        locked = 1;
      }
    }
    if (busy) {
      close(fd);
      DosSetError(DOSERR_LOCK_VIOLATION);
      return nullptr;
    }
    // The run that held the lock may have put a new file under the name: the
    // lock must hold the file the name has now.
    struct stat now;
    if (stat(p.Host.c_str(), &now) == 0 && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino) {
      DosLock* lock = new DosLock;
      lock->Fd = fd;
      return lock;
    }
    close(fd);
    if (NowMs() >= deadline) {
      DosSetError(DOSERR_LOCK_VIOLATION);
      return nullptr;
    }
  }
}

void DosUnlockFile(DosLock* lock) {
  if (!lock) return;
  close(lock->Fd);
  delete lock;
}

int DosHiddenName(const char* path) {
  DosPath p;
  if (DosResolve(path, &p) != 0 || !p.ParentExists || p.Parts.empty()) return 0;
  if (p.Kind != DK_NONE) return 0;
  struct stat st;
  return lstat(p.Host.c_str(), &st) == 0;
}
