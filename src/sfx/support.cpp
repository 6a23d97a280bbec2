// The converter's and the stub's small rules.
#include "sfx/support.h"

#include <cstdio>
#include <cstring>

// Works out the progress percentage, checks and splits archive names, picks the stub's mode and
// steps volume names. Each function uses only its arguments and keeps no state; MakeSfxName builds
// on SplitSfxName, and NextVolumeName rewrites the caller's buffer. Dividing a large count by 100
// first keeps the product within 32 bits: 4294967295 becomes 42949672, and times 100 that still
// fits.
uint32_t IntoarceProcent(uint32_t done, uint32_t total) {
  if (done > 1000000u) {
    done /= 100u;
    total /= 100u;
  }
  if (total == 0) total = 1;
  return done * 100u / total;
}

int HasArchiveExtension(const char* name) {
  return strstr(name, ".pel") != nullptr || strstr(name, ".PEL") != nullptr;
}

// "C:\A\B.PEL" gives "C:", "\A\", "B" and "PEL".
int SplitSfxName(const char* path, SfxNameParts* parts) {
  memset(parts, 0, sizeof *parts);
  const char* p = path;
  if (p[0] && p[1] == ':') {
    parts->Drive[0] = p[0];
    parts->Drive[1] = ':';
    p += 2;
  }
  const char* base = p;
  for (const char* q = p; *q; q++)
    if (*q == '\\' || *q == '/') base = q + 1;
  size_t dirLen = static_cast<size_t>(base - p);
  const char* dot = strrchr(base, '.');
  size_t fileLen = dot ? static_cast<size_t>(dot - base) : strlen(base);
  size_t extLen = dot ? strlen(dot + 1) : 0;
  // A part equal to its buffer's size is refused too, so the zero left by memset still ends it.
  if (dirLen >= sizeof parts->Dir || fileLen >= sizeof parts->File || extLen >= sizeof parts->Ext)
    return 1;
  memcpy(parts->Dir, p, dirLen);
  memcpy(parts->File, base, fileLen);
  if (dot) memcpy(parts->Ext, dot + 1, extLen);
  return 0;
}

int MakeSfxName(const char* archive, char* out, size_t room) {
  SfxNameParts parts;
  if (SplitSfxName(archive, &parts) != 0) return 1;
  int n = snprintf(out, room, "%s%s%s.EXE", parts.Drive, parts.Dir, parts.File);
  // snprintf returns the full length wanted, so n equal to room already means the ending was cut.
  return n < 0 || static_cast<size_t>(n) >= room ? 1 : 0;
}

uint8_t SfxMode(const char* arg) {
  if (!arg) return SFX_EXTRACT;
  // Test is looked for first, so an argument with both letters selects it.
  if (strchr(arg, 'T') || strchr(arg, 't')) return SFX_TEST;
  if (strchr(arg, 'L') || strchr(arg, 'l')) return SFX_LIST;
  return SFX_EXTRACT;
}

int NextVolumeName(char* name) {
  char* dot = strrchr(name, '.');
  // Every refusal comes before the first write, so a failed call leaves the name as it was.
  if (!dot || strchr(dot, '\\') || strchr(dot, '/') || strlen(dot + 1) != 3) return 1;
  char* ext = dot + 1;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (upper(ext[0]) == 'E' && upper(ext[1]) == 'X' && upper(ext[2]) == 'E') {
    memcpy(ext, "X00", 3);
    return 0;
  }
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(ext[1]) || !digit(ext[2])) return 1;
  // X09 gives 10 and becomes X10; 199 gives 100 and becomes 200.
  int count = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
  if (count == 100) {
    // Both digits wrap: the first character goes from X to 1, or up by one.
    if (upper(ext[0]) == 'X') {
      ext[0] = '1';
    } else if (digit(ext[0]) && ext[0] != '9') {
      ext[0] = static_cast<char>(ext[0] + 1);
    } else {
      return 1;
    }
    count = 0;
  } else if (upper(ext[0]) != 'X' && !digit(ext[0])) {
    return 1;
  }
  ext[1] = static_cast<char>('0' + count / 10);
  ext[2] = static_cast<char>('0' + count % 10);
  return 0;
}
