// Header records of the .PEL format, their check bytes and the walk rule.
#include "format/format.h"

#include <cstring>

namespace {

// One set of weights per check byte; every writer and reader comes here.
// All weights are odd, so any change of a covered field's low byte changes
// the check byte.
constexpr uint32_t ArhWeight[6] = {3, 5, 7, 11, 13, 17};  // bytes 0, 4, 5, 6, 7, 8
// The sum starts here, so a header whose six covered bytes are all zero gets check byte 0x5A, not
// 0.
constexpr uint32_t ArhAddend = 0x5A;
constexpr uint32_t KlmWeightName = 7;
constexpr uint32_t KlmWeightFlag = 11;
constexpr uint32_t KlmWeightNamLen = 13;
constexpr uint32_t KlmWeightTime = 17;
constexpr uint32_t KlmWeightDate = 19;
constexpr uint32_t KlmWeightSizeCom = 23;
constexpr uint32_t KlmWeightNextFile = 29;
constexpr uint32_t KlmWeightFileCRC = 31;

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain p[3] of 0x80 or more, shifted by 24, would
  // overflow a signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A 3-bit field read as a signed value (4..7 stand for -4..-1).
int32_t Signed3(uint8_t v) {
  // Bits above the low three are dropped first, so 5 and 13 both give -3.
  v &= 7;
  return v >= 4 ? static_cast<int32_t>(v) - 8 : static_cast<int32_t>(v);
}

const char* const VolumeNames[11] = {" None ", " Auto ", "  50 K", "  70 K", " 100 K", " 200 K",
                                     " 360 K", " 720 K", "1,20 M", "1,44 M", "2,88 M"};

const char* const LevelNames[8] = {" Fastest", " Faster ", " Fast   ", " Normal ",
                                   " Good   ", " Better ", " Tight  ", " Max    "};

}  // namespace

uint8_t PackBitField(uint8_t name, uint8_t flag, uint8_t directory) {
  // The masks keep an oversized value out of its neighbour's bits. Name 3, flag 2, directory 0
  // give 3 | 16 = 0x13.
  return static_cast<uint8_t>((name & 7) | ((flag & 7) << 3) | ((directory & 3) << 6));
}

void UnpackBitField(uint8_t bits, uint8_t* name, uint8_t* flag, uint8_t* directory) {
  *name = bits & 7;
  *flag = (bits >> 3) & 7;
  *directory = (bits >> 6) & 3;
}

void ArhToBytes(const ARH_Header& h, uint8_t out[ARH_SIZE]) {
  memcpy(out, h._Name, 4);
  out[4] = h._Version;
  out[5] = h._PassWord;
  out[6] = h._Commented;
  out[7] = h._NotUsed;
  out[8] = h._Vol;
  out[9] = h._Locked;
  out[10] = h._HeaderCRC;
  out[11] = h._NOT_USED;
}

void ArhFromBytes(const uint8_t in[ARH_SIZE], ARH_Header* h) {
  memcpy(h->_Name, in, 4);
  h->_Version = in[4];
  h->_PassWord = in[5];
  h->_Commented = in[6];
  h->_NotUsed = in[7];
  h->_Vol = in[8];
  h->_Locked = in[9];
  h->_HeaderCRC = in[10];
  h->_NOT_USED = in[11];
}

// Fields are placed one by one, so neither struct padding nor host byte order reaches the file.
// _HeaderCRC is copied as it stands: SealKlmHeader has to run before this.
void KlmToBytes(const KLM_Header& h, uint8_t out[KLM_SIZE]) {
  out[0] = PackBitField(h._Name, h._Flag, h._Directory);
  out[1] = h.J;
  out[2] = h._NamLen;
  out[3] = h._HeaderCRC;
  Put16(out + 4, h._Time);
  Put16(out + 6, h._Date);
  Put32(out + 8, h._SizeCom);
  Put32(out + 12, h._NextFile);
  Put32(out + 16, h._FileCRC);
}

void KlmFromBytes(const uint8_t in[KLM_SIZE], KLM_Header* h) {
  UnpackBitField(in[0], &h->_Name, &h->_Flag, &h->_Directory);
  h->J = in[1];
  h->_NamLen = in[2];
  h->_HeaderCRC = in[3];
  h->_Time = Get16(in + 4);
  h->_Date = Get16(in + 6);
  h->_SizeCom = Get32(in + 8);
  h->_NextFile = Get32(in + 12);
  h->_FileCRC = Get32(in + 16);
}

uint8_t ComputeArhHeaderCRC(const uint8_t bytes[ARH_SIZE]) {
  // Byte 9 (_Locked) is left out, so changing it keeps the check byte valid. "TIVA" with version
  // 10 and the other covered bytes zero gives 90 + 3 * 84 + 5 * 10 = 392, stored as 136.
  static const int covered[6] = {0, 4, 5, 6, 7, 8};
  uint32_t sum = ArhAddend;
  for (int k = 0; k < 6; k++) sum += ArhWeight[k] * bytes[covered[k]];
  return static_cast<uint8_t>(sum);
}

uint8_t ComputeArhHeaderCRC(const ARH_Header& h) {
  uint8_t bytes[ARH_SIZE];
  ArhToBytes(h, bytes);
  return ComputeArhHeaderCRC(bytes);
}

void FillArhHeader(ARH_Header* h, uint8_t password, uint8_t commented, uint8_t notUsed,
                   uint8_t vol) {
  memcpy(h->_Name, "TIVA", 4);
  h->_Version = PEL_VERSION;
  h->_PassWord = password;
  h->_Commented = commented;
  h->_NotUsed = notUsed;
  h->_Vol = vol;
  h->_Locked = PEL_UNLOCKED;
  h->_NOT_USED = 0;
  // Computed after the covered fields are set; a later change to one of them needs a new check
  // byte.
  h->_HeaderCRC = ComputeArhHeaderCRC(*h);
}

int CheckArhHeader(const uint8_t* bytes, uint32_t len) {
  // The length comes first because the tests below read up to byte 10.
  if (len < ARH_SIZE) return 1;
  if (memcmp(bytes, "TIVA", 4) != 0) return 1;
  if (bytes[10] != ComputeArhHeaderCRC(bytes)) return 1;
  return 0;
}

uint8_t ComputeKlmHeaderCRC(const KLM_Header& h) {
  // The sign matters in the sum: flag 5 counts as -3 and adds -33, which is 223 modulo 256, where
  // an unsigned reading would add 55. Unsigned wrap-around leaves the low byte correct.
  uint32_t sum = static_cast<uint32_t>(Signed3(h._Name)) * KlmWeightName;
  sum += static_cast<uint32_t>(Signed3(h._Flag)) * KlmWeightFlag;
  sum += KlmWeightNamLen * h._NamLen;
  sum += KlmWeightTime * h._Time;
  sum += KlmWeightDate * h._Date;
  // Only the low byte of a wider field affects the result, since 256 times a weight is 0 modulo
  // 256: _SizeCom 0x105 adds the same 115 as 5.
  sum += KlmWeightSizeCom * h._SizeCom;
  sum += KlmWeightNextFile * h._NextFile;
  sum += KlmWeightFileCRC * h._FileCRC;
  return static_cast<uint8_t>(sum);
}

void SealKlmHeader(KLM_Header* h) {
  // The signature is part of the sum, so it is set before the check byte is computed.
  h->_Name = KLM_SIGNATURE;
  h->_HeaderCRC = ComputeKlmHeaderCRC(*h);
}

int CheckKlmHeader(const KLM_Header& h) {
  if (h._Name != KLM_SIGNATURE) return 1;
  if (h._HeaderCRC != ComputeKlmHeaderCRC(h)) return 1;
  return 0;
}

uint8_t MakePasswordCheck(uint8_t firstKeyByte) {
  // XOR undoes itself, which PasswordCheckMatches relies on: key byte 0x3C stores 0x9B, and 0x9B ^
  // 0x3C is 0xA7 again.
  return static_cast<uint8_t>(PASSWORD_CHECK_PLAIN ^ firstKeyByte);
}

int PasswordCheckMatches(uint8_t stored, uint8_t firstKeyByte, int emptyPassword) {
  if (emptyPassword) return stored == PASSWORD_CHECK_PLAIN;
  return static_cast<uint8_t>(stored ^ firstKeyByte) == PASSWORD_CHECK_PLAIN;
}

int NextEntryOffset(uint32_t pos, const KLM_Header& h, uint32_t* next) {
  // With a 5-byte name the smallest step accepted is 25, an entry without data.
  if (h._NextFile < KLM_SIZE + h._NamLen) return 1;
  // Compared by subtraction because pos + _NextFile could wrap before the test. The archive's
  // length is not known here, so *next may lie past its end.
  if (h._NextFile > 0xFFFFFFFFu - pos) return 1;
  *next = pos + h._NextFile;
  return 0;
}

uint32_t EntryDataLength(const KLM_Header& h) {
  // Without this test the unsigned subtraction would wrap to a huge length. A result of 0
  // therefore means either no data or a bad _NextFile.
  if (h._NextFile < KLM_SIZE + h._NamLen) return 0;
  return h._NextFile - KLM_SIZE - h._NamLen;
}

// Expects a zero-terminated name. Both slashes count as separators on every platform, bytes above
// 0x7F are accepted, and an empty name yields 1.
int IsSafeStoredName(const char* stored) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (separator(stored[0])) return 0;
  if (strchr(stored, ':')) return 0;
  // Control bytes never reach a file name (nor, through it, a terminal).
  for (const char* c = stored; *c; c++)
    if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) == 0x7F) return 0;
  const char* p = stored;
  // Takes one component per pass: "a/../b" is refused at its second, while "..." and "a..b" pass
  // because only a component of exactly two dots matches.
  while (*p) {
    size_t len = 0;
    while (p[len] && !separator(p[len])) len++;
    if (len == 2 && p[0] == '.' && p[1] == '.') return 0;
    p += len;
    // Steps over a separator but not over the terminator; doubled separators just give an empty
    // component.
    if (*p) p++;
  }
  return 1;
}

const char* VolumeCodeName(uint8_t code) {
  // The bound matches the 11 table entries; a larger code gives an empty string, never null, so
  // the result can be printed directly.
  return code <= 10 ? VolumeNames[code] : "";
}

const char* LevelName(uint8_t level) {
  return level < 8 ? LevelNames[level] : "";
}
