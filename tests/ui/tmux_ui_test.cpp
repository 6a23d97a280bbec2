// The error box, the list picker and the ALT menu on the real terminal
// back-end: a test-only program runs inside a private tmux server, the pane
// is captured and keys are sent to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux.h"

using support::HaveTmux;
using support::Tmux;

TEST(TmuxUi, MessageBoxAndListPickerOnTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("pel-ui-test");
  ASSERT_EQ(t.Run(std::string("new-session -d -x 80 -y 25 '") + UI_DEMO + " box'"), 0);
  ASSERT_TRUE(t.WaitFor("DEMO READY")) << t.Capture();
  ASSERT_TRUE(t.WaitFor("MEMORY")) << t.Capture();

  // The error box: columns 33-47, rows 9-15, "Ok" on row 13.
  EXPECT_EQ(t.Text(9, 33, 47), "╔─── Error ───╗");
  EXPECT_EQ(t.Text(10, 33, 47), "║ Not Enough  ║");
  EXPECT_EQ(t.Text(11, 33, 47), "║   MEMORY    ║");
  EXPECT_EQ(t.Text(13, 33, 47), "║     Ok     ▄║");
  EXPECT_EQ(t.Text(14, 33, 47), "║ ▀▀▀▀▀▀▀▀▀▀▀▀║");
  EXPECT_EQ(t.Text(15, 33, 47), "╚═════════════╝");

  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("BOX CLOSED")) << t.Capture();
  ASSERT_TRUE(t.WaitFor(" Pick ")) << t.Capture();
  // The box is gone and the list stands at (10, 4)-(30, 9).
  EXPECT_EQ(t.Capture().find("MEMORY"), std::string::npos);
  EXPECT_EQ(t.Text(4, 10, 30), "╔────── Pick ───────╗");
  EXPECT_EQ(t.Text(5, 10, 30), "║       Alpha       ║");
  EXPECT_EQ(t.Text(6, 10, 30), "║       Beta        ║");
  EXPECT_EQ(t.Text(9, 10, 30), "╚[*]════════════════╝");

  // From "Beta": Up twice wraps to "Delta", Down once wraps to "Alpha",
  // Down to "Beta", Enter picks it.
  t.Keys("Up Up");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.Keys("Down Down Enter");
  ASSERT_TRUE(t.WaitFor("PICKED 1")) << t.Capture();
  EXPECT_EQ(t.Capture().find(" Pick "), std::string::npos);
  t.Keys("q");
}

TEST(TmuxUi, AltMenuAsHeldKeyAndAsOneKey) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("pel-ui-test");
  ASSERT_EQ(t.Run(std::string("new-session -d -x 80 -y 25 '") + UI_DEMO + " alt'"), 0);
  ASSERT_TRUE(t.WaitFor("ALT READY")) << t.Capture();

  // Without modifier reports ALT+M arrives as one key and runs its row.
  t.Keys("M-m");
  ASSERT_TRUE(t.WaitFor("RAN 13")) << t.Capture();
  // The terminal shows ALT down for a moment after such a key; the list
  // does not open over the command meanwhile.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.Capture().find("ALT - Commands"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Kitty reports: ALT goes down (the list opens), ALT-Down twice, ALT up.
  t.Run("send-keys -H 1b 5b 35 37 34 34 33 3b 33 75");
  ASSERT_TRUE(t.WaitFor(" ALT - Commands ")) << t.Capture();
  EXPECT_EQ(t.Text(12, 2, 33), "╔────── ALT - Commands ────────╗");
  EXPECT_EQ(t.Text(13, 2, 33), "║  Set comment file     ALT-C  ║");
  EXPECT_EQ(t.Text(22, 2, 33), "╚[*]═══════════════════════════╝");
  t.Run("send-keys -H 1b 5b 31 3b 33 42 1b 5b 31 3b 33 42");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.Run("send-keys -H 1b 5b 35 37 34 34 33 3b 31 3a 33 75");
  ASSERT_TRUE(t.WaitFor("RAN 10")) << t.Capture();
  EXPECT_TRUE(t.WaitFor("ALT READY"));
  EXPECT_EQ(t.Capture().find("ALT - Commands"), std::string::npos);

  // Held and let go with nothing pressed: the list closes, nothing runs.
  t.Run("send-keys -H 1b 5b 35 37 34 34 33 3b 33 75");
  ASSERT_TRUE(t.WaitFor(" ALT - Commands ")) << t.Capture();
  t.Run("send-keys -H 1b 5b 35 37 34 34 33 3b 31 3a 33 75");
  for (int i = 0; i < 100 && t.Capture().find("ALT - Commands") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(t.Capture().find("ALT - Commands"), std::string::npos);
  EXPECT_NE(t.Capture().find("RAN 10"), std::string::npos);
  t.Keys("q");
}

// Keys typed while the program works are dropped when a question that can
// overwrite appears: only a key pressed once it shows answers it. Any other
// question takes what was typed ahead, as before.
TEST(TmuxUi, TypeAheadNeverAnswersAnOverwriteQuestion) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux t("pel-ui-test");
  ASSERT_EQ(t.Run(std::string("new-session -d -x 80 -y 25 '") + UI_DEMO + " typeahead'"), 0);
  ASSERT_TRUE(t.WaitFor("WORKING")) << t.Capture();
  t.Keys("Enter");  // typed before the question: would be Yes
  ASSERT_TRUE(t.WaitFor("OVERWRITE ?")) << t.Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.Capture().find("OVERWRITE 0"), std::string::npos) << t.Capture();
  EXPECT_NE(t.Capture().find("OVERWRITE ?"), std::string::npos) << "the question still waits";
  t.Keys("Tab");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("OVERWRITE 1")) << t.Capture();

  ASSERT_TRUE(t.WaitFor("WORKING AGAIN")) << t.Capture();
  t.Keys("Enter");  // typed ahead of a question that overwrites nothing
  ASSERT_TRUE(t.WaitFor("OTHER 0")) << t.Capture();
  t.Keys("q");
}

// Without a terminal every box also prints itself and the answer taken on
// standard error. Each line of standard input answers one box: its first
// letter picks the button of that initial, an empty line is Enter, other
// keys (Tab) act as on the screen. At the end of input a question that can
// overwrite answers No (or Cancel), any other Esc.
TEST(PlainUi, BoxesReportOnStandardError) {
  struct Case {
    const char* input;
    std::vector<const char*> taken;  // the answers reported, box by box
    const char* answers;             // what the questions returned
    const char* text;                // what the text field took
  };
  const Case cases[] = {
      {"\\na\\ny\\nc\\nmy secret key\\n",
       {"Ok", "All", "Yes", "Cancel"},
       "2 0 1",
       "1 [my secret key]"},
      {"ok\\nNo thanks\\nn\\nyes\\n\\n", {"Ok", "No", "No", "Yes"}, "1 1 0", "1 []"},
      // Tab moves the focus, the next line's Enter takes it; an unknown
      // letter waits for the next line; CR LF ends a line as LF does; the
      // last line needs no line end.
      {"\\r\\n\\t\\n\\nx\\r\\nY\\r\\n\\nlast", {"Ok", "No", "Yes", "Yes"}, "1 0 0", "1 [last]"},
      {"", {"Esc", "Esc", "No", "Cancel"}, "7 1 1", "-1 []"},
      {"\\nn\\n", {"Ok", "No", "No", "Cancel"}, "1 1 1", "-1 []"},
  };
  for (const Case& c : cases) {
    char err[] = "/tmp/pel-ui-err-XXXXXX";
    int fd = mkstemp(err);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string cmd = std::string("printf '") + c.input + "' | " + UI_DEMO + " plain 2>" + err;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, std::string("answers ") + c.answers + "\ntext " + c.text + "\n") << c.input;
    FILE* f = fopen(err, "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    unlink(err);
    std::string exist = "\nAlready Exists, OVERWRITE ?\n[Yes] [No] [All] [Cancel]\n> ";
    EXPECT_EQ(text, std::string("== Error ==\nNot Enough\nMEMORY\n[Ok]\n> ") + c.taken[0] +
                        "\n== Exist ==\nC:\\WORK\\A.TXT" + exist + c.taken[1] +
                        "\n== Exist ==\nC:\\WORK\\B.TXT" + exist + c.taken[2] +
                        "\n== Replace ==\nReplace it ?\n[Yes] [Cancel]\n> " + c.taken[3] + "\n")
        << c.input;
  }
}
