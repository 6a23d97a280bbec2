// Runs the real pel in a temporary folder with the plain back-end, answers
// its questions from a given standard input, and reads archives back from
// the host side: the entry headers, names and the raw bytes of each entry.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/archive_builder.h"
#include "support/host_files.h"

namespace xcli {

using fixture::Bytes;

struct Result {
  int status;
  std::string out;
  std::string err;
};

using support::Quote;
using support::ReadBytes;
using support::ReadText;

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// One entry as it lies in an archive file.
struct StoredEntry {
  KLM_Header header;
  std::string name;
  Bytes raw;  // header, name and data exactly as stored
};

// Walks the archive the way every reader does; stops at the first header
// that does not check.
inline std::vector<StoredEntry> ReadEntries(const Bytes& file) {
  std::vector<StoredEntry> out;
  size_t pos = ARH_SIZE;
  while (pos + KLM_SIZE <= file.size()) {
    KLM_Header h;
    KlmFromBytes(file.data() + pos, &h);
    if (CheckKlmHeader(h) != 0) break;
    if (h._NextFile < KLM_SIZE + h._NamLen || pos + h._NextFile > file.size()) break;
    StoredEntry e;
    e.header = h;
    e.name.assign(reinterpret_cast<const char*>(file.data() + pos + KLM_SIZE), h._NamLen);
    e.raw.assign(file.begin() + static_cast<long>(pos),
                 file.begin() + static_cast<long>(pos + h._NextFile));
    out.push_back(e);
    pos += h._NextFile;
  }
  return out;
}

inline std::vector<std::string> Names(const std::vector<StoredEntry>& entries) {
  std::vector<std::string> names;
  for (const StoredEntry& e : entries) names.push_back(e.name);
  return names;
}

class PelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pelxXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    ASSERT_EQ(0, system(("chmod -R u+w " + Quote(dir) + "; rm -rf " + Quote(dir)).c_str()));
  }

  // Runs pel in `dir` (or in dir/sub) with `input` as standard input.
  Result Pel(const std::vector<std::string>& args, const std::string& input = "",
             const std::string& sub = "") {
    std::string in = dir + "/.in";
    {
      std::ofstream f(in, std::ios::binary);
      f << input;
    }
    std::string where = sub.empty() ? dir : dir + "/" + sub;
    std::string cmd = "cd " + Quote(where) + " && " + Quote(std::string(PEL_BIN_DIR) + "/pel");
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " < " + Quote(in) + " > " + Quote(dir + "/.out") + " 2> " + Quote(dir + "/.err");
    int rc = system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadText(dir + "/.out");
    r.err = ReadText(dir + "/.err");
    unlink((dir + "/.out").c_str());
    unlink((dir + "/.err").c_str());
    unlink(in.c_str());
    return r;
  }
  void Write(const std::string& rel, const Bytes& bytes) {
    std::string path = dir + "/" + rel;
    std::string parent = path.substr(0, path.rfind('/'));
    ASSERT_EQ(0, system(("mkdir -p " + Quote(parent)).c_str()));
    ASSERT_TRUE(fixture::WriteHostFile(path, bytes)) << rel;
  }
  void WriteText(const std::string& rel, const std::string& text) {
    Write(rel, Bytes(text.begin(), text.end()));
  }
  std::string Text(const std::string& rel) { return ReadText(dir + "/" + rel); }
  bool Has(const std::string& rel) { return Exists(dir + "/" + rel); }
  // An archive of the given entries, written as `rel`.
  void MakeArchive(const std::string& rel, const std::vector<fixture::Entry>& entries,
                   uint8_t commented = 0) {
    Bytes a;
    fixture::AppendMain(a, commented);
    for (const fixture::Entry& e : entries) fixture::AppendEntry(a, e);
    Write(rel, a);
  }
  std::string dir;
};

inline fixture::Entry Plain(const std::string& name, const std::string& text) {
  fixture::Entry e;
  e.name = name;
  e.plain.assign(text.begin(), text.end());
  return e;
}

}  // namespace xcli
