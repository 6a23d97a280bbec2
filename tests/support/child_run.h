// The whole program run in a child process of the test, so that the test can
// change one of the program's values first (a limit the real program keeps
// out of reach): in a host folder, with the plain back-end, standard input
// from /dev/null, standard output and error captured. And the real program
// started in the background, for tests that run several at once or signal one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/dos.h"
#include "support/build_support.h"

namespace support {

// Standard input from /dev/null, output and error into `io`/out and /err.
inline void RedirectInto(const std::string& io) {
  int in = open("/dev/null", O_RDONLY);
  int out = open((io + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open((io + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(96);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
}

inline buildtest::PelRun CollectRun(pid_t pid, const std::string& io) {
  int status = 0;
  buildtest::PelRun r{-1, "", ""};
  if (waitpid(pid, &status, 0) == pid)
    r.Status = WIFEXITED(status)     ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : -1;
  r.Out = ReadText(io + "/out");
  r.Err = ReadText(io + "/err");
  if (system(("rm -rf " + Quote(io)).c_str()) != 0)
    fprintf(stderr, "cannot remove %s\n", io.c_str());
  return r;
}

inline std::string MakeIoDir() {
  char io[] = "/tmp/pelioXXXXXX";
  return mkdtemp(io) ? std::string(io) : std::string();
}

// PelMain with `args` in `dir`, `before` called in the child first.
inline buildtest::PelRun RunProgramInChild(const std::string& dir, std::vector<std::string> args,
                                           const std::function<void()>& before) {
  std::string io = MakeIoDir();
  if (io.empty()) return buildtest::PelRun{-1, "", ""};
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(95);
    RedirectInto(io);
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
    before();
    std::vector<char*> argv;
    static char program[] = "pel";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    PelMain(static_cast<int>(argv.size()) - 1, argv.data());
  }
  return CollectRun(pid, io);
}

// The real pel started in `dir` in the background.
struct Started {
  pid_t Pid;
  std::string Io;
};
inline Started StartPel(const std::string& dir, const std::vector<std::string>& args) {
  Started s{-1, MakeIoDir()};
  if (s.Io.empty()) return s;
  std::string prog = std::string(PEL_BIN_DIR) + "/pel";
  fflush(stdout);
  fflush(stderr);
  s.Pid = fork();
  if (s.Pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(95);
    RedirectInto(s.Io);
    std::vector<char*> argv;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("PEL_DRIVES", "", 1);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  return s;
}
// Sends `sig` to the started run; nothing when it could not be started (a
// pid of -1 would signal every process the tests may signal).
inline void Signal(const Started& s, int sig) {
  if (s.Pid > 0) kill(s.Pid, sig);
}
// Waits for it: the status is its exit status, or 128 + the signal that
// ended it.
inline buildtest::PelRun Finish(const Started& s) {
  return CollectRun(s.Pid, s.Io);
}

}  // namespace support
