// The plain back-end in a real process with standard input and output piped:
// console text comes out as finished lines of UTF-8, keys come from standard
// input a line at a time only when the program waits, and the end of input
// reads as Esc.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string RunProbe(const std::string& args, const std::string& input) {
  char tmpl[] = "/tmp/pel-plain-XXXXXX";
  if (!mkdtemp(tmpl)) return "mkdtemp failed";
  std::string dir = tmpl;
  std::ofstream(dir + "/in", std::ios::binary) << input;
  std::string cmd =
      std::string(TERM_PROBE_PATH) + " " + args + " < " + dir + "/in > " + dir + "/out 2>&1";
  int rc = system(cmd.c_str());
  std::ifstream f(dir + "/out", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  system(("rm -rf " + dir).c_str());
  if (rc != 0) return "exit status " + std::to_string(rc) + ": " + ss.str();
  return ss.str();
}

TEST(PlainBackend, ConsoleTextAndKeysThroughPipes) {
  struct Case {
    const char* args;
    std::string input;
    std::string output;
  };
  const std::string q = "Overwrite FILE.TXT (y/n)? got";
  const Case cases[] = {
      // A key is the first character of a line; an empty line is Enter; the
      // rest of the line goes with its key; the end of input is Esc.
      {"ask 1", "y", q + " 121\n"},
      {"ask 2", "", q + " 27 27\n"},
      {"ask 5", "a\nbcd\r\nc", q + " 97 98 99 27 27\n"},
      {"ask 3", "\r\r", q + " 13 13 27\n"},
      {"ask 3", "\n\r\n\n", q + " 13 13 13\n"},
      {"list 2", "", "line 0 of the listing\nline 1 of the listing\ncoloured end\n"},
      // Control bytes are glyphs; a backspace moves back over a cell that the
      // next byte then replaces, as on a terminal.
      {"glyphs", "", "\u263A\u2554\u2550\u2557|\u2190[31m|ac\n\u2302\u00E9t\u0398\n"},
      // Each status line comes out once as it was last shown, its verdict on
      // it; the line the program ended on is written too.
      {"render", "",
       "first\n\n Testing  FILE0 Ok!\n Testing  FILE1 BAD!\n Testing  FILE2 Ok!\n"
       "Done, 3 file(s)\nac\nlast\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunProbe(c.args, c.input), c.output) << c.args;
}

TEST(PlainBackend, LongListingIsWholeAndInOrder) {
  std::string want;
  for (int i = 0; i < 500; i++) want += "line " + std::to_string(i) + " of the listing\n";
  want += "coloured end\n";
  EXPECT_EQ(RunProbe("list 500", ""), want);
}

}  // namespace
