// Archives built by the tests themselves: main header, entries whose data is
// a stream of stored blocks, and the CRC-32 of the plain bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/format.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

inline uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The plain bytes as stored blocks of at most 32,767 bytes, the last one
// marked as the end of the stream.
inline Bytes StoredStream(const Bytes& plain) {
  Bytes out;
  if (plain.empty()) return Bytes(4, 0);  // the end block alone
  size_t pos = 0;
  do {
    size_t n = plain.size() - pos;
    if (n > 32767) n = 32767;
    int last = pos + n == plain.size();
    Put16(out, static_cast<uint16_t>(n));  // items: one literal per byte
    Put16(out, 0);                         // no matches
    out.push_back(0);                      // stored
    Put16(out, static_cast<uint16_t>(n));
    out.insert(out.end(), plain.begin() + static_cast<long>(pos),
               plain.begin() + static_cast<long>(pos + n));
    const uint8_t trailer[4] = {static_cast<uint8_t>(last), 0, static_cast<uint8_t>(last), 0xFF};
    out.insert(out.end(), trailer, trailer + 4);
    pos += n;
  } while (pos < plain.size());
  return out;
}

inline uint16_t Date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
inline uint16_t Time(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

inline void AppendMain(Bytes& out, uint8_t commented = 0, uint8_t password = 0, uint8_t vol = 0) {
  ARH_Header h;
  FillArhHeader(&h, password, commented, 0, vol);
  uint8_t b[ARH_SIZE];
  ArhToBytes(h, b);
  out.insert(out.end(), b, b + ARH_SIZE);
}

struct Entry {
  std::string name;
  Bytes plain;
  uint16_t date = Date(1997, 10, 17);
  uint16_t time = Time(12, 34, 56);
  uint8_t flag = FLAG_WHOLE;
};

// Header, name and stream; returns the offset of the header.
inline size_t AppendEntry(Bytes& out, const Entry& e) {
  Bytes stream = StoredStream(e.plain);
  KLM_Header h = {};
  h._NamLen = static_cast<uint8_t>(e.name.size());
  h._Flag = e.flag;
  h._Time = e.time;
  h._Date = e.date;
  h._SizeCom = static_cast<uint32_t>(e.plain.size());
  h._NextFile = static_cast<uint32_t>(KLM_SIZE + e.name.size() + stream.size());
  h._FileCRC = Crc32(e.plain);
  SealKlmHeader(&h);
  uint8_t b[KLM_SIZE];
  KlmToBytes(h, b);
  size_t at = out.size();
  out.insert(out.end(), b, b + KLM_SIZE);
  out.insert(out.end(), e.name.begin(), e.name.end());
  out.insert(out.end(), stream.begin(), stream.end());
  return at;
}

// An entry whose header gives any sizes: `packed` zero bytes stand for its
// data (the listing and the walk never decode them).
inline size_t AppendRawEntry(Bytes& out, const std::string& name, uint32_t sizeCom, uint32_t packed,
                             uint16_t date, uint16_t time, uint32_t crc) {
  KLM_Header h = {};
  h._NamLen = static_cast<uint8_t>(name.size());
  h._Time = time;
  h._Date = date;
  h._SizeCom = sizeCom;
  h._NextFile = static_cast<uint32_t>(KLM_SIZE + name.size() + packed);
  h._FileCRC = crc;
  SealKlmHeader(&h);
  uint8_t b[KLM_SIZE];
  KlmToBytes(h, b);
  size_t at = out.size();
  out.insert(out.end(), b, b + KLM_SIZE);
  out.insert(out.end(), name.begin(), name.end());
  out.resize(out.size() + packed, 0);
  return at;
}

// Bytes that compress well and bytes that do not.
inline Bytes Text(size_t n) {
  Bytes b(n);
  for (size_t k = 0; k < n; k++) b[k] = static_cast<uint8_t>("PEL text line\r\n"[k % 15]);
  return b;
}
inline Bytes Noise(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  for (size_t k = 0; k < n; k++) {
    seed = seed * 1103515245u + 12345u;
    b[k] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

inline bool WriteHostFile(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace fixture
