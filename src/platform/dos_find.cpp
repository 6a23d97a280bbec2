// Find first / find next: one host directory listed in a fixed order ("."
// and ".." first below a drive's root, then host names sorted bytewise),
// filtered by a DOS wildcard and an attribute mask.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/dos_internal.h"

struct FindState {
  int Drive;
  std::vector<std::string> Parts;  // the directory searched
  std::vector<DosName> Entries;
  size_t Next;
  uint8_t Mask;
  std::string Pattern;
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
    fd->attrib = attr;
    DosTimeFromHost(st.st_mtim.tv_sec, &fd->date, &fd->time);
    fd->size = kind == DK_DIR ? 0 : oversize ? 0xFFFFFFFFu : (uint32_t)st.st_size;
    return 0;
  }
  FreeSearch(fd);
  return DosSetError(DOSERR_NO_MORE_FILES);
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
  const DirTable* t = DosDirTable(dir.Host, 1);
  if (!t) return DosSetError(DOSERR_PATH_NOT_FOUND);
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
  s->Entries.insert(s->Entries.end(), t->Names.begin(), t->Names.end());
  // Names noted since the folder was read may stand out of order.
  if (t->Unsorted)
    std::sort(s->Entries.begin() + static_cast<long>(first), s->Entries.end(),
              [](const DosName& a, const DosName& b) { return a.Host < b.Host; });
  fd->search = s;
  return NextMatch(fd);
}

int DosFindNext(DosFindData* fd) {
  if (!fd || !fd->search) return DosSetError(DOSERR_NO_MORE_FILES);
  return NextMatch(fd);
}

void DosFindClose(DosFindData* fd) {
  if (fd && fd->search) FreeSearch(fd);
}
