// The operation log: header, the two line forms, counting with the log off,
// appending across runs and the failure to open it.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/bios.h"
#include "platform/dos.h"
#include "support/ui_fixture.h"
#include "ui/log.h"

namespace {

int RowPaints;
void CountRowPaint() {
  RowPaints++;
}

class LogTest : public UiTest {
 protected:
  std::string Dir;
  void SetUp() override {
    UiTest::SetUp();
    char tmpl[] = "/tmp/pel-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    setenv("PEL_DRIVES", ("D=" + Dir).c_str(), 1);
    DosResetDrives();
    DosSetDrive(3);
    ErrorLog = LogState{0, nullptr};
    RowPaints = 0;
    LogRowHook.ShowLogRow = CountRowPaint;
  }
  void TearDown() override {
    CloseLog();
    LogRowHook.ShowLogRow = nullptr;
    DosSetDrive(2);
    unsetenv("PEL_DRIVES");
    DosResetDrives();
    unlink((Dir + "/pel_.log").c_str());
    rmdir((Dir + "/sub").c_str());
    rmdir(Dir.c_str());
    UiTest::TearDown();
  }
  std::string LogText() {
    std::ifstream in(Dir + "/pel_.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

std::string Header(const char* archive) {
  BiosDateTime now;
  BiosGetDateTime(&now);
  char text[400];
  snprintf(text, sizeof text, "\n PEL Error Report  - %02d-%02d-%02d\n%28s   %12s \n", now.day,
           now.month, now.year, archive[0] ? "Archive " : "", archive);
  return text;
}

}  // namespace

TEST_F(LogTest, HeaderWithAndWithoutAnArchive) {
  ASSERT_EQ(OpenLog(), 0);
  EXPECT_EQ(ErrorLog.On, 1);
  CloseLog();
  EXPECT_EQ(ErrorLog.On, 0);
  std::string first = Header("");
  EXPECT_EQ(LogText(), first);
  // No archive: the second header line is 28 + 3 + 12 blanks and " \n".
  EXPECT_EQ(first.substr(first.size() - 45), std::string(44, ' ') + "\n");

  strcpy(Prog.ArchivePath, "D:\\WORK\\SAVE.PEL");
  ASSERT_EQ(OpenLog(), 0);
  CloseLog();
  // A second run appends: each header starts with an empty line.
  EXPECT_EQ(LogText(), first + Header("D:\\WORK\\SAVE.PEL"));
  EXPECT_NE(LogText().find("\n                    Archive    D:\\WORK\\SAVE.PEL \n"),
            std::string::npos);
}

TEST_F(LogTest, LineFormsAndCounting) {
  ASSERT_EQ(OpenLog(), 0);
  strcpy(Op.CurrentFile, "README.TXT");
  LogError("CRC failed (CRC BAD), incorrect password?");
  Op.CurrentFile[0] = 0;
  LogError("Unable to open fileD:\\GONE.TXT");
  CloseLog();
  EXPECT_EQ(Op.Errors, 2);
  std::string text = LogText().substr(Header("").size());
  std::regex lines(
      " [0-2][0-9]:[0-5][0-9]:[0-5][0-9] : File README.TXT      CRC failed \\(CRC BAD\\), "
      "incorrect password\\?\n"
      " [0-2][0-9]:[0-5][0-9]:[0-5][0-9] : Unable to open fileD:\\\\GONE\\.TXT\n");
  EXPECT_TRUE(std::regex_match(text, lines)) << text;

  // With the log off an error is still counted and nothing is written.
  LogError("CRC failed (CRC BAD), incorrect password?");
  EXPECT_EQ(Op.Errors, 3);
  EXPECT_EQ(LogText().substr(Header("").size()), text);
}

TEST_F(LogTest, OpenFailureShowsTheBoxAndLeavesLoggingOff) {
  // The current directory is on a drive whose directory is gone.
  mkdir((Dir + "/sub").c_str(), 0755);
  setenv("PEL_DRIVES", ("D=" + Dir + ",E=" + Dir + "/sub").c_str(), 1);
  DosResetDrives();
  DosSetDrive(4);
  rmdir((Dir + "/sub").c_str());
  EXPECT_EQ(OpenLog(), -1);
  EXPECT_EQ(ErrorLog.On, 0);
  EXPECT_STREQ(HeadlessReport(),
               "== Error ==\n PEL Error Report \nCannot Be CREATED\n[Ok]\n> Esc\n");
  LogError("x");
  EXPECT_EQ(Op.Errors, 1);
}

TEST_F(LogTest, SwitchLogFlipsAndRecordsTheSetting) {
  ::Setup.Log = 0;
  SwitchLog(1);
  EXPECT_EQ(ErrorLog.On, 1);
  EXPECT_EQ(::Setup.Log, 1);
  EXPECT_EQ(RowPaints, 1);
  SwitchLog(1);
  EXPECT_EQ(ErrorLog.On, 0);
  EXPECT_EQ(::Setup.Log, 0);
  EXPECT_EQ(RowPaints, 2);
  // At start-up the saved setting switches it on without a repaint.
  ::Setup.Log = 1;
  SwitchLog(0);
  EXPECT_EQ(ErrorLog.On, 1);
  EXPECT_EQ(::Setup.Log, 1);
  EXPECT_EQ(RowPaints, 2);
  EXPECT_EQ(Focused.Row, 0);
}
