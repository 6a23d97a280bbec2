// The terminal back-end on a real terminal: a probe program runs in a tmux
// pane; the pane's contents, the keys the probe reports and the terminal
// state after it ends (normally or by a signal) are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "support/tmux.h"

namespace {

using support::Lines;
using support::ShellOutput;

// Runs the probe in a tmux pane and judges the terminal back-end from outside, by captured screen
// text and a dump of the terminal settings. Start writes a shell script and opens the pane; a test
// then waits for text, sends keys or a signal, waits for the ENDED line and usually ends in
// ExpectTerminalRestored. The pane runs on its own, so a wait has to come before each step that
// depends on its output. ReadFile gives an empty string for a file that does not exist, which the
// waits take as "not yet".
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class TmuxTest : public ::testing::Test {
 protected:
  std::string dir, probe;
  std::unique_ptr<support::Tmux> tmux;

  void SetUp() override {
    if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/pel-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    probe = TERM_PROBE_PATH;
    // A status line would take one row of the 80x25 window and leave the pane too small for the
    // page.
    tmux = std::make_unique<support::Tmux>("pel-test", "set -g status off\nset -sg escape-time 0\n");
  }

  void TearDown() override {
    // TearDown also runs after a skip in SetUp; dir is still empty then, and there is nothing to
    // end or remove.
    if (dir.empty()) return;
    tmux.reset();
    ShellOutput("rm -rf '" + dir + "'");
  }

  std::string Tmux(const std::string& args) { return tmux->Output(args); }

  // Runs `script` in a new pane; after it a marker line and the terminal
  // settings are written, and the pane stays open.
  void Start(const std::string& script, int cols = 80, int rows = 25) {
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the pane's shell opens it. $? is the status of the script's last command, 128 plus the
    // signal number if a signal ended it.
    std::ofstream(dir + "/run.sh")
        << script << "\necho \"ENDED status=$?\"\nstty -a > '" << dir << "/stty.txt'\nsleep 60\n";
    Tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " 'sh " +
         dir + "/run.sh'");
  }

  std::string Screen() { return tmux->Capture(); }
  std::string History() { return tmux->Capture("-S -200"); }

  bool WaitFor(const std::function<bool()>& ok, int ms = 8000) { return tmux->WaitUntil(ok, ms); }

  bool WaitScreen(const std::string& text) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }

  // A row beyond the capture gives an empty string, a column beyond the end of a captured row a
  // blank. Each call captures the screen anew.
  std::string Cell(int col, int row) {
    std::vector<std::string> lines = Lines(Screen());
    if (row >= (int)lines.size()) return "";
    std::vector<std::string> cells = support::Utf8Cells(lines[row]);
    return col < (int)cells.size() ? cells[col] : " ";
  }

  // After the probe: the normal screen again and a cooked terminal.
  void ExpectTerminalRestored() {
    // The script prints ENDED before it runs stty, so the marker on screen does not yet mean that
    // the settings are written.
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir + "/stty.txt").empty(); }));
    EXPECT_EQ(Tmux("display -p '#{alternate_on}'"), "0\n");
    // With blanks at both ends and for line ends, each flag stands as a word: " icanon" cannot
    // match inside "-icanon", and the blank after "-echo" keeps longer names such as "-echonl"
    // from matching.
    std::string stty = " " + ReadFile(dir + "/stty.txt") + " ";
    for (char& c : stty)
      if (c == '\n') c = ' ';
    for (const char* flag : {" icanon", " echo ", " isig", " icrnl", " opost"})
      EXPECT_NE(stty.find(flag), std::string::npos) << flag << " missing in" << stty;
    for (const char* flag : {"-icanon", "-echo ", "-isig", "-icrnl", "-opost"})
      EXPECT_EQ(stty.find(flag), std::string::npos) << flag << " in" << stty;
  }

  void SendHex(const std::string& bytes) { tmux->Bytes(bytes); }
};

TEST_F(TmuxTest, ShellDrawsThePageAndReadsKeysAndMouse) {
  Start(probe + " shell '" + dir + "/pid'");
  ASSERT_TRUE(WaitScreen("PROBE READY")) << Screen();
  EXPECT_EQ(Tmux("display -p '#{alternate_on}'"), "1\n");
  struct Want {
    int col, row;
    const char* glyph;
  };
  // Positions count from 0, as in the probe, whose box runs from 10,3 to 40,8. Row 12 holds the
  // bytes 01, 0D, 7F, B0 and DB, which must show as glyphs and not act as controls.
  const Want box[] = {
      {10, 3, "\u2554"}, {11, 3, "\u2550"}, {40, 3, "\u2557"}, {10, 4, "\u2551"}, {40, 7, "\u2551"},
      {10, 8, "\u255A"}, {39, 8, "\u2550"}, {40, 8, "\u255D"}, {12, 5, "P"},      {0, 12, "\u263A"},
      {1, 12, "\u266A"}, {2, 12, "\u2302"}, {3, 12, "\u2591"}, {4, 12, "\u2588"},
  };
  for (const Want& w : box) EXPECT_EQ(Cell(w.col, w.row), w.glyph) << w.col << "," << w.row;
  EXPECT_NE(Screen().find("MOUSE ON"), std::string::npos);

  Tmux("send-keys F1 Up a M-x C-PageUp Escape BSpace Enter Tab End F10");
  // Keys without a character take two reads, 0 and then a scan code: F1 is 0 59, Up 0 72, Alt-X 0
  // 45, Ctrl-PageUp 0 132. The others give one code, such as 97 for a.
  const std::string keys = "KEYS: 0 59 0 72 97 0 45 0 132 27 8 13 9 0 79 0 68";
  EXPECT_TRUE(WaitScreen(keys)) << Screen();

  // Mouse reports count cells from 1, so 21;7 is column 20, row 6.
  SendHex("\x1b[<0;21;7M");  // left press at column 20, row 6
  EXPECT_TRUE(WaitScreen("MOUSE 20 6 1")) << Screen();
  // Adding 32 to the button marks motion and a final small m marks release. Only the end state, 24
  // 8 0, is waited for, as the drag may pass between two captures.
  SendHex("\x1b[<32;25;9M\x1b[<0;25;9m");  // drag, release
  EXPECT_TRUE(WaitScreen("MOUSE 24 8 0")) << Screen();

  Tmux("send-keys q");
  ASSERT_TRUE(WaitScreen("ENDED status=0")) << Screen();
  ExpectTerminalRestored();
}

TEST_F(TmuxTest, TerminalIsRestoredAfterSigterm) {
  Start(probe + " shell '" + dir + "/pid'");
  ASSERT_TRUE(WaitScreen("PROBE READY")) << Screen();
  // The probe draws its page before it writes the pid file, so PROBE READY does not prove that the
  // file is there.
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir + "/pid").empty(); }));
  pid_t pid = (pid_t)atoi(ReadFile(dir + "/pid").c_str());
  // atoi gives 0 for text that is no number, and kill with 0 would signal the test's own process
  // group.
  ASSERT_GT(pid, 1);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The signal still ends the program as a signal does (128 + 15).
  ASSERT_TRUE(WaitScreen("ENDED status=143")) << Screen();
  ExpectTerminalRestored();
  EXPECT_EQ(Screen().find("PROBE READY"), std::string::npos);
}

TEST_F(TmuxTest, TerminalIsRestoredAfterACrash) {
  struct Case {
    const char* key;
    const char* status;
  };
  // A makes the probe abort, 128 + 6; S raises SIGSEGV, 128 + 11.
  const Case cases[] = {{"A", "ENDED status=134"}, {"S", "ENDED status=139"}};
  for (const Case& c : cases) {
    // The last round's pane still sleeps with its ENDED line, and its stty.txt would satisfy the
    // restore check at once, so both go before the next start.
    tmux->KillServer();
    ShellOutput("rm -f '" + dir + "/stty.txt'");
    Start(probe + " shell");
    ASSERT_TRUE(WaitScreen("PROBE READY")) << Screen();
    Tmux(std::string("send-keys ") + c.key);
    ASSERT_TRUE(WaitScreen(c.status)) << c.key << "\n" << Screen();
    ExpectTerminalRestored();
  }
}

TEST_F(TmuxTest, CommandListingStaysInTheScrollback) {
  Start("echo before; " + probe + " list 40");
  ASSERT_TRUE(WaitScreen("ENDED status=0")) << Screen();
  // From "before" to ENDED there are 43 lines for a pane of 25 rows, so the first ones are found
  // only in the history.
  std::vector<std::string> lines = Lines(History());
  size_t at = 0;
  while (at < lines.size() && lines[at] != "before") at++;
  // Guards the indexes below, up to at + 42, and also fails if "before" was not found, as at then
  // equals the size.
  ASSERT_LT(at + 43, lines.size()) << History();
  for (int i = 0; i < 40; i++)
    EXPECT_EQ(lines[at + 1 + i], "line " + std::to_string(i) + " of the listing") << i;
  EXPECT_EQ(lines[at + 41], "coloured end");
  EXPECT_EQ(lines[at + 42], "ENDED status=0");
  ExpectTerminalRestored();
}

TEST_F(TmuxTest, CommandQuestionReadsOneKey) {
  Start(probe + " ask");
  ASSERT_TRUE(WaitScreen("Overwrite FILE.TXT (y/n)?")) << Screen();
  // The probe prints the key as a number, so y comes back as 121.
  Tmux("send-keys y");
  ASSERT_TRUE(WaitScreen("ENDED status=0")) << Screen();
  std::vector<std::string> lines = Lines(Screen());
  ASSERT_GE(lines.size(), 2u);
  // The console goes on where the question left the cursor.
  EXPECT_EQ(lines[0], "Overwrite FILE.TXT (y/n)? got 121");
  EXPECT_EQ(lines[1], "ENDED status=0");
  ExpectTerminalRestored();
}

TEST_F(TmuxTest, LongWorkIsShownWhileItRuns) {
  // After WORKING the probe only reads the clock for 55 ticks, with no console or key call that
  // could bring the text to the screen.
  Start(probe + " busy");
  ASSERT_TRUE(WaitScreen("WORKING")) << Screen();
  // Seen while the work still runs, not only when it ends.
  EXPECT_EQ(Screen().find("FINISHED"), std::string::npos) << Screen();
  ASSERT_TRUE(WaitScreen("ENDED status=0")) << Screen();
  std::vector<std::string> lines = Lines(Screen());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "WORKING");
  EXPECT_EQ(lines[1], "FINISHED");
  EXPECT_EQ(lines[2], "ENDED status=0");
}

TEST_F(TmuxTest, DumbTerminalGetsPlainText) {
  Start("TERM=dumb " + probe + " glyphs");
  ASSERT_TRUE(WaitScreen("ENDED status=0")) << Screen();
  // The bell leaves no glyph, and the escape byte prints as a left arrow, so the colour sequence
  // stays plain text.
  std::vector<std::string> lines = Lines(Screen());
  ASSERT_GE(lines.size(), 2u);
  // A backspace steps back over a cell that the next byte replaces.
  EXPECT_EQ(lines[0], "\u263A\u2554\u2550\u2557|\u2190[31m|ac");
  // The probe's bytes 7F, 82, t and E9, read as code page 437.
  EXPECT_EQ(lines[1], "\u2302\u00E9t\u0398");
  ExpectTerminalRestored();
}

TEST_F(TmuxTest, SmallTerminalGetsAMessage) {
  Start(probe + " shell", 60, 20);
  ASSERT_TRUE(WaitScreen("PEL needs a terminal of at least 80x25 characters")) << Screen();
  EXPECT_EQ(Screen().find("PROBE READY"), std::string::npos);
  // Made large enough, the terminal gets the whole page drawn again.
  Tmux("resize-window -x 80 -y 25");
  // The probe draws its box once, before its key loop, so what appears now comes from the page it
  // already holds.
  EXPECT_TRUE(WaitScreen("PROBE READY")) << Screen();
  EXPECT_EQ(Cell(10, 3), "\u2554");
  EXPECT_EQ(Screen().find("PEL needs"), std::string::npos);
  Tmux("send-keys q");
  ASSERT_TRUE(WaitScreen("ENDED status=0")) << Screen();
  ExpectTerminalRestored();
}

}  // namespace
