// Streams, delete, rename and replace on a drive mapped to a temporary
// directory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_dos_support.h"

namespace {

// Maps drive D: to a host directory around each test, then runs the Dos stream calls on it and
// reads the host files back to see what reached the disk. The mapping is shared state: SetUp sets
// it and TearDown empties it. Streams are closed before their host file is read.
class DosFiles : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

TEST_F(DosFiles, WriteReadSeekRoundTrip) {
  DosFile* f = DosOpen("D:\\DATA.BIN", "wb+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosWrite(f, "hello world", 11), 11);
  EXPECT_EQ(DosTell(f), 11);
  EXPECT_EQ(DosFileLength(f), 11);
  ASSERT_EQ(DosSeek(f, 6, 0), 0);
  char buf[16] = {};
  EXPECT_EQ(DosRead(f, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(DosRead(f, buf, sizeof buf), 0);
  // Origin 2 counts from the end and origin 1 from the current position: in 11 bytes, -5 from the
  // end gives 6, then -1 gives 5.
  ASSERT_EQ(DosSeek(f, -5, 2), 0);
  EXPECT_EQ(DosTell(f), 6);
  ASSERT_EQ(DosSeek(f, -1, 1), 0);
  EXPECT_EQ(DosTell(f), 5);
  EXPECT_EQ(DosClose(f), 0);
  // New names are created as the program wrote them.
  EXPECT_EQ(ReadHost(Dir / "DATA.BIN"), "hello world");
}

TEST_F(DosFiles, ModesTruncateAppendAndRequireExisting) {
  WriteHost(Dir / "A.TXT", "abc");
  EXPECT_EQ(DosOpen("D:\\MISSING.TXT", "rb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_FILE_NOT_FOUND);
  // Mode wb could create the file but not its directory, so the error differs from that of a
  // missing file.
  EXPECT_EQ(DosOpen("D:\\NODIR\\X.TXT", "wb"), nullptr);
  EXPECT_EQ(DosLastError(), DOSERR_PATH_NOT_FOUND);

  DosFile* f = DosOpen("D:\\A.TXT", "a+");
  ASSERT_NE(f, nullptr);
  DosSeek(f, 0, 0);
  EXPECT_EQ(DosWrite(f, "de", 2), 2);  // appends whatever the position
  char buf[8] = {};
  DosSeek(f, 0, 0);
  EXPECT_EQ(DosRead(f, buf, 8), 5);
  EXPECT_STREQ(buf, "abcde");
  DosClose(f);

  f = DosOpen("D:\\A.TXT", "rb+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosWrite(f, "X", 1), 1);
  DosClose(f);
  EXPECT_EQ(ReadHost(Dir / "A.TXT"), "Xbcde");

  f = DosOpen("D:\\A.TXT", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DosFileLength(f), 0);
  DosClose(f);
  EXPECT_EQ(ReadHost(Dir / "A.TXT"), "");
}

}  // namespace
