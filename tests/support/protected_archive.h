// Password-protected archives made by the tests themselves: the entries'
// stored streams enciphered with the password's key stream, started afresh
// for every entry, and the password check byte in the main header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "format/format.h"
#include "support/archive_builder.h"

namespace fixture {

inline void StartKeyStream(const std::string& password) {
  uint8_t key[CIPHER_KEY_SIZE];
  MakeCipherKey(password.c_str(), key);
  CipherInit(&Cipher, key, CIPHER_KEY_SIZE);
}

inline Bytes ProtectedArchive(const std::string& password, const std::vector<Entry>& entries) {
  StartKeyStream(password);
  uint8_t first = 0;
  CipherApply(&Cipher, &first, 1);
  ARH_Header h;
  FillArhHeader(&h, 1, 0, MakePasswordCheck(first), 0);
  uint8_t b[ARH_SIZE];
  ArhToBytes(h, b);
  Bytes out(b, b + ARH_SIZE);
  for (const Entry& e : entries) {
    size_t at = AppendEntry(out, e);
    size_t data = at + KLM_SIZE + e.name.size();
    StartKeyStream(password);
    CipherApply(&Cipher, out.data() + data, static_cast<uint32_t>(out.size() - data));
  }
  return out;
}

}  // namespace fixture
