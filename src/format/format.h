// The on-disk layout of a .PEL archive: the 12-byte main header, the 20-byte
// entry header, their check bytes, the password check byte and the walk from
// entry to entry. No screen code: the stub and the converter link this too.
// Level 2 (format): uses nothing but the standard library.
#pragma once

#include <cstdint>

enum : uint32_t {
  ARH_SIZE = 12,           // main header bytes at offset 0
  KLM_SIZE = 20,           // entry header bytes before each name
  PEL_VERSION = 10,        // _Version written
  PEL_UNLOCKED = 100,      // _Locked of an archive open to change
  KLM_SIGNATURE = 3,       // _Name of every entry header
  MIDDLE_NEXTFILE = 1212,  // _NextFile of a middle portion
};

// Volume continuation states (_Flag).
enum : uint8_t {
  FLAG_WHOLE = 0,
  FLAG_LAST = 1,
  FLAG_FIRST = 2,
  FLAG_MIDDLE = 3,
};

// The plaintext byte that the first key-stream byte enciphers into _NotUsed.
constexpr uint8_t PASSWORD_CHECK_PLAIN = 0xA7;

// Main header. _Name holds the magic "TIVA" (not zero-terminated).
struct ARH_Header {
  char _Name[4];
  uint8_t _Version;
  uint8_t _PassWord;
  uint8_t _Commented;
  uint8_t _NotUsed;
  uint8_t _Vol;
  uint8_t _Locked;
  uint8_t _HeaderCRC;
  uint8_t _NOT_USED;
};

// Entry header. The three sub-fields of bit_field are kept apart here and
// packed into the file's byte 0 (low bits first) by KlmToBytes.
struct KLM_Header {
  uint8_t _Name;       // 3 bits, always 3
  uint8_t _Flag;       // 3 bits, continuation state
  uint8_t _Directory;  // 2 bits, written 0, never read
  uint8_t J;           // written 0, never read
  uint8_t _NamLen;
  uint8_t _HeaderCRC;
  uint16_t _Time;
  uint16_t _Date;
  uint32_t _SizeCom;
  uint32_t _NextFile;
  uint32_t _FileCRC;
};

// ---- bit_field ---------------------------------------------------------------
uint8_t PackBitField(uint8_t name, uint8_t flag, uint8_t directory);
void UnpackBitField(uint8_t bits, uint8_t* name, uint8_t* flag, uint8_t* directory);

// ---- Serialising -------------------------------------------------------------
void ArhToBytes(const ARH_Header& h, uint8_t out[ARH_SIZE]);
void ArhFromBytes(const uint8_t in[ARH_SIZE], ARH_Header* h);
void KlmToBytes(const KLM_Header& h, uint8_t out[KLM_SIZE]);
void KlmFromBytes(const uint8_t in[KLM_SIZE], KLM_Header* h);

// ---- Main header -------------------------------------------------------------
// The check byte over bytes 0, 4, 5, 6, 7 and 8 of the 12 stored bytes.
uint8_t ComputeArhHeaderCRC(const uint8_t bytes[ARH_SIZE]);
uint8_t ComputeArhHeaderCRC(const ARH_Header& h);
// A fresh header: magic, version, unlocked, the given fields, check byte set.
void FillArhHeader(ARH_Header* h, uint8_t password, uint8_t commented, uint8_t notUsed,
                   uint8_t vol);
// 0 when the bytes are a main header (length, magic, check byte); 1 otherwise.
int CheckArhHeader(const uint8_t* bytes, uint32_t len);

// ---- Entry header ------------------------------------------------------------
uint8_t ComputeKlmHeaderCRC(const KLM_Header& h);
// Sets _Name to the signature and stores the check byte.
void SealKlmHeader(KLM_Header* h);
// 0 when the header is an entry header (signature and check byte); 1 otherwise.
int CheckKlmHeader(const KLM_Header& h);

// ---- Password check byte ------------------------------------------------------
// The byte stored in _NotUsed, given the first key-stream byte of the password.
uint8_t MakePasswordCheck(uint8_t firstKeyByte);
// 1 when the stored check byte accepts the password whose first key-stream byte
// is given. An empty password compares the stored byte with the plaintext.
int PasswordCheckMatches(uint8_t stored, uint8_t firstKeyByte, int emptyPassword);

// ---- Walk ---------------------------------------------------------------------
// Offset of the first entry header.
constexpr uint32_t FirstEntryOffset() {
  return ARH_SIZE;
}
// The offset of the next entry header after the one at `pos`. Returns 1 (and
// leaves *next alone) when _NextFile does not reach past the header and its
// name, or the sum leaves the 32-bit range: such a header ends the walk, so
// every walk moves forward and ends.
int NextEntryOffset(uint32_t pos, const KLM_Header& h, uint32_t* next);
// Packed bytes of an entry of _Flag 0 or 1 (0 when _NextFile is too small).
uint32_t EntryDataLength(const KLM_Header& h);

// ---- Stored names -------------------------------------------------------------
// 1 when a stored name may be written below a destination: no drive, no
// leading separator, no ".." component, no control byte (below 0x20, and
// 0x7F). Every reader that creates files from stored names (the extract
// driver, the self-extracting stub) asks here.
int IsSafeStoredName(const char* stored);

// Printed names of the volume size codes 0..10 (" None " ... "2,88 M").
const char* VolumeCodeName(uint8_t code);
// Printed names of the compression levels 0..7 (" Fastest" ... " Max    ").
const char* LevelName(uint8_t level);
