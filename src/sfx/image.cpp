// The end of an ELF image, from its header and its two tables.
#include "sfx/image.h"

#include <cstring>

namespace {

struct ElfForm {
  int Wide;  // 64-bit fields
  int Big;   // most significant byte first
};

uint64_t Field(const uint8_t* p, int size, const ElfForm& form) {
  uint64_t v = 0;
  for (int k = 0; k < size; k++) {
    int at = form.Big ? k : size - 1 - k;
    v = (v << 8) | p[at];
  }
  return v;
}

// One extent [offset, offset + size) folded into the running end.
int Extend(uint64_t offset, uint64_t size, uint64_t* end) {
  if (offset > IMAGE_LIMIT || size > IMAGE_LIMIT || offset + size > IMAGE_LIMIT) return 1;
  if (offset + size > *end) *end = offset + size;
  return 0;
}

int ReadFull(ImageReader read, void* context, uint64_t offset, void* buf, uint32_t count) {
  if (offset > IMAGE_LIMIT) return 1;
  int32_t n = read(context, static_cast<uint32_t>(offset), buf, count);
  return n == static_cast<int32_t>(count) ? 0 : 1;
}

}  // namespace

int ElfImageEnd(ImageReader read, void* context, uint32_t* end) {
  uint8_t h[64];
  std::memset(h, 0, sizeof h);
  if (read(context, 0, h, 16) != 16) return 1;
  if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return 1;
  if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2)) return 1;
  ElfForm form = {h[4] == 2, h[5] == 2};
  const uint32_t headerSize = form.Wide ? 64 : 52;
  if (ReadFull(read, context, 0, h, headerSize)) return 1;

  // Offsets of the fields that place the tables.
  const int word = form.Wide ? 8 : 4;
  const int phoffAt = form.Wide ? 32 : 28;
  const int shoffAt = phoffAt + word;
  const int ehsizeAt = shoffAt + word + 4;
  uint64_t phoff = Field(h + phoffAt, word, form);
  uint64_t shoff = Field(h + shoffAt, word, form);
  uint64_t ehsize = Field(h + ehsizeAt, 2, form);
  uint64_t phentsize = Field(h + ehsizeAt + 2, 2, form);
  uint64_t phnum = Field(h + ehsizeAt + 4, 2, form);
  uint64_t shentsize = Field(h + ehsizeAt + 6, 2, form);
  uint64_t shnum = Field(h + ehsizeAt + 8, 2, form);

  if (ehsize < headerSize) return 1;
  uint64_t last = 0;
  if (Extend(0, ehsize, &last)) return 1;

  // Program headers: each segment's bytes in the file.
  const uint32_t phMin = form.Wide ? 56 : 32;
  if (phnum > 0) {
    if (phentsize < phMin || phentsize > 256 || phnum > IMAGE_MAX_TABLE) return 1;
    if (Extend(phoff, phnum * phentsize, &last)) return 1;
    for (uint64_t i = 0; i < phnum; i++) {
      uint8_t e[64];
      if (ReadFull(read, context, phoff + i * phentsize, e, phMin)) return 1;
      uint64_t offset = Field(e + (form.Wide ? 8 : 4), word, form);
      uint64_t filesz = Field(e + (form.Wide ? 32 : 16), word, form);
      if (filesz && Extend(offset, filesz, &last)) return 1;
    }
  }

  // Section headers: every section but those that take no room (NOBITS).
  // A table that holds its count in its first entry (more than 0xFF00
  // sections) is not one a stub could be.
  const uint32_t shMin = form.Wide ? 64 : 40;
  if (shoff != 0 && shnum == 0) return 1;
  if (shnum > 0) {
    if (shentsize < shMin || shentsize > 256 || shnum > IMAGE_MAX_TABLE) return 1;
    if (Extend(shoff, shnum * shentsize, &last)) return 1;
    for (uint64_t i = 0; i < shnum; i++) {
      uint8_t e[64];
      if (ReadFull(read, context, shoff + i * shentsize, e, shMin)) return 1;
      uint64_t type = Field(e + 4, 4, form);
      uint64_t offset = Field(e + (form.Wide ? 24 : 16), word, form);
      uint64_t size = Field(e + (form.Wide ? 32 : 20), word, form);
      const uint64_t NoBits = 8;
      if (type != NoBits && type != 0 && size && Extend(offset, size, &last)) return 1;
    }
  }
  *end = static_cast<uint32_t>(last);
  return 0;
}
