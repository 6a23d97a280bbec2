// The host side of the fuzz programs: a scratch folder removed when the
// process ends (and folders that crashed runs left behind), files, folders
// and links put into it, snapshots of what a folder holds, the open
// descriptors, and archives walked the way every reader walks them. Nothing
// here uses the program's own levels beyond the archive format.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/host_files.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A check of the harness failed: the input is kept as a crash.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = "") {
  fprintf(stderr, "\n== fuzz check failed: %s %s\n", what, detail.c_str());
  abort();
}

// ---- The scratch folder ------------------------------------------------------

// Removes everything below `path` (never following a link), and `path`
// itself when `self` is set. A folder a run made read-only still goes.
inline void RemoveTree(const std::string& path, bool self) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    if (self) unlink(path.c_str());
    return;
  }
  chmod(path.c_str(), 0700);
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  for (const std::string& n : names) RemoveTree(path + "/" + n, true);
  if (self) rmdir(path.c_str());
}

struct ScratchState {
  std::string Root;
  pid_t Owner;
};
inline ScratchState& Scratch() {
  static ScratchState s;
  return s;
}

inline void RemoveScratch() {
  // A forked child (none here, but libFuzzer's -fork mode runs workers as
  // children) leaves the parent's folder alone.
  if (!Scratch().Root.empty() && Scratch().Owner == getpid()) RemoveTree(Scratch().Root, true);
}

// Where scratch folders go: PEL_FUZZ_TMP when set, else memory (/dev/shm)
// when there is one, else /tmp. The runs make and remove files all the time.
inline std::string ScratchBase() {
  const char* given = getenv("PEL_FUZZ_TMP");
  if (given && given[0]) return given;
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// Folders of earlier runs whose process is gone (a crash ends a fuzz program
// without its exit handlers): removed, so that they do not pile up.
inline void RemoveStaleScratch(const std::string& base) {
  DIR* d = opendir(base.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(d)) {
    int pid = 0;
    char rest[64];
    if (sscanf(e->d_name, "pelfz-%d-%63s", &pid, rest) == 2 && pid > 0 && kill(pid, 0) != 0)
      stale.push_back(base + "/" + e->d_name);
  }
  closedir(d);
  for (const std::string& s : stale) RemoveTree(s, true);
}

// The scratch folder (made on first use); pel's drive C: is mapped to it
// alone.
inline const std::string& Root() {
  ScratchState& s = Scratch();
  if (s.Root.empty()) {
    std::string base = ScratchBase();
    RemoveStaleScratch(base);
    std::string pattern = base + "/pelfz-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back(0);
    if (!mkdtemp(tmpl.data())) Fail("cannot make the scratch folder", pattern);
    s.Root = tmpl.data();
    s.Owner = getpid();
    atexit(RemoveScratch);
    setenv("PEL_DRIVES", ("C=" + s.Root).c_str(), 1);
    // Two workers: the runs take the paths that hand entries to workers,
    // without a thread per core in every fuzzing process.
    setenv("PEL_THREADS", "2", 1);
  }
  return s.Root;
}

inline std::string Host(const std::string& rel) {
  return rel.empty() ? Root() : Root() + "/" + rel;
}

inline void PutFile(const std::string& rel, const uint8_t* data, size_t size) {
  FILE* f = fopen(Host(rel).c_str(), "wb");
  if (!f) Fail("cannot write", rel);
  if (size && fwrite(data, 1, size, f) != size) Fail("short write", rel);
  if (fclose(f) != 0) Fail("cannot close", rel);
}
inline void PutFile(const std::string& rel, const Bytes& b) {
  PutFile(rel, b.data(), b.size());
}
inline void PutFile(const std::string& rel, const std::string& s) {
  PutFile(rel, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
inline void PutDir(const std::string& rel) {
  if (mkdir(Host(rel).c_str(), 0755) != 0) Fail("cannot make folder", rel);
}
inline void PutLink(const std::string& rel, const std::string& target) {
  if (symlink(target.c_str(), Host(rel).c_str()) != 0) Fail("cannot make link", rel);
}
inline bool ReadHost(const std::string& path, Bytes* out) {
  out->clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}
inline Bytes GetFile(const std::string& rel) {
  Bytes b;
  ReadHost(Host(rel), &b);
  return b;
}

// ---- Snapshots of a folder -----------------------------------------------------

// One host entry as lstat sees it: a plain file with its bytes, a folder, a
// link with its target, or anything else.
struct Node {
  char Kind;  // 'f', 'd', 'l', 'o'
  uint64_t Size;
  std::string Data;  // a file's bytes (the first MaxKept), a link's target
  bool operator==(const Node& o) const {
    return Kind == o.Kind && Size == o.Size && Data == o.Data;
  }
  bool operator!=(const Node& o) const { return !(*this == o); }
};
using Tree = std::map<std::string, Node>;
constexpr uint64_t MaxKept = 1 << 20;

inline void SnapshotInto(const std::string& host, const std::string& rel, Tree* tree) {
  DIR* d = opendir(host.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  for (const std::string& n : names) {
    std::string h = host + "/" + n, r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (lstat(h.c_str(), &st) != 0) continue;
    Node node{'o', static_cast<uint64_t>(st.st_size), ""};
    if (S_ISREG(st.st_mode)) {
      node.Kind = 'f';
      if (st.st_size <= static_cast<off_t>(MaxKept)) {
        Bytes b;
        ReadHost(h, &b);
        node.Data.assign(b.begin(), b.end());
      }
    } else if (S_ISDIR(st.st_mode)) {
      node.Kind = 'd';
      node.Size = 0;
    } else if (S_ISLNK(st.st_mode)) {
      node.Kind = 'l';
      char target[4096];
      ssize_t k = readlink(h.c_str(), target, sizeof target - 1);
      if (k > 0) node.Data.assign(target, static_cast<size_t>(k));
    }
    (*tree)[r] = node;
    if (node.Kind == 'd') SnapshotInto(h, r, tree);
  }
}

// Everything below the scratch folder's `rel` (all of it for "").
inline Tree Snapshot(const std::string& rel = "") {
  Tree t;
  SnapshotInto(Host(rel), "", &t);
  return t;
}

// The first difference of two snapshots, "" when they are equal.
inline std::string Difference(const Tree& before, const Tree& after) {
  for (const auto& [name, node] : before) {
    auto it = after.find(name);
    if (it == after.end()) return "gone: " + name;
    if (it->second != node) return "changed: " + name;
  }
  for (const auto& [name, node] : after)
    if (!before.count(name)) return "new: " + name;
  return "";
}

// ---- Descriptors ---------------------------------------------------------------

inline int OpenDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

// ---- Archives read on the host side ---------------------------------------------------

struct HostEntry {
  KLM_Header Header;
  std::string Name;
  uint32_t Offset;
  Bytes Raw;  // header, name and data as stored
};

// The entries a reader's walk meets, from offset `base` + 12: by _NextFile,
// ending at a header that does not check, whose name cannot be read in full
// or whose _NextFile does not reach past its name. An entry whose data the
// file cuts short is still met (its Raw is empty) and ends the walk. *clean
// tells whether the walk ended exactly at the end of the file.
inline std::vector<HostEntry> WalkArchive(const Bytes& b, bool* clean = nullptr,
                                          uint32_t base = 0) {
  std::vector<HostEntry> out;
  if (clean) *clean = false;
  if (b.size() < base + ARH_SIZE || CheckArhHeader(b.data() + base, ARH_SIZE) != 0) return out;
  uint64_t pos = base + ARH_SIZE;
  while (pos + KLM_SIZE <= b.size()) {
    HostEntry e;
    KlmFromBytes(b.data() + pos, &e.Header);
    if (CheckKlmHeader(e.Header) != 0) return out;
    if (pos + KLM_SIZE + e.Header._NamLen > b.size()) return out;
    if (e.Header._NextFile < KLM_SIZE + e.Header._NamLen) return out;
    e.Name.assign(reinterpret_cast<const char*>(b.data() + pos + KLM_SIZE), e.Header._NamLen);
    e.Offset = static_cast<uint32_t>(pos);
    uint64_t next = pos + e.Header._NextFile;
    if (next > b.size()) {
      out.push_back(e);
      return out;
    }
    e.Raw.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(next));
    out.push_back(e);
    pos = next;
  }
  if (clean) *clean = pos == b.size();
  return out;
}

using support::NoiseBytes;
using support::TextBytes;

inline uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// ---- What an extraction may leave ----------------------------------------------------

inline std::string UpperText(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::string BareName(const std::string& stored) {
  size_t at = stored.find_last_of("\\/");
  return at == std::string::npos ? stored : stored.substr(at + 1);
}

// Checks what an extraction of `entries` into the folder `folder` (a
// snapshot prefix such as "OUT/") left, beside the names planted there
// before it (upper case):
//   - nothing outside the folder changed, came or went;
//   - every name below the folder is a planted one or a component of an
//     entry's name (no temporary file stays behind);
//   - a file (or link) that was there before is as it was, or is a file
//     holding exactly the data of an entry of its name (or of the 8.3 alias
//     `aliases` gives the host name) whose CRC-32 checks;
//   - no file is larger than the largest size an entry states.
inline void CheckExtraction(const Tree& before, const Tree& after,
                            const std::vector<HostEntry>& entries,
                            const std::set<std::string>& planted, const std::string& folder,
                            const std::map<std::string, std::string>& aliases = {}) {
  std::set<std::string> named = planted;
  uint64_t largest = 0;
  for (const HostEntry& e : entries) {
    if (e.Header._SizeCom > largest) largest = e.Header._SizeCom;
    std::string part;
    // A stored name ends at a zero byte, as the readers take it.
    for (char c : std::string(e.Name.c_str()) + "\\") {
      if (c == '\\' || c == '/') {
        if (!part.empty()) named.insert(UpperText(part));
        part.clear();
      } else {
        part += c;
      }
    }
  }
  auto inside = [&](const std::string& name) { return name.rfind(folder, 0) == 0; };
  // PEL_FUZZ_SHOW=1 lists what the folder holds after each run (to look
  // at one input by hand).
  if (getenv("PEL_FUZZ_SHOW"))
    for (const auto& [name, node] : after)
      fprintf(stderr, "%c %8llu %s\n", node.Kind, static_cast<unsigned long long>(node.Size),
              name.c_str());
  for (const auto& [name, node] : before)
    if (!inside(name) && (!after.count(name) || after.at(name) != node))
      Fail("extraction changed something outside its folder", name);
  for (const auto& [name, node] : after) {
    if (!inside(name)) {
      if (!before.count(name)) Fail("extraction made something outside its folder", name);
      continue;
    }
    std::string rel = name.substr(folder.size());
    for (size_t from = 0;;) {
      size_t slash = rel.find('/', from);
      std::string part = rel.substr(from, slash == std::string::npos ? slash : slash - from);
      if (!named.count(UpperText(part))) Fail("a name no entry gave is left in the folder", rel);
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    auto old = before.find(name);
    if ((old != before.end() && old->second == node) || node.Kind != 'f') continue;
    if (old != before.end()) {
      bool good = false;
      std::string here = UpperText(BareName(rel));
      auto alias = aliases.find(here);
      for (const HostEntry& e : entries)
        if ((UpperText(BareName(e.Name.c_str())) == here ||
             (alias != aliases.end() && UpperText(BareName(e.Name.c_str())) == alias->second)) &&
            node.Size == e.Header._SizeCom && node.Data.size() == node.Size &&
            Crc32(reinterpret_cast<const uint8_t*>(node.Data.data()), node.Data.size()) ==
                e.Header._FileCRC)
          good = true;
      if (!good) Fail("an existing file was replaced by data that does not check", rel);
    }
    if (node.Size > largest)
      Fail("a file grew past every stated size",
           rel + " " + std::to_string(node.Size) + " > " + std::to_string(largest));
  }
  for (const auto& [name, node] : before)
    if (inside(name) && node.Kind == 'f' && !after.count(name))
      Fail("extraction took away a file that was there", name);
}

// Separates the volumes of one input of the volume reader's target.
constexpr const char* VolumeMark = "|VOL|";

}  // namespace fuzz
