// Round trips over the benchmark corpus through the real pel: what a packs
// at each of the eight levels, e writes back byte for byte and t passes; the
// tree of small files goes through a -r and x with its directories.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/extract_support.h"

namespace {

using xcli::Quote;

// The sorted SHA-256 digests of the non-empty files below a directory.
std::string Digests(const std::string& where) {
  std::string cmd =
      "cd " + Quote(where) + " && find . -type f -size +0 -exec sha256sum {} + | cut -c1-64 | sort";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[256];
  while (fgets(line, sizeof line, p)) out += line;
  pclose(p);
  return out;
}

std::string CorpusScript() {
  return std::string(PEL_SOURCE_DIR) + "/../shared/corpus/make_corpus.sh";
}

int Shell(const std::string& cmd) {
  int rc = system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class CorpusRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!xcli::Exists(CorpusScript())) return;
    char tmpl[] = "/tmp/pel-corpus-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    Root = tmpl;
    // 0: identical to the recorded corpus; 3: built, but the machine's files
    // differ from those it was recorded from (still a fine round-trip input).
    int rc = Shell("QUIET=1 bash " + Quote(CorpusScript()) + " " + Quote(Root + "/corpus") +
                   " TEXT BINARY RANDOM TREE > /dev/null 2>&1");
    Built = rc == 0 || rc == 3;
  }
  static void TearDownTestSuite() {
    if (!Root.empty()) Shell("rm -rf " + Quote(Root));
  }
  void SetUp() override {
    if (!xcli::Exists(CorpusScript())) GTEST_SKIP() << "no corpus script at " << CorpusScript();
    ASSERT_TRUE(Built) << "the corpus could not be built";
  }
  // pel in `where` with its output kept for the failure message.
  int Pel(const std::string& where, const std::string& args, std::string* out) {
    std::string log = Root + "/.out";
    int rc = Shell("cd " + Quote(where) + " && " + Quote(std::string(PEL_BIN_DIR) + "/pel") + " " +
                   args + " < /dev/null > " + Quote(log) + " 2>&1");
    *out = xcli::ReadText(log);
    return rc;
  }
  static std::string Root;
  static bool Built;
};

std::string CorpusRoundTrip::Root;
bool CorpusRoundTrip::Built = false;

TEST_F(CorpusRoundTrip, LargeFilesAtEveryLevel) {
  std::string data = Root + "/data";
  ASSERT_EQ(0, Shell("mkdir -p " + Quote(data) + " && cp " + Quote(Root + "/corpus") +
                     "/TEXT.TXT " + Quote(Root + "/corpus") + "/BINARY.BIN " +
                     Quote(Root + "/corpus") + "/RANDOM.BIN " + Quote(data)));
  for (int level = 0; level <= 7; level++) {
    std::string n = std::to_string(level);
    std::string arch = "../L" + n;
    std::string out;
    Pel(data, "a -m" + n + " " + arch + " '*.*'", &out);
    ASSERT_TRUE(xcli::Exists(Root + "/L" + n + ".PEL")) << "level " << n << "\n" << out;

    Pel(data, "t " + arch, &out);
    EXPECT_NE(std::string::npos, out.find("Done, 3 file(s) processed, 0 error(s), "))
        << "level " << n << "\n"
        << out;

    std::string dest = Root + "/out" + n;
    Pel(data, "e " + arch + " '*.*' ../out" + n, &out);
    for (const char* f : {"TEXT.TXT", "BINARY.BIN", "RANDOM.BIN"})
      EXPECT_EQ(0, Shell("cmp -s " + Quote(data + "/" + f) + " " + Quote(dest + "/" + f)))
          << "level " << n << ": " << f << "\n"
          << out;
    Shell("rm -rf " + Quote(dest) + " " + Quote(Root + "/L" + n + ".PEL"));
  }
}

TEST_F(CorpusRoundTrip, TreeOfSmallFiles) {
  for (int level : {0, 7}) {
    std::string n = std::to_string(level);
    std::string out;
    Pel(Root + "/corpus/TREE", "a -r -m" + n + " ../../T" + n, &out);
    ASSERT_TRUE(xcli::Exists(Root + "/T" + n + ".PEL")) << out;
    std::string dest = Root + "/tree" + n;
    Pel(Root, "x T" + n + " '*.*' tree" + n, &out);
    // The tree's long host names come back as their 8.3 names, so the files
    // are compared by content: every non-empty file once, byte for byte
    // (zero-length files are never stored).
    std::string src = Digests(Root + "/corpus/TREE");
    std::string got = Digests(dest);
    EXPECT_GT(src.size(), 64u * 2000u) << "the tree holds about 2,000 files";
    EXPECT_TRUE(src == got) << "level " << n << ": " << src.size() / 65 << " files in, "
                            << got.size() / 65 << " out";
    Shell("rm -rf " + Quote(dest) + " " + Quote(Root + "/T" + n + ".PEL"));
  }
}

}  // namespace
