// Fuzz target: arbitrary bytes packed at a level the input chooses, with or
// without a password, then unpacked as an archive entry is (its _NextFile
// capping each read): the bytes, their length and their CRC-32 must come
// back exactly. A password that the check byte refuses decodes nothing.
//
// Input: byte 0 = level (bits 0-2), password (bit 3), read sizes (bits 4-6),
// spread (bit 7: the data is laid out many times over, so that packing runs
// across window slides and block limits); with a password, byte 1 is its
// length L (mod 80) and L bytes follow; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/harness.h"

namespace {

using fuzz::Bytes;

constexpr size_t SpreadLimit = 300000;

Bytes Spread(const uint8_t* data, size_t size) {
  Bytes out;
  if (size == 0) return out;
  // Copies of the data, each with one byte moved: long matches that end
  // somewhere else every time.
  for (size_t copy = 0; out.size() < SpreadLimit && copy < 4096; copy++) {
    size_t at = out.size();
    size_t n = size < SpreadLimit - at ? size : SpreadLimit - at;
    out.insert(out.end(), data, data + n);
    out[at + (copy * 7919) % n] = static_cast<uint8_t>(out[at + (copy * 7919) % n] + copy);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int ready = EngineAllocDefault() == 0;
  if (!ready || size == 0) return 0;
  static const size_t chunks[8] = {0, 1, 3, 100, 4097, 16383, 32767, 40000};
  uint8_t options = data[0];
  uint8_t level = options & 7;
  size_t chunk = chunks[(options >> 4) & 7];
  size_t at = 1;
  char password[80] = "";
  if (options & 8) {
    size_t len = at < size ? data[at++] % 80 : 0;
    if (len > size - at) len = size - at;
    memcpy(password, data + at, len);
    password[len] = 0;  // a zero inside ends it, as on a command line
    at += len;
  }
  Bytes plain = (options & 0x80) ? Spread(data + at, size - at) : Bytes(data + at, data + size);
  uint32_t crc = fuzz::Crc32(plain.data(), plain.size());

  Bytes packed = fuzz::PackStream(plain, level, password, chunk);
  if (Io.FileCrc != crc) fuzz::Fail("packing saw another CRC-32");
  if (Io.SourceRead != plain.size()) fuzz::Fail("packing did not read the whole source");
  if (Io.PackedSize != packed.size()) fuzz::Fail("PackedSize is not what was written");

  KLM_Header h = {};
  h._Name = KLM_SIGNATURE;
  h._NamLen = 8;
  h._SizeCom = static_cast<uint32_t>(plain.size());
  h._NextFile = KLM_SIZE + 8 + static_cast<uint32_t>(packed.size());
  h._FileCRC = crc;
  uint8_t enciphered = password[0] != 0;
  uint8_t check = fuzz::CheckByteFor(password);
  Bytes back;
  uint32_t got = fuzz::UnpackStream(packed, h, enciphered, check, password, &back, chunk);
  if (back != plain)
    fuzz::Fail("unpacked bytes differ",
               std::to_string(back.size()) + " of " + std::to_string(plain.size()));
  if (got != crc) fuzz::Fail("unpacking saw another CRC-32");

  if (enciphered) {
    // Another password: one byte more, or the last one changed.
    char wrong[80];
    snprintf(wrong, sizeof wrong, "%s", password);
    size_t len = strlen(wrong);
    if (len < 79) {
      wrong[len] = 'x';
      wrong[len + 1] = 0;
    } else {
      wrong[78] = wrong[78] == 'x' ? 'y' : 'x';
    }
    Bytes other;
    fuzz::UnpackStream(packed, h, 1, check, wrong, &other, chunk);
    if (fuzz::CheckByteFor(wrong) != check && !other.empty())
      fuzz::Fail("a refused password decoded bytes");
  }
  return 0;
}
