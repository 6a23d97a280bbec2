// The real program's shell on the terminal: started without arguments inside
// a private tmux server, it shows its frame and the directory, and F10 ends
// it with the terminal given back as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

}  // namespace
