// Where the stub's own program image ends. A self-extracting file is the stub
// followed by an archive; the stub finds the archive's first byte by reading
// its own ELF headers, which describe every byte the linker wrote.
#pragma once

#include <cstdint>

// Reads `count` bytes at `offset` of the file into buf; returns the bytes
// read (fewer at the end of the file), or -1.
typedef int32_t (*ImageReader)(void* context, uint32_t offset, void* buf, uint32_t count);

enum : uint32_t {
  IMAGE_MAX_TABLE = 4096,  // more program or section headers than this is damage
  IMAGE_LIMIT = 0x7FFFFFFFu,
};

// Sets *end to the first byte after everything the ELF header, the program
// headers and the section headers describe (the tables themselves and every
// section that takes room in the file). 0 on success; 1 when the file does
// not start with a well-formed ELF header (32- or 64-bit, either byte
// order), a table cannot be read in full, or an extent passes IMAGE_LIMIT.
int ElfImageEnd(ImageReader read, void* context, uint32_t* end);
