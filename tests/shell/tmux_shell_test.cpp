// The real program's shell on the terminal: started without arguments inside
// a private tmux server, it shows its frame and the directory, and F10 ends
// it with the terminal given back as it was; ALT keys in the forms terminals
// send them, clicks beside the page of a larger terminal, the pressed button
// while the mouse holds it, the refusal to start without a terminal, and a
// signal during an operation leaving no temporary file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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

// A directory with a file and an archive, and the program run in it by a
// script in a pane of its own tmux server; the script reports the status.
class TmuxPel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/pel-tmux-pel-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(system(("echo hello > '" + dir + "/hello.txt' && cd '" + dir + "' && " +
                      PEL_BIN_DIR + "/pel a WORK hello.txt >/dev/null 2>&1 </dev/null; true")
                         .c_str()),
              0);
    t = std::make_unique<Tmux>("pel-shell-test", "set -g status off\nset -sg escape-time 0\n");
  }
  void TearDown() override {
    if (dir.empty()) return;
    t.reset();
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  void Start(const std::string& line, int cols = 80, int rows = 25) {
    std::ofstream(dir + "/run.sh") << "cd '" << dir << "'\n"
                                   << line << "\necho \"STATUS=$?\"\nsleep 60\n";
    ASSERT_EQ(t->Run("new-session -d -x " + std::to_string(cols) + " -y " +
                     std::to_string(rows) + " 'bash " + dir + "/run.sh'"),
              0);
  }
  // The shell past its about box.
  void StartShell(int cols = 80, int rows = 25) {
    Start(std::string(PEL_BIN_DIR) + "/pel", cols, rows);
    ASSERT_TRUE(t->WaitFor("Ver 1.02")) << t->Capture();
    t->Keys("Enter");
    ASSERT_TRUE(t->WaitFor("About", true)) << t->Capture();
    ASSERT_TRUE(t->WaitFor("hello")) << t->Capture();
  }
  // A press, a moment, and the release at one cell (0-based).
  void Click(int col, int row) {
    std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
    t->Bytes("\x1b[<0;" + at + "M");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    t->Bytes("\x1b[<0;" + at + "m");
  }
  void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::string Row(int row) {
    std::vector<std::string> lines = support::Lines(t->Capture("-e"));
    return row < static_cast<int>(lines.size()) ? lines[row] : "";
  }
  std::string dir;
  std::unique_ptr<Tmux> t;
};

// ALT+letter as an ESC prefix, as a raw 8-bit meta byte (a stock xterm's
// ALT+D is byte 0xE4, "ä"), and as that byte's UTF-8 from a terminal in UTF-8
// mode: each runs its command from the ALT menu.
TEST_F(TmuxPel, AltKeysInEveryForm) {
  StartShell();
  struct Case {
    const char* Form;
    std::string Bytes;
    const char* Title;
  };
  const Case cases[] = {
      {"ESC m", "\x1bm", "─ Method ─"},
      {"meta v", "\xf6", "─Volumes─"},
      {"meta e", "\xe5", " Enter Extension File To Skip "},
      {"utf-8 meta m", "\xc3\xad", "─ Method ─"},
      {"utf-8 meta d", "\xc3\xa4", "─ Disks ─"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Form);
    t->Bytes(c.Bytes);
    ASSERT_TRUE(t->WaitFor(c.Title)) << t->Capture();
    Pause(300);
    t->Keys("Escape");
    ASSERT_TRUE(t->WaitFor(c.Title, true)) << t->Capture();
    Pause(300);
  }
  EXPECT_EQ(t->Capture().find("STATUS="), std::string::npos);
  t->Keys("F10");
  ASSERT_TRUE(t->WaitFor("STATUS=1")) << t->Capture();
}

// In a terminal larger than the page, the blank space around it is no part
// of the screen: clicks below "Exit" and "Help" or right of the frame do
// nothing, while the same labels on the page still work. The emulated
// pointer is drawn only once the mouse has been used.
TEST_F(TmuxPel, ClicksOutsideThePageAreIgnored) {
  StartShell(120, 40);
  // The page as it settles (a loaded machine may still be drawing it).
  std::string settled;
  ASSERT_TRUE(t->WaitUntil([&] {
    std::string now = t->Capture();
    Pause(300);
    bool same = now == t->Capture();
    settled = now;
    return same;
  }));
  std::string heading = Row(1);
  const std::string screen = settled;
  const int outside[][2] = {{72, 35}, {1, 30}, {100, 10}, {72, 25}, {80, 24}};
  for (const auto& at : outside) {
    Click(at[0], at[1]);
    Pause(400);
    EXPECT_EQ(t->Capture(), screen) << at[0] << "," << at[1];
  }
  // No pointer was drawn in the heading row at start; the moves above left
  // it where the pointer last was on the page, in neither row 1 nor 10.
  EXPECT_EQ(Row(1), heading);
  std::string row10 = Row(10);
  t->Bytes("\x1b[<35;11;11M");  // a move to column 10, row 10
  ASSERT_TRUE(t->WaitUntil([&] { return Row(10) != row10; })) << Row(10);
  EXPECT_EQ(Row(1), heading);
  // On the page "Help" opens the help window, and "Exit" ends the shell.
  Click(2, 24);
  ASSERT_TRUE(t->WaitFor("Go Up, Dn")) << t->Capture();
  t->Keys("Escape");
  ASSERT_TRUE(t->WaitFor("Go Up, Dn", true)) << t->Capture();
  Pause(300);
  Click(72, 24);
  ASSERT_TRUE(t->WaitFor("STATUS=1")) << t->Capture();
}

// A button held down by the mouse is shown pressed (shifted right, its
// shadow gone) while it is held, not only after the release.
TEST_F(TmuxPel, HeldButtonIsShownPressed) {
  StartShell();
  t->Keys("F1");
  ASSERT_TRUE(t->WaitFor("Go Up, Dn")) << t->Capture();
  const std::string shadow = "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀";
  EXPECT_EQ(t->Text(22, 6, 20), shadow);
  EXPECT_EQ(t->Text(21, 20, 20), "▄");
  t->Bytes("\x1b[<0;8;22M");  // press on "Ok" and keep it down
  ASSERT_TRUE(t->WaitUntil([&] { return t->Text(22, 6, 20) != shadow; }, 3000)) << t->Capture();
  EXPECT_EQ(t->Text(22, 6, 20), std::string(15, ' '));
  EXPECT_EQ(t->Text(21, 20, 20), " ");
  EXPECT_NE(t->Capture().find("Go Up, Dn"), std::string::npos);  // still open
  t->Bytes("\x1b[<0;8;22m");
  ASSERT_TRUE(t->WaitFor("Go Up, Dn", true)) << t->Capture();
  t->Keys("F10");
  ASSERT_TRUE(t->WaitFor("STATUS=1")) << t->Capture();
}

// Without a terminal on both sides, or on a dumb one, the shell does not
// start: one line on standard error and status 2. Commands still run.
TEST_F(TmuxPel, NoTerminalNoShell) {
  const std::string pel = std::string(PEL_BIN_DIR) + "/pel";
  struct Case {
    std::string Line;
    const char* Status;
    bool Refused;
  };
  const Case cases[] = {
      {pel + " | cat; (exit ${PIPESTATUS[0]})", "STATUS=2", true},
      {"TERM=dumb " + pel, "STATUS=2", true},
      {pel + " < /dev/null", "STATUS=2", true},
      {pel + " en WORK | cat; (exit ${PIPESTATUS[0]})", "STATUS=2", true},
      {pel + " l WORK | cat; (exit ${PIPESTATUS[0]})", "STATUS=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    t->KillServer();
    Start(c.Line);
    ASSERT_TRUE(t->WaitFor("STATUS=", false, 5000)) << t->Capture();
    std::string screen = t->Capture();
    EXPECT_NE(screen.find(c.Status), std::string::npos) << screen;
    size_t at = screen.find("the full-screen shell needs a terminal");
    EXPECT_EQ(at != std::string::npos, c.Refused) << screen;
    if (!c.Refused) {
      EXPECT_NE(screen.find("HELLO.TXT"), std::string::npos) << screen;
    }
  }
}

// While a terminal too small for the page shows its notice, keys do not act
// on the screen nobody sees: Esc then does not end the shell.
TEST_F(TmuxPel, KeysWaitWhileThePageIsHidden) {
  Start(std::string(PEL_BIN_DIR) + "/pel", 60, 20);
  ASSERT_TRUE(t->WaitFor("needs a terminal of at least 80x25")) << t->Capture();
  t->Keys("Escape");
  Pause(300);
  t->Keys("F10");
  Pause(500);
  EXPECT_EQ(t->Capture().find("STATUS="), std::string::npos) << t->Capture();
  t->Run("resize-window -x 80 -y 25");
  ASSERT_TRUE(t->WaitFor("Ver 1.02")) << t->Capture();  // the about box still waits
  t->Keys("Enter");
  ASSERT_TRUE(t->WaitFor("About", true)) << t->Capture();
  t->Keys("F10");
  ASSERT_TRUE(t->WaitFor("STATUS=1")) << t->Capture();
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
