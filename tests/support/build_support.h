// Helpers of the build tests: a temporary tree of host files, the real pel run
// in it with the plain back-end, and an archive read back header by header
// and decoded entry by entry through the catalogue's format and the engine.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "format/format.h"
#include "platform/dos.h"
#include "support/host_files.h"

namespace buildtest {

using Bytes = std::vector<uint8_t>;

using support::NoiseBytes;
using support::Quote;
using support::ReadBytes;
using support::ReadText;
using support::TextBytes;

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A temporary directory holding a tree of files; removed at the end.
struct Tree {
  std::string Dir;
  Tree() {
    // An 8.3 name: the directory needs no alias, which another test making
    // and removing directories beside it could change.
    char tmpl[] = "/tmp/PBXXXXXX";
    Dir = mkdtemp(tmpl);
  }
  ~Tree() {
    std::string cmd = "chmod -R u+w " + Quote(Dir) + " 2>/dev/null; rm -rf " + Quote(Dir);
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", Dir.c_str());
  }
  std::string operator/(const std::string& rel) const { return Dir + "/" + rel; }
  // Writes a file (making its directories); with a time, that is its mtime.
  void Put(const std::string& rel, const Bytes& bytes, time_t mtime = 0) const {
    std::string path = Dir + "/" + rel;
    for (size_t at = path.find('/', Dir.size() + 1); at != std::string::npos;
         at = path.find('/', at + 1))
      mkdir(path.substr(0, at).c_str(), 0755);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    if (mtime) {
      struct utimbuf t = {mtime, mtime};
      utime(path.c_str(), &t);
    }
  }
  void Put(const std::string& rel, const std::string& text, time_t mtime = 0) const {
    Put(rel, Bytes(text.begin(), text.end()), mtime);
  }
  Bytes Get(const std::string& rel) const { return ReadBytes(Dir + "/" + rel); }
  bool Has(const std::string& rel) const { return Exists(Dir + "/" + rel); }
};

struct PelRun {
  int Status;
  std::string Out;
  std::string Err;
};

// Runs `program` (the real pel unless told) in `dir` with the plain back-end:
// standard input from `input` (a text given to it, or /dev/null), standard
// output and error to files outside `dir`, so that no walk meets them.
inline PelRun Pel(const std::string& dir, const std::vector<std::string>& args,
                  const std::string* input = nullptr, const std::string& program = "",
                  const std::string& env = "") {
  std::string prog = program.empty() ? std::string(PEL_BIN_DIR) + "/pel" : program;
  char io[] = "/tmp/pelioXXXXXX";
  if (!mkdtemp(io)) return PelRun{-1, "", ""};
  std::string ioDir = io;
  std::string in = "/dev/null";
  if (input) {
    in = ioDir + "/in";
    std::ofstream(in, std::ios::binary) << *input;
  }
  std::string cmd = "cd " + Quote(dir) + " && " + env + " " + Quote(prog);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " < " + Quote(in) + " > " + Quote(ioDir + "/out") + " 2> " + Quote(ioDir + "/err");
  int rc = system(cmd.c_str());
  PelRun r;
  r.Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.Out = ReadText(ioDir + "/out");
  r.Err = ReadText(ioDir + "/err");
  if (system(("rm -rf " + Quote(ioDir)).c_str()) != 0) fprintf(stderr, "cannot remove %s\n", io);
  return r;
}

// One entry as stored.
struct Stored {
  std::string Name;
  KLM_Header Header;
  uint32_t Offset;  // of its header
  Bytes Raw;        // header, name and data as they are in the file
};

// The archive read back: the main header checks, and the entry headers check
// and follow each other exactly to the end of the file.
struct Archive {
  bool Valid = false;
  ARH_Header Main = {};
  std::vector<Stored> Entries;
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const Stored& e : Entries) n.push_back(e.Name);
    return n;
  }
  const Stored* Find(const std::string& name) const {
    for (const Stored& e : Entries)
      if (e.Name == name) return &e;
    return nullptr;
  }
};

inline Archive ReadArchive(const std::string& hostPath) {
  Archive a;
  Bytes b = ReadBytes(hostPath);
  if (b.size() < ARH_SIZE || CheckArhHeader(b.data(), static_cast<uint32_t>(b.size())) != 0)
    return a;
  ArhFromBytes(b.data(), &a.Main);
  uint32_t pos = ARH_SIZE;
  while (pos < b.size()) {
    if (b.size() - pos < KLM_SIZE) return a;
    Stored e;
    KlmFromBytes(b.data() + pos, &e.Header);
    uint32_t next;
    if (CheckKlmHeader(e.Header) != 0 || NextEntryOffset(pos, e.Header, &next) != 0 ||
        next > b.size())
      return a;
    e.Name.assign(reinterpret_cast<const char*>(b.data()) + pos + KLM_SIZE, e.Header._NamLen);
    e.Offset = pos;
    e.Raw.assign(b.begin() + pos, b.begin() + next);
    a.Entries.push_back(e);
    pos = next;
  }
  a.Valid = true;
  return a;
}

// ---- Decoding through the engine ------------------------------------------------

struct Sink {
  Bytes Data;
};
inline Sink& TheSink() {
  static Sink s;
  return s;
}
inline int32_t SinkWrite(DosFile*, const void* buf, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  TheSink().Data.insert(TheSink().Data.end(), p, p + count);
  return static_cast<int32_t>(count);
}

// Decodes one entry of the archive (a DOS path) into `out`; true when the
// decoded bytes carry the stored CRC-32 and size.
inline bool DecodeEntry(const std::string& dosArchive, const ARH_Header& main, const Stored& e,
                        const std::string& password, Bytes* out) {
  if (EngineAllocDefault() != 0) return false;
  DosFile* f = DosOpen(dosArchive.c_str(), "rb");
  if (!f) return false;
  DosSeek(f, static_cast<int32_t>(e.Offset + KLM_SIZE + e.Header._NamLen), 0);
  EngineHooks saved = Hooks;
  Hooks.WriteStream = SinkWrite;
  Hooks.ShowProgress = nullptr;
  TheSink().Data.clear();
  ResetCounters();
  Io.Input = f;
  Io.Output = f;  // never written: the sink takes the bytes
  Job.Header = e.Header;
  Job.ArchivePassword = main._PassWord;
  Job.CheckByte = main._NotUsed;
  snprintf(Job.Password, sizeof Job.Password, "%s", password.c_str());
  Job.PasswordOn = password.empty() ? 0 : 1;
  Job.TestRun = 0;
  Job.CommentEntry = 0;
  Job.MultiVolume = 0;
  UnpackEntry();
  Hooks = saved;
  Io.Input = nullptr;
  Io.Output = nullptr;
  DosClose(f);
  *out = TheSink().Data;
  return Io.FileCrc == e.Header._FileCRC && out->size() == e.Header._SizeCom;
}

// The DOS path of a host path.
inline std::string DosPath(const std::string& host) {
  char buf[2048];
  if (DosFromHostPath(host.c_str(), buf, sizeof buf) != 0) return "";
  return buf;
}

}  // namespace buildtest
