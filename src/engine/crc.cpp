// CRC-32 (reflected polynomial 0xEDB88320) over the plain data of an entry.
// Eight table lookups per 8 bytes; the result is the byte-by-byte CRC.
#include "engine/internal.h"

namespace {

struct CrcTables {
  uint32_t T[8][256];
};

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.T[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++)
    for (int k = 1; k < 8; k++) t.T[k][n] = t.T[0][t.T[k - 1][n] & 0xFF] ^ (t.T[k - 1][n] >> 8);
  return t;
}

constexpr CrcTables Crc = MakeCrcTables();

}  // namespace

uint32_t UpdateCrc(const void* data, uint32_t count) {
  if (!data) {
    Io.CrcRegister = 0xFFFFFFFFu;
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = Io.CrcRegister;
  while (count >= 8) {
    uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    uint32_t hi = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
                  (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
    c = Crc.T[7][lo & 0xFF] ^ Crc.T[6][(lo >> 8) & 0xFF] ^ Crc.T[5][(lo >> 16) & 0xFF] ^
        Crc.T[4][lo >> 24] ^ Crc.T[3][hi & 0xFF] ^ Crc.T[2][(hi >> 8) & 0xFF] ^
        Crc.T[1][(hi >> 16) & 0xFF] ^ Crc.T[0][hi >> 24];
    p += 8;
    count -= 8;
  }
  while (count--) c = Crc.T[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  Io.CrcRegister = c;
  return ~c;
}
