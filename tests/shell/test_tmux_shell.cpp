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

namespace {

struct Tmux {
  std::string Socket;
  Tmux() : Socket("pel-shell-test-" + std::to_string(getpid())) {}
  ~Tmux() { Run("kill-server 2>/dev/null"); }
  int Run(const std::string& args) {
    std::string cmd = "tmux -L " + Socket + " " + args;
    return system(cmd.c_str());
  }
  std::string Capture() {
    std::string cmd = "tmux -L " + Socket + " capture-pane -p 2>/dev/null";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  // Polls the pane until `text` shows (or, with `gone`, no longer shows);
  // false after ten seconds.
  bool WaitFor(const std::string& text, bool gone = false) {
    for (int i = 0; i < 200; ++i) {
      bool shown = Capture().find(text) != std::string::npos;
      if (shown != gone) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Keys(const std::string& keys) { Run("send-keys " + keys); }
};

bool HaveTmux() {
  return system("command -v tmux >/dev/null 2>&1") == 0;
}

TEST(TmuxShell, StartsShowsTheDirectoryAndLeavesOnF10) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  char tmpl[] = "/tmp/pel-tmux-shell-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(system(("mkdir '" + dir + "/sub' && echo hi > '" + dir + "/hello.txt'").c_str()), 0);
  Tmux t;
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
