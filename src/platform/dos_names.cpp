// Host names as the program sees them: valid 8.3 names upper-cased, every
// other name (too long, several dots, blanks, refused characters, non-ASCII,
// case twins) as a stable alias NAMEXX~N.EXT derived from the sorted listing.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos_internal.h"

static int IsDosChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return 1;
  if (c >= 'a' && c <= 'z') return 1;
  if (c >= '0' && c <= '9') return 1;
  return c && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

static char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

int DosIsValid83(const char* name, size_t len) {
  size_t dot = len;
  for (size_t i = 0; i < len; i++) {
    if (name[i] == '.') {
      if (dot != len) return 0;  // a second dot
      dot = i;
    } else if (!IsDosChar((unsigned char)name[i])) {
      return 0;
    }
  }
  if (dot == 0 || dot > 8) return 0;
  if (dot < len && (len - dot - 1 < 1 || len - dot - 1 > 3)) return 0;
  return 1;
}

uint8_t DosHostKind(const std::string& hostPath) {
  struct stat ls, st;
  if (lstat(hostPath.c_str(), &ls) != 0) return DK_NONE;
  if (S_ISREG(ls.st_mode)) return DK_FILE;
  if (S_ISDIR(ls.st_mode)) return DK_DIR;
  if (S_ISLNK(ls.st_mode) && stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return DK_FILE;
  return DK_NONE;
}

// The alias of a name with counter n: the first valid characters of the part
// before the last dot, "~n", and the first three valid characters after it.
static void MakeAlias(const std::string& host, int n, char out[13]) {
  size_t start = 0;
  while (start < host.size() && host[start] == '.') start++;
  size_t dot = host.rfind('.');
  if (dot == std::string::npos || dot < start) dot = host.size();
  char tail[12];
  snprintf(tail, sizeof tail, "~%d", n);
  size_t keep = 8 - strlen(tail);
  if (keep > 6) keep = 6;
  char base[9];
  size_t b = 0;
  for (size_t i = start; i < dot && b < keep; i++)
    if (IsDosChar((unsigned char)host[i])) base[b++] = Upper(host[i]);
  if (b == 0) base[b++] = '_';
  base[b] = 0;
  char ext[4];
  size_t e = 0;
  for (size_t i = dot + 1; i < host.size() && e < 3; i++)
    if (IsDosChar((unsigned char)host[i])) ext[e++] = Upper(host[i]);
  ext[e] = 0;
  std::string alias = std::string(base) + tail + (e ? "." : "") + ext;
  size_t len = alias.size() < 12 ? alias.size() : 12;
  memcpy(out, alias.data(), len);
  out[len] = 0;
}

static void UpperCopy(const std::string& s, char out[13]) {
  size_t n = s.size() < 12 ? s.size() : 12;
  for (size_t i = 0; i < n; i++) out[i] = Upper(s[i]);
  out[n] = 0;
}

std::string DosUpper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = Upper(c);
  return u;
}

// FNV-1a over the key's bytes, upper-cased for the folded key.
static uint32_t HashKey(const char* s, size_t n, int fold) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) {
    h ^= (uint8_t)(fold ? Upper(s[i]) : s[i]);
    h *= 16777619u;
  }
  return h;
}

// Short names (up to 12 characters, as DOS names are) in an open-addressed
// table: naming a directory looks each entry's name up a few times.
class ShortNames {
 public:
  explicit ShortNames(size_t expected) {
    size_t room = 16;
    while (room < 2 * expected + 2) room *= 2;
    Slots.assign(room, 0);
    Keys.reserve(expected);
  }
  // The name's index, the name added when it was not there (*added = 1).
  uint32_t Put(const char* s, size_t n, int* added) {
    if (n > 12) n = 12;
    if (2 * (Keys.size() + 1) > Slots.size()) Grow();
    uint32_t mask = (uint32_t)Slots.size() - 1;
    for (uint32_t at = HashKey(s, n, 0) & mask;; at = (at + 1) & mask) {
      uint32_t v = Slots[at];
      if (v == 0) {
        Key k;
        memcpy(k.Text, s, n);
        k.Len = (uint8_t)n;
        Keys.push_back(k);
        Slots[at] = (uint32_t)Keys.size();
        *added = 1;
        return (uint32_t)Keys.size() - 1;
      }
      const Key& k = Keys[v - 1];
      if (k.Len == n && memcmp(k.Text, s, n) == 0) {
        *added = 0;
        return v - 1;
      }
    }
  }
  int Add(const char* s) {
    int added;
    Put(s, strlen(s), &added);
    return added;
  }

 private:
  struct Key {
    char Text[12];
    uint8_t Len;
  };
  void Grow() {
    std::vector<uint32_t> slots(Slots.size() * 2, 0);
    uint32_t mask = (uint32_t)slots.size() - 1;
    for (uint32_t i = 0; i < Keys.size(); i++) {
      uint32_t at = HashKey(Keys[i].Text, Keys[i].Len, 0) & mask;
      while (slots[at]) at = (at + 1) & mask;
      slots[at] = i + 1;
    }
    Slots.swap(slots);
  }
  std::vector<uint32_t> Slots;  // key index + 1; 0 empty
  std::vector<Key> Keys;
};

// 1 when the DOS name is the host name upper-cased.
static int IsUpperOf(const std::string& host, const char* dos) {
  size_t n = strlen(dos);
  if (host.size() != n) return 0;
  for (size_t i = 0; i < n; i++)
    if (Upper(host[i]) != dos[i]) return 0;
  return 1;
}

// A valid 8.3 name already in upper case.
static int IsPlainUpper(const std::string& host) {
  for (char c : host)
    if (c >= 'a' && c <= 'z') return 0;
  return DosIsValid83(host.c_str(), host.size());
}

// Names every entry: 8.3 names keep their upper-case form unless a case
// twin exists (then only the one already in upper case keeps it); the rest
// get aliases never equal to a kept name. An alias once given keeps its
// entry while the entry lives (so a path the program holds stays good when
// other names come and go); new ones take the lowest free ~N in sorted
// order. 1 when every name is its own DOS name (valid 8.3, upper case).
static int NameEntries(std::vector<DosName>& names,
                       std::unordered_map<std::string, std::string>& pins) {
  // Valid 8.3 names without a lower-case letter are their own upper-case
  // forms, all different: no twins, no aliases, each keeps its name.
  size_t plain = 0;
  while (plain < names.size() && IsPlainUpper(names[plain].Host)) plain++;
  if (plain == names.size()) {
    for (DosName& n : names) UpperCopy(n.Host, n.Dos);
    pins.clear();
    return 1;
  }
  const uint32_t NONE = 0xFFFFFFFFu;
  // Each valid 8.3 name's upper-case form (held in its Dos field for now),
  // and how many names have that form.
  ShortNames forms(names.size());
  std::vector<uint32_t> form(names.size(), NONE);
  std::vector<uint32_t> members;
  members.reserve(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    const std::string& h = names[i].Host;
    if (!DosIsValid83(h.c_str(), h.size())) continue;
    UpperCopy(h, names[i].Dos);
    int added;
    form[i] = forms.Put(names[i].Dos, h.size(), &added);
    if (added) members.push_back(0);
    members[form[i]]++;
  }
  std::vector<uint8_t> needAlias(names.size(), 1);
  size_t aliases = 0;
  for (size_t i = 0; i < names.size(); i++) {
    if (form[i] != NONE && (members[form[i]] == 1 || names[i].Host == names[i].Dos))
      needAlias[i] = 0;
    else
      aliases++;
  }
  // A folder of plain 8.3 names without twins keeps every name as it is.
  if (aliases == 0) {
    pins.clear();
    return 0;
  }
  ShortNames taken(names.size());
  for (size_t i = 0; i < names.size(); i++)
    if (!needAlias[i]) taken.Add(names[i].Dos);
  for (size_t i = 0; i < names.size(); i++) {
    if (!needAlias[i]) continue;
    auto pin = pins.find(names[i].Host);
    if (pin != pins.end() && pin->second.size() <= 12 && taken.Add(pin->second.c_str())) {
      UpperCopy(pin->second, names[i].Dos);
      needAlias[i] = 0;
    }
  }
  // Every ~N below next[first alias] is taken already: start there.
  std::unordered_map<std::string, int> next;
  std::unordered_map<std::string, std::string> kept;
  for (size_t i = 0; i < names.size(); i++) {
    if (needAlias[i]) {
      char first[13];
      MakeAlias(names[i].Host, 1, first);
      int& n = next[first];
      if (n == 0) n = 1;
      for (;; n++) {
        char alias[13];
        MakeAlias(names[i].Host, n, alias);
        if (taken.Add(alias)) {
          memcpy(names[i].Dos, alias, 13);
          break;
        }
      }
    }
    if (!IsUpperOf(names[i].Host, names[i].Dos)) kept[names[i].Host] = names[i].Dos;
  }
  pins.swap(kept);
  return 0;
}

// ---- Name indices ---------------------------------------------------------------

static const uint32_t NAME_GONE = 0xFFFFFFFFu;

static uint32_t HashOf(const DosName& n, uint8_t key) {
  if (key == KEY_DOS) return HashKey(n.Dos, strlen(n.Dos), 0);
  return HashKey(n.Host.data(), n.Host.size(), key == KEY_UPPER);
}

// Whether name n has the key (already upper-cased for KEY_UPPER).
static int HasKey(const DosName& n, uint8_t key, const std::string& k) {
  if (key == KEY_DOS) return k == n.Dos;
  if (key == KEY_HOST) return k == n.Host;
  if (k.size() != n.Host.size()) return 0;
  for (size_t i = 0; i < k.size(); i++)
    if (Upper(n.Host[i]) != k[i]) return 0;
  return 1;
}

static void PlaceSlot(NameIndex& x, uint32_t hash, uint32_t value) {
  uint32_t mask = (uint32_t)x.Slots.size() - 1;
  for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
    if (x.Slots[at] == 0) {
      x.Slots[at] = value;
      x.Filled++;
      return;
    }
  }
}

static void RebuildIndex(DirTable* t, uint8_t key) {
  NameIndex& x = t->Index[key];
  size_t room = 16;
  while (room < 2 * (t->Names.size() + 1)) room *= 2;
  x.Slots.assign(room, 0);
  x.Filled = 0;
  for (uint32_t i = 0; i < t->Names.size(); i++) PlaceSlot(x, HashOf(t->Names[i], key), i + 1);
}

// Name i (already in Names) entered in every index.
static void IndexName(DirTable* t, uint32_t i) {
  for (uint8_t key = 0; key < 3; key++) {
    NameIndex& x = t->Index[key];
    if ((x.Filled + 1) * 2 > x.Slots.size())
      RebuildIndex(t, key);  // takes name i with the others
    else
      PlaceSlot(x, HashOf(t->Names[i], key), i + 1);
  }
}

// The slot of every index that holds name i is made to hold `to` instead
// (NAME_GONE to take it out).
static void ReplaceSlots(DirTable* t, uint32_t i, uint32_t to) {
  for (uint8_t key = 0; key < 3; key++) {
    NameIndex& x = t->Index[key];
    if (x.Slots.empty()) continue;
    uint32_t mask = (uint32_t)x.Slots.size() - 1;
    for (uint32_t at = HashOf(t->Names[i], key) & mask; x.Slots[at] != 0; at = (at + 1) & mask) {
      if (x.Slots[at] == i + 1) {
        x.Slots[at] = to;
        break;
      }
    }
  }
}

// Calls back with every name that has the key, until the callback says stop.
template <typename F>
static void ForKey(const DirTable& t, uint8_t key, const std::string& k, F found) {
  const NameIndex& x = t.Index[key];
  if (x.Slots.empty()) return;
  uint32_t mask = (uint32_t)x.Slots.size() - 1;
  uint32_t hash = key == KEY_UPPER ? HashKey(k.data(), k.size(), 1) : HashKey(k.data(), k.size(), 0);
  for (uint32_t at = hash & mask; x.Slots[at] != 0; at = (at + 1) & mask) {
    uint32_t v = x.Slots[at];
    if (v == NAME_GONE) continue;
    const DosName& n = t.Names[v - 1];
    if (HasKey(n, key, k) && !found(n)) return;
  }
}

const DosName* DosNameByHost(const DirTable& t, const std::string& host) {
  const DosName* hit = nullptr;
  ForKey(t, KEY_HOST, host, [&](const DosName& n) {
    hit = &n;
    return false;
  });
  return hit;
}

const DosName* DosNameByDos(const DirTable& t, const std::string& dos) {
  const DosName* hit = nullptr;
  ForKey(t, KEY_DOS, dos, [&](const DosName& n) {
    hit = &n;
    return false;
  });
  return hit;
}

uint32_t DosNamesFolded(const DirTable& t, const std::string& up, const DosName** first,
                        std::vector<const DosName*>* all) {
  uint32_t count = 0;
  *first = nullptr;
  ForKey(t, KEY_UPPER, up, [&](const DosName& n) {
    if (!*first) *first = &n;
    if (all) all->push_back(&n);
    count++;
    return true;
  });
  return count;
}

// With `ownNames` (every host name is its own DOS and upper-case form) the
// three keys of each name are one string: the indices are the same.
static void BuildIndex(DirTable* t, int ownNames) {
  RebuildIndex(t, KEY_HOST);
  for (uint8_t key = 1; key < 3; key++) {
    if (ownNames) {
      t->Index[key].Slots = t->Index[KEY_HOST].Slots;
      t->Index[key].Filled = t->Index[KEY_HOST].Filled;
    } else {
      RebuildIndex(t, key);
    }
  }
  t->Unsorted = 0;
}

// The names in bytewise order of their host names. The order is found on
// each name's first eight bytes where they differ (most names), and the
// entries are moved once, not swapped about.
static void SortByHost(std::vector<DosName>& names) {
  struct Place {
    uint64_t Prefix;  // the first eight bytes, big-endian, zero past the end
    uint32_t Index;
  };
  std::vector<Place> order(names.size());
  for (uint32_t i = 0; i < names.size(); i++) {
    const std::string& h = names[i].Host;
    uint64_t prefix = 0;
    for (size_t k = 0; k < 8; k++) prefix = (prefix << 8) | (k < h.size() ? (uint8_t)h[k] : 0u);
    order[i] = Place{prefix, i};
  }
  if (order.size() < 256) {
    std::sort(order.begin(), order.end(), [&names](const Place& a, const Place& b) {
      if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
      return names[a.Index].Host < names[b.Index].Host;
    });
  } else {
    // A large folder: the prefixes by their bytes, last byte first (a byte
    // all names share costs one count), then the rare runs of one prefix by
    // the whole name.
    std::vector<Place> spare(order.size());
    for (int shift = 0; shift < 64; shift += 8) {
      uint32_t count[257] = {};
      for (const Place& p : order) count[((p.Prefix >> shift) & 0xFF) + 1]++;
      if (count[((order[0].Prefix >> shift) & 0xFF) + 1] == order.size()) continue;
      for (int b = 0; b < 256; b++) count[b + 1] += count[b];
      for (const Place& p : order) spare[count[(p.Prefix >> shift) & 0xFF]++] = p;
      order.swap(spare);
    }
    for (size_t i = 0; i < order.size();) {
      size_t j = i + 1;
      while (j < order.size() && order[j].Prefix == order[i].Prefix) j++;
      if (j - i > 1)
        std::sort(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j),
                  [&names](const Place& a, const Place& b) {
                    return names[a.Index].Host < names[b.Index].Host;
                  });
      i = j;
    }
  }
  std::vector<DosName> sorted;
  sorted.reserve(names.size());
  for (const Place& p : order) sorted.push_back(std::move(names[p.Index]));
  names.swap(sorted);
}

static int ReadTable(const std::string& hostDir, DirTable* t) {
  DIR* d = opendir(hostDir.c_str());
  if (!d) return -1;
  t->Names.clear();
  t->Found.clear();
  std::string base = hostDir == "/" ? "/" : hostDir + "/";
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    DosName n;
    n.Host = e->d_name;
    n.Dos[0] = 0;
    if (e->d_type == DT_REG)
      n.Kind = DK_FILE;
    else if (e->d_type == DT_DIR)
      n.Kind = DK_DIR;
    else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
      n.Kind = DosHostKind(base + n.Host);
    else
      n.Kind = DK_NONE;
    if (n.Kind != DK_NONE) t->Names.push_back(n);
  }
  closedir(d);
  SortByHost(t->Names);
  BuildIndex(t, NameEntries(t->Names, Dos.Pins[hostDir]));
  return 0;
}

static int SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// An unchanged mtime proves an unchanged directory when the table was read
// well after the last change, or when the host stamps changes finely (our
// own last few changes all moved the mtime).
static int Trusted(const DirTable& t) {
  if (t.Settled) return 1;
  auto it = Dos.FineRun.find(t.Dev);
  return it != Dos.FineRun.end() && it->second >= 4;
}

// How long after a change a directory's mtime is sure to show the next one.
// A local file system stamps with the kernel's coarse clock (two of its ticks
// and a margin); any other (a network's server clock, a foreign one) gets a
// tenth of a second.
static int64_t StampTickNs(const std::string& hostDir, dev_t dev) {
  auto known = Dos.StampTick.find(dev);
  if (known != Dos.StampTick.end()) return known->second;
  static const unsigned long LOCAL[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0xF2F52010,  // f2fs
  };
  int64_t tick = 100000000;
  struct statfs fs;
  struct timespec res;
  if (statfs(hostDir.c_str(), &fs) == 0 && clock_getres(CLOCK_REALTIME_COARSE, &res) == 0 &&
      res.tv_sec == 0) {
    for (unsigned long magic : LOCAL)
      if ((unsigned long)fs.f_type == magic) tick = 2 * (int64_t)res.tv_nsec + 2000000;
  }
  if (tick > 100000000) tick = 100000000;
  Dos.StampTick[dev] = tick;
  return tick;
}

// The table still lists the directory as a look at it just now found it.
static int Current(const DirTable& t, const struct stat& st) {
  return Trusted(t) && t.Dev == st.st_dev && t.Ino == st.st_ino && SameTime(t.Mtime, st.st_mtim);
}

void DosHoldListings(int on) {
  Dos.Hold = on ? ++Dos.LastHold : 0;
}

void DosRenewHold() {
  if (Dos.Hold) Dos.Hold = ++Dos.LastHold;
}

// The table, seen current now: held for the rest of the hold when its
// mtime proves it.
static DirTable* SeenCurrent(DirTable* t) {
  t->HeldIn = Dos.Hold && Trusted(*t) ? Dos.Hold : 0;
  return t;
}

const DirTable* DosDirTable(const std::string& hostDir, int fresh, const struct stat* seen,
                            int mayHold) {
  if (!fresh && Dos.Planned.count(hostDir)) {
    // Files planned there move its mtime: the table answers as it stands.
    auto planned = Dos.Tables.find(hostDir);
    if (planned != Dos.Tables.end()) return &planned->second;
  }
  if (mayHold && Dos.Hold && !fresh && !seen) {
    auto held = Dos.Tables.find(hostDir);
    if (held != Dos.Tables.end() && held->second.HeldIn == Dos.Hold) return &held->second;
  }
  struct stat st;
  if (seen)
    st = *seen;
  else if (stat(hostDir.c_str(), &st) != 0)
    st.st_mode = 0;
  if (!S_ISDIR(st.st_mode)) {
    Dos.Tables.erase(hostDir);
    return nullptr;
  }
  auto it = Dos.Tables.find(hostDir);
  if (it != Dos.Tables.end() && !fresh && Current(it->second, st)) return SeenCurrent(&it->second);
  if (Dos.Tables.size() > 512) Dos.Tables.clear();
  DirTable& t = Dos.Tables[hostDir];
  t.Dev = st.st_dev;
  t.Ino = st.st_ino;
  t.Mtime = st.st_mtim;
  // The host stamps a directory with a coarse clock: a change made within
  // the same tick as our reading would leave the mtime as it was, so a
  // table read that soon after a change is read again next time.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t ageNs =
      (int64_t)(now.tv_sec - st.st_mtim.tv_sec) * 1000000000 + (now.tv_nsec - st.st_mtim.tv_nsec);
  t.Settled = ageNs > StampTickNs(hostDir, st.st_dev);
  if (ReadTable(hostDir, &t) != 0) {
    Dos.Tables.erase(hostDir);
    return nullptr;
  }
  return SeenCurrent(&t);
}

void DosForgetDir(const std::string& hostDir) {
  Dos.Tables.erase(hostDir);
}

void DosSyncDir(const std::string& hostDir) {
  Dos.SetAside.erase(hostDir);  // what a change that failed left
  auto it = Dos.Tables.find(hostDir);
  if (it == Dos.Tables.end()) return;
  struct stat st;
  int seen = stat(hostDir.c_str(), &st) == 0;
  if (seen && Current(it->second, st)) return;
  // Reading it now would only be undone by the change; whoever needs it
  // next reads it. The change still tells how finely the host stamps.
  Dos.Tables.erase(it);
  if (seen) Dos.SetAside[hostDir] = {st.st_dev, st.st_mtim};
}

// What a change of ours that moved the directory's mtime from `before` to
// `after` tells of the host's stamps: 0 when they are coarse (the change
// did not show).
static int NoteStamp(dev_t dev, const struct timespec& before, const struct timespec& after) {
  int& run = Dos.FineRun[dev];
  if (SameTime(before, after)) {
    run = 0;  // coarse stamps: later changes may not show
    return 0;
  }
  if (run < 1000) run++;
  return 1;
}

// The table after a change of ours, or nullptr (and the table forgotten)
// when the directory moved on in a way we cannot follow.
static DirTable* AfterChange(const std::string& hostDir) {
  auto it = Dos.Tables.find(hostDir);
  if (it == Dos.Tables.end()) {
    auto aside = Dos.SetAside.find(hostDir);
    if (aside == Dos.SetAside.end()) return nullptr;
    struct stat st;
    if (stat(hostDir.c_str(), &st) == 0 && st.st_dev == aside->second.first)
      NoteStamp(st.st_dev, aside->second.second, st.st_mtim);
    Dos.SetAside.erase(aside);
    return nullptr;
  }
  Dos.SetAside.erase(hostDir);
  DirTable& t = it->second;
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0 || st.st_dev != t.Dev || st.st_ino != t.Ino) {
    Dos.Tables.erase(it);
    return nullptr;
  }
  if (!NoteStamp(t.Dev, t.Mtime, st.st_mtim)) {
    Dos.Tables.erase(it);
    return nullptr;
  }
  t.Mtime = st.st_mtim;
  t.Settled = 0;
  t.Found.clear();  // the change may have added a name as given or taken an entry
  return SeenCurrent(&t);
}

int DosProbeSpellings(const std::string& hostDir, const std::string& up, std::string* host) {
  if (up.find('~') != std::string::npos || !DosIsValid83(up.c_str(), up.size())) return -1;
  if (Dos.Tables.count(hostDir) || Dos.Planned.count(hostDir)) return -1;
  std::vector<size_t> letters;
  for (size_t i = 0; i < up.size(); i++)
    if (up[i] >= 'A' && up[i] <= 'Z') letters.push_back(i);
  // An entry takes some 32 bytes of the directory's size, and reading eight
  // of them costs more than one look at a name: all the looks taken in a
  // directory stay below what reading it once would cost, and the table
  // read then serves every later name.
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  if (Dos.Probed.size() > 512) Dos.Probed.clear();
  uint64_t& spent = Dos.Probed[hostDir];
  uint64_t looks = 1ull << letters.size();
  if ((spent + looks) * 8 > static_cast<uint64_t>(st.st_size) / 32) return -1;
  spent += looks;
  std::string base = hostDir == "/" ? "/" : hostDir + "/";
  int hits = 0;
  for (uint64_t m = 0; m < looks; m++) {
    std::string spelling = up;
    for (size_t k = 0; k < letters.size(); k++)
      if (m & (1ull << k)) spelling[letters[k]] = static_cast<char>(spelling[letters[k]] + 32);
    if (lstat((base + spelling).c_str(), &st) == 0) {
      if (++hits > 1) return -1;
      *host = spelling;
    } else if (errno != ENOENT) {
      return -1;
    }
  }
  return hits;
}

// 1 when the name (upper-cased: up) would come into the table as it is: a
// valid 8.3 name that no entry has in any case, as host name or DOS name.
static int ComesInPlain(const DirTable& t, const std::string& name, const std::string& up) {
  const DosName* twin;
  return DosIsValid83(name.c_str(), name.size()) && DosNamesFolded(t, up, &twin) == 0 &&
         !DosNameByDos(t, up) && !DosNameByHost(t, name);
}

// A name added keeps the table valid when it only adds a plain 8.3 name:
// no case twin, no clash with an alias. Anything else renames others. 0, or
// 1 when the table must be read again.
static int AddName(DirTable* t, const std::string& name, uint8_t kind) {
  std::string up = DosUpper(name);
  if (!ComesInPlain(*t, name, up)) return 1;
  DosName n;
  n.Host = name;
  UpperCopy(up, n.Dos);
  n.Kind = kind;
  // Names made in order (an extraction, a copy) stay sorted for free.
  if (!t->Names.empty() && !(t->Names.back().Host < name)) t->Unsorted = 1;
  t->Names.push_back(n);
  IndexName(t, static_cast<uint32_t>(t->Names.size() - 1));
  return 0;
}

// A name removed keeps the table valid when it was a plain 8.3 name that no
// alias had to step around. 0, or 1 when the table must be read again.
static int RemoveName(DirTable* t, const std::string& name) {
  std::string up = DosUpper(name);
  const DosName* gone = DosNameByHost(*t, name);
  if (!gone) return 0;
  const DosName* twin;
  if (up != gone->Dos || strchr(gone->Dos, '~') || DosNamesFolded(*t, up, &twin) != 1) return 1;
  uint32_t at = static_cast<uint32_t>(gone - t->Names.data());
  ReplaceSlots(t, at, NAME_GONE);
  // The last name takes the removed one's place.
  uint32_t last = static_cast<uint32_t>(t->Names.size() - 1);
  if (at != last) {
    t->Names[at] = std::move(t->Names[last]);
    // The moved name is found under its own keys, now at its new place.
    for (uint8_t key = 0; key < 3; key++) {
      NameIndex& x = t->Index[key];
      uint32_t mask = (uint32_t)x.Slots.size() - 1;
      for (uint32_t s = HashOf(t->Names[at], key) & mask; x.Slots[s] != 0; s = (s + 1) & mask) {
        if (x.Slots[s] == last + 1) {
          x.Slots[s] = at + 1;
          break;
        }
      }
    }
    t->Unsorted = 1;
  }
  t->Names.pop_back();
  return 0;
}

void DosNoteAdded(const std::string& hostDir, const std::string& name, uint8_t kind) {
  DirTable* t = AfterChange(hostDir);
  if (t && AddName(t, name, kind)) Dos.Tables.erase(hostDir);
}

int DosPlanName(const std::string& hostDir, const std::string& name) {
  auto it = Dos.Tables.find(hostDir);
  if (it == Dos.Tables.end()) return 0;
  std::string up = DosUpper(name);
  // A name planned already (in any case) is made first: the one after
  // finds it there.
  std::set<std::string>& planned = Dos.Planned[hostDir];
  int free = ComesInPlain(it->second, name, up) && !planned.count(up);
  if (free)
    planned.insert(up);
  else if (planned.empty())
    Dos.Planned.erase(hostDir);
  return free;
}

void DosNotePlanned(const std::string& hostDir, const std::string& name, int made) {
  auto planned = Dos.Planned.find(hostDir);
  if (planned != Dos.Planned.end() && planned->second.erase(DosUpper(name)) &&
      planned->second.empty()) {
    // Its mtime moved with every file made: only a new reading holds.
    Dos.Planned.erase(planned);
    Dos.Tables.erase(hostDir);
    return;
  }
  if (!made) return;
  auto it = Dos.Tables.find(hostDir);
  if (it == Dos.Tables.end()) return;
  it->second.Found.clear();
  if (AddName(&it->second, name, DK_FILE)) Dos.Tables.erase(it);
}

void DosNoteRemoved(const std::string& hostDir, const std::string& name) {
  DirTable* t = AfterChange(hostDir);
  if (t && RemoveName(t, name)) Dos.Tables.erase(hostDir);
}

void DosNoteRenamed(const std::string& hostDir, const std::string& from, const std::string& to,
                    uint8_t kind, int replaced) {
  DirTable* t = AfterChange(hostDir);
  if (!t) return;
  // A name that was there keeps its entry (a plain file now, where a link
  // to one may have stood).
  if (RemoveName(t, from) || (!replaced && AddName(t, to, kind))) Dos.Tables.erase(hostDir);
}

// The eleven-character form of a name or pattern: name field padded to 8,
// extension to 3; '*' fills the rest of its field with '?'.
static void Fcb(const char* s, char out[11]) {
  memset(out, ' ', 11);
  if (!strcmp(s, ".") || !strcmp(s, "..")) {
    memcpy(out, s, strlen(s));
    return;
  }
  const char* dot = strrchr(s, '.');
  size_t nameLen = dot ? (size_t)(dot - s) : strlen(s);
  for (size_t i = 0, o = 0; i < nameLen && o < 8; i++, o++) {
    if (s[i] == '*') {
      while (o < 8) out[o++] = '?';
      break;
    }
    out[o] = Upper(s[i]);
  }
  if (!dot) return;
  for (size_t i = 1, o = 8; dot[i] && o < 11; i++, o++) {
    if (dot[i] == '*') {
      while (o < 11) out[o++] = '?';
      break;
    }
    out[o] = Upper(dot[i]);
  }
}

int DosMatch83(const char* pattern, const char* name) {
  char p[11], n[11];
  Fcb(pattern, p);
  Fcb(name, n);
  for (int i = 0; i < 11; i++)
    if (p[i] != '?' && p[i] != n[i]) return 0;
  return 1;
}
