// The plain back-end in a real process with standard input and output piped:
// console text comes out byte for byte as UTF-8, keys come from standard
// input only when the program waits, and the end of input reads as Esc.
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
      {"ask 1", "y", q + " 121\r\n"},
      {"ask 2", "", q + " 27 27\r\n"},
      {"ask 5", "a\nb\r\nc", q + " 97 13 98 13 99\r\n"},
      {"ask 3", "\r\r", q + " 13 13 27\r\n"},
      {"list 2", "", "line 0 of the listing\r\nline 1 of the listing\r\ncoloured end\r\n"},
      {"glyphs", "", "\u263A\u2554\u2550\u2557|\u2190[31m|ab\bc\r\n\u2302\u00E9t\u0398\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunProbe(c.args, c.input), c.output) << c.args;
}

TEST(PlainBackend, LongListingIsWholeAndInOrder) {
  std::string want;
  for (int i = 0; i < 500; i++) want += "line " + std::to_string(i) + " of the listing\r\n";
  want += "coloured end\r\n";
  EXPECT_EQ(RunProbe("list 500", ""), want);
}

}  // namespace
