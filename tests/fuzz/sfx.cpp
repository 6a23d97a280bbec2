// Fuzz target: the self-extracting stub's walk over its own program image
// followed by arbitrary bytes (and, after a "|VOL|", a second volume
// F.X00 beside it). The stub runs in-process as it is built for itself,
// over its own small platform; it extracts into a folder that holds a file,
// two links to a file outside it and a link to a folder outside it.
//   - testing and listing change nothing;
//   - extracting changes nothing outside that folder, grows no file past
//     the largest size an entry states, leaves a file that was there as it
//     was (or holding exactly the data of an entry of its name whose CRC-32
//     checks), and leaves no name the archive did not give;
//   - every way the stub ends (its fatal lines included) comes back here
//     with nothing left open.
//
// Input: byte 0 = mode (0 extract, 1 "t", 2 "l", 3 "x"), then the bytes
// that follow the stub.
//
// The stub's own file is named through its DosProgramFile and its end goes
// through PlatformExit: in this program the stub's source is compiled with
// those two names taken by the harness, which names the scratch file and
// jumps back instead of ending the process.
#define main PelsfxMain
#define PlatformExit StubExit
#define DosProgramFile StubProgramFile
#include "sfx/pelsfx.cpp"
#undef main
#undef PlatformExit
#undef DosProgramFile

#include <fcntl.h>
#include <setjmp.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fuzz/host.h"

namespace {

jmp_buf Back;
int Status;
std::string OwnHost;
fuzz::Bytes Image;

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz::Root();
  if (!fuzz::ReadHost(PEL_STUB_PATH, &Image) || Image.empty())
    fuzz::Fail("the stub's image cannot be read", PEL_STUB_PATH);
  // The stub reads its questions' answers from standard input and prints to
  // standard output: no answers (the end of input), and nothing printed.
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) fuzz::Fail("no /dev/null");
  close(null);
}

}  // namespace

[[noreturn]] void StubExit(int status) {
  PlatformStop();
  Status = status;
  longjmp(Back, 1);
}

int StubProgramFile(char* buf, size_t size) {
  return DosFromHostPath(OwnHost.c_str(), buf, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Prepare();
  uint8_t mode = data[0] & 3;
  fuzz::Bytes archive, volume;
  const char* mark = fuzz::VolumeMark;
  const uint8_t* end = data + size;
  const uint8_t* cut = std::search(data + 1, end, mark, mark + strlen(mark));
  archive.assign(data + 1, cut);
  bool split = cut != end;
  if (split) volume.assign(cut + strlen(mark), end);

  fuzz::RemoveTree(fuzz::Root(), false);
  fuzz::Bytes own = Image;
  own.insert(own.end(), archive.begin(), archive.end());
  fuzz::PutFile("F.EXE", own);
  if (split) fuzz::PutFile("F.X00", volume);
  fuzz::PutDir("OUT");
  fuzz::PutDir("OUTSIDE");
  fuzz::PutDir("OUTSIDE/DIR");
  fuzz::PutFile("OUTSIDE/TARGET.TXT", std::string("outside the destination\r\n"));
  fuzz::PutFile("OUT/PLANTED.TXT", std::string("planted file, not to be harmed\r\n"));
  fuzz::PutLink("OUT/FLINK.TXT", "../OUTSIDE/TARGET.TXT");
  fuzz::PutLink("OUT/file link.txt", "../OUTSIDE/TARGET.TXT");
  fuzz::PutLink("OUT/DLINK", "../OUTSIDE/DIR");
  OwnHost = fuzz::Host("F.EXE");
  fuzz::Tree before = fuzz::Snapshot();

  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) fuzz::Fail("no current directory");
  if (chdir(fuzz::Host("OUT").c_str()) != 0) fuzz::Fail("cannot enter the folder");
  int descriptors = fuzz::OpenDescriptors();
  static const char* const args[4] = {nullptr, "t", "l", "x"};
  char prog[] = "F.EXE";
  char arg[4];
  char* argv[3] = {prog, nullptr, nullptr};
  if (args[mode]) {
    snprintf(arg, sizeof arg, "%s", args[mode]);
    argv[1] = arg;
  }
  Sfx = StubState{};
  Hooks = EngineHooks{};
  Job = EntryJob{};
  if (setjmp(Back) == 0) {
    PelsfxMain(argv[1] ? 2 : 1, argv);
    fuzz::Fail("the stub returned without ending");
  }
  if (chdir(cwd) != 0) fuzz::Fail("cannot come back");
  if (fuzz::OpenDescriptors() != descriptors) fuzz::Fail("the stub left a descriptor open");

  fuzz::Tree after = fuzz::Snapshot();
  if (mode == 1 || mode == 2) {
    std::string changed = fuzz::Difference(before, after);
    if (!changed.empty()) fuzz::Fail("testing or listing changed", changed);
    return 0;
  }
  std::vector<fuzz::HostEntry> entries = fuzz::WalkArchive(archive);
  if (split)
    for (const fuzz::HostEntry& e : fuzz::WalkArchive(volume)) entries.push_back(e);
  fuzz::CheckExtraction(before, after, entries,
                        {"PLANTED.TXT", "FLINK.TXT", "FILE LINK.TXT", "DLINK"}, "OUT/");
  return 0;
}
