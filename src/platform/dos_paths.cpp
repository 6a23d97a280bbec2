// Drives and paths: the drive map read from PEL_DRIVES (C: is the host root
// by default), each drive's current directory, the resolution of DOS paths
// to host paths and back, and the directory and drive services.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos_internal.h"

DosServices Dos;

static char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}
static int IsSep(char c) {
  return c == '\\' || c == '/';
}

static std::string HostCwd() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

static std::vector<std::string> SplitHost(const std::string& p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') i++;
    size_t j = i;
    while (j < p.size() && p[j] != '/') j++;
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j;
  }
  return out;
}

// The host path with "." and ".." taken out, following links only where the
// path exists, so a mapped root and a path under it compare alike.
static std::string RealHost(const std::string& path) {
  std::string abs = path.empty() || path[0] != '/' ? HostCwd() + "/" + path : path;
  std::vector<std::string> parts;
  for (const std::string& c : SplitHost(abs)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  // Longest existing prefix through realpath, the rest as given.
  for (size_t keep = parts.size() + 1; keep-- > 0;) {
    std::string pre = "/";
    for (size_t i = 0; i < keep; i++) pre += (i ? "/" : "") + parts[i];
    char* real = realpath(pre.c_str(), nullptr);
    if (!real) continue;
    std::string r = real;
    free(real);
    for (size_t i = keep; i < parts.size(); i++) r += (r == "/" ? "" : "/") + parts[i];
    return r;
  }
  return abs;
}

static void ParseDrives(const char* env) {
  std::string s = env ? env : "";
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find(',', i);
    if (j == std::string::npos) j = s.size();
    std::string item = s.substr(i, j - i);
    i = j + 1;
    while (!item.empty() && item[0] == ' ') item.erase(0, 1);
    if (item.size() < 3 || item[1] != '=') continue;
    char letter = Upper(item[0]);
    if (letter < 'A' || letter > 'Z') continue;
    std::string path = item.substr(2);
    uint64_t cap = 0;
    size_t colon = path.rfind(':');
    if (colon != std::string::npos && colon + 1 < path.size() &&
        path.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      cap = strtoull(path.c_str() + colon + 1, nullptr, 10);
      path.erase(colon);
    }
    if (path.empty()) continue;
    if (path[0] != '/') path = HostCwd() + "/" + path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    DosDrive& d = Dos.Drives[letter - 'A'];
    d.Mapped = 1;
    d.Root = path;
    d.Cap = cap;
    d.Cwd.clear();
  }
}

// The host names below root that lead to path, or -1 when path is not
// below root.
static int PartsBelow(const std::string& root, const std::string& path,
                      std::vector<std::string>* parts) {
  std::string r = RealHost(root);
  if (r != "/") {
    if (path.compare(0, r.size(), r) != 0 || (path.size() > r.size() && path[r.size()] != '/'))
      return -1;
  }
  *parts = SplitHost(path.substr(r == "/" ? 0 : r.size()));
  return (int)r.size();
}

void DosResetDrives() {
  for (DosDrive& d : Dos.Drives) {
    d.Mapped = 0;
    d.Root.clear();
    d.Cap = 0;
    d.Cwd.clear();
  }
  Dos.Drives[2].Mapped = 1;
  Dos.Drives[2].Root = "/";
  ParseDrives(getenv("PEL_DRIVES"));
  std::vector<std::string> parts;
  if (PartsBelow(Dos.Drives[2].Root, RealHost(HostCwd()), &parts) >= 0) Dos.Drives[2].Cwd = parts;
  Dos.CurDrive = 2;
  Dos.LastError = 0;
  Dos.Tables.clear();
  Dos.Pins.clear();
  Dos.Hold = 0;
  Dos.Ready = 1;
}

void DosEnsureReady() {
  if (!Dos.Ready) DosResetDrives();
}

int DosSetError(int code) {
  Dos.LastError = code;
  return -1;
}

int DosLastError() {
  return Dos.LastError;
}

std::string DosHostOf(int drive, const std::vector<std::string>& parts) {
  std::string h = Dos.Drives[drive].Root;
  for (const std::string& p : parts) {
    if (h.empty() || h.back() != '/') h += '/';
    h += p;
  }
  return h;
}

// Kind of a host path as DosHostKind gives it, from one lstat (and a stat
// more for a link). `absent` when nothing at all has the name; `plain` when
// the entry is a plain file or a real directory, whose kind cannot change
// while its directory's entries stay as they are; `ls` what lstat gave.
static uint8_t ProbeKind(const std::string& hostPath, int* absent, int* plain, struct stat* ls) {
  struct stat st;
  *absent = 0;
  *plain = 0;
  if (lstat(hostPath.c_str(), ls) != 0) {
    *absent = errno == ENOENT;
    return DK_NONE;
  }
  if (S_ISREG(ls->st_mode) || S_ISDIR(ls->st_mode)) {
    *plain = 1;
    return S_ISREG(ls->st_mode) ? DK_FILE : DK_DIR;
  }
  if (S_ISLNK(ls->st_mode) && stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return DK_FILE;
  return DK_NONE;
}

// The host name that a DOS path component stands for in a directory: the
// exact name first, then the DOS name (8.3 or alias), then the one name
// equal but for case; a name that exists nowhere is kept as given. *kind is
// the kind of what the name found stands for. `dirSeen` is a look at dir
// made just now (or nullptr); *seen is set to one at the name found when
// that is a real directory, for the next component. *gone is set when the
// name was looked for just now in a directory that is there and nothing
// has it; *plainSeen when *seen holds a look made just now at the name found,
// a plain file or a real directory.
static std::string MatchIn(const std::string& dir, const std::string& comp, uint8_t* kind,
                           const struct stat* dirSeen, struct stat* seen, int* haveSeen, int* gone,
                           int* plainSeen, int mayHold) {
  std::string base = dir == "/" ? "/" : dir + "/";
  *haveSeen = 0;
  *gone = 0;
  *plainSeen = 0;
  // Found through the table before: good while the table holds, which costs
  // one look at the directory instead of one at each name.
  const DirTable* t = nullptr;
  auto held = Dos.Tables.find(dir);
  if (held != Dos.Tables.end() && held->second.Found.count(comp)) {
    t = DosDirTable(dir, 0, dirSeen, mayHold);
    if (t) {
      auto f = t->Found.find(comp);
      if (f != t->Found.end()) {
        *kind = f->second.Kind;
        return f->second.Host;
      }
    }
  }
  // A directory whose table is held answers from it whether the name as
  // given is there (one look at the directory, none when the caller just
  // looked, instead of a look at a name that is mostly not there).
  if (!t && held != Dos.Tables.end()) t = DosDirTable(dir, 0, dirSeen, mayHold);
  int absent = 1, plain = 0;
  *kind = DK_NONE;
  const DosName* exact = t ? DosNameByHost(*t, comp) : nullptr;
  // A real directory in a table that holds is one still: the entry could
  // not have changed without the directory changing.
  if (exact && exact->Kind == DK_DIR) {
    *kind = DK_DIR;
    return comp;
  }
  if (!t || exact) {
    *kind = ProbeKind(base + comp, &absent, &plain, seen);
    if (*kind != DK_NONE) {
      *haveSeen = *kind == DK_DIR;
      *plainSeen = plain;
      return comp;
    }
  }
  std::string up = DosUpper(comp);
  std::string host;
  // No table at hand: the spellings of a plain name may settle it.
  int probed = !t && comp.find('~') == std::string::npos ? DosProbeSpellings(dir, up, &host) : -1;
  if (probed == 0) {
    *gone = absent;
    return comp;
  }
  const DosName* entry = nullptr;
  if (probed < 0) {
    host.clear();
    if (!t) t = DosDirTable(dir, 0, dirSeen, mayHold);
    if (!t) return comp;
    if (comp.find('~') != std::string::npos) {  // only such a name can be an alias
      entry = DosNameByDos(*t, up);
      if (entry) host = entry->Host;
    }
  }
  if (host.empty()) {
    const DosName* one;
    std::vector<const DosName*> twins;
    uint32_t count = DosNamesFolded(*t, up, &one);
    if (count == 0) {
      *gone = absent;
      return comp;
    }
    if (count == 1) {
      host = one->Host;
      entry = one;
    } else {
      // Case twins answer only to their own names, and the twin in upper
      // case (when it is an 8.3 name) to that name in any case.
      DosNamesFolded(*t, up, &one, &twins);
      for (const DosName* n : twins)
        if (n->Host == up && DosIsValid83(n->Host.c_str(), n->Host.size())) {
          host = n->Host;
          entry = n;
        }
      if (host.empty()) return comp;
    }
  }
  if (entry && entry->Kind == DK_DIR) {
    *kind = DK_DIR;
    return host;
  }
  int hostAbsent, hostPlain;
  *kind = ProbeKind(base + host, &hostAbsent, &hostPlain, seen);
  if (probed == 1 && *kind == DK_NONE) {
    // Neither file nor directory (nor a link to one): no listing holds it.
    *gone = absent;
    return comp;
  }
  *haveSeen = *kind == DK_DIR;
  *plainSeen = hostPlain;
  auto own = Dos.Tables.find(dir);
  if (absent && hostPlain && own != Dos.Tables.end() && &own->second == t)
    own->second.Found[comp] = DosFound{host, *kind};
  return host;
}

static int SplitDrive(const char* path, int* drive, const char** rest) {
  if (path[0] && path[1] == ':') {
    char l = Upper(path[0]);
    if (l < 'A' || l > 'Z') return -1;
    *drive = l - 'A';
    *rest = path + 2;
  } else {
    *drive = Dos.CurDrive;
    *rest = path;
  }
  return Dos.Drives[*drive].Mapped ? 0 : -1;
}

static std::vector<std::string> SplitDos(const char* p) {
  std::vector<std::string> out;
  while (*p) {
    while (*p && IsSep(*p)) p++;
    const char* q = p;
    while (*q && !IsSep(*q)) q++;
    if (q > p) out.push_back(std::string(p, (size_t)(q - p)));
    p = q;
  }
  return out;
}

static int Resolve(const char* path, DosPath* out, std::string* last) {
  DosEnsureReady();
  if (!path) return DosSetError(DOSERR_PATH_NOT_FOUND);
  const char* rest;
  if (SplitDrive(path, &out->Drive, &rest) != 0) return DosSetError(DOSERR_INVALID_DRIVE);
  out->Parts = IsSep(rest[0]) ? std::vector<std::string>() : Dos.Drives[out->Drive].Cwd;
  std::vector<std::string> comps = SplitDos(rest);
  if (last) {
    *last = comps.empty() ? "" : comps.back();
    if (!comps.empty()) comps.pop_back();
  }
  int broken = 0, brokenBeforeLast = 0;
  int known = 0;  // the kind of the path so far was just seen (in `kind`)
  uint8_t kind = DK_NONE;
  struct stat seen[2];  // a look at the path so far, when it is a directory
  int haveSeen = 0, cur = 0, gone = 0, plainSeen = 0;
  for (size_t i = 0; i < comps.size(); i++) {
    const std::string& c = comps[i];
    gone = 0;
    plainSeen = 0;
    int isLast = i + 1 == comps.size();
    if (c.find_first_of("*?:") != std::string::npos)
      return DosSetError(isLast && !last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
    if (c == ".") continue;
    if (c == "..") {
      if (!out->Parts.empty()) out->Parts.pop_back();
      known = 0;
      haveSeen = 0;
      continue;
    }
    if (broken) {
      out->Parts.push_back(c);
      continue;
    }
    std::string dir = DosHostOf(out->Drive, out->Parts);
    // Only the directory the path ends in may have a name made or changed
    // in it: a hold answers for the ones above.
    std::string name = MatchIn(dir, c, &kind, haveSeen ? &seen[cur] : nullptr, &seen[1 - cur],
                               &haveSeen, &gone, &plainSeen, !isLast || last != nullptr);
    cur = 1 - cur;
    known = 1;
    out->Parts.push_back(name);
    if (kind != DK_DIR && !isLast) {
      broken = 1;
      brokenBeforeLast = 1;
    }
  }
  out->Host = DosHostOf(out->Drive, out->Parts);
  if (!broken && !known) kind = DosHostKind(out->Host);
  if (last) brokenBeforeLast = broken || kind != DK_DIR;
  out->ParentExists = !brokenBeforeLast;
  out->Kind = brokenBeforeLast ? (uint8_t)DK_NONE : kind;
  out->LastGone = (uint8_t)(gone && !broken && !last);
  out->LastSeen = (uint8_t)(plainSeen && kind == DK_FILE && !broken && !last);
  if (out->LastSeen) out->LastStat = seen[cur];
  return 0;
}

int DosResolve(const char* path, DosPath* out) {
  return Resolve(path, out, nullptr);
}

int DosResolveDirOf(const char* path, DosPath* dir, std::string* last) {
  return Resolve(path, dir, last);
}

std::string DosFormOf(int drive, const std::vector<std::string>& parts) {
  std::string out;
  std::vector<std::string> walk;
  for (const std::string& p : parts) {
    std::string name;
    const DirTable* t = DosDirTable(DosHostOf(drive, walk), 0);
    if (t) {
      const DosName* n = DosNameByHost(*t, p);
      if (n) name = n->Dos;
    }
    if (name.empty()) name = p;  // not there (yet): the name leads back as it is
    if (!out.empty()) out += '\\';
    out += name;
    walk.push_back(p);
  }
  return out;
}

int DosDriveReady(int drive, int isWrite, int* asked) {
  if (asked) *asked = 0;
  for (;;) {
    struct stat st;
    if (stat(Dos.Drives[drive].Root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    if (asked) *asked = 1;
    if (!Dos.Handler || Dos.Handler(2, drive, isWrite) != CRIT_RETRY)
      return DosSetError(DOSERR_NOT_READY);
  }
}

static int CopyOut(const std::string& s, char* buf, size_t size) {
  if (!buf || s.size() + 1 > size) return DosSetError(DOSERR_PATH_NOT_FOUND);
  memcpy(buf, s.c_str(), s.size() + 1);
  return 0;
}

// ---- Directories and drives -------------------------------------------------

static std::string ParentDir(const DosPath& p) {
  return DosHostOf(p.Drive, std::vector<std::string>(p.Parts.begin(), p.Parts.end() - 1));
}

int DosMkDir(const char* path) {
  DosPath p;
  if (DosResolve(path, &p) != 0) return -1;
  for (;;) {
    if (DosDriveReady(p.Drive, 1) != 0) return -1;
    if (!p.ParentExists || p.Parts.empty())
      return DosSetError(p.Parts.empty() ? DOSERR_ACCESS_DENIED : DOSERR_PATH_NOT_FOUND);
    struct stat st;
    if (lstat(p.Host.c_str(), &st) == 0) return DosSetError(DOSERR_ACCESS_DENIED);
    DosSyncDir(ParentDir(p));
    if (mkdir(p.Host.c_str(), 0777) == 0) break;
    if (!DosCritical(errno, p.Drive, 1, 1)) return -1;
  }
  DosNoteAdded(ParentDir(p), p.Parts.back(), DK_DIR);
  return 0;
}

int DosRmDir(const char* path) {
  DosPath p;
  if (DosResolve(path, &p) != 0) return -1;
  for (;;) {
    if (DosDriveReady(p.Drive, 1) != 0) return -1;
    if (p.Kind != DK_DIR) return DosSetError(DOSERR_PATH_NOT_FOUND);
    if (p.Parts.empty()) return DosSetError(DOSERR_ACCESS_DENIED);
    if (p.Parts == Dos.Drives[p.Drive].Cwd) return DosSetError(DOSERR_CURRENT_DIR);
    DosSyncDir(ParentDir(p));
    if (rmdir(p.Host.c_str()) == 0) break;
    if (errno == ENOTEMPTY || errno == EEXIST || errno == EBUSY)
      return DosSetError(DOSERR_ACCESS_DENIED);
    if (!DosCritical(errno, p.Drive, 1, 1)) return -1;
  }
  DosForgetDir(p.Host);
  DosNoteRemoved(ParentDir(p), p.Parts.back());
  return 0;
}

int DosChDir(const char* path) {
  DosPath p;
  if (DosResolve(path, &p) != 0) return -1;
  if (DosDriveReady(p.Drive, 0) != 0) return -1;
  if (p.Kind != DK_DIR) return DosSetError(DOSERR_PATH_NOT_FOUND);
  Dos.Drives[p.Drive].Cwd = p.Parts;
  return 0;
}

int DosGetCurDir(int drive, char* buf, size_t size) {
  DosEnsureReady();
  int d = drive == 0 ? Dos.CurDrive : drive - 1;
  if (d < 0 || d >= 26 || !Dos.Drives[d].Mapped) return DosSetError(DOSERR_INVALID_DRIVE);
  return CopyOut(DosFormOf(d, Dos.Drives[d].Cwd), buf, size);
}

int DosGetCwd(char* buf, size_t size) {
  DosEnsureReady();
  std::string s;
  s += (char)('A' + Dos.CurDrive);
  s += ":\\";
  s += DosFormOf(Dos.CurDrive, Dos.Drives[Dos.CurDrive].Cwd);
  return CopyOut(s, buf, size);
}

int DosGetDrive() {
  DosEnsureReady();
  return Dos.CurDrive;
}

void DosSetDrive(int drive) {
  DosEnsureReady();
  if (drive >= 0 && drive < 26 && Dos.Drives[drive].Mapped) Dos.CurDrive = drive;
}

int DosDriveExists(int drive) {
  DosEnsureReady();
  return drive >= 0 && drive < 26 && Dos.Drives[drive].Mapped;
}

uint64_t DosDriveUsed(int drive) {
  uint64_t used = 0;
  std::vector<std::string> todo{Dos.Drives[drive].Root};
  while (!todo.empty()) {
    std::string dir = todo.back();
    todo.pop_back();
    const DirTable* t = DosDirTable(dir, 1);
    if (!t) continue;
    std::string base = dir == "/" ? "/" : dir + "/";
    std::vector<std::string> sub;
    for (const DosName& n : t->Names) {
      struct stat st;
      if (n.Kind == DK_DIR)
        sub.push_back(base + n.Host);
      else if (lstat((base + n.Host).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        used += (uint64_t)st.st_size;
    }
    todo.insert(todo.end(), sub.begin(), sub.end());
  }
  return used;
}

uint32_t DosDiskFree(int drive) {
  DosEnsureReady();
  int d = drive == 0 ? Dos.CurDrive : drive - 1;
  if (d < 0 || d >= 26 || !Dos.Drives[d].Mapped) {
    DosSetError(DOSERR_INVALID_DRIVE);
    return 0;
  }
  if (DosDriveReady(d, 0) != 0) return 0;
  uint64_t freeBytes;
  if (Dos.Drives[d].Cap) {
    uint64_t used = DosDriveUsed(d);
    freeBytes = used < Dos.Drives[d].Cap ? Dos.Drives[d].Cap - used : 0;
  } else {
    struct statvfs vs;
    if (statvfs(Dos.Drives[d].Root.c_str(), &vs) != 0) return 0;
    uint64_t clusters = vs.f_bavail, bytesPerCluster = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    freeBytes = bytesPerCluster && clusters > UINT64_MAX / bytesPerCluster
                    ? UINT64_MAX
                    : clusters * bytesPerCluster;
  }
  return freeBytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)freeBytes;
}

uint32_t DosPathFree(const char* path) {
  DosEnsureReady();
  DosPath p;
  if (DosResolve(path, &p) != 0) return 0;
  if (DosDriveReady(p.Drive, 0) != 0) return 0;
  std::vector<std::string> dir = p.Parts;
  if (!dir.empty()) dir.pop_back();
  struct statvfs vs;
  if (statvfs(DosHostOf(p.Drive, dir).c_str(), &vs) != 0) {
    DosSetError(DOSERR_PATH_NOT_FOUND);
    return 0;
  }
  uint64_t clusters = vs.f_bavail, bytesPerCluster = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  uint64_t freeBytes = bytesPerCluster && clusters > UINT64_MAX / bytesPerCluster
                           ? UINT64_MAX
                           : clusters * bytesPerCluster;
  const DosDrive& d = Dos.Drives[p.Drive];
  if (d.Cap) {
    uint64_t used = DosDriveUsed(p.Drive);
    uint64_t room = used < d.Cap ? d.Cap - used : 0;
    if (room < freeBytes) freeBytes = room;
  }
  return freeBytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)freeBytes;
}

// ---- Host bridges -------------------------------------------------------------

uint32_t DosFreeMemory() {
  long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  uint64_t bytes = (uint64_t)pages * (uint64_t)size;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)bytes;
}

// A build that checks its memory takes the blocks from the heap, whose
// bounds it watches.
#if defined(__SANITIZE_ADDRESS__)
#define PEL_HEAP_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_HEAP_BLOCKS 1
#endif
#endif

#ifdef PEL_HEAP_BLOCKS
void* DosAllocZeroed(size_t bytes) {
  return calloc(1, bytes);  // aligned to 16 by the heap
}

void DosFreeZeroed(void* block) {
  free(block);
}
#else
// The mapping's length sits in front of the block.
static const size_t ZEROED_HEAD = 16;

void* DosAllocZeroed(size_t bytes) {
  size_t length = bytes + ZEROED_HEAD;
  if (length < bytes) return nullptr;
  void* m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  memcpy(m, &length, sizeof length);
  return static_cast<uint8_t*>(m) + ZEROED_HEAD;
}

void DosFreeZeroed(void* block) {
  if (!block) return;
  uint8_t* m = static_cast<uint8_t*>(block) - ZEROED_HEAD;
  size_t length;
  memcpy(&length, m, sizeof length);
  munmap(m, length);
}
#endif

int DosFromHostPath(const char* hostPath, char* buf, size_t size) {
  DosEnsureReady();
  if (!hostPath) return DosSetError(DOSERR_PATH_NOT_FOUND);
  std::string real = RealHost(hostPath);
  int best = -1, bestLen = -1;
  std::vector<std::string> bestParts;
  for (int d = 0; d < 26; d++) {
    if (!Dos.Drives[d].Mapped) continue;
    std::vector<std::string> parts;
    int len = PartsBelow(Dos.Drives[d].Root, real, &parts);
    if (len > bestLen) {
      best = d;
      bestLen = len;
      bestParts = parts;
    }
  }
  if (best < 0) return DosSetError(DOSERR_PATH_NOT_FOUND);
  std::string s;
  s += (char)('A' + best);
  s += ":\\";
  s += DosFormOf(best, bestParts);
  return CopyOut(s, buf, size);
}

int DosToHostPath(const char* dosPath, char* buf, size_t size) {
  DosPath p;
  if (DosResolve(dosPath, &p) != 0) return -1;
  return CopyOut(p.Host, buf, size);
}

// Runnable by whom the user's file mask allows: 0777 less the umask, as a
// program the host's own tools make (a private 0600 archive gives 0700).
int DosMarkRunnable(const char* dosPath) {
  char host[4096];
  if (DosToHostPath(dosPath, host, sizeof host) != 0) return -1;
  mode_t mask = umask(0);
  umask(mask);
  if (chmod(host, 0777 & ~mask) != 0) return DosSetError(DOSERR_ACCESS_DENIED);
  return 0;
}

// The host path of the running program.
static int ProgramHostPath(std::string* path) {
  std::vector<char> exe(4096);
  ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return DosSetError(DOSERR_PATH_NOT_FOUND);
  path->assign(exe.data(), (size_t)n);
  return 0;
}

int DosProgramFile(char* buf, size_t size) {
  DosEnsureReady();
  std::string path;
  if (ProgramHostPath(&path) != 0) return -1;
  return DosFromHostPath(path.c_str(), buf, size);
}

// The host directory of the running program.
static int ProgramHostDir(std::string* path) {
  if (ProgramHostPath(path) != 0) return -1;
  size_t slash = path->rfind('/');
  *path = slash == 0 || slash == std::string::npos ? "/" : path->substr(0, slash);
  return 0;
}

int DosProgramDirMayHold(const char* name) {
  std::string path;
  if (ProgramHostDir(&path) != 0) return 1;  // the resolver will say why
  DIR* d = opendir(path.c_str());
  if (!d) return 1;
  int found = 0;
  while (struct dirent* e = readdir(d)) {
    if (!strcasecmp(e->d_name, name)) {
      found = 1;
      break;
    }
  }
  closedir(d);
  return found;
}

int DosProgramDir(char* buf, size_t size) {
  DosEnsureReady();
  std::string path;
  if (ProgramHostDir(&path) != 0) return -1;
  std::string dos(4096 + path.size(), '\0');
  if (DosFromHostPath(path.c_str(), dos.data(), dos.size()) != 0) return -1;
  dos.resize(strlen(dos.c_str()));
  if (dos.back() != '\\') dos += '\\';
  return CopyOut(dos, buf, size);
}
