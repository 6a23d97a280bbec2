// Fuzz target: the volume reader over two or three arbitrary volumes
// (ARC.PEL, ARC.X00, ARC.X01). The command line tests or extracts the whole
// chain from its first volume; then, as the shell does, the last volume is
// opened in the panel and its marked records are tested one by one, each
// searched for back through the earlier volumes. Every walk ends, no volume
// changes, testing writes nothing, and extraction leaves only what
// CheckExtraction allows (below its folder, no file past the largest size a
// portion states, no name the chain did not give).
//
// Input: byte 0 = options (bit 0: extract, else test; bit 1: the shell walk
// marks every record, else it takes the cursor record; bit 2: the shell walk
// uses all the volumes), then the volumes, separated by "|VOL|".
#include <cstdint>
#include <cstring>
#include <string>

#include "drivers/extract.h"
#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;

std::vector<Bytes> SplitVolumes(const uint8_t* data, size_t size) {
  std::vector<Bytes> parts(1);
  size_t mark = strlen(fuzz::VolumeMark);
  for (size_t k = 0; k < size;) {
    if (parts.size() < 3 && k + mark <= size && memcmp(data + k, fuzz::VolumeMark, mark) == 0) {
      parts.emplace_back();
      k += mark;
    } else {
      parts.back().push_back(data[k++]);
    }
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t options = data[0];
  std::vector<Bytes> volumes = SplitVolumes(data + 1, size - 1);
  static const char* const names[3] = {"ARC.PEL", "ARC.X00", "ARC.X01"};

  fuzz::BeginRun();
  std::vector<fuzz::HostEntry> entries;
  for (size_t k = 0; k < volumes.size(); k++) {
    fuzz::PutFile(names[k], volumes[k]);
    for (const fuzz::HostEntry& e : fuzz::WalkArchive(volumes[k])) entries.push_back(e);
  }
  fuzz::PutDir("OUT");
  fuzz::Tree before = fuzz::Snapshot();

  int extracting = options & 1;
  if (extracting)
    fuzz::RunPel({"x", "-y", "C:\\ARC", "*.*", "C:\\OUT"});
  else
    fuzz::RunPel({"t", "C:\\ARC"});
  fuzz::EndRun();
  if (extracting) {
    fuzz::CheckExtraction(before, fuzz::Snapshot(), entries, {}, "OUT/");
  } else {
    std::string changed = fuzz::Difference(before, fuzz::Snapshot());
    if (!changed.empty()) fuzz::Fail("testing the chain changed", changed);
  }

  // The shell: the last volume in the panel, its records tested one by one.
  fuzz::BeginRun();
  for (size_t k = 0; k < volumes.size(); k++) fuzz::PutFile(names[k], volumes[k]);
  before = fuzz::Snapshot();
  Prog.CommandMode = 0;
  Op.InShell = 1;
  std::string last = std::string("C:\\") + names[volumes.size() - 1];
  if (OpenArchive(last.c_str()) && ReadMainHeader() == 0 && LoadPanel(1) == 0 && Panel.Last >= 1) {
    if (options & 2)
      InvertMarks();
    else
      Panel.Cursor = static_cast<uint32_t>(Panel.Last);
    Xt.Mode = TEST_MODE;
    Xt.AllVolumes = (options >> 2) & 1;
    Op.Destination[0] = 0;
    Op.KeepPaths = 0;
    ExtractArchive(Prog.ArchivePath, Panel.Last);
  }
  fuzz::EndRun();
  std::string changed = fuzz::Difference(before, fuzz::Snapshot());
  if (!changed.empty()) fuzz::Fail("testing from the shell changed", changed);
  return 0;
}
