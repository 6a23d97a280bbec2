// The fault sweep's one run: a pel command dispatched in a child process (the
// engine's write-failure stop ends the process, as it ends the program) in a
// host folder, with the n-th call of one DOS operation failing.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "catalogue/masks.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "support/build_support.h"

namespace support {

struct FaultRun {
  int exitCode;    // of the child that ran the command
  int operations;  // calls of the faulted operation it made
};

// Runs `args` in `dir` with the n-th call of `op` failing as `kind` (n 0:
// nothing fails, which counts the calls a clean run makes).
inline FaultRun RunWithFault(const std::string& dir, std::vector<std::string> args, FaultOp op,
                             int n, FaultKind kind) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {-1, -1};
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    PlatformStartHeadless();
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
    std::string dos = buildtest::DosPath(dir);
    DosSetDrive(dos[0] - 'A');
    DosChDir(dos.c_str());
    Prog.Overwrite = 3;
    snprintf(Setup.ExceptionList, sizeof Setup.ExceptionList, "%s", DEFAULT_EXCEPTIONS);
    if (EngineAllocDefault() != 0) _exit(90);
    std::vector<char*> argv;
    static char program[] = "pel";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    DosResetFaults();
    DosInjectFault(op, n, kind);
    uint16_t ran = 0;
    Dispatch(argv.data(), &ran, static_cast<int>(argv.size()) - 1);
    int count = DosFaultCount(op);
    if (write(pipefd[1], &count, sizeof count) != sizeof count) _exit(91);
    _exit(0);
  }
  close(pipefd[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  int count = -1;
  if (read(pipefd[0], &count, sizeof count) != sizeof count) count = -1;
  close(pipefd[0]);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, count};
}

}  // namespace support
