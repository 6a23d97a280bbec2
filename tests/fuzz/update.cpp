// Fuzz target: update, add, move, delete and lock over arbitrary archive
// bytes (C:\ARC.PEL, beside the files A.TXT, B.TXT and SUB\C.TXT). Whatever
// the bytes:
//   - a run that reports a failure leaves the archive byte for byte as it
//     was, and every source file in place;
//   - a run that packs into the archive had a whole archive to start from
//     (one whose walk ends exactly at its end) and leaves one: the entries
//     it did not replace are still there byte for byte and in order, and
//     the entries it packed decode to their files;
//   - a delete only takes whole entries out (what lies past the last whole
//     entry stays, unless it goes as one piece); a lock changes the lock
//     byte alone;
//   - a moved file is gone only when the archive holds it;
//   - no temporary file stays behind, and no stream stays open.
//
// Input: byte 0 = options (bits 0-2: the command; bits 3-5: the level of
// -m; bits 6-7: the key given to each question), the rest the archive.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;

struct Command {
  std::vector<std::string> Args;  // after the command letter's -m switch
  const char* Packs[3];           // stored names of the files it packs
  char Kind;                      // 'a' packs, 'd' deletes, 'k' locks
};

const Command Runs[8] = {
    {{"u", "C:\\ARC", "*.TXT"}, {"A.TXT", "B.TXT", nullptr}, 'a'},
    {{"a", "-r", "C:\\ARC"}, {"A.TXT", "B.TXT", "SUB\\C.TXT"}, 'a'},
    {{"d", "C:\\ARC", "*.TXT"}, {nullptr, nullptr, nullptr}, 'd'},
    {{"d", "C:\\ARC", "A.TXT"}, {nullptr, nullptr, nullptr}, 'd'},
    {{"m", "C:\\ARC", "B.TXT"}, {"B.TXT", nullptr, nullptr}, 'a'},
    {{"k", "C:\\ARC"}, {nullptr, nullptr, nullptr}, 'k'},
    {{"u", "-p'SECRET'", "C:\\ARC", "*.TXT"}, {"A.TXT", "B.TXT", nullptr}, 'a'},
    {{"d", "C:\\ARC", "SUB\\*.*"}, {nullptr, nullptr, nullptr}, 'd'},
};

const std::map<std::string, std::string> Sources = {
    {"A.TXT", "alpha: the first file of the folder\r\n"},
    {"B.TXT", "bravo: the second file, moved when asked\r\n"},
    {"SUB/C.TXT", "charlie, one folder down\r\n"},
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// 1 when `part` appears in `whole` in the same order (raw bytes compared).
bool InOrder(const std::vector<const fuzz::HostEntry*>& part,
             const std::vector<fuzz::HostEntry>& whole) {
  size_t k = 0;
  for (const fuzz::HostEntry& e : whole)
    if (k < part.size() && e.Raw == part[k]->Raw) k++;
  return k == part.size();
}

// 1 when `now` is `old` with whole entries taken out and nothing else
// changed: its main header (no longer commented when the comment entry
// went), then a part of the old entries in their order,
// then (unless that went too) what followed the last whole entry the walk
// reached (a cut entry, bytes past the end), and at least one piece fewer.
bool TakesOut(const Bytes& old, const std::vector<fuzz::HostEntry>& entries, const Bytes& now) {
  if (now.size() < ARH_SIZE || now.size() >= old.size()) return false;
  bool sameMain = std::equal(now.begin(), now.begin() + ARH_SIZE, old.begin());
  // Without its comment entry (the first) an archive is no longer commented.
  Bytes uncommented(old.begin(), old.begin() + ARH_SIZE);
  uncommented[6] = 0;
  uncommented[10] = ComputeArhHeaderCRC(uncommented.data());
  bool commentGone = old[6] && !entries.empty() && !entries[0].Raw.empty() &&
                     std::equal(now.begin(), now.begin() + ARH_SIZE, uncommented.begin());
  if (!sameMain && !commentGone) return false;
  size_t at = ARH_SIZE, tail = ARH_SIZE;
  for (size_t k = 0; k < entries.size(); k++) {
    const fuzz::HostEntry& e = entries[k];
    if (e.Raw.empty()) break;
    tail = e.Offset + e.Raw.size();
    bool kept =
        now.size() - at >= e.Raw.size() && std::equal(e.Raw.begin(), e.Raw.end(), now.begin() + at);
    if (kept && k == 0 && commentGone && !sameMain) return false;
    if (kept) at += e.Raw.size();
  }
  if (at == now.size()) return true;
  return now.size() - at == old.size() - tail &&
         std::equal(old.begin() + tail, old.end(), now.begin() + at);
}

// The entry decodes to `plain`, as the archive's reader would decode it.
bool Holds(const Bytes& archive, const fuzz::HostEntry& e, const std::string& plain) {
  ARH_Header main;
  ArhFromBytes(archive.data(), &main);
  size_t data = e.Offset + KLM_SIZE + e.Header._NamLen;
  if (e.Raw.empty() || data > archive.size()) return false;
  Bytes packed(archive.begin() + static_cast<long>(data),
               archive.begin() + static_cast<long>(e.Offset + e.Raw.size()));
  Bytes out;
  uint32_t crc = fuzz::UnpackStream(packed, e.Header, main._PassWord, main._NotUsed, "", &out);
  return crc == e.Header._FileCRC && out == Bytes(plain.begin(), plain.end()) &&
         e.Header._SizeCom == plain.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t options = data[0];
  const Command& command = Runs[options & 7];
  Bytes old(data + 1, data + size);

  fuzz::BeginRun();
  fuzz::PutFile("ARC.PEL", old);
  fuzz::PutDir("SUB");
  for (const auto& [name, text] : Sources) fuzz::PutFile(name, text);
  fuzz::Tree before = fuzz::Snapshot();

  static const int keys[4] = {0, 'n', 'y', 13};
  if (int key = keys[options >> 6])
    for (int k = 0; k < 8; k++) HeadlessPushKey(key);
  std::vector<std::string> args = command.Args;
  if (command.Kind == 'a') args.insert(args.begin() + 1, "-m" + std::to_string((options >> 3) & 7));
  uint32_t failures = fuzz::RunPel(args);
  fuzz::EndRun();
  fuzz::Tree after = fuzz::Snapshot();

  for (const auto& [name, node] : after)
    if (!before.count(name)) fuzz::Fail("a file was left behind", name);
  Bytes now;
  bool present = fuzz::ReadHost(fuzz::Host("ARC.PEL"), &now);
  if (failures != 0) {
    std::string changed = fuzz::Difference(before, after);
    if (!changed.empty()) fuzz::Fail("a run that failed changed", changed);
    return 0;
  }
  bool oldClean = false;
  std::vector<fuzz::HostEntry> oldEntries = fuzz::WalkArchive(old, &oldClean);
  std::vector<fuzz::HostEntry> newEntries;
  if (!present && command.Kind != 'd') fuzz::Fail("the archive is gone");
  if (present && now != old) {
    if (command.Kind == 'k') {
      Bytes expected = old;
      if (expected.size() > 9) expected[9] = PEL_LOCKED;
      if (now != expected) fuzz::Fail("locking changed more than the lock byte");
    } else if (command.Kind == 'd') {
      if (!TakesOut(old, oldEntries, now)) fuzz::Fail("deleting did more than take entries out");
    } else {
      // Packing into an archive whose walk does not end at its end would
      // lose what lies past the damage.
      if (!oldClean) fuzz::Fail("an archive that does not walk to its end was rewritten");
      bool newClean = false;
      newEntries = fuzz::WalkArchive(now, &newClean);
      if (!newClean) fuzz::Fail("the rewritten archive does not walk to its end");
      std::set<std::string> packs;
      for (const char* p : command.Packs)
        if (p) packs.insert(Upper(p));
      // A stored name ends at a zero byte, as the builder reads it.
      std::vector<const fuzz::HostEntry*> kept;
      for (const fuzz::HostEntry& e : oldEntries)
        if (!packs.count(Upper(e.Name.c_str()))) kept.push_back(&e);
      if (!InOrder(kept, newEntries)) fuzz::Fail("an entry that was not replaced was lost");
      for (const fuzz::HostEntry& e : newEntries) {
        std::string name = Upper(e.Name.c_str());
        if (!packs.count(name)) continue;
        bool copied = false;
        for (const fuzz::HostEntry& o : oldEntries) copied = copied || o.Raw == e.Raw;
        std::string host = name;
        for (char& c : host)
          if (c == '\\') c = '/';
        if (!copied && !Holds(now, e, Sources.at(host)))
          fuzz::Fail("a packed entry does not decode to its file", e.Name);
      }
    }
  }
  // Sources: in place and unchanged, or moved into the archive.
  for (const auto& [name, text] : Sources) {
    auto it = after.find(name);
    if (it != after.end() && it->second == before.at(name)) continue;
    if (it != after.end()) fuzz::Fail("a source file changed", name);
    std::string stored = name;
    for (char& c : stored)
      if (c == '/') c = '\\';
    bool held = false;
    if (present)
      for (const fuzz::HostEntry& e : newEntries)
        held = held || (Upper(e.Name.c_str()) == stored && Holds(now, e, text));
    if (!held) fuzz::Fail("a source file is gone and not in the archive", name);
  }
  return 0;
}
