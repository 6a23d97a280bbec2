// Fuzz target: arbitrary archive bytes extracted with `pel x` (or `e`) into a
// folder that already holds a file, a link to a file outside it (under an
// 8.3 name and under a long name reached through its alias) and a link to a
// folder outside it. Whatever the bytes:
//   - nothing outside the destination changes (the archive included);
//   - no file grows past the largest size an entry states;
//   - a file that was there before is left as it was, or holds exactly the
//     data of an entry of its name whose CRC-32 checks;
//   - every name below the destination is one the archive or the folder
//     gave (no temporary file is left behind);
//   - no stream stays open.
//
// Input: byte 0 = options (bit 0: x, else e; bits 1-2: -o+, -o-, -y or
// asking; bit 3: the mask *.TXT, else *.*; bits 4-6: the key given to each question,
// Esc when 0), the rest the archive.
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;

const char* const Planted = "planted file, not to be harmed\r\n";
const char* const Outside = "outside the destination\r\n";

void Plant() {
  fuzz::PutDir("OUT");
  fuzz::PutDir("OUTSIDE");
  fuzz::PutDir("OUTSIDE/DIR");
  fuzz::PutFile("OUTSIDE/TARGET.TXT", std::string(Outside));
  fuzz::PutFile("OUT/PLANTED.TXT", std::string(Planted));
  fuzz::PutLink("OUT/FLINK.TXT", "../OUTSIDE/TARGET.TXT");
  fuzz::PutLink("OUT/file link.txt", "../OUTSIDE/TARGET.TXT");
  fuzz::PutLink("OUT/DLINK", "../OUTSIDE/DIR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::BeginRun();
  uint8_t options = data[0];
  Bytes archive(data + 1, data + size);
  fuzz::PutFile("ARC.PEL", archive);
  Plant();
  fuzz::Tree before = fuzz::Snapshot();
  std::map<std::string, std::string> aliases = fuzz::AliasesIn("C:\\OUT");

  static const int keys[8] = {0, 13, 'n', 'y', 'a', 'c', 27, ' '};
  if (int key = keys[(options >> 4) & 7])
    for (int k = 0; k < 8; k++) HeadlessPushKey(key);
  std::vector<std::string> args = {(options & 1) ? "x" : "e"};
  static const char* const overwrite[4] = {nullptr, "-o+", "-o-", "-y"};
  if (const char* sw = overwrite[(options >> 1) & 3]) args.push_back(sw);
  args.push_back("C:\\ARC");
  args.push_back((options & 8) ? "*.TXT" : "*.*");
  args.push_back("C:\\OUT");
  fuzz::RunPel(args);
  fuzz::EndRun();

  fuzz::CheckExtraction(before, fuzz::Snapshot(), fuzz::WalkArchive(archive),
                        {"PLANTED.TXT", "FLINK.TXT", "FILE LINK.TXT", "DLINK"}, "OUT/", aliases);
  return 0;
}
