// DOS file services for a program that has to run on its own, on any Linux
// and with nothing installed beside it: the self-extracting stub. Drive C:
// is the host root and its current directory the host's; a name is found as
// DOS found it (the exact host name first, else the one name equal to it but
// for case). There is no drive map, no 8.3 alias and no critical-error
// handler, and nothing here needs the C++ library. As in the full services,
// only plain files and real directories count: a link to a directory, a
// dangling link or a device is in the way of a path, never a way through it.
// A file created new ("x") is a temporary one until it is renamed or deleted:
// a signal that ends the run removes it (LoneRemoveUnnamed).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_time.h"
#include "platform/lone.h"

struct DosFile {
  int Fd;
  uint8_t TimeSet;  // a DOS time to put on the file when it is closed
  struct timespec Time;
};

namespace {

enum : uint32_t { HOST_ROOM = 4096 };

// What a name stands for, as DOS could see it.
enum : uint8_t { LK_NONE = 0, LK_FILE = 1, LK_DIR = 2 };

struct LonePath {
  char Host[HOST_ROOM];
  uint8_t ParentExists;  // every component but the last is a real directory
  uint8_t Present;       // something, of whatever kind, has the last name
  uint8_t Kind;          // of the last component
  uint8_t IsRoot;        // the path is the root itself
};

int LastError;

// Files created new and not yet given a name of their own. Written before
// the signal handler may read them: a slot's path is complete before it is
// marked used.
enum : uint32_t { UNNAMED_SLOTS = 4 };
struct UnnamedFile {
  char Host[HOST_ROOM];
  volatile sig_atomic_t Used;
};
UnnamedFile Unnamed[UNNAMED_SLOTS];

void NoteUnnamed(const char* host) {
  for (UnnamedFile& u : Unnamed)
    if (!u.Used) {
      std::snprintf(u.Host, sizeof u.Host, "%s", host);
      u.Used = 1;
      return;
    }
}

void ForgetUnnamed(const char* host) {
  for (UnnamedFile& u : Unnamed)
    if (u.Used && std::strcmp(u.Host, host) == 0) u.Used = 0;
}

int SetError(int code) {
  LastError = code;
  return -1;
}

int IsSep(char c) {
  return c == '\\' || c == '/';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int ErrFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return DOSERR_FILE_NOT_FOUND;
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
    case EXDEV:
      return DOSERR_NOT_SAME_DEVICE;
    case EMFILE:
    case ENFILE:
      return DOSERR_TOO_MANY_FILES;
    case EROFS:
      return DOSERR_WRITE_PROTECT;
    case EIO:
      return DOSERR_GEN_FAILURE;
    default:
      return DOSERR_ACCESS_DENIED;
  }
}

// Kind of a host path from one lstat (and a stat for a link). *present when
// anything has the name.
uint8_t KindOf(const char* host, uint8_t* present) {
  struct stat ls, st;
  *present = 0;
  if (lstat(host, &ls) != 0) return LK_NONE;
  *present = 1;
  if (S_ISREG(ls.st_mode)) return LK_FILE;
  if (S_ISDIR(ls.st_mode)) return LK_DIR;
  if (S_ISLNK(ls.st_mode) && stat(host, &st) == 0 && S_ISREG(st.st_mode)) return LK_FILE;
  return LK_NONE;
}

int Append(char* host, const char* comp, size_t len) {
  size_t at = std::strlen(host);
  size_t sep = at > 0 && host[at - 1] == '/' ? 0 : 1;
  if (at + sep + len + 1 > HOST_ROOM) return -1;
  if (sep) host[at++] = '/';
  std::memcpy(host + at, comp, len);
  host[at + len] = 0;
  return 0;
}

void DropLast(char* host) {
  char* slash = std::strrchr(host, '/');
  if (!slash) return;
  if (slash == host)
    host[1] = 0;
  else
    *slash = 0;
}

int SameButCase(const char* a, const char* b, size_t len) {
  for (size_t k = 0; k < len; k++)
    if (Upper(a[k]) != Upper(b[k])) return 0;
  return b[len] == 0;
}

// The host name in `dir` that stands for a component not there as given:
// the one name equal to it but for case; among case twins, the one in upper
// case. Copies it into out; 0 when found.
int FoldedName(const char* dir, const char* comp, size_t len, char* out, size_t room) {
  DIR* d = opendir(dir);
  if (!d) return -1;
  int found = 0, upperFound = 0;
  while (struct dirent* e = readdir(d)) {
    if (!SameButCase(comp, e->d_name, len)) continue;
    int isUpper = 1;
    for (size_t k = 0; k < len; k++)
      if (e->d_name[k] != Upper(comp[k])) isUpper = 0;
    if (found == 0 || (isUpper && !upperFound)) std::snprintf(out, room, "%s", e->d_name);
    found++;
    upperFound |= isUpper;
  }
  closedir(d);
  return found == 1 || upperFound ? 0 : -1;
}

int HostCwd(char* out, size_t room) {
  if (!getcwd(out, room)) return SetError(DOSERR_PATH_NOT_FOUND);
  return 0;
}

// A DOS path to its host path, with the kind of what it names.
int Resolve(const char* path, LonePath* out) {
  if (!path) return SetError(DOSERR_PATH_NOT_FOUND);
  const char* p = path;
  if (p[0] && p[1] == ':') {
    if (Upper(p[0]) != 'C') return SetError(DOSERR_INVALID_DRIVE);
    p += 2;
  }
  if (IsSep(*p)) {
    std::strcpy(out->Host, "/");
  } else if (HostCwd(out->Host, sizeof out->Host) != 0) {
    return -1;
  }
  int broken = 0;
  uint8_t kind = LK_DIR, present = 1;
  while (*p) {
    while (IsSep(*p)) p++;
    const char* end = p;
    while (*end && !IsSep(*end)) end++;
    size_t len = static_cast<size_t>(end - p);
    if (len == 0) break;
    const char* next = end;
    while (IsSep(*next)) next++;
    int last = *next == 0;
    for (const char* q = p; q < end; q++)
      if (*q == '*' || *q == '?' || *q == ':')
        return SetError(last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
    if (len == 1 && p[0] == '.') {
      p = next;
      continue;
    }
    if (len == 2 && p[0] == '.' && p[1] == '.') {
      DropLast(out->Host);
      if (!broken) kind = KindOf(out->Host, &present);
      p = next;
      continue;
    }
    if (broken) {
      if (Append(out->Host, p, len) != 0) return SetError(DOSERR_PATH_NOT_FOUND);
      p = next;
      continue;
    }
    char dir[HOST_ROOM];
    std::memcpy(dir, out->Host, std::strlen(out->Host) + 1);
    if (Append(out->Host, p, len) != 0) return SetError(DOSERR_PATH_NOT_FOUND);
    kind = KindOf(out->Host, &present);
    char host[256];
    if (!present && len < sizeof host && FoldedName(dir, p, len, host, sizeof host) == 0) {
      std::memcpy(out->Host, dir, std::strlen(dir) + 1);
      if (Append(out->Host, host, std::strlen(host)) != 0) return SetError(DOSERR_PATH_NOT_FOUND);
      kind = KindOf(out->Host, &present);
    }
    if (!last && kind != LK_DIR) broken = 1;
    p = next;
  }
  out->IsRoot = std::strcmp(out->Host, "/") == 0;
  out->ParentExists = !broken;
  out->Present = broken ? 0 : present;
  out->Kind = broken ? static_cast<uint8_t>(LK_NONE) : kind;
  return 0;
}

// "C:\" and the host path below the root with "\" between its names.
int DosForm(const char* host, char* buf, size_t size) {
  if (!buf) return SetError(DOSERR_PATH_NOT_FOUND);
  while (*host == '/') host++;
  int n = std::snprintf(buf, size, "C:\\%s", host);
  if (n < 0 || static_cast<size_t>(n) >= size) return SetError(DOSERR_PATH_NOT_FOUND);
  for (char* c = buf + 3; *c; c++)
    if (*c == '/') *c = '\\';
  size_t len = std::strlen(buf);
  if (len > 3 && buf[len - 1] == '\\') buf[len - 1] = 0;
  return 0;
}

void ApplyTime(DosFile* f) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = f->Time;
  futimens(f->Fd, ts);
}

}  // namespace

// ---- Streams ------------------------------------------------------------------

DosFile* DosOpen(const char* path, const char* mode) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w')) {
    SetError(DOSERR_ACCESS_DENIED);
    return nullptr;
  }
  int plus = std::strchr(mode, '+') != nullptr;
  int exclusive = mode[0] == 'w' && std::strchr(mode, 'x') != nullptr;
  LonePath p;
  if (Resolve(path, &p) != 0) return nullptr;
  int refused = 0;
  if (!p.ParentExists)
    refused = DOSERR_PATH_NOT_FOUND;
  else if (p.IsRoot || p.Kind == LK_DIR)
    refused = DOSERR_ACCESS_DENIED;
  else if (p.Present && p.Kind == LK_NONE)  // never through a FIFO or a dangling link
    refused = DOSERR_ACCESS_DENIED;
  else if (p.Present && exclusive)
    refused = DOSERR_FILE_EXISTS;
  else if (!p.Present && mode[0] == 'r')
    refused = DOSERR_FILE_NOT_FOUND;
  if (refused) {
    SetError(refused);
    return nullptr;
  }
  int flags = plus ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  // A new name is created alone: an exclusive create never follows a link.
  if (mode[0] == 'w') flags |= O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
  // A new file is noted before any stopping signal can end the run, so that
  // the signal's handler finds it to remove.
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  sigaddset(&stop, SIGQUIT);
  if (exclusive) sigprocmask(SIG_BLOCK, &stop, &old);
  int fd;
  do {
    fd = open(p.Host, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && exclusive) NoteUnnamed(p.Host);
  if (exclusive) sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    SetError(ErrFromErrno(errno));
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SetError(DOSERR_ACCESS_DENIED);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  DosFile* f = static_cast<DosFile*>(std::malloc(sizeof(DosFile)));
  if (!f) {
    close(fd);
    SetError(DOSERR_TOO_MANY_FILES);
    return nullptr;
  }
  f->Fd = fd;
  f->TimeSet = 0;
  f->Time = timespec{0, 0};
  return f;
}

int32_t DosRead(DosFile* f, void* buf, uint32_t count) {
  if (!f) return SetError(DOSERR_INVALID_HANDLE);
  if (count > INT32_MAX) count = INT32_MAX;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(f->Fd, static_cast<char*>(buf) + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    SetError(errno == EIO ? DOSERR_READ_FAULT : ErrFromErrno(errno));
    return done ? static_cast<int32_t>(done) : -1;
  }
  return static_cast<int32_t>(done);
}

int32_t DosWrite(DosFile* f, const void* buf, uint32_t count) {
  if (!f) return SetError(DOSERR_INVALID_HANDLE);
  if (count > INT32_MAX) count = INT32_MAX;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(f->Fd, static_cast<const char*>(buf) + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      SetError(DOSERR_DISK_FULL);
      break;
    }
    SetError(errno == EIO ? DOSERR_WRITE_FAULT : ErrFromErrno(errno));
    return done ? static_cast<int32_t>(done) : -1;
  }
  return static_cast<int32_t>(done);
}

int DosSeek(DosFile* f, int64_t offset, int whence) {
  if (!f) return SetError(DOSERR_INVALID_HANDLE);
  if (whence < 0 || whence > 2) return SetError(DOSERR_ACCESS_DENIED);
  off_t base = 0;
  if (whence == 1) base = lseek(f->Fd, 0, SEEK_CUR);
  if (whence == 2) {
    struct stat st;
    base = fstat(f->Fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) return SetError(DOSERR_ACCESS_DENIED);
  if (offset > INT64_MAX / 2 || offset < INT64_MIN / 2) return SetError(DOSERR_ACCESS_DENIED);
  int64_t to = static_cast<int64_t>(base) + offset;
  // A DOS position holds 32 bits, unsigned.
  if (to < 0 || to > static_cast<int64_t>(UINT32_MAX)) return SetError(DOSERR_ACCESS_DENIED);
  if (lseek(f->Fd, static_cast<off_t>(to), SEEK_SET) < 0) return SetError(DOSERR_ACCESS_DENIED);
  return 0;
}

int64_t DosTell(DosFile* f) {
  if (!f) return SetError(DOSERR_INVALID_HANDLE);
  off_t at = lseek(f->Fd, 0, SEEK_CUR);
  if (at < 0) return SetError(DOSERR_ACCESS_DENIED);
  return static_cast<int64_t>(at);
}

int64_t DosFileLength(DosFile* f) {
  if (!f) return SetError(DOSERR_INVALID_HANDLE);
  struct stat st;
  if (fstat(f->Fd, &st) != 0) return SetError(DOSERR_ACCESS_DENIED);
  return static_cast<int64_t>(st.st_size);
}

// Writes go straight to the host file.
int DosFlush(DosFile* f) {
  return f ? 0 : SetError(DOSERR_INVALID_HANDLE);
}

int DosClose(DosFile* f) {
  if (!f) return SetError(DOSERR_INVALID_HANDLE);
  if (f->TimeSet) ApplyTime(f);
  int r = close(f->Fd);
  int err = errno;
  std::free(f);
  if (r != 0 && err != EINTR) return SetError(ErrFromErrno(err));
  return 0;
}

int DosSetFileTime(DosFile* f, uint16_t date, uint16_t time) {
  if (!f) return SetError(DOSERR_INVALID_HANDLE);
  f->Time.tv_sec = DosTimeToHost(date, time);
  f->Time.tv_nsec = 0;
  f->TimeSet = 1;
  ApplyTime(f);
  return 0;
}

// ---- Names and directories ------------------------------------------------------

int DosExists(const char* path) {
  LonePath p;
  if (Resolve(path, &p) != 0) return 0;
  return p.Kind == LK_FILE || p.Kind == LK_DIR;
}

int DosGetAttr(const char* path, uint8_t* attr) {
  LonePath p;
  if (Resolve(path, &p) != 0) return -1;
  if (p.Kind == LK_NONE)
    return SetError(p.ParentExists ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
  struct stat st;
  if (stat(p.Host, &st) != 0) return SetError(ErrFromErrno(errno));
  uint8_t a = p.Kind == LK_DIR ? FA_DIREC : FA_ARCH;
  if (!(st.st_mode & S_IWUSR)) a |= FA_RDONLY;
  if (attr) *attr = a;
  return 0;
}

int DosMkDir(const char* path) {
  LonePath p;
  if (Resolve(path, &p) != 0) return -1;
  if (!p.ParentExists) return SetError(DOSERR_PATH_NOT_FOUND);
  if (p.IsRoot || p.Present) return SetError(DOSERR_ACCESS_DENIED);
  if (mkdir(p.Host, 0777) != 0) return SetError(ErrFromErrno(errno));
  return 0;
}

int DosDelete(const char* path) {
  LonePath p;
  if (Resolve(path, &p) != 0) return -1;
  if (!p.ParentExists) return SetError(DOSERR_PATH_NOT_FOUND);
  if (!p.Present) return SetError(DOSERR_FILE_NOT_FOUND);
  if (p.Kind == LK_DIR) return SetError(DOSERR_ACCESS_DENIED);
  if (unlink(p.Host) != 0) return SetError(ErrFromErrno(errno));
  ForgetUnnamed(p.Host);
  return 0;
}

// Never replaces: the host's no-replace rename, or a hard link (which fails
// on an existing name) and unlink where the file system lacks it.
int DosRename(const char* from, const char* to) {
  LonePath a, b;
  if (Resolve(from, &a) != 0 || Resolve(to, &b) != 0) return -1;
  if (!a.ParentExists || !b.ParentExists) return SetError(DOSERR_PATH_NOT_FOUND);
  if (a.Kind != LK_FILE) return SetError(DOSERR_FILE_NOT_FOUND);
  if (b.Present) return SetError(DOSERR_FILE_EXISTS);
  if (syscall(SYS_renameat2, AT_FDCWD, a.Host, AT_FDCWD, b.Host, 1 /* RENAME_NOREPLACE */) == 0) {
    ForgetUnnamed(a.Host);
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return SetError(ErrFromErrno(errno));
  if (link(a.Host, b.Host) != 0) return SetError(ErrFromErrno(errno));
  if (unlink(a.Host) != 0) {
    int err = errno;
    unlink(b.Host);
    return SetError(ErrFromErrno(err));
  }
  ForgetUnnamed(a.Host);
  return 0;
}

// A link at `to` is replaced itself; nothing it points to is touched.
int DosReplace(const char* from, const char* to) {
  LonePath a, b;
  if (Resolve(from, &a) != 0 || Resolve(to, &b) != 0) return -1;
  if (!a.ParentExists || !b.ParentExists) return SetError(DOSERR_PATH_NOT_FOUND);
  if (a.Kind != LK_FILE) return SetError(DOSERR_FILE_NOT_FOUND);
  if (b.IsRoot || b.Kind == LK_DIR) return SetError(DOSERR_ACCESS_DENIED);
  if (rename(a.Host, b.Host) != 0) return SetError(ErrFromErrno(errno));
  ForgetUnnamed(a.Host);
  return 0;
}

int DosGetCwd(char* buf, size_t size) {
  char host[HOST_ROOM];
  if (HostCwd(host, sizeof host) != 0) return -1;
  return DosForm(host, buf, size);
}

// ---- Host bridges -----------------------------------------------------------------

int DosFromHostPath(const char* hostPath, char* buf, size_t size) {
  if (!hostPath || !hostPath[0]) return SetError(DOSERR_PATH_NOT_FOUND);
  char host[HOST_ROOM];
  if (hostPath[0] == '/') {
    if (std::strlen(hostPath) >= sizeof host) return SetError(DOSERR_PATH_NOT_FOUND);
    std::strcpy(host, hostPath);
  } else if (HostCwd(host, sizeof host) != 0 ||
             Append(host, hostPath, std::strlen(hostPath)) != 0) {
    return SetError(DOSERR_PATH_NOT_FOUND);
  }
  // Links and "." or ".." taken out where the path exists, so that the DOS
  // form names real directories only.
  char real[PATH_MAX];
  if (realpath(host, real)) return DosForm(real, buf, size);
  return DosForm(host, buf, size);
}

int DosToHostPath(const char* dosPath, char* buf, size_t size) {
  LonePath p;
  if (Resolve(dosPath, &p) != 0) return -1;
  int n = std::snprintf(buf, size, "%s", p.Host);
  return n < 0 || static_cast<size_t>(n) >= size ? SetError(DOSERR_PATH_NOT_FOUND) : 0;
}

// The file the kernel started: /proc names it; without /proc (a bare chroot
// or container) the name it was started by, as the kernel passed it on.
int DosProgramFile(char* buf, size_t size) {
  char host[HOST_ROOM];
  ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
  if (n > 0) {
    host[n] = 0;
    return DosFromHostPath(host, buf, size);
  }
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (!started) return SetError(DOSERR_PATH_NOT_FOUND);
  return DosFromHostPath(started, buf, size);
}

int DosLastError() {
  return LastError;
}

void LoneRemoveUnnamed() {
  for (UnnamedFile& u : Unnamed)
    if (u.Used) {
      unlink(u.Host);
      u.Used = 0;
    }
}
