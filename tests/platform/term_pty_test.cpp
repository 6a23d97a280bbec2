// The terminal back-end against a scripted terminal on a pseudo-terminal:
// the probe's queries are answered as a terminal with (or without) kitty
// keyboard reports would answer them, key reports are sent, and the screen
// the probe draws is followed with a small screen model.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Just enough of a terminal for the full-screen renderer: absolute cursor
// placement, glyphs, clears; colours and modes are read past.
struct ScreenModel {
  std::vector<std::vector<std::string>> grid;
  int r = 0, c = 0;
  std::string pending;  // an incomplete sequence or character
  ScreenModel() { Clear(); }
  void Clear() { grid.assign(25, std::vector<std::string>(80, " ")); }
  std::string Row(int row) const {
    std::string s;
    for (const std::string& g : grid[row]) s += g;
    return s;
  }
  void Feed(const std::string& data) {
    std::string in = pending + data;
    pending.clear();
    size_t i = 0;
    while (i < in.size()) {
      uint8_t b = (uint8_t)in[i];
      if (b == 0x1b) {
        if (i + 1 >= in.size()) break;
        if (in[i + 1] != '[') {
          i += 2;
          continue;
        }
        size_t j = i + 2;
        while (j < in.size() && !((uint8_t)in[j] >= 0x40 && (uint8_t)in[j] <= 0x7E)) j++;
        if (j >= in.size()) break;
        std::string params = in.substr(i + 2, j - i - 2);
        char fin = in[j];
        if (fin == 'H') {
          int row = 1, col = 1;
          sscanf(params.c_str(), "%d;%d", &row, &col);
          r = row - 1;
          c = col - 1;
        } else if (fin == 'J') {
          Clear();
        }
        i = j + 1;
        continue;
      }
      size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
      if (i + len > in.size()) break;
      if (b >= 0x20) {
        if (r >= 0 && r < 25 && c >= 0 && c < 80) grid[r][c] = in.substr(i, len);
        if (c < 79) c++;
      } else if (b == '\r') {
        c = 0;
      }
      i += len;
    }
    pending = in.substr(i);
  }
};

class PtyTest : public ::testing::Test {
 protected:
  pid_t pid = -1;
  int fd = -1;
  std::string output;  // everything the probe wrote
  ScreenModel screen;

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
  }

  void Start() {
    struct winsize ws = {25, 80, 0, 0};
    pid = forkpty(&fd, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(TERM_PROBE_PATH, "term_probe", "shell", (char*)nullptr);
      _exit(127);
    }
  }

  // Reads what the probe writes for up to `ms`, or until `done` holds.
  template <class F>
  bool ReadUntil(F done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                     end - std::chrono::steady_clock::now())
                     .count();
      if (left <= 0) return false;
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return done();  // the probe has gone
      output.append(buf, (size_t)n);
      screen.Feed(std::string(buf, (size_t)n));
    }
    return true;
  }

  bool Shows(int row, const std::string& text) {
    return ReadUntil([&] { return screen.Row(row).find(text) != std::string::npos; });
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }

  int WaitExit() {
    ReadUntil([] { return false; }, 300);  // drain the last output
    int status = -1;
    for (int i = 0; i < 500; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      ReadUntil([] { return false; }, 10);
      usleep(10000);
    }
    return -1;
  }
};

TEST_F(PtyTest, KittyReportsGiveAltAndInsertHeld) {
  Start();
  ASSERT_TRUE(ReadUntil([&] { return output.find("\x1b[?u") != std::string::npos; }))
      << "the probe never asked for kitty keyboard reports";
  Send("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(Shows(5, "\u2551 PROBE READY")) << screen.Row(5);
  EXPECT_NE(output.find("\x1b[>15u"), std::string::npos);

  struct Step {
    const char* send;
    const char* flags;  // row 21 afterwards
  };
  const Step steps[] = {
      {"\x1b[57443;3u", "ALT=1 INS=0"},    // left ALT down
      {"\x1b[57443;3:2u", "ALT=1 INS=0"},  // held
      {"\x1b[57443;1:3u", "ALT=0 INS=0"},  // released
      {"\x1b[57449;3u", "ALT=1 INS=0"},    // right ALT down
      {"\x1b[O", "ALT=0 INS=0"},           // the window loses the focus
      {"\x1b[2;1:1~", "ALT=0 INS=1"},      // Insert down
      {"\x1b[2;1:2~", "ALT=0 INS=1"},     {"\x1b[2;1:3~", "ALT=0 INS=0"},  // Insert up
  };
  for (const Step& s : steps) {
    Send(s.send);
    EXPECT_TRUE(Shows(21, s.flags)) << s.send << ": " << screen.Row(21);
  }
  Send("\x1b[109;3u\x1b[97u\x1b[97;1:3u");  // ALT-M, then a pressed and released
  EXPECT_TRUE(Shows(20, "KEYS: 0 82 0 50 97 ")) << screen.Row(20);
  Send("\x1b[113u");  // q
  int status = WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The mode pushed at the start is popped at the end, before the screen is left.
  size_t pop = output.rfind("\x1b[<u");
  ASSERT_NE(pop, std::string::npos);
  EXPECT_GT(pop, output.find("\x1b[>15u"));
  EXPECT_LT(pop, output.rfind("\x1b[?1049l"));
}

TEST_F(PtyTest, WithoutKittyAltComesFromThePrefixAndNothingIsPushed) {
  Start();
  ASSERT_TRUE(ReadUntil([&] { return output.find("\x1b[c") != std::string::npos; }));
  Send("\x1b[?62;22c");  // device attributes only: no kitty reports
  ASSERT_TRUE(Shows(5, "\u2551 PROBE READY"));
  EXPECT_EQ(output.find("\x1b[>"), std::string::npos);
  // ALT-M as terminals without kitty send it: ALT reads as held around the
  // key, then as released.
  Send("\x1bm");
  EXPECT_TRUE(Shows(21, "ALT=1")) << screen.Row(21);
  EXPECT_TRUE(Shows(20, "KEYS: 0 50 ")) << screen.Row(20);
  EXPECT_TRUE(Shows(21, "ALT=0")) << screen.Row(21);
  // Insert without release reports: held for a moment after each press.
  Send("\x1b[2~");
  EXPECT_TRUE(Shows(21, "INS=1")) << screen.Row(21);
  EXPECT_TRUE(Shows(21, "INS=0")) << screen.Row(21);
  EXPECT_TRUE(Shows(20, "KEYS: 0 50 0 82 ")) << screen.Row(20);
  Send("q");
  int status = WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output.find("\x1b[<u"), std::string::npos);
  EXPECT_NE(output.rfind("\x1b[?1049l"), std::string::npos);
}

TEST_F(PtyTest, SilentTerminalStillStarts) {
  // A terminal that answers no query: the probe waits a moment and goes on.
  Start();
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(Shows(5, "\u2551 PROBE READY"));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(waited, std::chrono::seconds(2));
  Send("q");
  int status = WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
}

}  // namespace
