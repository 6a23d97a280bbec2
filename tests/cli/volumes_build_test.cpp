// The real pel writing split archives: the volumes' sizes, names and headers,
// the portions of a split entry, the next-disk question on drives A: and B:,
// the automatic size on a nearly full drive, and a chain that is either
// complete or gone whatever write or rename fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "platform/backend.h"
#include "records/globals.h"
#include "support/build_support.h"
#include "support/fault_run.h"

using buildtest::Bytes;
using buildtest::Pel;
using buildtest::PelRun;
using buildtest::Tree;

namespace {

// One entry header of a volume and what follows it there.
struct Portion {
  std::string Name;
  KLM_Header Header;
  Bytes Data;  // this volume's part of the entry's compressed data
};

struct Volume {
  std::string File;  // host path
  size_t Size = 0;
  ARH_Header Main = {};
  std::vector<Portion> Portions;
  bool Valid = false;
};

// Reads a volume: an entry of _Flag 2 or 3 is the volume's last and its data
// runs to the end of the file; the others end where _NextFile says.
Volume ReadVolume(const std::string& path) {
  Volume v;
  v.File = path;
  Bytes b = buildtest::ReadBytes(path);
  v.Size = b.size();
  if (b.size() < ARH_SIZE || CheckArhHeader(b.data(), ARH_SIZE) != 0) return v;
  ArhFromBytes(b.data(), &v.Main);
  size_t pos = ARH_SIZE;
  while (pos < b.size()) {
    if (b.size() - pos < KLM_SIZE) return v;
    Portion p;
    KlmFromBytes(b.data() + pos, &p.Header);
    if (CheckKlmHeader(p.Header) != 0) return v;
    size_t data = pos + KLM_SIZE + p.Header._NamLen;
    if (data > b.size()) return v;
    p.Name.assign(reinterpret_cast<const char*>(b.data()) + pos + KLM_SIZE, p.Header._NamLen);
    bool continues = p.Header._Flag == FLAG_FIRST || p.Header._Flag == FLAG_MIDDLE;
    size_t end = continues ? b.size() : pos + p.Header._NextFile;
    if (end < data || end > b.size()) return v;
    p.Data.assign(b.begin() + static_cast<long>(data), b.begin() + static_cast<long>(end));
    v.Portions.push_back(p);
    pos = end;
  }
  v.Valid = true;
  return v;
}

// The host names of the chain: ARCH.PEL, ARCH.X00 ...
std::string VolumePath(const std::string& dir, int n) {
  char ext[8];
  if (n < 0)
    snprintf(ext, sizeof ext, "PEL");
  else
    snprintf(ext, sizeof ext, n < 100 ? "X%02d" : "%03d", n);
  return dir + "/ARCH." + ext;
}

std::vector<Volume> ReadChain(const std::string& dir) {
  std::vector<Volume> chain;
  for (int n = -1; buildtest::Exists(VolumePath(dir, n)); n++)
    chain.push_back(ReadVolume(VolumePath(dir, n)));
  return chain;
}

bool AnyVolumeLeft(const std::string& dir) {
  for (int n = -1; n < 5; n++)
    if (buildtest::Exists(VolumePath(dir, n))) return true;
  return buildtest::Exists(dir + "/PEL_1890.)1(");
}

struct Joined {
  std::string Name;
  KLM_Header Last;  // header of the portion that ended the entry
  Bytes Data;
};

// Follows the chain entry by entry, joining the portions of split entries;
// `why` says where a flag or a _NextFile breaks the rules of a split.
std::vector<Joined> JoinChain(const std::vector<Volume>& chain, std::string* why) {
  std::vector<Joined> entries;
  bool open = false;  // an entry goes on in the next volume
  for (size_t k = 0; k < chain.size(); k++) {
    const Volume& v = chain[k];
    if (!v.Valid) return *why = v.File + " does not read", entries;
    if (v.Main._Commented != 0 && k > 0) return *why = v.File + " claims a comment", entries;
    for (size_t i = 0; i < v.Portions.size(); i++) {
      const Portion& p = v.Portions[i];
      uint8_t flag = p.Header._Flag;
      bool continued = flag == FLAG_LAST || flag == FLAG_MIDDLE;
      if (continued != (open && i == 0)) return *why = v.File + ": flag out of order", entries;
      if (continued && p.Name != entries.back().Name) return *why = v.File + ": name", entries;
      size_t headerEnd = KLM_SIZE + p.Header._NamLen;
      uint32_t expectNext = 0;
      if (flag == FLAG_FIRST) expectNext = static_cast<uint32_t>(v.Size - ARH_SIZE);
      if (flag == FLAG_MIDDLE) expectNext = MIDDLE_NEXTFILE;
      if (flag == FLAG_LAST || flag == FLAG_WHOLE)
        expectNext = static_cast<uint32_t>(headerEnd + p.Data.size());
      if (p.Header._NextFile != expectNext) return *why = v.File + ": _NextFile", entries;
      if (!continued) entries.push_back(Joined{p.Name, p.Header, {}});
      entries.back().Data.insert(entries.back().Data.end(), p.Data.begin(), p.Data.end());
      entries.back().Last = p.Header;
      open = flag == FLAG_FIRST || flag == FLAG_MIDDLE;
      if (open && i + 1 != v.Portions.size()) return *why = v.File + ": split not last", entries;
    }
  }
  if (open) *why = "the last volume leaves an entry open";
  return entries;
}

// Decodes joined entries through a single-file archive made of them.
bool DecodeJoined(const Joined& e, Bytes* out) {
  Tree t;
  Bytes file(ARH_SIZE);
  ARH_Header main;
  FillArhHeader(&main, 0, 0, 0, 0);
  ArhToBytes(main, file.data());
  KLM_Header h = e.Last;
  h._Flag = FLAG_WHOLE;
  h._NextFile = static_cast<uint32_t>(KLM_SIZE + e.Name.size() + e.Data.size());
  SealKlmHeader(&h);
  Bytes header(KLM_SIZE);
  KlmToBytes(h, header.data());
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), e.Name.begin(), e.Name.end());
  file.insert(file.end(), e.Data.begin(), e.Data.end());
  t.Put("ONE.PEL", file);
  buildtest::Archive a = buildtest::ReadArchive(t / "ONE.PEL");
  if (!a.Valid || a.Entries.size() != 1) return false;
  return buildtest::DecodeEntry(buildtest::DosPath(t / "ONE.PEL"), a.Main, a.Entries[0], "", out);
}

// The whole chain is there and every file comes back from it.
void ExpectChainHolds(const std::string& dir, const std::map<std::string, Bytes>& files,
                      const std::string& label) {
  std::string why;
  std::vector<Joined> entries = JoinChain(ReadChain(dir), &why);
  EXPECT_EQ("", why) << label;
  ASSERT_EQ(files.size(), entries.size()) << label;
  for (const Joined& e : entries) {
    auto it = files.find(e.Name);
    ASSERT_NE(files.end(), it) << label << " " << e.Name;
    Bytes got;
    EXPECT_TRUE(DecodeJoined(e, &got)) << label << " " << e.Name;
    EXPECT_EQ(it->second, got) << label << " " << e.Name;
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class VolumesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
  }
  void Source(const std::string& name, const Bytes& bytes) {
    t.Put(name, bytes);
    files[name] = bytes;
  }
  Tree t;
  std::map<std::string, Bytes> files;
};

TEST_F(VolumesCli, AFileSplitOverThreeVolumesLosesAndDoublesNoByte) {
  Source("R.BIN", buildtest::NoiseBytes(119800));
  PelRun r = Pel(t.Dir, {"a", "-v2", "-m0", "ARCH", "R.BIN"});
  EXPECT_EQ(1, r.Status) << r.Out << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find(" \xe2\x96\xa0 Using   50 K volume.")) << r.Out;
  for (const char* ext : {"X00", "X01"}) {
    // A line of its own, below the status line of the file it splits.
    std::string line = std::string(" Storing   R.BIN\n Creating PEL Volume Archive ") +
                       buildtest::DosPath(t.Dir) + "\\ARCH." + ext + "\n";
    EXPECT_NE(std::string::npos, r.Out.find(line)) << ext << "\n" << r.Out;
  }
  std::vector<Volume> chain = ReadChain(t.Dir);
  ASSERT_EQ(3u, chain.size());
  EXPECT_FALSE(t.Has("ARCH.X02"));
  EXPECT_FALSE(t.Has("PEL_1890.)1("));
  EXPECT_EQ(ARH_SIZE + 51200u, chain[0].Size);
  EXPECT_EQ(ARH_SIZE + 51200u, chain[1].Size);
  const uint8_t flags[] = {FLAG_FIRST, FLAG_MIDDLE, FLAG_LAST};
  const uint32_t next[] = {51200, MIDDLE_NEXTFILE, static_cast<uint32_t>(chain[2].Size - ARH_SIZE)};
  for (size_t k = 0; k < 3; k++) {
    ASSERT_TRUE(chain[k].Valid) << k;
    EXPECT_EQ(2, chain[k].Main._Vol) << k;
    EXPECT_EQ(0, chain[k].Main._Commented) << k;
    ASSERT_EQ(1u, chain[k].Portions.size()) << k;
    const KLM_Header& h = chain[k].Portions[0].Header;
    EXPECT_EQ(flags[k], h._Flag) << k;
    EXPECT_EQ(next[k], h._NextFile) << k;
    EXPECT_EQ(119800u, h._SizeCom) << k;
    EXPECT_EQ("R.BIN", chain[k].Portions[0].Name) << k;
  }
  EXPECT_EQ(buildtest::Crc32(files["R.BIN"]), chain[2].Portions[0].Header._FileCRC);

  // The compressed stream does not depend on the volumes: joined, the
  // portions are the data of the same file packed into one archive.
  Tree single;
  single.Put("R.BIN", files["R.BIN"]);
  ASSERT_EQ(1, Pel(single.Dir, {"a", "-m0", "ARCH", "R.BIN"}).Status);
  buildtest::Archive one = buildtest::ReadArchive(single / "ARCH.PEL");
  ASSERT_EQ(1u, one.Entries.size());
  Bytes expected(one.Entries[0].Raw.begin() + KLM_SIZE + 5, one.Entries[0].Raw.end());
  std::string why;
  std::vector<Joined> joined = JoinChain(chain, &why);
  EXPECT_EQ("", why);
  ASSERT_EQ(1u, joined.size());
  EXPECT_EQ(expected, joined[0].Data);
  ExpectChainHolds(t.Dir, files, "three volumes");
}

TEST_F(VolumesCli, EntriesBeforeAndAfterASplitAreOrdinary) {
  t.Put("NOTE.CMT", "the comment\r\n");
  Source("A.TXT", buildtest::TextBytes(3000, 1));
  Source("B.BIN", buildtest::NoiseBytes(60000, 2));
  Source("C.TXT", buildtest::TextBytes(2000, 3));
  PelRun r = Pel(t.Dir, {"a", "-v2", "-c'NOTE.CMT'", "ARCH", "*.*"});
  EXPECT_NE(std::string::npos, r.Out.find("Done, 5 file(s) processed")) << r.Out;
  std::vector<Volume> chain = ReadChain(t.Dir);
  ASSERT_EQ(2u, chain.size());
  ASSERT_TRUE(chain[0].Valid && chain[1].Valid);
  EXPECT_EQ(1, chain[0].Main._Commented);
  EXPECT_EQ(0, chain[1].Main._Commented);
  // In the walk's order; only B.BIN is split.
  const std::vector<std::pair<std::string, int>> expected[2] = {
      {{"COMMENT", FLAG_WHOLE}, {"A.TXT", FLAG_WHOLE}, {"B.BIN", FLAG_FIRST}},
      {{"B.BIN", FLAG_LAST}, {"C.TXT", FLAG_WHOLE}, {"NOTE.CMT", FLAG_WHOLE}}};
  for (size_t k = 0; k < 2; k++) {
    std::vector<std::pair<std::string, int>> seen;
    for (const Portion& p : chain[k].Portions) seen.push_back({p.Name, p.Header._Flag});
    EXPECT_EQ(expected[k], seen) << k;
  }
  // _NextFile of a first portion counts every byte of its volume.
  ASSERT_EQ(3u, chain[0].Portions.size());
  EXPECT_EQ(chain[0].Size - ARH_SIZE, chain[0].Portions[2].Header._NextFile);
  EXPECT_GT(chain[0].Portions[2].Header._NextFile, KLM_SIZE + 5 + chain[0].Portions[2].Data.size());
  files["NOTE.CMT"] = t.Get("NOTE.CMT");
  files["COMMENT"] = t.Get("NOTE.CMT");
  ExpectChainHolds(t.Dir, files, "around a split");
}

TEST_F(VolumesCli, TheWalkNeverPacksTheChainItWrites) {
  // Directories are walked in order: Z, which holds the archive, after the
  // volumes have appeared in it. A file of the chain's name that this run
  // does not write (here beyond the volumes it needs) is a file like any
  // other.
  t.Put("A/BIG.BIN", buildtest::NoiseBytes(70000, 4));
  t.Put("Z/OLD.TXT", "old");
  t.Put("Z/ARCH.X07", "a volume of an older chain of that name");
  PelRun r = Pel(t.Dir, {"a", "-v2", "-r", "Z\\ARCH", "*.*"});
  EXPECT_EQ(1, r.Status) << r.Err;
  std::string why;
  std::vector<Joined> entries = JoinChain(ReadChain(t / "Z"), &why);
  EXPECT_EQ("", why);
  std::vector<std::string> names;
  for (const Joined& e : entries) names.push_back(e.Name);
  EXPECT_EQ((std::vector<std::string>{"A\\BIG.BIN", "Z\\ARCH.X07", "Z\\OLD.TXT"}), names) << r.Out;
}

TEST_F(VolumesCli, TheNextDiskIsAskedForOnDrivesAAndBOnly) {
  Tree disk;
  const struct {
    const char* what;
    char drive;  // 0: the temporary directory on C:
    std::vector<std::string> switches;
    std::string answers;  // a line each: Enter (or y) Yes, n No, a All
    size_t questions;
    size_t processed;
  } cases[] = {
      {"Yes, Yes", 'A', {}, "\ny\n", 2, 2},
      {"No packs the file to its end, then stops", 'A', {}, "n\n", 2, 1},
      {"All asks no more", 'B', {}, "a\n", 1, 2},
      {"end of input reads as Esc: go on", 'A', {}, "", 2, 2},
      {"y never asks", 'A', {"-y"}, "", 0, 2},
      {"C: never asks", 0, {}, "", 0, 2},
  };
  Source("R1.BIN", buildtest::NoiseBytes(110000, 5));
  Source("R2.BIN", buildtest::TextBytes(1000, 6));
  for (const auto& c : cases) {
    if (system(("rm -f " + buildtest::Quote(disk.Dir) + "/*").c_str()) != 0) FAIL();
    std::string env, archive = "ARCH";
    if (c.drive) {
      env = "PEL_DRIVES=" + buildtest::Quote(std::string(1, c.drive) + "=" + disk.Dir);
      archive = std::string(1, c.drive) + ":\\ARCH";
    } else {
      archive = buildtest::DosPath(disk.Dir) + "\\ARCH";
    }
    std::vector<std::string> args = {"a", "-v2"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.insert(args.end(), {archive, "R?.BIN"});
    PelRun r = Pel(t.Dir, args, &c.answers, "", env);
    EXPECT_EQ(c.questions, Count(r.Err, "==Volumes==")) << c.what << "\n" << r.Err;
    EXPECT_EQ(c.questions, Count(r.Err, "Create Next Volume ?")) << c.what;
    char done[64];
    snprintf(done, sizeof done, "Done, %zu file(s) processed", c.processed);
    EXPECT_NE(std::string::npos, r.Out.find(done)) << c.what << "\n" << r.Out;
    std::map<std::string, Bytes> expected = files;
    if (c.processed == 1) expected.erase("R2.BIN");
    ExpectChainHolds(disk.Dir, expected, c.what);
  }
}

TEST_F(VolumesCli, UpdatesAndPasswordsAreRefusedForAChain) {
  Source("R.BIN", buildtest::NoiseBytes(60000, 7));
  ASSERT_EQ(1, Pel(t.Dir, {"a", "-v2", "ARCH"}).Status);
  Bytes first = t.Get("ARCH.PEL"), second = t.Get("ARCH.X00");
  ASSERT_FALSE(second.empty());
  const struct {
    std::vector<std::string> args;
    const char* line1;
    const char* line2;
  } cases[] = {
      {{"a", "ARCH"}, "Can not UPDATE VOLUMED archives", "or normal archives with new volume"},
      {{"a", "-v2", "ARCH"},
       "Can not UPDATE VOLUMED archives",
       "or normal archives with new volume"},
      {{"a", "-p'key'", "ARCH"}, "Cannot create multi-volumes with", " Password "},
  };
  Source("NEW.TXT", buildtest::TextBytes(500));
  for (const auto& c : cases) {
    PelRun r = Pel(t.Dir, c.args);
    EXPECT_NE(std::string::npos, r.Err.find(c.line1)) << c.args[1] << "\n" << r.Err;
    EXPECT_NE(std::string::npos, r.Err.find(c.line2)) << c.args[1];
    EXPECT_EQ(first, t.Get("ARCH.PEL")) << c.args[1];
    EXPECT_EQ(second, t.Get("ARCH.X00")) << c.args[1];
    EXPECT_FALSE(t.Has("ARCH.X01")) << c.args[1];
  }
}

// ---- The automatic size on a nearly full drive -------------------------------------

// pel run with its standard input on a pipe: `step` sees the error output
// whenever it grows and may act and answer; it returns false once it is done.
struct Conversation {
  int Status = -1;
  std::string Err;
  std::string Out;
};
template <typename Step>
Conversation Converse(const std::string& dir, const std::vector<std::string>& args,
                      const std::string& env, Step step) {
  Conversation c;
  Tree io;
  int in[2];
  if (pipe(in) != 0) return c;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(in[0]);
    close(in[1]);
    return c;
  }
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    int out = open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(99);
    setenv("PEL_DRIVES", env.c_str(), 1);
    std::string prog = std::string(PEL_BIN_DIR) + "/pel";
    std::vector<char*> argv = {prog.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(98);
  }
  close(in[0]);
  bool talking = true;
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    if (talking) {
      std::string answer;
      talking = step(buildtest::ReadText(io / "err"), &answer);
      if (!answer.empty() && write(in[1], answer.data(), answer.size()) < 0) talking = false;
      if (!talking) close(in[1]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (talking) close(in[1]);
  c.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.Err = buildtest::ReadText(io / "err");
  c.Out = buildtest::ReadText(io / "out");
  return c;
}

TEST_F(VolumesCli, AutoVolumesFillTheDiskAndWaitForRoomForTheNext) {
  Tree disk, shelf;
  Source("R.BIN", buildtest::NoiseBytes(90000, 8));
  std::string env = "A=" + disk.Dir + ":60000";
  // The first volume takes the disk; the user then puts it aside (another
  // disk) and the next volume gets the room.
  int stage = 0;
  Conversation c =
      Converse(t.Dir, {"a", "-v1", "-y", "A:\\ARCH", "R.BIN"}, env,
               [&](const std::string& err, std::string* answer) {
                 if (stage == 0 && err.find("FREE SPACE !") != std::string::npos) {
                   EXPECT_EQ(0, rename((disk / "ARCH.PEL").c_str(), (shelf / "ARCH.PEL").c_str()));
                   *answer = "\n\n";  // Ok, then Yes: look again
                   stage = 1;
                 }
                 return stage == 0;
               });
  EXPECT_EQ(1, c.Status) << c.Out << c.Err;
  EXPECT_EQ(1u, Count(c.Err, "Not Enough")) << c.Err;
  EXPECT_EQ(1u, Count(c.Err, "FREE SPACE !")) << c.Err;
  Volume first = ReadVolume(shelf / "ARCH.PEL");
  ASSERT_TRUE(first.Valid);
  EXPECT_EQ(1, first.Main._Vol);
  // The first volume's limit is the room left after its empty file, less 2048.
  EXPECT_EQ(ARH_SIZE + 60000u - 2048u, first.Size);
  ASSERT_EQ(0, rename((shelf / "ARCH.PEL").c_str(), (disk / "ARCH.PEL").c_str()));
  ExpectChainHolds(disk.Dir, files, "auto");
}

TEST_F(VolumesCli, AutoWithNoRoomAndNoOneToAskLeavesNothing) {
  Tree disk;
  Source("R.BIN", buildtest::NoiseBytes(90000, 8));
  std::string env = "PEL_DRIVES=" + buildtest::Quote("A=" + disk.Dir + ":60000");
  PelRun r = Pel(t.Dir, {"a", "-v1", "-y", "A:\\ARCH", "R.BIN"}, nullptr, "", env);
  EXPECT_EQ(3, r.Status) << r.Out << r.Err;
  EXPECT_NE(std::string::npos, r.Err.find("FREE SPACE !")) << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("Abnormal program termination")) << r.Out;
  EXPECT_FALSE(AnyVolumeLeft(disk.Dir));
  EXPECT_TRUE(t.Has("R.BIN"));
}

TEST_F(VolumesCli, AVolumeThatCannotBeCreatedEndsTheProgram) {
  Source("R.BIN", buildtest::NoiseBytes(60000, 9));
  // A directory holds the second volume's name.
  ASSERT_EQ(0, mkdir((t / "ARCH.X00").c_str(), 0755));
  PelRun r = Pel(t.Dir, {"m", "-v2", "ARCH", "R.BIN"});
  EXPECT_EQ(3, r.Status) << r.Out << r.Err;
  EXPECT_NE(std::string::npos, r.Out.find("Abnormal program termination")) << r.Out;
  EXPECT_FALSE(t.Has("ARCH.PEL"));
  EXPECT_FALSE(t.Has("PEL_1890.)1("));
  EXPECT_EQ(files["R.BIN"], t.Get("R.BIN")) << "a moved file stays when its archive is gone";
}

// ---- Failures at every write and rename ---------------------------------------------

using support::RunWithFault;

TEST_F(VolumesCli, AFailedWriteOrRenameLeavesTheWholeChainOrNothing) {
  Source("A.TXT", buildtest::TextBytes(30000, 1));
  Source("B.BIN", buildtest::NoiseBytes(70000, 2));
  const std::vector<std::string> args = {"a", "-v2", "ARCH", "*.*"};
  int writes = RunWithFault(t.Dir, args, FAULT_WRITE, 0, FAULT_NONE).operations;
  ExpectChainHolds(t.Dir, files, "no fault");
  ASSERT_GT(writes, 3);
  if (system(("rm -f " + buildtest::Quote(t.Dir) + "/ARCH.*").c_str()) != 0) FAIL();
  int renames = RunWithFault(t.Dir, args, FAULT_RENAME, 0, FAULT_NONE).operations;
  EXPECT_EQ(1, renames) << "the first volume takes the archive's name";
  const struct {
    FaultOp op;
    FaultKind kind;
    int count;
  } plans[] = {{FAULT_WRITE, FAULT_SHORT, writes},
               {FAULT_WRITE, FAULT_DISK_FULL, writes},
               {FAULT_WRITE, FAULT_IO, writes},
               {FAULT_RENAME, FAULT_IO, renames}};
  int whole = 0, none = 0;
  for (const auto& p : plans) {
    for (int n = 1; n <= p.count; n++) {
      if (system(("rm -f " + buildtest::Quote(t.Dir) + "/ARCH.*").c_str()) != 0) FAIL();
      support::FaultRun o = RunWithFault(t.Dir, args, p.op, n, p.kind);
      std::string label = "op " + std::to_string(p.op) + " kind " + std::to_string(p.kind) + " n " +
                          std::to_string(n) + " exit " + std::to_string(o.exitCode);
      EXPECT_FALSE(t.Has("PEL_1890.)1(")) << label;
      if (!AnyVolumeLeft(t.Dir)) {
        none++;
        EXPECT_NE(FAULT_SHORT, p.kind) << label << ": a short write is only slower";
        continue;
      }
      whole++;
      ExpectChainHolds(t.Dir, files, label);
    }
  }
  EXPECT_GT(whole, 0);
  EXPECT_GT(none, 0);
}

}  // namespace
