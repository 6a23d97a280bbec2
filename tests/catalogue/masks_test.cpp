// Mask matching and the DOS name split.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/masks.h"

namespace {

// Match takes both lengths from its caller; the whole mask and the whole name are compared here.
int M(const char* mask, const char* name) {
  return Match(mask, name, static_cast<int>(strlen(mask)), static_cast<int>(strlen(name)));
}

TEST(Masks, MatchTable) {
  struct Case {
    const char* mask;
    const char* name;
    int want;
  };
  // Both "?" and "!" stand for one character, and case is ignored. A "*" with more text behind it
  // does not stretch: A*C takes ABC but not ABXC. At the end it takes any rest, and AB* even
  // accepts the shorter A.
  const Case cases[] = {
      {"*", "README", 1},   {"*", "", 1},         // "*" with an empty extension
      {"A?C", "abc", 1},    {"A?C", "ABC", 1},    {"A?C", "ABCD", 0},
      {"AB*", "ABXYZ", 1},  {"AB*", "A", 1},      {"AB*", "AB", 1},
      {"A*C", "ABXC", 0},   {"A*C", "ABC", 1},    {"A!C", "AXC", 1},
      {"TXT", "txt", 1},    {"TXT", "TXU", 0},    {"TXT", "TX", 0},
      {"", "", 1},          {"", "A", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, M(c.mask, c.name)) << c.mask << " " << c.name;
}

TEST(Masks, SplitNameTable) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // Name and extension are cut to 8 and 3 characters. Both kinds of slash end the directory part,
  // and ".." counts as a name, not as an empty name with an extension.
  const Case cases[] = {
      {"C:\\WORK\\README.TXT", "C:", "\\WORK\\", "README", "TXT"},
      {"DIR\\SUB\\A", "", "DIR\\SUB\\", "A", ""},
      {"LONGERNAME.HTML", "", "", "LONGERNA", "HTM"},
      {"A.B.C", "", "", "A.B", "C"},  // the extension starts at the last dot
      {"D:", "D:", "", "", ""},
      {"work/x.pel", "", "work/", "x", "pel"},
      {"*.*", "", "", "*", "*"},
      {"..", "", "", "..", ""},
  };
  for (const Case& c : cases) {
    NameParts p;
    SplitName(c.path, &p);
    EXPECT_STREQ(c.drive, p.Drive) << c.path;
    EXPECT_STREQ(c.dir, p.Dir) << c.path;
    EXPECT_STREQ(c.name, p.Name) << c.path;
    EXPECT_STREQ(c.ext, p.Ext) << c.path;
  }
  NameParts p;
  SplitName("X.TXT", &p);
  EXPECT_STREQ(".TXT", p.DotExt);
}

TEST(Masks, DefaultExceptionListForm) {
  // Every extension appears as " EXT," so the list test can search for it.
  const char* list = DEFAULT_EXCEPTIONS;
  // With a space at the end, another "EXT," can be appended and still has its leading space.
  EXPECT_EQ(' ', list[strlen(list) - 1]);
  for (const char* ext : {"ARC", "ARJ", "PEL", "RAR", "LHA", "LHZ", "LZH", "UC2", "ZIP", "ZOO"}) {
    char key[8];
    snprintf(key, sizeof key, " %s,", ext);
    // The space and the comma around the key keep an extension from being found inside a longer
    // one.
    EXPECT_NE(nullptr, strstr(list, key)) << ext;
  }
}

}  // namespace
