// The operation log: "pel_.log" in the current directory, opened for
// appending while logging is on, one header per switch-on and one line per
// error. Every error is counted, logged or not.
#pragma once

#include <cstdint>

struct DosFile;

struct LogState {
  uint8_t On;       // logging is switched on and the file is open
  DosFile* Stream;  // the open log file
};
extern LogState ErrorLog;

// Calls upward the shell fills in: repainting the " Log errors" row.
struct LogHooks {
  void (*ShowLogRow)();
};
extern LogHooks LogRowHook;

// Opens the log and writes its header; 0 on success. When the file cannot be
// opened the error box says so and logging stays off (-1).
int OpenLog();
void CloseLog();
// Counts the error and, while logging is on, writes its line.
void LogError(const char* message);
// Flips logging on or off. With `show` the setting row is repainted and the
// setup record takes the new state.
void SwitchLog(int show);
