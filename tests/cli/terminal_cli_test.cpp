// pel on the real terminal back-end, run in a private tmux server: what the
// screen shows of a command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/extract_support.h"
#include "support/tmux.h"

namespace {

using xcli::Quote;

class TerminalCli : public xcli::PelFolder {};

// A comment file written with Unix line ends shows line by line in the
// comment window, each line from the window's left edge.
TEST_F(TerminalCli, CommentWithLineFeedsAloneShowsLineByLine) {
  if (!support::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WriteText("NOTE.TXT", "LINE ONE\nLINE TWO\nLINE THREE\n");
  WriteText("A.TXT", "data");
  // A split archive: its walk starts with the comment on the screen.
  xcli::Result made = Pel({"a", "-v2", "-c/NOTE.TXT/", "ARCH", "A.TXT"});
  ASSERT_EQ(1, made.status) << made.out << made.err;
  ASSERT_EQ(0, system(("mkdir -p " + Quote(dir + "/OUT")).c_str()));

  support::Tmux t("pel-comment");
  std::string script = "cd " + Quote(dir + "/OUT") + " && " +
                       Quote(std::string(PEL_BIN_DIR) + "/pel") +
                       " x ../ARCH; echo MARKER-END $?; sleep 30";
  ASSERT_EQ(0, t.Run("new-session -d -x 80 -y 25 " + Quote(script)));
  ASSERT_TRUE(t.WaitFor(" Press A Key ")) << t.Capture();
  // The window's frame is at column 1, its text from column 2 on.
  EXPECT_EQ(t.Text(2, 1, 15), "║LINE ONE      ") << t.Capture();
  EXPECT_EQ(t.Text(3, 1, 15), "║LINE TWO      ") << t.Capture();
  EXPECT_EQ(t.Text(4, 1, 15), "║LINE THREE    ") << t.Capture();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("MARKER-END 1")) << t.Capture();
  EXPECT_EQ("data", Text("OUT/A.TXT"));
}

}  // namespace
