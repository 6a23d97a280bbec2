// Fuzz target: archive bytes and a password, through `pel t -p'PW'` and
// `pel e -o+ -p'PW'` into a folder that holds a file of its own. Testing
// changes nothing at all. Extracting changes nothing when the archive is
// protected and the check byte refuses the password; otherwise a file that
// was there is left as it was or holds exactly the data of an entry of its
// name whose CRC-32 checks, and nothing outside the folder changes.
//
// Input: the password up to the first line feed (at most 79 bytes), then
// the archive.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;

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
  const uint8_t* lf = static_cast<const uint8_t*>(memchr(data, '\n', size));
  if (!lf || lf - data > 79) return 0;
  std::string password(reinterpret_cast<const char*>(data), static_cast<size_t>(lf - data));
  password = password.c_str();  // an argument ends at a zero byte
  Bytes archive(lf + 1, data + size);

  fuzz::BeginRun();
  fuzz::PutFile("ARC.PEL", archive);
  fuzz::PutDir("OUT");
  fuzz::PutFile("OUT/PLANTED.TXT", std::string("planted file, not to be harmed\r\n"));
  fuzz::Tree before = fuzz::Snapshot();
  std::string sw = "-p'" + password + "'";

  fuzz::RunPel({"t", sw, "C:\\ARC"});
  fuzz::EndRun();
  std::string changed = fuzz::Difference(before, fuzz::Snapshot());
  if (!changed.empty()) fuzz::Fail("testing changed a file", changed);

  fuzz::RunPel({"e", "-o+", sw, "C:\\ARC", "*.*", "C:\\OUT"});
  fuzz::EndRun();
  fuzz::Tree after = fuzz::Snapshot();

  bool refused = false;
  if (archive.size() >= ARH_SIZE && CheckArhHeader(archive.data(), ARH_SIZE) == 0) {
    ARH_Header main;
    ArhFromBytes(archive.data(), &main);
    // An empty password is right only when the stored byte is the plain one.
    bool accepted = password.empty() ? main._NotUsed == PASSWORD_CHECK_PLAIN
                                     : fuzz::CheckByteFor(password.c_str()) == main._NotUsed;
    refused = main._PassWord && !accepted;
  }
  if (refused) {
    changed = fuzz::Difference(before, after);
    if (!changed.empty()) fuzz::Fail("a refused password changed a file", changed);
    return 0;
  }
  std::vector<fuzz::HostEntry> entries = fuzz::WalkArchive(archive);
  for (const auto& [name, node] : before) {
    if (name.rfind("OUT/", 0) != 0) {
      auto it = after.find(name);
      if (it == after.end() || it->second != node) fuzz::Fail("extraction changed", name);
      continue;
    }
    auto it = after.find(name);
    if (it != after.end() && it->second == node) continue;
    if (it == after.end() || it->second.Kind != 'f')
      fuzz::Fail("an existing file was taken away", name);
    const fuzz::Node& now = it->second;
    bool good = false;
    for (const fuzz::HostEntry& e : entries)
      if (Upper(BareName(e.Name)) == Upper(BareName(name)) && now.Size == e.Header._SizeCom &&
          now.Data.size() == now.Size &&
          fuzz::Crc32(reinterpret_cast<const uint8_t*>(now.Data.data()), now.Data.size()) ==
              e.Header._FileCRC)
        good = true;
    if (!good) fuzz::Fail("an existing file was replaced by data that does not check", name);
  }
  for (const auto& [name, node] : after)
    if (name.rfind("OUT/", 0) != 0 && !before.count(name))
      fuzz::Fail("extraction made something outside its folder", name);
  return 0;
}
