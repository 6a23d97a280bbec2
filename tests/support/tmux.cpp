/*
 * Drives a tmux server through shell commands: a call builds a command line that names this
 * object's own socket, hands it to system or popen, and gets the pane back as captured text. Cells
 * and Text cut that capture into glyphs, while WaitFor polls it until the wanted text shows or
 * goes. No capture is kept between calls, so a test has to wait for the screen it expects before
 * it reads cells.
 */
#include "support/tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace support {

bool HaveTmux() {
  return system("command -v tmux >/dev/null 2>&1") == 0;
}

std::string ShellOutput(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> Utf8Cells(const std::string& line) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < line.size();) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    // The lead byte gives the length: 0xE2 & 0xF0 is 0xE0, so that glyph takes three bytes. substr
    // clips a glyph cut short by the line's end.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    cells.push_back(line.substr(i, len));
    i += len;
  }
  return cells;
}

Tmux::Tmux(const std::string& name, const std::string& conf)
    : Socket(name + "-" + std::to_string(getpid())) {
  if (!conf.empty()) {
    ConfFile = "/tmp/" + Socket + ".conf";
    // The unnamed stream closes at the end of this statement, so the file is complete before a
    // tmux command reads it.
    std::ofstream(ConfFile) << conf;
  }
}

Tmux::~Tmux() {
  KillServer();
  if (!ConfFile.empty()) unlink(ConfFile.c_str());
}

int Tmux::Run(const std::string& args) {
  std::string cmd = "tmux -L " + Socket;
  if (!ConfFile.empty()) cmd += " -f '" + ConfFile + "'";
  return system((cmd + " " + args).c_str());
}

std::string Tmux::Output(const std::string& args) {
  std::string cmd = "tmux -L " + Socket;
  if (!ConfFile.empty()) cmd += " -f '" + ConfFile + "'";
  return ShellOutput(cmd + " " + args + " 2>/dev/null");
}

std::string Tmux::Capture(const std::string& extra) {
  return Output("capture-pane -p " + extra);
}

std::vector<std::vector<std::string>> Tmux::Cells(int cols, int rows) {
  std::vector<std::vector<std::string>> grid;
  for (const std::string& line : Lines(Capture())) grid.push_back(Utf8Cells(line));
  // capture-pane drops trailing blanks, so short rows are filled up; rows longer than `cols` stay
  // as they are.
  for (auto& row : grid)
    while (static_cast<int>(row.size()) < cols) row.push_back(" ");
  while (static_cast<int>(grid.size()) < rows) grid.emplace_back(cols, " ");
  return grid;
}

std::string Tmux::Text(int row, int left, int right) {
  auto grid = Cells();
  std::string s;
  for (int c = left; c <= right; ++c) s += grid[row][c];
  return s;
}

bool Tmux::WaitFor(const std::string& text, bool gone, int ms) {
  return WaitUntil([&] { return (Capture().find(text) != std::string::npos) != gone; }, ms);
}

bool Tmux::WaitUntil(const std::function<bool()>& ok, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the final sleep; with `ms` 0 this is the only one.
  return ok();
}

void Tmux::KillServer() {
  Run("kill-server 2>/dev/null");
  // `ls` fails once no server answers on the socket; the loop gives up after 200 tries.
  for (int i = 0; i < 200 && Run("ls >/dev/null 2>&1") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The socket file may outlive the server for a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void Tmux::Keys(const std::string& keys) {
  Run("send-keys " + keys);
}

void Tmux::Bytes(const std::string& bytes) {
  std::string hex;
  char buf[4];
  for (char c : bytes) {
    // The cast keeps 0xE2 from printing as ffffffe2; two digits, a blank and the terminator just
    // fill `buf`.
    snprintf(buf, sizeof buf, "%02x ", static_cast<unsigned char>(c));
    hex += buf;
  }
  Run("send-keys -H " + hex);
}

}  // namespace support
