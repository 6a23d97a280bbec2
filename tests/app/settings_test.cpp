// The settings file: loading with its corrections and short-file rule, and
// saving exactly as laid out.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/app_fixture.h"
#include "app/settings.h"
#include "support/archive_builder.h"
#include "ui/log.h"

namespace {

class SettingsFile : public TempDirTest {
 protected:
  std::string Dos(const char* name) { return dosDir + "\\" + name; }
  void WriteCfg(const fixture::Bytes& b) { ASSERT_TRUE(fixture::WriteHostFile(host + "/PEL_.cfg", b)); }
  fixture::Bytes ReadCfg() {
    std::ifstream f(host + "/PEL_.cfg", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    return fixture::Bytes(s.begin(), s.end());
  }
  void Load() { LoadSettingsFrom(Dos("PEL_.cfg").c_str()); }
};

TEST_F(SettingsFile, SixByteRecord) {
  WriteCfg({0, 0, 0, 5, 2, 9});
  Load();
  EXPECT_EQ(0, ::Setup.Log);
  EXPECT_EQ(0, ::Setup.Comment);
  EXPECT_EQ(0, ::Setup.Exceptions);
  EXPECT_EQ(5, ::Setup.Level);
  EXPECT_EQ(2, ::Setup.Volume);
  EXPECT_EQ(9, ::Setup.Reserved);
  EXPECT_EQ(0, ::Setup.ExceptionsLoaded);
}

TEST_F(SettingsFile, CommentThenExceptionList) {
  WriteCfg({0, 1, 1, 3, 0, 0, 8, 'N', 'O', 'T', 'E', '.', 'T', 'X', 'T', 5, ' ', 'Z', 'I', 'P', ','});
  Load();
  EXPECT_EQ(1, ::Setup.Comment);
  EXPECT_EQ(1, ::Setup.Exceptions);
  EXPECT_STREQ("NOTE.TXT", ::Setup.CommentFile);
  EXPECT_STREQ(" ZIP,", ::Setup.ExceptionList);
  EXPECT_EQ(1, ::Setup.ExceptionsLoaded);

  // The exception list alone follows the record directly.
  ::Setup = Settings{0, 0, 0, 3, 0, 0, {}, {}, 0};
  WriteCfg({0, 0, 1, 3, 0, 0, 4, ' ', 'Z', 'O', ','});
  Load();
  EXPECT_STREQ("", ::Setup.CommentFile);
  EXPECT_STREQ(" ZO,", ::Setup.ExceptionList);
}

TEST_F(SettingsFile, OutOfRangeBytesCorrected) {
  struct Case {
    uint8_t level, volume, wantLevel, wantVolume;
  };
  const Case cases[] = {{7, 10, 7, 10}, {8, 11, 7, 10}, {200, 255, 7, 10}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    WriteCfg({0, 0, 0, c.level, c.volume, 0});
    Load();
    EXPECT_EQ(c.wantLevel, ::Setup.Level) << int(c.level);
    EXPECT_EQ(c.wantVolume, ::Setup.Volume) << int(c.volume);
  }
}

TEST_F(SettingsFile, ShortFileKeepsWhatItDoesNotHold) {
  // Four bytes: the volume keeps its default.
  ::Setup.Volume = 4;
  WriteCfg({0, 1, 0, 2});
  Load();
  EXPECT_EQ(1, ::Setup.Comment);
  EXPECT_EQ(2, ::Setup.Level);
  EXPECT_EQ(4, ::Setup.Volume);
  // A text shorter than its length byte says: the bytes there replace the
  // start of the field, the rest stays.
  snprintf(::Setup.CommentFile, sizeof ::Setup.CommentFile, "XXXXXXXX");
  WriteCfg({0, 1, 0, 3, 0, 0, 10, 'A', 'B', 'C'});
  Load();
  EXPECT_STREQ("ABCXXXXX", ::Setup.CommentFile);
  // A missing file changes nothing.
  ::Setup.Level = 6;
  LoadSettingsFrom(Dos("NONE.CFG").c_str());
  EXPECT_EQ(6, ::Setup.Level);
}

TEST_F(SettingsFile, LongTextKeeps79Characters) {
  fixture::Bytes b = {0, 1, 1, 3, 0, 0, 100};
  for (int k = 0; k < 100; k++) b.push_back(static_cast<uint8_t>('A' + k % 26));
  b.insert(b.end(), {3, ' ', 'Q', ','});
  WriteCfg(b);
  Load();
  EXPECT_EQ(79u, strlen(::Setup.CommentFile));
  EXPECT_EQ('A', ::Setup.CommentFile[0]);
  EXPECT_STREQ(" Q,", ::Setup.ExceptionList);  // read after all 100 bytes
}

TEST_F(SettingsFile, SaveLayout) {
  ::Setup.Level = 6;
  ::Setup.Volume = 9;
  ::Setup.Reserved = 0x42;
  ::Setup.Comment = 0;  // switched off: no path written, although one was typed
  snprintf(::Setup.CommentFile, sizeof ::Setup.CommentFile, "C:\\NOTE.TXT");
  ::Setup.Exceptions = 1;
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, " ZIP,");
  SaveSettingsTo(Dos("PEL_.cfg").c_str());
  EXPECT_EQ((fixture::Bytes{0, 0, 1, 6, 9, 0x42, 5, ' ', 'Z', 'I', 'P', ','}), ReadCfg());

  ::Setup.Comment = 1;
  SaveSettingsTo(Dos("PEL_.cfg").c_str());
  fixture::Bytes want = {0, 1, 1, 6, 9, 0x42, 11};
  for (char ch : std::string("C:\\NOTE.TXT")) want.push_back(static_cast<uint8_t>(ch));
  want.insert(want.end(), {5, ' ', 'Z', 'I', 'P', ','});
  EXPECT_EQ(want, ReadCfg());

  // What was saved loads back.
  ::Setup = Settings{0, 0, 0, 3, 0, 0, {}, {}, 0};
  Load();
  EXPECT_EQ(6, ::Setup.Level);
  EXPECT_STREQ("C:\\NOTE.TXT", ::Setup.CommentFile);
  EXPECT_STREQ(" ZIP,", ::Setup.ExceptionList);
}

// An empty text is a text: saved as a zero length byte, it loads back empty,
// not as whatever the field held before (the exception list's default).
TEST_F(SettingsFile, EmptyTextsLoadBackEmpty) {
  ::Setup.Comment = 1;
  ::Setup.Exceptions = 1;
  SaveSettingsTo(Dos("PEL_.cfg").c_str());
  EXPECT_EQ((fixture::Bytes{0, 1, 1, 3, 0, 0, 0, 0}), ReadCfg());
  snprintf(::Setup.CommentFile, sizeof ::Setup.CommentFile, "C:\\OLD.TXT");
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, " ARC, ZIP, ");
  Load();
  EXPECT_STREQ("", ::Setup.CommentFile);
  EXPECT_STREQ("", ::Setup.ExceptionList);

  // As the fuzz target found it: a comment path that is one zero byte, then
  // an exception list cut short whose first byte is zero. Saved and loaded
  // again, both stay empty.
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, " ARC, ZIP, ");
  WriteCfg({0, 1, 1, 0, 0, 0, 1, 0, 0x4f, 0, 0x0a, 0, 0, 0, 0, 0x28});
  Load();
  EXPECT_STREQ("", ::Setup.CommentFile);
  EXPECT_STREQ("", ::Setup.ExceptionList);
  SaveSettingsTo(Dos("PEL_.cfg").c_str());
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, " ARC, ZIP, ");
  Load();
  EXPECT_STREQ("", ::Setup.CommentFile);
  EXPECT_STREQ("", ::Setup.ExceptionList);
}

TEST_F(SettingsFile, LogByteSwitchesTheLogOn) {
  WriteCfg({1, 0, 0, 3, 0, 0});
  Load();
  EXPECT_EQ(1, ErrorLog.On);
  EXPECT_EQ(1, ::Setup.Log);
  CloseLog();
  std::ifstream log(host + "/PEL_.LOG");
  std::ifstream lower(host + "/pel_.log");
  EXPECT_TRUE(log.good() || lower.good());
}

TEST_F(SettingsFile, PathIsBesideTheProgram) {
  char dir[1024], path[1100];
  ASSERT_EQ(0, DosProgramDir(dir, sizeof dir));
  SettingsPath(path, sizeof path);
  EXPECT_EQ(std::string(dir) + "PEL_.cfg", path);
}

}  // namespace
