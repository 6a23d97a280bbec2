// DOS date and time words, their clamping, and the times of files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "dos_fixture.h"
#include "platform/bios.h"
#include "platform/dos_internal.h"

namespace {

TEST(DosTime, PackAndUnpack) {
  struct Case {
    int y, mo, d, h, mi, s;
    uint16_t date, time;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {1997, 7, 14, 13, 45, 30, 0x22EE, 0x6DAF},
      {2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosPackDate(c.y, c.mo, c.d), c.date) << c.y;
    EXPECT_EQ(DosPackTime(c.h, c.mi, c.s), c.time) << c.h;
    int y, mo, d, h, mi, s;
    DosUnpackDate(c.date, &y, &mo, &d);
    DosUnpackTime(c.time, &h, &mi, &s);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(mo, c.mo);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(mi, c.mi);
    EXPECT_EQ(s, c.s);
  }
  // Odd seconds fall to the two-second step.
  EXPECT_EQ(DosPackTime(13, 45, 31), 0x6DAF);
  // Years outside what the word holds are clamped, never wrapped.
  EXPECT_EQ(DosPackDate(1979, 6, 15), DosPackDate(1980, 1, 1));
  EXPECT_EQ(DosPackDate(2108, 1, 1), DosPackDate(2107, 12, 31));
  EXPECT_EQ(DosPackDate(1970, 1, 1), 0x0021);
}

// Local time words become the host time mktime gives, also in a zone with
// summer time: through the hours around both changes of offset (where a
// time is missing or there twice) and on ordinary days.
TEST(DosTime, LocalWordsMeanWhatMktimeMeans) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  struct Day {
    int y, mo, d;
  } days[] = {{2021, 3, 28}, {2021, 10, 31}, {1996, 7, 1}, {2040, 1, 15}};
  for (const Day& day : days)
    for (int h = 0; h < 5; h++)
      for (int mi = 0; mi < 60; mi += 7)
        for (int s = 0; s < 60; s += 26) {
          struct tm tm = {};
          tm.tm_year = day.y - 1900;
          tm.tm_mon = day.mo - 1;
          tm.tm_mday = day.d;
          tm.tm_hour = h;
          tm.tm_min = mi;
          tm.tm_sec = s;
          tm.tm_isdst = -1;
          time_t want = mktime(&tm);
          EXPECT_EQ(DosTimeToHost(DosPackDate(day.y, day.mo, day.d), DosPackTime(h, mi, s)), want)
              << day.y << "-" << day.mo << "-" << day.d << " " << h << ":" << mi << ":" << s;
        }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

class DosFileTimes : public ::testing::Test {
 protected:
  TempDir Dir;
  void SetUp() override { MapDrives("D=" + Dir.Path); }
  void TearDown() override { MapDrives(""); }
};

time_t Local(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

TEST_F(DosFileTimes, HostTimesOutsideTheRangeAreClamped) {
  struct Case {
    time_t host;
    uint16_t date, time;
  } cases[] = {
      {0, DosPackDate(1980, 1, 1), 0},
      {Local(1979, 12, 31, 23, 59, 59), DosPackDate(1980, 1, 1), 0},
      {Local(2150, 3, 1, 12, 0, 0), DosPackDate(2107, 12, 31), DosPackTime(23, 59, 58)},
      {Local(2001, 2, 3, 4, 5, 6), DosPackDate(2001, 2, 3), DosPackTime(4, 5, 6)},
  };
  WriteHost(Dir / "F", "x");
  for (const Case& c : cases) {
    struct timespec ts[2] = {{c.host, 0}, {c.host, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (Dir / "F").c_str(), ts, 0), 0);
    uint16_t date = 1, time = 1;
    ASSERT_EQ(DosGetPathTime("D:\\F", &date, &time), 0);
    EXPECT_EQ(date, c.date) << c.host;
    EXPECT_EQ(time, c.time) << c.host;
    DosFile* f = DosOpen("D:\\F", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(DosGetFileTime(f, &date, &time), 0);
    DosClose(f);
    EXPECT_EQ(date, c.date) << c.host;
    EXPECT_EQ(time, c.time) << c.host;
  }
}

TEST_F(DosFileTimes, SetTimeSurvivesLaterWritesAndTheClose) {
  DosFile* f = DosOpen("D:\\OUT.BIN", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(DosWrite(f, "abc", 3), 3);
  uint16_t date = DosPackDate(1999, 12, 31), time = DosPackTime(23, 59, 58);
  ASSERT_EQ(DosSetFileTime(f, date, time), 0);
  ASSERT_EQ(DosWrite(f, "def", 3), 3);  // as extraction does: time, then the rest
  ASSERT_EQ(DosClose(f), 0);
  uint16_t d2, t2;
  ASSERT_EQ(DosGetPathTime("D:\\OUT.BIN", &d2, &t2), 0);
  EXPECT_EQ(d2, date);
  EXPECT_EQ(t2, time);
  struct stat st;
  ASSERT_EQ(stat((Dir / "OUT.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, Local(1999, 12, 31, 23, 59, 58));
  EXPECT_EQ(ReadHost(Dir / "OUT.BIN"), "abcdef");
}

// The time put on an open file is there at once and after the close, also
// when the close has nothing left to stamp, and also when another stream of
// the same file wrote after the time was set.
TEST_F(DosFileTimes, SetTimeHoldsAfterTheCloseWhoeverWroteLast) {
  uint16_t date = DosPackDate(2003, 4, 5), time = DosPackTime(6, 7, 8);
  for (int otherWrites = 0; otherWrites < 2; otherWrites++) {
    WriteHost(Dir / "T.BIN", "abc");
    DosFile* f = DosOpen("D:\\T.BIN", "rb+");
    DosFile* g = DosOpen("D:\\T.BIN", "rb+");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(DosSetFileTime(f, date, time), 0);
    struct stat st;
    ASSERT_EQ(stat((Dir / "T.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, Local(2003, 4, 5, 6, 7, 8)) << otherWrites;
    if (otherWrites) {
      ASSERT_EQ(DosWrite(g, "Z", 1), 1);
      ASSERT_EQ(DosClose(g), 0);
      ASSERT_EQ(stat((Dir / "T.BIN").c_str(), &st), 0);
      ASSERT_NE(st.st_mtime, Local(2003, 4, 5, 6, 7, 8));
    }
    ASSERT_EQ(DosClose(f), 0);
    if (!otherWrites) {
      ASSERT_EQ(DosClose(g), 0);
    }
    ASSERT_EQ(stat((Dir / "T.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, Local(2003, 4, 5, 6, 7, 8)) << otherWrites;
    EXPECT_EQ(ReadHost(Dir / "T.BIN"), otherWrites ? "Zbc" : "abc");
  }
}

}  // namespace
