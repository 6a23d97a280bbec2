// Fuzz target: archive bytes and a password, through `pel t -p'PW'` and
// `pel e -o+ -p'PW'` into a folder that holds a file of its own. Testing
// changes nothing at all. Extracting changes nothing when the archive is
// protected and the check byte refuses the password; otherwise a file that
// was there is left as it was or holds exactly the data of an entry of its
// name whose CRC-32 checks, and nothing outside the folder changes.
//
// Input: the password up to the first line feed (at most 79 bytes), then
// the archive.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* lf = static_cast<const uint8_t*>(memchr(data, '\n', size));
  if (!lf || lf - data > 79) return 0;
  std::string password(reinterpret_cast<const char*>(data), static_cast<size_t>(lf - data));
  password = password.c_str();  // an argument ends at a zero byte
  fuzz::Bytes archive(lf + 1, data + size);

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

  fuzz::ResetState();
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
  fuzz::CheckExtraction(before, after, fuzz::WalkArchive(archive), {"PLANTED.TXT"}, "OUT/");
  return 0;
}
