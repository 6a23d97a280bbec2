// Mask matching and the DOS name split.
#include "catalogue/masks.h"

#include <cctype>
#include <cstring>

namespace {

int IsWild(char c) { return c == '*' || c == '!' || c == '?'; }

int IsSeparator(char c) { return c == '\\' || c == '/'; }

void CopyCut(char* out, const char* from, size_t len, size_t room) {
  if (len > room - 1) len = room - 1;
  memcpy(out, from, len);
  out[len] = 0;
}

}  // namespace

int Match(const char* mask, const char* name, int maskLen, int nameLen) {
  if (maskLen < 0) maskLen = 0;
  if (nameLen < 0) nameLen = 0;
  int n = maskLen < nameLen ? maskLen : nameLen;
  if (memchr(mask, '*', static_cast<size_t>(maskLen)) == nullptr && maskLen != nameLen) return 0;
  for (int k = 0; k < n; k++) {
    if (IsWild(mask[k])) continue;
    if (toupper(static_cast<unsigned char>(mask[k])) !=
        toupper(static_cast<unsigned char>(name[k])))
      return 0;
  }
  return 1;
}

void SplitName(const char* path, NameParts* out) {
  memset(out, 0, sizeof(*out));
  const char* p = path;
  if (p[0] != 0 && p[1] == ':') {
    CopyCut(out->Drive, p, 2, sizeof(out->Drive));
    p += 2;
  }
  const char* base = p;
  for (const char* q = p; *q; q++)
    if (IsSeparator(*q)) base = q + 1;
  CopyCut(out->Dir, p, static_cast<size_t>(base - p), sizeof(out->Dir));
  // "." and ".." are names without extension.
  if (strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
    CopyCut(out->Name, base, strlen(base), sizeof(out->Name));
    return;
  }
  const char* dot = strrchr(base, '.');
  size_t nameLen = dot ? static_cast<size_t>(dot - base) : strlen(base);
  CopyCut(out->Name, base, nameLen, sizeof(out->Name));
  if (dot) {
    CopyCut(out->DotExt, dot, strlen(dot), sizeof(out->DotExt));
    CopyCut(out->Ext, dot + 1, strlen(dot + 1), sizeof(out->Ext));
  }
}

void Upper(char* text) {
  for (; *text; text++) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

int StartsWithUpper(const char* name, const char* prefix) {
  for (; *prefix; prefix++, name++)
    if (toupper(static_cast<unsigned char>(*name)) != toupper(static_cast<unsigned char>(*prefix)))
      return 0;
  return 1;
}

int EqualUpper(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return 0;
  return *a == *b;
}
