// A private tmux server for the tests that drive the real terminal back-end:
// start a pane, send keys or raw bytes, and read the pane back as text or as
// cells (one UTF-8 glyph per cell).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace support {

// Whether tmux can be run here (the tests skip without it).
bool HaveTmux();

// The standard output of a shell command.
std::string ShellOutput(const std::string& cmd);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// The glyphs of a UTF-8 line, one string per cell.
std::vector<std::string> Utf8Cells(const std::string& line);

class Tmux {
 public:
  // A server of its own, named after `name` and the process; `conf` (tmux
  // commands, one a line) becomes its configuration file when given.
  explicit Tmux(const std::string& name, const std::string& conf = "");
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // tmux with `args` on this server: its exit status, or its output.
  int Run(const std::string& args);
  std::string Output(const std::string& args);

  // The pane as text (`extra` adds capture-pane options, e.g. "-S -200").
  std::string Capture(const std::string& extra = "");
  // The pane as rows of cells, padded to `cols` × `rows` with blanks.
  std::vector<std::vector<std::string>> Cells(int cols = 80, int rows = 25);
  // Cells left..right of one row, joined.
  std::string Text(int row, int left, int right);

  // Polls until `text` shows (or, with `gone`, no longer shows); false when
  // `ms` pass first.
  bool WaitFor(const std::string& text, bool gone = false, int ms = 10000);
  // Polls until `ok` holds; false when `ms` pass first.
  bool WaitUntil(const std::function<bool()>& ok, int ms = 8000);

  // Ends the server and waits until it is gone, so that the next
  // new-session starts a server of its own rather than joining the dying one.
  void KillServer();

  void Keys(const std::string& keys);   // send-keys with tmux key names
  void Bytes(const std::string& bytes);  // the bytes themselves (send-keys -H)

 private:
  std::string Socket;
  std::string ConfFile;
};

}  // namespace support
