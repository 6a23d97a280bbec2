// Find first / find next: one host directory listed in a fixed order ("."
// and ".." first below a drive's root, then host names sorted bytewise),
// filtered by a DOS wildcard and an attribute mask.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/dos_internal.h"

struct FindState {
  int Drive;
  std::vector<std::string> Parts;  // the directory searched
  std::vector<DosName> Entries;
  size_t Next;
  uint8_t Mask;
  std::string Pattern;
  std::string Found;  // host path of the entry returned last
};

static void FreeSearch(DosFindData* fd) {
  delete (FindState*)fd->search;
  fd->search = nullptr;
}

// Fills fd from the next entry that matches; -1 (and the search freed)
// when none is left.
static int NextMatch(DosFindData* fd) {
  FindState* s = (FindState*)fd->search;
  while (s->Next < s->Entries.size()) {
    const DosName& e = s->Entries[s->Next++];
    // A pattern without wildcards may also give the host name itself.
    if (!DosMatch83(s->Pattern.c_str(), e.Dos) &&
        (s->Pattern.find_first_of("*?") != std::string::npos ||
         strcasecmp(s->Pattern.c_str(), e.Host.c_str())))
      continue;
    std::vector<std::string> parts = s->Parts;
    int dots = e.Host == "." || e.Host == "..";
    if (e.Host == "..")
      parts.pop_back();
    else if (!dots)
      parts.push_back(e.Host);
    std::string host = DosHostOf(s->Drive, parts);
    // One look tells a plain file or a real directory; only a link needs a
    // second one, at what it leads to (which must be a plain file).
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) continue;
    uint8_t kind = S_ISREG(st.st_mode) ? DK_FILE : S_ISDIR(st.st_mode) ? DK_DIR : DK_NONE;
    if (kind == DK_NONE) continue;
    uint8_t attr = kind == DK_DIR ? FA_DIREC : FA_ARCH;
    // A file DOS could not have held: its size would not fit the fields. It
    // is listed only for a search that asks for it.
    int oversize = kind == DK_FILE && (uint64_t)st.st_size > 0xFFFFFFFFull;
    if (oversize && !(s->Mask & FA_OVERSIZE)) continue;
    if (oversize) attr |= FA_OVERSIZE;
    if (!(st.st_mode & S_IWUSR)) attr |= FA_RDONLY;
    if (!dots && e.Host[0] == '.') attr |= FA_HIDDEN;
    if (attr & (FA_HIDDEN | FA_SYSTEM | FA_DIREC) & ~s->Mask) continue;
    memcpy(fd->name, e.Dos, sizeof fd->name);
    s->Found = dots ? std::string() : host;
    fd->attrib = attr;
    DosTimeFromHost(st.st_mtim.tv_sec, &fd->date, &fd->time);
    fd->size = kind == DK_DIR ? 0 : oversize ? 0xFFFFFFFFu : (uint32_t)st.st_size;
    return 0;
  }
  FreeSearch(fd);
  return DosSetError(DOSERR_NO_MORE_FILES);
}

// NAME or NAME.EXT with at most 8 and 3 characters: the form of the DOS
// names a listing holds.
static int IsPlain83(const std::string& name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name.size() >= 1 && name.size() <= 8;
  if (name.find('.', dot + 1) != std::string::npos) return 0;
  size_t ext = name.size() - dot - 1;
  return dot >= 1 && dot <= 8 && ext >= 1 && ext <= 3;
}

// The entries a name without wildcards finds: its DOS name is that of the
// entry, or it is the entry's host name but for case. A plain 8.3 name
// without "~" whose host names (those equal to it but for case) are valid
// 8.3 names with no twin is found at once: by its spellings where no table
// of the directory is at hand and the directory is large (see
// DosProbeSpellings), else through the table's case index; any other name
// (an alias, a long name cut to 8.3 as DOS did, case twins) by going
// through the listing. 0 when the directory cannot be read.
static int ExactEntries(const std::string& hostDir, std::string name, std::vector<DosName>* out) {
  if (name.size() > 1 && name.back() == '.' && name.find('.') == name.size() - 1) name.pop_back();
  std::string up = DosUpper(name), host;
  int plain = IsPlain83(name) && name.find('~') == std::string::npos &&
              DosIsValid83(name.c_str(), name.size());
  int found = plain ? DosProbeSpellings(hostDir, up, &host) : -1;
  if (found < 0) {
    const DirTable* t = DosDirTable(hostDir, 0);
    if (!t) return 0;
    const DosName* one;
    uint32_t count = plain ? DosNamesFolded(*t, up, &one) : 0;
    if (plain && count == 0) return 1;
    if (plain && count == 1 && DosIsValid83(one->Host.c_str(), one->Host.size())) {
      host = one->Host;
    } else {
      int short83 = IsPlain83(name);
      for (const DosName& e : t->Names) {
        int same = short83 ? !strcasecmp(name.c_str(), e.Dos) : DosMatch83(name.c_str(), e.Dos);
        if (same || !strcasecmp(name.c_str(), e.Host.c_str())) out->push_back(e);
      }
      return 1;
    }
  } else if (found == 0) {
    return 1;
  }
  DosName e;
  e.Host = host;
  snprintf(e.Dos, sizeof e.Dos, "%s", up.c_str());
  e.Kind = DK_NONE;  // not read: the match looks at the host entry itself
  out->push_back(e);
  return 1;
}

int DosFindFirst(const char* pattern, uint8_t attrMask, DosFindData* fd) {
  if (!fd) return DosSetError(DOSERR_PATH_NOT_FOUND);
  fd->search = nullptr;
  DosPath dir;
  std::string last;
  if (DosResolveDirOf(pattern, &dir, &last) != 0) return -1;
  if (DosDriveReady(dir.Drive, 0) != 0) return -1;
  if (!dir.ParentExists) return DosSetError(DOSERR_PATH_NOT_FOUND);
  if (last.empty()) return DosSetError(DOSERR_NO_MORE_FILES);
  // The listing the resolver keeps (read again whenever the directory
  // changed) answers every search, so that looking up many names of a large
  // directory one by one, or listing it again, does not read it each time;
  // a name without wildcards takes only the entries that can match.
  int exact = last.find_first_of("*?") == std::string::npos;
  std::vector<DosName> named;
  const DirTable* t = nullptr;
  if (exact ? !ExactEntries(dir.Host, last, &named) : !(t = DosDirTable(dir.Host, 0)))
    return DosSetError(DOSERR_PATH_NOT_FOUND);
  FindState* s = new FindState;
  s->Drive = dir.Drive;
  s->Parts = dir.Parts;
  s->Next = 0;
  s->Mask = attrMask;
  s->Pattern = last;
  if (!dir.Parts.empty()) {
    DosName dot{".", ".", DK_DIR}, dotdot{"..", "..", DK_DIR};
    s->Entries.push_back(dot);
    s->Entries.push_back(dotdot);
  }
  size_t first = s->Entries.size();
  if (exact) {
    s->Entries.insert(s->Entries.end(), named.begin(), named.end());
  } else {
    s->Entries.insert(s->Entries.end(), t->Names.begin(), t->Names.end());
    // Names noted since the folder was read may stand out of order.
    if (t->Unsorted)
      std::sort(s->Entries.begin() + static_cast<long>(first), s->Entries.end(),
                [](const DosName& a, const DosName& b) { return a.Host < b.Host; });
  }
  fd->search = s;
  return NextMatch(fd);
}

int DosFindNext(DosFindData* fd) {
  if (!fd || !fd->search) return DosSetError(DOSERR_NO_MORE_FILES);
  return NextMatch(fd);
}

DosFile* DosOpenFound(const DosFindData* fd) {
  const FindState* s = fd ? (const FindState*)fd->search : nullptr;
  if (!s || s->Next == 0) {
    DosSetError(DOSERR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (s->Found.empty()) {  // "." or ".."
    DosSetError(DOSERR_ACCESS_DENIED);
    return nullptr;
  }
  return DosOpenHostFile(s->Found, s->Drive);
}

void DosFindClose(DosFindData* fd) {
  if (fd && fd->search) FreeSearch(fd);
}
