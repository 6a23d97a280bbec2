// Mask matching and the DOS name split.
#include "catalogue/masks.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/globals.h"

namespace {

// Compares names with DOS-style masks, splits paths into their parts, and keeps the command line's
// file masks. The kept masks work through shared state: KeepFileMask snapshots the mask values in
// Prog, and UseFileMask copies a snapshot back, because the test callbacks receive just a name and
// take the mask from Prog. ClearFileMasks starts a new list; after that, operands are kept one by
// one before AnyFileMask tries names against them and records which masks hit.
int IsWild(char c) { return c == '*' || c == '!' || c == '?'; }

int IsSeparator(char c) { return c == '\\' || c == '/'; }

// Text that does not fit is cut without notice. room must be at least 1, since room - 1 would wrap
// around at 0.
void CopyCut(char* out, const char* from, size_t len, size_t room) {
  if (len > room - 1) len = room - 1;
  memcpy(out, from, len);
  out[len] = 0;
}

}  // namespace

int MaskHasWildcard(const std::string& mask) {
  for (char c : mask)
    if (IsWild(c)) return 1;
  return 0;
}

// Compares position by position, so "*" does not span characters: "A*" accepts "ABCDE" because
// just two places are compared, while "*B" rejects "AXB" because B meets X.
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
  // Parts the path lacks stay empty strings, which the early return for "." and ".." relies on.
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
  // The last dot divides: "A.B.C" gives Name "A.B" and Ext "C", and "LONGFILENAME.TEXT" is cut to
  // "LONGFILE" and "TEX".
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
  // A name shorter than the prefix fails at its closing zero, so nothing past its end is read; an
  // empty prefix fits any name.
  for (; *prefix; prefix++, name++)
    if (toupper(static_cast<unsigned char>(*name)) != toupper(static_cast<unsigned char>(*prefix)))
      return 0;
  return 1;
}

int EqualUpper(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return 0;
  // Both must have ended here: "AB" against "ABC" leaves 0 against C and fails.
  return *a == *b;
}

// ---- The command line's file masks ---------------------------------------------

namespace {

// One operand's snapshot. The arrays take their sizes from the Prog fields, so whole-buffer copies
// fit in both directions.
struct KeptMask {
  std::string Typed;
  char SourceDrive[sizeof Prog.SourceDrive];
  std::string RelDir;
  char NameMask[sizeof Prog.NameMask];
  char ExtMask[sizeof Prog.ExtMask];
  char PanelMask[sizeof Prog.PanelMask];
  uint8_t Hit;
};

struct MaskList {
  std::vector<KeptMask> Masks;
  uint32_t Tests;  // names AnyFileMask was asked about
};
MaskList Kept;

}  // namespace

void ClearFileMasks() {
  Kept.Masks.clear();
  Kept.Tests = 0;
}

void KeepFileMask(const char* typed) {
  KeptMask m;
  m.Typed = typed ? typed : "";
  memcpy(m.SourceDrive, Prog.SourceDrive, sizeof m.SourceDrive);
  m.RelDir = Prog.RelDir;
  memcpy(m.NameMask, Prog.NameMask, sizeof m.NameMask);
  memcpy(m.ExtMask, Prog.ExtMask, sizeof m.ExtMask);
  memcpy(m.PanelMask, Prog.PanelMask, sizeof m.PanelMask);
  m.Hit = 0;
  Kept.Masks.push_back(m);
}

uint32_t FileMaskCount() {
  // Reporting 1 for an empty list lets a caller's loop run once; its UseFileMask(0) then changes
  // nothing and the values already in Prog serve as the mask.
  return Kept.Masks.empty() ? 1 : static_cast<uint32_t>(Kept.Masks.size());
}

void UseFileMask(uint32_t k) {
  if (k >= Kept.Masks.size()) return;
  const KeptMask& m = Kept.Masks[k];
  memcpy(Prog.SourceDrive, m.SourceDrive, sizeof Prog.SourceDrive);
  snprintf(Prog.RelDir, sizeof Prog.RelDir, "%s", m.RelDir.c_str());
  memcpy(Prog.NameMask, m.NameMask, sizeof Prog.NameMask);
  memcpy(Prog.ExtMask, m.ExtMask, sizeof Prog.ExtMask);
  memcpy(Prog.PanelMask, m.PanelMask, sizeof Prog.PanelMask);
}

const char* FileMaskText(uint32_t k) {
  return k < Kept.Masks.size() ? Kept.Masks[k].Typed.c_str() : "";
}

int FileMaskHit(uint32_t k) {
  return k < Kept.Masks.size() && Kept.Masks[k].Hit;
}

void NoteFileMaskHit(uint32_t k) {
  if (k < Kept.Masks.size()) Kept.Masks[k].Hit = 1;
}

uint32_t FileMaskTests() {
  return Kept.Tests;
}

int AnyFileMask(int (*test)(const char* name), const char* name) {
  Kept.Tests++;
  // With one mask or none nothing is loaded: the test runs on what Prog holds now, so a single
  // mask must still be loaded there.
  if (Kept.Masks.size() <= 1) {
    int chosen = test(name);
    if (chosen) NoteFileMaskHit(0);
    return chosen;
  }
  // The loop does not stop at the first acceptance, or a second mask that fits the same name would
  // go without its hit.
  int chosen = 0;
  for (uint32_t k = 0; k < Kept.Masks.size(); k++) {
    // Once chosen, only masks not yet hit are worth a test.
    if (chosen && Kept.Masks[k].Hit) continue;
    UseFileMask(k);
    if (test(name)) {
      Kept.Masks[k].Hit = 1;
      chosen = 1;
    }
  }
  return chosen;
}

int AnyFileMaskQuiet(int (*test)(const char* name), const char* name) {
  if (Kept.Masks.size() <= 1) return test(name);
  // UseFileMask overwrites these five values, so they are saved whole and put back after the loop;
  // a field added to KeptMask needs the same here.
  char drive[sizeof Prog.SourceDrive], rel[sizeof Prog.RelDir], nameMask[sizeof Prog.NameMask],
      extMask[sizeof Prog.ExtMask], panelMask[sizeof Prog.PanelMask];
  memcpy(drive, Prog.SourceDrive, sizeof drive);
  memcpy(rel, Prog.RelDir, sizeof rel);
  memcpy(nameMask, Prog.NameMask, sizeof nameMask);
  memcpy(extMask, Prog.ExtMask, sizeof extMask);
  memcpy(panelMask, Prog.PanelMask, sizeof panelMask);
  int chosen = 0;
  // No hits are recorded, so the first mask that accepts settles the answer.
  for (uint32_t k = 0; k < Kept.Masks.size() && !chosen; k++) {
    UseFileMask(k);
    chosen = test(name);
  }
  memcpy(Prog.SourceDrive, drive, sizeof drive);
  memcpy(Prog.RelDir, rel, sizeof rel);
  memcpy(Prog.NameMask, nameMask, sizeof nameMask);
  memcpy(Prog.ExtMask, extMask, sizeof extMask);
  memcpy(Prog.PanelMask, panelMask, sizeof panelMask);
  return chosen;
}
