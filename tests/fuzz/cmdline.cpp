// Fuzz target: arguments as bytes (up to eight, separated by zero bytes)
// given to the whole command line, which runs whatever they ask for in a
// scratch drive C: holding an archive, two files and an empty folder. Every
// command ends, no stream stays open, and what the parsing leaves is within
// its fields and ranges: the archive named ends in ".PEL", the masks fit
// their buffers, the level and the volume code are valid.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harness.h"

namespace {

void Within(const char* field, size_t room, const char* what) {
  if (strnlen(field, room) >= room) fuzz::Fail("a text runs past its field", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t k = 0; k < size && size < 2048; k++) {
    if (data[k] == 0) {
      if (args.size() == 8) break;
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[k]);
    }
  }
  if (size >= 2048) return 0;
  // A split archive whose next volume cannot be made ends the program (the
  // volume writer's abnormal end, status 3), which no harness may reach: no
  // volume size is chosen here (the volume reader has its own target).
  for (size_t k = 1; k < args.size(); k++)
    if (args[k].size() >= 3 && args[k][0] == '-' && args[k][1] == 'v' && args[k][2] >= '1' &&
        args[k][2] <= '9')
      return 0;

  fuzz::BeginRun();
  fuzz::PutFile("ARC.PEL", fuzz::MakeArchive({{"A.TXT", fuzz::TextBytes(300)},
                                              {"SUB\\B.TXT", fuzz::TextBytes(40, 3)}}));
  fuzz::PutFile("A.TXT", fuzz::TextBytes(300));
  fuzz::PutDir("SUB");
  fuzz::PutFile("SUB/B.TXT", fuzz::TextBytes(40, 3));
  fuzz::PutDir("OUT");
  fuzz::RunPel(args);

  if (::Setup.Level > 7) fuzz::Fail("level out of range");
  if (::Setup.Volume > 10) fuzz::Fail("volume code out of range");
  if (Prog.Overwrite != 0 && Prog.Overwrite != 1 && Prog.Overwrite != 3)
    fuzz::Fail("overwrite mode out of range");
  Within(Prog.Password, sizeof Prog.Password, "password");
  Within(::Setup.CommentFile, sizeof ::Setup.CommentFile, "comment file");
  Within(Prog.NameMask, sizeof Prog.NameMask, "name mask");
  Within(Prog.ExtMask, sizeof Prog.ExtMask, "extension mask");
  Within(Prog.PanelMask, sizeof Prog.PanelMask, "panel mask");
  Within(Prog.RelDir, sizeof Prog.RelDir, "relative directory");
  Within(Prog.ArchivePath, sizeof Prog.ArchivePath, "archive path");
  Within(Prog.ExtractTo, sizeof Prog.ExtractTo, "extract path");
  if (Prog.ExtMask[0] == '.') fuzz::Fail("the extension mask keeps its dot");
  size_t n = strlen(Prog.ArchivePath);
  if (n && (n < 4 || strcmp(Prog.ArchivePath + n - 4, ".PEL") != 0))
    fuzz::Fail("the archive named does not end in .PEL", Prog.ArchivePath);
  fuzz::EndRun();
  return 0;
}
