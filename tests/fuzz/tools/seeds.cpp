// The seed writer of the fuzz programs: `fuzz_seeds DIR` writes, for each
// target, a few small inputs into DIR/TARGET that reach deep into what the
// target is named for (archives packed by the engine itself at several
// levels, with and without a password, split into volumes, and the hostile
// names and sizes the extraction checks are about). Nothing of it is kept
// in git: the build makes it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "support/volume_builder.h"

namespace {

using fuzz::Bytes;
using fuzz::MadeEntry;

// Set by main before the first seed is written; Seed builds its paths from it.
std::string Out;
int Written;

// Writes one input file to Out/target/name and counts it. The results of mkdir are ignored because
// the folder usually exists from the previous seed; a folder that really cannot be made shows up
// as a failing fopen.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string dir = Out + "/" + target;
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  // The order matters: an empty seed skips fwrite and still leaves a file of length zero, and
  // fclose is part of the test because buffered bytes may fail to reach the disk only then. A
  // failure ends the program with status 1, so a partial set of seeds does not pass for a whole
  // one.
  if (!f || (bytes.size() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
      fclose(f) != 0) {
    fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    exit(1);
  }
  Written++;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
Bytes Byte(uint8_t b) {
  // Parentheses give one byte of value b; braces would give the two bytes 1 and b.
  return Bytes(1, b);
}

// Size and CRC flag stay at MadeEntry's defaults; a caller that wants a lying entry changes
// SizeCom or BadCrc afterwards.
MadeEntry Entry(const std::string& name, const Bytes& plain, uint8_t level = 3) {
  MadeEntry e;
  e.Name = name;
  e.Plain = plain;
  e.Level = level;
  return e;
}

void Roundtrip() {
  // With byte 0 from 0 to 7 just the level bits are set: no password, no spreading and read size
  // choice 0.
  Bytes text = fuzz::TextBytes(3000), noise = fuzz::NoiseBytes(700);
  for (uint8_t level = 0; level < 8; level++)
    Seed("roundtrip", "text-m" + std::to_string(level), Join({Byte(level), text}));
  // 0x13 is level 3 with read size choice 1, which the target's table turns into reads of 1 byte.
  Seed("roundtrip", "noise", Join({Byte(0x13), noise}));
  // 0x0D is level 5 plus the password bit, so a length byte must follow; 6 is the length of
  // SECRET.
  Seed("roundtrip", "password", Join({Byte(0x0D), Byte(6), Text("SECRET"), text}));
  // 0x87 is level 7 plus the spread bit: 900 bytes are repeated up to 300000, which takes 333 full
  // copies and a last one of 300 bytes.
  Seed("roundtrip", "spread", Join({Byte(0x87), fuzz::TextBytes(900, 5)}));
  // 0xC2 is level 2, the spread bit and read size choice 4 (4097 bytes); 1500 bytes fill the
  // 300000 in exactly 200 copies.
  Seed("roundtrip", "spread-noise", Join({Byte(0xC2), fuzz::NoiseBytes(1500, 9)}));
  Seed("roundtrip", "empty", Byte(0x05));
}

void Decoder() {
  // The decoder target: byte 0 picks the read size, the rest is a stream.
  for (uint8_t level : {0, 3, 7}) {
    // The level serves three times: as the second argument of TextBytes, as the packing level and,
    // in the seed's first byte, as the choice of read size.
    Bytes stream = fuzz::PackStream(fuzz::TextBytes(2500, level), level, "");
    Seed("decoder", "packed-m" + std::to_string(level), Join({Byte(level), stream}));
  }
  Seed("decoder", "stored", Join({Byte(2), fuzz::PackStream(fuzz::NoiseBytes(600), 5, "")}));
}

// Archives with everything the extraction checks are about: a good entry
// over the planted file, entries named after the planted links (also by the
// alias of the long one), an entry under the folder link, names that climb
// out or carry control bytes, an entry whose data decodes past its stated
// size and one whose CRC does not check.
std::vector<Bytes> HostileArchives() {
  // The order counts: Extract and Sfx give the archives at index 0 and 1 more option bytes than
  // the later ones, so a new archive put in front shifts that coverage.
  std::vector<Bytes> out;
  out.push_back(fuzz::MakeArchive({Entry("PLANTED.TXT", fuzz::TextBytes(200)),
                                   Entry("FLINK.TXT", Text("through a link\r\n")),
                                   Entry("DLINK\\INSIDE.TXT", Text("below a folder link\r\n"))}));
  out.push_back(fuzz::MakeArchive({Entry("FILELI~1.TXT", Text("through an alias\r\n"), 1),
                                   Entry("SUB\\DEEP\\F.TXT", fuzz::TextBytes(900), 7),
                                   Entry("..\\OUTSIDE\\TARGET.TXT", Text("climbing\r\n")),
                                   Entry("C:\\ROOT.TXT", Text("a drive\r\n")),
                                   Entry("A\rB.TXT", Text("a control byte\r\n"))}));
  // The data decodes to 5000 bytes while the header states 10.
  MadeEntry past = Entry("PAST.TXT", fuzz::TextBytes(5000), 5);
  past.SizeCom = 10;
  // It bears the planted file's name but fails its CRC, so extraction has to leave the planted
  // file as it was.
  MadeEntry bad = Entry("PLANTED.TXT", fuzz::TextBytes(300, 4), 2);
  bad.BadCrc = true;
  out.push_back(fuzz::MakeArchive({past, bad}));
  out.push_back(fuzz::MakeArchive(
      {Entry("COMMENT", Text("the comment\r\n")), Entry("NOTE.TXT", fuzz::NoiseBytes(400), 0)}, "",
      1));
  out.push_back(fuzz::MakeArchive({}));
  return out;
}

void Extract() {
  std::vector<Bytes> archives = HostileArchives();
  // x and e, every overwrite choice, a few answers to the questions.
  const uint8_t options[] = {0x01, 0x03, 0x05, 0x07, 0x00, 0x06, 0x21, 0x31, 0x49, 0x0F};
  // The first two archives get all ten option bytes; the other three get every second one, by the
  // parity of a + o. That makes 20 + 15 = 35 seeds.
  for (size_t a = 0; a < archives.size(); a++)
    for (size_t o = 0; o < sizeof options; o++)
      if ((a + o) % 2 == 0 || a < 2)
        Seed("extract", "a" + std::to_string(a) + "-o" + std::to_string(o),
             Join({Byte(options[o]), archives[a]}));
}

void Password() {
  Bytes secret = fuzz::MakeArchive({Entry("PLANTED.TXT", fuzz::TextBytes(700), 4),
                                    Entry("OTHER.TXT", Text("second entry\r\n"), 0)},
                                   "SECRET");
  Seed("password", "right", Join({Text("SECRET\n"), secret}));
  Seed("password", "wrong", Join({Text("WRONG\n"), secret}));
  // The line feed comes first, so the password is empty while the archive is protected.
  Seed("password", "empty", Join({Text("\n"), secret}));
  // 79 bytes is the longest password the target takes; with one more it would return before
  // running anything.
  Seed("password", "long",
       Join({Text(std::string(79, 'p') + "\n"),
             fuzz::MakeArchive({Entry("PLANTED.TXT", Text("long\r\n"))},
                               std::string(79, 'p').c_str())}));
  Seed("password", "unprotected",
       Join({Text("SECRET\n"), fuzz::MakeArchive({Entry("PLANTED.TXT", fuzz::TextBytes(80))})}));
}

// Puts the mark between volumes, not after the last, and stops after three volumes even if the
// chain is longer.
Bytes Chain(const volfix::Chain& chain) {
  Bytes out;
  for (size_t k = 0; k < chain.volumes.size() && k < 3; k++) {
    if (k) out.insert(out.end(), fuzz::VolumeMark, fuzz::VolumeMark + strlen(fuzz::VolumeMark));
    out.insert(out.end(), chain.volumes[k].begin(), chain.volumes[k].end());
  }
  return out;
}

void Volumes() {
  // One entry over three volumes, one that ends in the second; stored data
  // (noise) and packed data (text) cut at a few places.
  Bytes single = fuzz::MakeArchive({Entry("FIRST.TXT", Text("whole in the first\r\n")),
                                    Entry("DIR\\LONG.BIN", fuzz::NoiseBytes(240), 0),
                                    Entry("LAST.TXT", fuzz::TextBytes(150), 6)});
  Bytes text = fuzz::MakeArchive(
      {Entry("BIG.TXT", fuzz::TextBytes(3000), 3), Entry("SMALL.TXT", Text("small\r\n"))});
  for (uint32_t limit : {200u, 330u}) {
    // One chain is shared by four option bytes, giving eight seeds over the two limits.
    volfix::Chain chain = volfix::SplitArchive(single, limit, 64);
    for (uint8_t o : {0, 1, 2, 6})
      Seed("volumes", "noise-" + std::to_string(limit) + "-o" + std::to_string(o),
           Join({Byte(o), Chain(chain)}));
  }
  volfix::Chain chain = volfix::SplitArchive(text, 300, 100);
  Seed("volumes", "text-t", Join({Byte(0), Chain(chain)}));
  Seed("volumes", "text-x", Join({Byte(1), Chain(chain)}));
  Seed("volumes", "text-shell", Join({Byte(4), Chain(chain)}));
}

void Update() {
  Bytes clean = fuzz::MakeArchive({Entry("A.TXT", Text("an older alpha\r\n")),
                                   Entry("KEEP.TXT", fuzz::TextBytes(600), 5),
                                   Entry("SUB\\C.TXT", Text("an older charlie\r\n"), 1)});
  Bytes commented = fuzz::MakeArchive(
      {Entry("COMMENT", Text("the comment\r\n")), Entry("B.TXT", Text("old bravo\r\n"))}, "", 1);
  Bytes locked = clean;
  // Byte 9 is the one the update target expects a lock to change, with nothing else in the header
  // touched.
  locked[9] = PEL_LOCKED;
  Bytes protectedArchive = fuzz::MakeArchive({Entry("A.TXT", Text("secret alpha\r\n"))}, "SECRET");
  Bytes split = fuzz::MakeArchive({Entry("A.TXT", Text("a volume\r\n"))}, "", 0, 2);
  // Losing 7 bytes cuts into the last entry, and the extra byte of the next archive lies past it:
  // in both the walk does not end at the archive's end, so a run that packs must leave them alone.
  Bytes cut(clean.begin(), clean.end() - 7);
  Bytes tail = clean;
  tail.push_back(0x55);
  const std::vector<std::pair<std::string, Bytes>> archives = {
      {"clean", clean},   {"commented", commented},
      {"locked", locked}, {"protected", protectedArchive},
      {"split", split},   {"cut", cut},
      {"tail", tail},     {"text", Text("not an archive at all\r\n")}};
  // The first two archives get all eight commands; the others get those whose remainder by 3
  // equals that of the name's length, so renaming one changes its commands: "tail" (4) gets 1, 4
  // and 7. The command number is also used as the level, so command 5 gives 0x2D, and bits 6-7
  // stay 0, which pushes no keys.
  for (const auto& [name, bytes] : archives)
    for (uint8_t command = 0; command < 8; command++)
      if (name == "clean" || name == "commented" || command % 3 == (name.size() % 3))
        Seed("update", name + "-c" + std::to_string(command),
             Join({Byte(static_cast<uint8_t>(command | (command << 3))), bytes}));
}

void SettingsSeeds() {
  // Six bytes in the order of the arguments, then a reserved 0. Texts follow as a length byte and
  // their characters, the comment path before the exception list.
  auto record = [](uint8_t log, uint8_t comment, uint8_t exceptions, uint8_t level, uint8_t vol) {
    return Bytes{log, comment, exceptions, level, vol, 0};
  };
  Seed("settings", "plain", record(0, 0, 0, 3, 0));
  // Level 200 and volume 77 lie past the limits of 7 and 10 that must hold after loading.
  Seed("settings", "ranges", record(0, 0, 0, 200, 77));
  std::string path = "C:\\NOTES\\COMMENT.TXT", list = " ARC, ZIP, TXT, ";
  Seed("settings", "both",
       Join({record(0, 1, 1, 7, 9), Byte(static_cast<uint8_t>(path.size())), Text(path),
             Byte(static_cast<uint8_t>(list.size())), Text(list)}));
  // The length byte promises 60 characters but 6 follow, so the file ends inside the first text
  // and the second is absent.
  Seed("settings", "short", Join({record(0, 1, 1, 5, 2), Byte(60), Text("C:\\CUT")}));
  // The comment flag is 0, so the single text is the exception list, 200 characters for a field of
  // 80.
  Seed("settings", "log", Join({record(1, 0, 1, 1, 1), Byte(200), Text(std::string(200, 'E'))}));
}

void Cmdline() {
  const std::vector<std::vector<std::string>> lines = {
      {"l", "ARC"},
      {"v", "C:\\ARC.ZIP"},
      {"t", "-p'pw'", "ARC"},
      {"x", "-y", "ARC", "*.*", "OUT"},
      {"e", "-o-", "ARC", "SUB\\*.TXT", "C:\\OUT"},
      {"a", "-r", "-m7", "NEW", "*.*"},
      {"u", "-c'A.TXT'", "ARC", "SUB"},
      {"m", "-v0", "MOVED", "A.TXT"},
      {"d", "ARC", "A.TXT"},
      {"k", "ARC"},
      {"-?"},
      {"a", "my-dir/BACKUP", "./A.TXT"},
  };
  for (size_t k = 0; k < lines.size(); k++) {
    Bytes b;
    for (size_t a = 0; a < lines[k].size(); a++) {
      // A zero byte separates arguments; none follows the last.
      if (a) b.push_back(0);
      b.insert(b.end(), lines[k][a].begin(), lines[k][a].end());
    }
    Seed("cmdline", "line" + std::to_string(k), b);
  }
}

void Catalogue() {
  std::vector<Bytes> archives = HostileArchives();
  // No option byte here: the input is the archive itself.
  for (size_t a = 0; a < archives.size(); a++)
    Seed("catalogue", "a" + std::to_string(a), archives[a]);
}

void Sfx() {
  // Byte 0 is the stub's mode: extract, test, list, extract with "x".
  std::vector<Bytes> archives = HostileArchives();
  for (size_t a = 0; a < archives.size(); a++)
    for (uint8_t mode = 0; mode < 4; mode++)
      if (mode != 3 || a < 2)
        Seed("sfx", "a" + std::to_string(a) + "-m" + std::to_string(mode),
             Join({Byte(mode), archives[a]}));
  Bytes single = fuzz::MakeArchive(
      {Entry("ONE.TXT", Text("before the split\r\n")), Entry("TWO.BIN", fuzz::NoiseBytes(150), 0)});
  volfix::Chain chain = volfix::SplitArchive(single, 200, 64, 2);
  for (uint8_t mode : {0, 1}) {
    // Both volumes are indexed without a count, so the entries and the limit above must keep
    // yielding at least two.
    Bytes b = Join({Byte(mode), chain.volumes[0]});
    // The target cuts at the first mark and takes all the rest as F.X00, so a third volume could
    // not be passed this way.
    b.insert(b.end(), fuzz::VolumeMark, fuzz::VolumeMark + strlen(fuzz::VolumeMark));
    b.insert(b.end(), chain.volumes[1].begin(), chain.volumes[1].end());
    Seed("sfx", "split-m" + std::to_string(mode), b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  Out = argv[1];
  // Makes the last folder of the path alone; its parent has to exist, or the first seed fails to
  // open.
  mkdir(Out.c_str(), 0755);
  // Has to succeed before the first seed, since the writers below pack with the engine.
  if (EngineAllocDefault() != 0) return 1;
  Roundtrip();
  Decoder();
  Extract();
  Password();
  Volumes();
  Update();
  SettingsSeeds();
  Cmdline();
  Catalogue();
  Sfx();
  printf("fuzz_seeds: %d seeds in %s\n", Written, Out.c_str());
  return 0;
}
