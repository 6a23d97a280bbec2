// What extraction must never do to the files already there: a wrong password
// makes and touches nothing, a damaged entry never replaces a file, nothing
// is written through a link, stored names with control bytes are refused and
// shown with "?", and no entry writes more than its stated size.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/extract_support.h"
#include "support/protected_archive.h"

namespace {

using fixture::Bytes;
using fixture::Entry;
using xcli::Count;
using xcli::Plain;

class ExtractSafety : public xcli::PelFolder {
 protected:
  // Every name below `rel` (relative to it, sorted), links included.
  std::vector<std::string> Tree(const std::string& rel) {
    std::vector<std::string> out;
    Walk(dir + "/" + rel, "", &out);
    std::sort(out.begin(), out.end());
    return out;
  }
  void Link(const std::string& target, const std::string& rel) {
    std::string path = dir + "/" + rel;
    ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(path.substr(0, path.rfind('/')))).c_str()));
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str())) << rel;
  }
  bool IsLink(const std::string& rel) {
    struct stat st;
    return lstat((dir + "/" + rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

 private:
  static void Walk(const std::string& host, const std::string& prefix,
                   std::vector<std::string>* out) {
    DIR* d = opendir(host.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      out->push_back(prefix + n);
      struct stat st;
      if (lstat((host + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        Walk(host + "/" + n, prefix + n + "/", out);
    }
    closedir(d);
  }
};

// An entry whose header states any size and CRC over a stored stream of
// `plain`: the stream may then hold more or fewer bytes than the header says.
void AppendStated(Bytes& out, const std::string& name, const Bytes& plain, uint32_t sizeCom,
                  uint32_t crc) {
  Bytes stream = fixture::StoredStream(plain);
  KLM_Header h = {};
  h._NamLen = static_cast<uint8_t>(name.size());
  h._Date = fixture::Date(1997, 10, 17);
  h._SizeCom = sizeCom;
  h._NextFile = static_cast<uint32_t>(KLM_SIZE + name.size() + stream.size());
  h._FileCRC = crc;
  SealKlmHeader(&h);
  uint8_t b[KLM_SIZE];
  KlmToBytes(h, b);
  out.insert(out.end(), b, b + KLM_SIZE);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), stream.begin(), stream.end());
}

Bytes Prefix(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<long>(n));
}

TEST_F(ExtractSafety, WrongPasswordMakesNoFileAndTouchesNone) {
  Write("PW.PEL", fixture::ProtectedArchive("opensesame", {Plain("S.TXT", "secret s"),
                                                           Plain("DOCS\\N.TXT", "secret n")}));
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"e, wrong password", {"e", "-o+", "-p'opensesamE'", "PW", "*.*", "OUT"}},
      {"x, wrong password", {"x", "-y", "-p'opensesamE'", "PW", "*.*", "OUT"}},
      {"e, no password", {"e", "-o+", "PW", "*.*", "OUT"}},
      {"x, empty password", {"x", "-o+", "-p''", "PW", "*.*", "OUT"}},
  };
  for (const auto& c : cases) {
    WriteText("OUT/S.TXT", "precious");
    xcli::Result r = Pel(c.args);
    EXPECT_EQ("precious", Text("OUT/S.TXT")) << c.what;
    EXPECT_EQ(std::vector<std::string>{"S.TXT"}, Tree("OUT")) << c.what;
    EXPECT_EQ(2, Count(r.out, "BAD!")) << c.what << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Done, 2 file(s) processed, 2 error(s), "))
        << c.what << "\n"
        << r.out;
    EXPECT_EQ(0, Count(r.err, "== Exist ==")) << c.what;
    EXPECT_EQ(2, r.status) << c.what;
  }
  // The right one opens it.
  xcli::Result good = Pel({"x", "-o+", "-p'opensesame'", "PW", "*.*", "OUT"});
  EXPECT_EQ("secret s", Text("OUT/S.TXT"));
  EXPECT_EQ("secret n", Text("OUT/DOCS/N.TXT"));
  EXPECT_EQ(1, good.status) << good.out << good.err;
}

// Entries that are damaged in each way the reader can see: the CRC, more
// data than the header's size, less data than it, a size far beyond the data.
TEST_F(ExtractSafety, DamagedEntryNeverReplacesAFile) {
  Bytes text = fixture::Text(5000);
  Bytes a;
  fixture::AppendMain(a);
  fixture::AppendEntry(a, Plain("GOOD.TXT", "good"));
  size_t crcAt = fixture::AppendEntry(a, Plain("CRC.TXT", "flipped data"));
  a[crcAt + KLM_SIZE + 7 + 7] ^= 0x20;  // "flipped" becomes "Flipped"
  AppendStated(a, "LONG.TXT", text, 100, fixture::Crc32(Prefix(text, 100)));
  AppendStated(a, "SHORT.TXT", Prefix(text, 50), 5000, fixture::Crc32(Prefix(text, 50)));
  AppendStated(a, "HUGE.TXT", Prefix(text, 100), 0xFFFFFFFFu, fixture::Crc32(Prefix(text, 100)));
  Write("ARCH.PEL", a);

  const struct {
    const char* name;
    std::string kept;  // what a new file of that name gets
  } damaged[] = {
      {"CRC.TXT", "Flipped data"},
      {"LONG.TXT", std::string(text.begin(), text.begin() + 100)},
      {"SHORT.TXT", std::string(text.begin(), text.begin() + 50)},
      {"HUGE.TXT", std::string(text.begin(), text.begin() + 100)},
  };
  for (bool existing : {true, false}) {
    std::string out = existing ? "OLD" : "NEW";
    if (existing) {
      WriteText(out + "/GOOD.TXT", "old good");
      for (const auto& d : damaged) WriteText(out + "/" + d.name, std::string("old ") + d.name);
    }
    xcli::Result r = Pel({"e", "-o+", "ARCH", "*.*", out});
    EXPECT_EQ("good", Text(out + "/GOOD.TXT")) << out;
    for (const auto& d : damaged) {
      std::string want = existing ? std::string("old ") + d.name : d.kept;
      EXPECT_EQ(want, Text(out + "/" + d.name)) << out << " " << d.name;
    }
    // No temporary file is left behind.
    EXPECT_EQ(5u, Tree(out).size()) << out;
    EXPECT_EQ(4, Count(r.out, "BAD!")) << out << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Done, 5 file(s) processed, 4 error(s), "))
        << out << "\n"
        << r.out;
    EXPECT_EQ(2, r.status) << out;
  }

  // Testing finds the same four, and writes nothing.
  xcli::Result t = Pel({"t", "ARCH"});
  EXPECT_EQ(1, Count(t.out, "Ok!")) << t.out;
  EXPECT_EQ(4, Count(t.out, "BAD!")) << t.out;
  EXPECT_EQ(2, t.status);
  EXPECT_FALSE(Has("GOOD.TXT"));
}

// Links placed where the files would go; nothing outside the destination
// may change, whichever way the name is reached.
TEST_F(ExtractSafety, NothingIsWrittenThroughALink) {
  const std::string outside = dir + "/OUTSIDE";
  const struct {
    const char* what;
    const char* command;
    std::string stored;
    std::string link;     // below OUT
    std::string target;   // what it points to
    bool refused;         // the entry is refused (else it is written as a plain file)
    std::string written;  // below OUT: the plain file made, when not refused
  } cases[] = {
      {"file link at the name", "x", "FLINK", "FLINK", outside + "/TARGET.TXT", false, "FLINK"},
      {"file link at the name, e", "e", "D\\FLINK", "FLINK", outside + "/TARGET.TXT", false,
       "FLINK"},
      {"file link under its 8.3 alias", "x", "LONGLI~1.TXT", "longlinkname.txt",
       outside + "/TARGET.TXT", false, "longlinkname.txt"},
      {"directory link below the destination", "x", "SUB\\F.TXT", "SUB", outside + "/DIR", true,
       ""},
      {"directory link deeper down", "x", "A\\SUB\\F.TXT", "A/SUB", outside + "/DIR", true, ""},
      {"directory link at the name", "e", "DLINK", "DLINK", outside + "/DIR", true, ""},
      {"dangling link at the name", "x", "GONE.TXT", "GONE.TXT", outside + "/NOWHERE.TXT", true,
       ""},
      {"link at the temporary name", "x", "T.TXT", "PELX0000.)X(", outside + "/TARGET.TXT", false,
       "T.TXT"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, system(("rm -rf " + xcli::Quote(dir + "/OUT") + " " + xcli::Quote(outside) +
                         "; mkdir -p " + xcli::Quote(outside + "/DIR"))
                            .c_str()));
    WriteText("OUTSIDE/TARGET.TXT", "original");
    Link(c.target, "OUT/" + c.link);
    MakeArchive("ARCH.PEL", {Plain(c.stored, "payload")});
    xcli::Result r = Pel({c.command, "-y", "ARCH", "*.*", "OUT"});
    EXPECT_EQ("original", Text("OUTSIDE/TARGET.TXT")) << c.what;
    EXPECT_EQ((std::vector<std::string>{"DIR", "TARGET.TXT"}), Tree("OUTSIDE")) << c.what;
    if (c.refused) {
      EXPECT_TRUE(IsLink("OUT/" + c.link)) << c.what;
      EXPECT_EQ(2, r.status) << c.what;
      EXPECT_EQ(0, Count(r.out, "Ok!")) << c.what << "\n" << r.out;
    } else {
      EXPECT_FALSE(IsLink("OUT/" + c.written)) << c.what;
      EXPECT_EQ("payload", Text("OUT/" + c.written)) << c.what;
      EXPECT_EQ(1, r.status) << c.what << "\n" << r.out << r.err;
    }
  }
}

TEST_F(ExtractSafety, DirectoryLinkIsNamedInTheRefusal) {
  ASSERT_EQ(0, system(("mkdir -p " + xcli::Quote(dir + "/ELSEWHERE")).c_str()));
  Link(dir + "/ELSEWHERE", "OUT/SUB");
  MakeArchive("ARCH.PEL", {Plain("SUB\\F.TXT", "payload"), Plain("G.TXT", "g")});
  xcli::Result r = Pel({"x", "ARCH", "*.*", "OUT"});
  EXPECT_EQ(1, Count(r.out, " Link on the path refused: SUB\\F.TXT")) << r.out;
  EXPECT_EQ("g", Text("OUT/G.TXT"));
  EXPECT_TRUE(Tree("ELSEWHERE").empty());
  EXPECT_NE(std::string::npos, r.out.find("Done, 1 file(s) processed, 1 error(s), ")) << r.out;
}

TEST_F(ExtractSafety, ControlBytesInStoredNamesAreShownAsQuestionMarksAndRefused) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"A\rB.TXT", "A?B.TXT"},
      {"C\x1b[2JD.TXT", "C?[2JD.TXT"},
      {"E\x7f"
       "F.TXT",
       "E?F.TXT"},
      {"DIR\x01\\G.TXT", "DIR?\\G.TXT"},
      {"H\nI.TXT", "H?I.TXT"},
  };
  std::vector<Entry> entries = {Plain("OK.TXT", "ok")};
  for (const auto& n : names) entries.push_back(Plain(n.first, "x"));
  MakeArchive("ARCH.PEL", entries);
  // None of the names' own control bytes reaches the output (the program's
  // line ends and carriage returns are its own).
  auto noControls = [&](const std::string& text) {
    for (char c : text)
      if (c == '\x1b' || c == '\x01' || c == '\x7f') return false;
    for (const auto& n : names)
      if (text.find(n.first) != std::string::npos) return false;
    return text.find("A\rB") == std::string::npos && text.find("H\nI") == std::string::npos;
  };

  for (const char* cmd : {"e", "x"}) {
    std::string out = std::string("OUT_") + cmd;
    xcli::Result r = Pel({cmd, "ARCH", "*.*", out});
    EXPECT_EQ(std::vector<std::string>{"OK.TXT"}, Tree(out)) << cmd;
    for (const auto& n : names)
      EXPECT_EQ(1, Count(r.out, "Unsafe name refused: " + n.second)) << cmd << "\n" << r.out;
    EXPECT_TRUE(noControls(r.out)) << cmd;
    EXPECT_TRUE(noControls(r.err)) << cmd;
    EXPECT_NE(std::string::npos, r.out.find("Done, 1 file(s) processed, 5 error(s), "))
        << cmd << "\n"
        << r.out;
    EXPECT_EQ(2, r.status) << cmd;
  }
  // Testing prints the names too; skipping them shows nothing raw either.
  xcli::Result t = Pel({"t", "ARCH"});
  EXPECT_TRUE(noControls(t.out));
  EXPECT_NE(std::string::npos, t.out.find("A?B.TXT")) << t.out;
  EXPECT_EQ(6, Count(t.out, "Ok!")) << t.out;
  xcli::Result s = Pel({"e", "ARCH", "OK.TXT", "ONE"});
  EXPECT_TRUE(noControls(s.out));
  EXPECT_TRUE(noControls(s.err));
}

}  // namespace
