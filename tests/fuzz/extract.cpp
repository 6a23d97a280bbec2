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
#include <cctype>
#include <cstdint>
#include <set>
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

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string BareName(const std::string& stored) {
  size_t at = stored.find_last_of("\\/");
  return at == std::string::npos ? stored : stored.substr(at + 1);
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

  // What the archive names: the stated sizes and the components of the names.
  std::vector<fuzz::HostEntry> entries = fuzz::WalkArchive(archive);
  uint64_t largest = 0;
  std::set<std::string> named = {"PLANTED.TXT", "FLINK.TXT", "FILE LINK.TXT", "DLINK"};
  for (const fuzz::HostEntry& e : entries) {
    if (e.Header._SizeCom > largest) largest = e.Header._SizeCom;
    std::string part;
    for (char c : e.Name + "\\") {
      if (c == '\\' || c == '/') {
        if (!part.empty()) named.insert(Upper(part));
        part.clear();
      } else {
        part += c;
      }
    }
  }

  fuzz::Tree after = fuzz::Snapshot();
  fuzz::Tree outsideBefore, outsideAfter;
  for (const auto& [name, node] : before)
    if (name.rfind("OUT/", 0) != 0) outsideBefore[name] = node;
  for (const auto& [name, node] : after)
    if (name.rfind("OUT/", 0) != 0) outsideAfter[name] = node;
  std::string changed = fuzz::Difference(outsideBefore, outsideAfter);
  if (!changed.empty()) fuzz::Fail("extraction changed something outside its folder", changed);

  for (const auto& [name, node] : after) {
    if (name.rfind("OUT/", 0) != 0) continue;
    std::string rel = name.substr(4);
    size_t from = 0;
    for (;;) {
      size_t slash = rel.find('/', from);
      std::string part =
          rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      if (!named.count(Upper(part))) fuzz::Fail("a name no entry gave is left in the folder", rel);
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    auto old = before.find(name);
    if (old != before.end() && old->second == node) continue;
    if (node.Kind != 'f') continue;
    if (old != before.end()) {
      // Something that was there was replaced: only by a good entry's data.
      bool good = false;
      for (const fuzz::HostEntry& e : entries)
        if (Upper(BareName(e.Name)) == Upper(BareName(rel)) && node.Size == e.Header._SizeCom &&
            node.Data.size() == node.Size &&
            fuzz::Crc32(reinterpret_cast<const uint8_t*>(node.Data.data()), node.Data.size()) ==
                e.Header._FileCRC)
          good = true;
      if (!good) fuzz::Fail("an existing file was replaced by data that does not check", rel);
    }
    if (node.Size > largest)
      fuzz::Fail("a file grew past every stated size",
                 rel + " " + std::to_string(node.Size) + " > " + std::to_string(largest));
  }
  return 0;
}
