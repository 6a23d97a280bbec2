// CRC-32 (reflected polynomial 0xEDB88320) over the plain data of an entry.
// Long runs are folded 64 or 256 bytes at a time with carry-less
// multiplication where the processor has it; the rest takes eight table lookups per 8
// bytes. Every path gives the byte-by-byte CRC. The small build (the
// self-extracting stub, which must stay small) keeps one table and the byte
// loop alone.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(PEL_SMALL_BUILD)
#include <immintrin.h>
#define PEL_CRC_FOLD 1
#endif

#include "engine/internal.h"
#include "platform/cpu.h"

namespace {

#ifdef PEL_SMALL_BUILD
constexpr int CRC_TABLES = 1;
#else
constexpr int CRC_TABLES = 8;
#endif

struct CrcTables {
  uint32_t T[CRC_TABLES][256];
};

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t.T[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++)
    for (int k = 1; k < CRC_TABLES; k++)
      t.T[k][n] = t.T[0][t.T[k - 1][n] & 0xFF] ^ (t.T[k - 1][n] >> 8);
  return t;
}

constexpr CrcTables Crc = MakeCrcTables();

uint32_t CrcTable(uint32_t c, const uint8_t* p, uint32_t count) {
#ifndef PEL_SMALL_BUILD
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
#endif
  while (count--) c = Crc.T[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef PEL_CRC_FOLD
// Folding constants: x^(d+32) and x^(d-32) mod P, bit-reflected and shifted
// left by one, for folding distances d of 512 and 128 bits.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i d) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       d);
}

// Folds whole 16-byte chunks (count >= 64); returns the register after
// them and the bytes taken in *used.
__attribute__((target("pclmul,sse4.1"))) uint32_t CrcFold(uint32_t c, const uint8_t* p,
                                                          uint32_t count, uint32_t* used) {
  const __m128i k4 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k1 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const uint8_t* start = p;
  __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128(static_cast<int>(c)));
  p += 64;
  count -= 64;
  while (count >= 64) {
    x0 = Fold(x0, k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    x1 = Fold(x1, k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    x2 = Fold(x2, k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
    x3 = Fold(x3, k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    p += 64;
    count -= 64;
  }
  x0 = Fold(x0, k1, x1);
  x0 = Fold(x0, k1, x2);
  x0 = Fold(x0, k1, x3);
  while (count >= 16) {
    x0 = Fold(x0, k1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    count -= 16;
  }
  // The folded 128 bits stand for everything so far, taken from a zero register.
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x0);
  *used = static_cast<uint32_t>(p - start);
  return CrcTable(0, rest, 16);
}

const bool HaveFold = CpuHas(CPU_PCLMUL) && CpuHas(CPU_SSE41);

// The same folding four 64-byte registers wide (256 bytes a turn), where the
// processor multiplies carry-less in 512-bit registers. Folding constants
// for 2048-bit distances; the four registers are then folded into one at
// 512-bit distances, and its four parts at 128 bits, as above.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) inline __m512i Fold512(__m512i x,
                                                                                   __m512i k,
                                                                                   __m512i d) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), d, 0x96);
}

// Folds whole 16-byte chunks (count >= 512); as CrcFold.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) uint32_t CrcFoldWide(uint32_t c,
                                                                                 const uint8_t* p,
                                                                                 uint32_t count,
                                                                                 uint32_t* used) {
  const __m512i k16 = _mm512_set_epi64(0x1322d1430LL, 0x11542778aLL, 0x1322d1430LL, 0x11542778aLL,
                                       0x1322d1430LL, 0x11542778aLL, 0x1322d1430LL, 0x11542778aLL);
  const __m512i k4 = _mm512_set_epi64(0x1c6e41596LL, 0x154442bd4LL, 0x1c6e41596LL, 0x154442bd4LL,
                                      0x1c6e41596LL, 0x154442bd4LL, 0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k1 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const uint8_t* start = p;
  __m512i z0 = _mm512_loadu_si512(p);
  __m512i z1 = _mm512_loadu_si512(p + 64);
  __m512i z2 = _mm512_loadu_si512(p + 128);
  __m512i z3 = _mm512_loadu_si512(p + 192);
  z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
  p += 256;
  count -= 256;
  while (count >= 256) {
    z0 = Fold512(z0, k16, _mm512_loadu_si512(p));
    z1 = Fold512(z1, k16, _mm512_loadu_si512(p + 64));
    z2 = Fold512(z2, k16, _mm512_loadu_si512(p + 128));
    z3 = Fold512(z3, k16, _mm512_loadu_si512(p + 192));
    p += 256;
    count -= 256;
  }
  z1 = Fold512(z0, k4, z1);
  z2 = Fold512(z1, k4, z2);
  z3 = Fold512(z2, k4, z3);
  while (count >= 64) {
    z3 = Fold512(z3, k4, _mm512_loadu_si512(p));
    p += 64;
    count -= 64;
  }
  uint8_t parts[64];
  _mm512_storeu_si512(parts, z3);
  __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(parts));
  for (int k = 1; k < 4; k++)
    x0 = Fold(x0, k1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(parts + 16 * k)));
  while (count >= 16) {
    x0 = Fold(x0, k1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    count -= 16;
  }
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x0);
  *used = static_cast<uint32_t>(p - start);
  return CrcTable(0, rest, 16);
}

const bool HaveWideFold = HaveFold && CpuHas(CPU_AVX512F) && CpuHas(CPU_VPCLMULQDQ);
#endif

}  // namespace

uint32_t UpdateCrc(const void* data, uint32_t count) {
  if (!data) {
    Io.CrcRegister = 0xFFFFFFFFu;
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = Io.CrcRegister;
#ifdef PEL_CRC_FOLD
  if (count >= 512 && HaveWideFold) {
    uint32_t used = 0;
    c = CrcFoldWide(c, p, count, &used);
    p += used;
    count -= used;
  } else if (count >= 256 && HaveFold) {
    uint32_t used = 0;
    c = CrcFold(c, p, count, &used);
    p += used;
    count -= used;
  }
#endif
  Io.CrcRegister = CrcTable(c, p, count);
  return ~Io.CrcRegister;
}

