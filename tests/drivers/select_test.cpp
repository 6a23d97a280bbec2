// Choosing entries by the command line's masks (extract and delete differ in
// how they take a directory), refusing stored names that would leave the
// destination, creating the directories of an output path, and completing a
// typed destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/delete.h"
#include "drivers/extract.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "shell/front_extract.h"
#include "support/temp_drive.h"

namespace {

void SetMasks(const char* relDir, const char* name, const char* ext) {
  snprintf(Prog.RelDir, sizeof Prog.RelDir, "%s", relDir);
  snprintf(Prog.NameMask, sizeof Prog.NameMask, "%s", name);
  snprintf(Prog.ExtMask, sizeof Prog.ExtMask, "%s", ext);
}

struct SelectCase {
  const char* relDir;
  const char* name;
  const char* ext;
  const char* stored;
  int extract;  // MaskSelects
  int remove;   // DeleteSelects
};

TEST(Select, ExtractAndDeleteMasks) {
  const SelectCase cases[] = {
      // No file mask: extract takes everything, delete the root only.
      {"", "*", "*", "A.TXT", 1, 1},
      {"", "*", "*", "DOCS\\A.TXT", 1, 0},
      {"", "*", "*", "COMMENT", 1, 1},
      // A directory with *.*: that directory and everything below it.
      {"DOCS\\", "*", "*", "DOCS\\A.TXT", 1, 1},
      {"DOCS\\", "*", "*", "DOCS\\SUB\\B.TXT", 1, 1},
      {"DOCS\\", "*", "*", "docs\\sub\\b.txt", 1, 1},
      {"DOCS\\", "*", "*", "DOCSX\\A.TXT", 0, 0},  // the separator is part of the prefix
      {"DOCS\\", "*", "*", "A.TXT", 0, 0},
      // A directory with an extension mask: that directory alone.
      {"DOCS\\", "*", "TXT", "DOCS\\A.TXT", 1, 1},
      {"DOCS\\", "*", "TXT", "DOCS\\SUB\\B.TXT", 0, 0},
      {"DOCS\\", "*", "TXT", "DOCS\\A.DOC", 0, 0},
      // Masks at the root.
      {"", "*", "TXT", "A.TXT", 1, 1},
      {"", "*", "TXT", "DOCS\\A.TXT", 0, 0},
      {"", "A?C", "*", "ABC.DAT", 1, 1},
      {"", "A?C", "*", "ABCD.DAT", 0, 0},
      {"", "A?C", "*", "AB.DAT", 0, 0},
      {"", "README", "TXT", "readme.txt", 1, 1},
      {"", "README", "TXT", "README.DOC", 0, 0},
      {"", "*", "T?T", "X.TXT", 1, 1},
      {"", "*", "T?T", "X.TOT", 1, 1},
      {"", "*", "T?T", "X.TX", 0, 0},
  };
  for (const SelectCase& c : cases) {
    SetMasks(c.relDir, c.name, c.ext);
    EXPECT_EQ(c.extract, MaskSelects(c.stored))
        << c.stored << " against " << c.relDir << c.name << "." << c.ext;
    EXPECT_EQ(c.remove, DeleteSelects(c.stored))
        << c.stored << " against " << c.relDir << c.name << "." << c.ext;
  }
}

TEST(Select, StoredNamesThatLeaveTheDestination) {
  const struct {
    const char* stored;
    int safe;
  } cases[] = {
      {"README.TXT", 1},
      {"DOCS\\README.TXT", 1},
      {"A..B", 1},
      {"..A\\B", 1},
      {".\\A.TXT", 1},
      {"..", 0},
      {"..\\EVIL.TXT", 0},
      {"DOCS\\..\\..\\EVIL.TXT", 0},
      {"DOCS\\..", 0},
      {"DOCS/../EVIL.TXT", 0},
      {"\\EVIL.TXT", 0},
      {"/tmp/EVIL.TXT", 0},
      {"C:\\EVIL.TXT", 0},
      {"C:EVIL.TXT", 0},
      {"DOCS\\C:EVIL", 0},
      // Control bytes never become part of a file name; bytes from 0x80 up
      // are ordinary code page 437 letters.
      {"A\rB.TXT", 0},
      {"A\x1b[2J.TXT", 0},
      {"DIR\x01\\B", 0},
      {"A\x7f.TXT", 0},
      {"\x1f", 0},
      {"CAF\x82.TXT", 1},
      {"A\xff.TXT", 1},
      {"~ ! @.TXT", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, IsSafeStoredName(c.stored)) << c.stored;
}

// A temporary folder mapped as drive T: and made current.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    ASSERT_TRUE(support::MapTempDrive("pel-xsel", &root));
  }
  void TearDown() override {
    ASSERT_TRUE(support::UnmapTempDrive(root));
  }
  bool IsDir(const std::string& rel) {
    struct stat st;
    return stat((root + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string root;
};

TEST_F(DriveTest, CreatePathDirectoriesStopsBeforeTheFileName) {
  CreatePathDirectories("T:\\OUT\\DOCS\\SUB\\README.TXT");
  EXPECT_TRUE(IsDir("OUT"));
  EXPECT_TRUE(IsDir("OUT/DOCS"));
  EXPECT_TRUE(IsDir("OUT/DOCS/SUB"));
  EXPECT_FALSE(IsDir("OUT/DOCS/SUB/README.TXT"));
  struct stat st;
  EXPECT_NE(0, stat((root + "/OUT/DOCS/SUB/README.TXT").c_str(), &st));

  // Existing directories are no error; a path without a drive makes nothing.
  CreatePathDirectories("T:\\OUT\\DOCS\\OTHER\\");
  EXPECT_TRUE(IsDir("OUT/DOCS/OTHER"));
  CreatePathDirectories("REL\\DIR\\FILE");
  EXPECT_FALSE(IsDir("REL"));
}

TEST_F(DriveTest, CompleteDestination) {
  ASSERT_EQ(0, DosMkDir("T:\\WORK"));
  ASSERT_EQ(0, DosChDir("T:\\WORK"));
  const struct {
    const char* typed;
    const char* full;
  } cases[] = {
      {"", "T:\\WORK\\"},
      {"OUT", "T:\\WORK\\OUT\\"},
      {"OUT\\SUB\\", "T:\\WORK\\OUT\\SUB\\"},
      {"out/sub", "T:\\WORK\\out\\sub\\"},
      {"\\ELSE", "T:\\ELSE\\"},
      {"C:\\TMP", "C:\\TMP\\"},
      {"T:\\", "T:\\"},
  };
  for (const auto& c : cases) {
    char out[1024];
    CompleteDestination(c.typed, out, sizeof out);
    EXPECT_STREQ(c.full, out) << c.typed;
  }
}

}  // namespace
