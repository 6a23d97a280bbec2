// The real program's shell on the terminal: started without arguments inside
// a private tmux server, it shows its frame and the directory, and F10 ends
// it with the terminal given back as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/host_files.h"
#include "support/tmux.h"

namespace {

using support::HaveTmux;
using support::Tmux;

TEST(TmuxShell, StartsShowsTheDirectoryAndLeavesOnF10) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  char tmpl[] = "/tmp/pel-tmux-shell-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(system(("mkdir '" + dir + "/sub' && echo hi > '" + dir + "/hello.txt'").c_str()), 0);
  Tmux t("pel-shell-test");
  // After the program the shell reports its status and the terminal modes.
  std::string script = "cd '" + dir + "' && " + PEL_BIN_DIR + "/pel; echo EXITED \\$?; " +
                       "stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; " +
                       "echo MODES; sleep 60";
  ASSERT_EQ(t.Run("new-session -d -x 80 -y 25 \"" + script + "\""), 0);
  ASSERT_TRUE(t.WaitFor("PEL - The Archive Shell")) << t.Capture();
  // The about box comes first; Enter closes it.
  ASSERT_TRUE(t.WaitFor("Ver 1.02")) << t.Capture();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("About", true)) << t.Capture();
  std::string screen = t.Capture();
  EXPECT_NE(screen.find("hello"), std::string::npos) << screen;
  EXPECT_NE(screen.find("SUB"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ALT - Commands"), std::string::npos) << screen;
  EXPECT_NE(screen.find("10Exit"), std::string::npos) << screen;

  t.Keys("F10");
  ASSERT_TRUE(t.WaitFor("MODES")) << t.Capture();
  screen = t.Capture();
  EXPECT_NE(screen.find("EXITED 1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("icanon echo"), std::string::npos) << screen;
  // The shell's screen went with the program.
  EXPECT_EQ(screen.find("PEL - The Archive Shell"), std::string::npos) << screen;
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Whether a run's temporary file (PEL_nnnn.)1() is in the directory.
bool HasTempFile(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() == 12 && strncasecmp(n.c_str(), "PEL_", 4) == 0 && n.substr(8) == ".)1(")
      found = true;
  }
  closedir(d);
  return found;
}

// Add (F2), Move (F6) and Erase (F8) started in the shell and ended by
// SIGTERM while they write: the temporary file goes, the archive under its
// name is the old one or the complete new one, no source is gone, and the
// terminal is given back.
TEST(TmuxShell, ASignalDuringAnOperationLeavesNoTemporaryFile) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const fixture::Bytes big = fixture::Noise(60000000, 3);
  // The archive F8 erases from: three large entries, the middle one goes.
  fixture::Bytes archive, erased;
  fixture::AppendMain(archive);
  erased = archive;
  for (int k = 0; k < 3; k++) {
    fixture::Bytes entry;
    fixture::AppendRawEntry(entry,
                            k == 0   ? "A.BIN"
                            : k == 1 ? "B.BIN"
                                     : "C.BIN",
                            50000000, 50000000, fixture::Date(1999, 1, 1), 0, 0);
    archive.insert(archive.end(), entry.begin(), entry.end());
    if (k != 1) erased.insert(erased.end(), entry.begin(), entry.end());
  }
  struct Case {
    const char* what;
    bool hasArchive;
    std::vector<std::string> keys;  // after the about box
  } cases[] = {
      {"F2", false, {"Down", "F2", "Enter"}},
      {"F6", false, {"Down", "F6", "Enter"}},
      {"F8", true, {"Down", "Enter", "Down", "Down", "F8", "Enter"}},
  };
  for (const Case& c : cases) {
    char tmpl[] = "/tmp/pel-tmux-kill-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    if (c.hasArchive)
      ASSERT_TRUE(fixture::WriteHostFile(dir + "/ARCH.PEL", archive));
    else
      ASSERT_TRUE(fixture::WriteHostFile(dir + "/BIG.BIN", big));
    Tmux t(std::string("pel-kill-") + c.what);
    std::string script = "cd '" + dir + "' && sh -c 'echo \\$\\$ > pid.txt; exec " + PEL_BIN_DIR +
                         "/pel'; echo EXITED \\$?; stty -a | tr ' ' '\\n' | grep -x -e icanon " +
                         "-e echo | tr '\\n' ' '; echo MODES; sleep 60";
    ASSERT_EQ(t.Run("new-session -d -x 80 -y 25 \"" + script + "\""), 0) << c.what;
    ASSERT_TRUE(t.WaitFor("Ver 1.02")) << c.what << t.Capture();
    t.Keys("Enter");
    ASSERT_TRUE(t.WaitFor("About", true)) << c.what << t.Capture();
    for (const std::string& k : c.keys) {
      t.Keys(k);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(t.WaitUntil([&] { return HasTempFile(dir); }, 10000)) << c.what << t.Capture();
    pid_t pid = 0;
    std::ifstream(dir + "/pid.txt") >> pid;
    ASSERT_GT(pid, 0) << c.what;
    ASSERT_EQ(0, kill(pid, SIGTERM)) << c.what;
    ASSERT_TRUE(t.WaitFor("MODES")) << c.what << t.Capture();
    std::string screen = t.Capture();
    EXPECT_NE(std::string::npos, screen.find("EXITED 143")) << c.what << screen;
    EXPECT_NE(std::string::npos, screen.find("icanon echo")) << c.what << screen;
    EXPECT_FALSE(HasTempFile(dir)) << c.what;
    if (c.hasArchive) {
      fixture::Bytes now = support::ReadBytes(dir + "/ARCH.PEL");
      EXPECT_TRUE(now == archive || now == erased) << c.what << ": " << now.size() << " bytes";
    } else {
      EXPECT_EQ(big, support::ReadBytes(dir + "/BIG.BIN")) << c.what;
      EXPECT_NE(0, access((dir + "/BIG.PEL").c_str(), F_OK)) << c.what << ": no partial archive";
    }
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }
}

}  // namespace
