// The operation log file.
#include "ui/log.h"

#include <cstdio>
#include <cstring>

#include "platform/bios.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

// Counts the errors of an operation and, while logging is on, appends them with a time to a text
// file. The functions share ErrorLog: OpenLog sets it, CloseLog empties it, and LogError tests it
// before it writes. Header and error lines all go out through LogWrite.
LogState ErrorLog = {0, nullptr};
LogHooks LogRowHook = {nullptr};

static void LogWrite(const char* text) {
  // Write errors on the log are not reported: the operation goes on.
  DosWrite(ErrorLog.Stream, text, (uint32_t)strlen(text));
  // Flushed after each piece, so earlier lines do not wait for CloseLog.
  DosFlush(ErrorLog.Stream);
}

int OpenLog() {
  // A call while logging is already on succeeds without a second header.
  if (ErrorLog.On) return 0;
  DosFile* f = DosOpen("pel_.log", "a+");
  if (!f) {
    ErrorLog.On = 0;
    MessageBox(" PEL Error Report ", "Cannot Be CREATED");
    return -1;
  }
  ErrorLog.Stream = f;
  ErrorLog.On = 1;
  BiosDateTime now;
  BiosGetDateTime(&now);
  int named = Prog.ArchivePath[0] != 0;
  char header[1200];
  snprintf(header, sizeof header, "\n%s - %02d-%02d-%02d\n%28s   %12s \n", " PEL Error Report ",
           now.day, now.month, now.year, named ? "Archive " : "", named ? Prog.ArchivePath : "");
  LogWrite(header);
  return 0;
}

void CloseLog() {
  if (ErrorLog.Stream) DosClose(ErrorLog.Stream);
  ErrorLog.Stream = nullptr;
  ErrorLog.On = 0;
}

void LogError(const char* message) {
  Op.Errors++;
  Prog.Failures++;
  if (!ErrorLog.On || !ErrorLog.Stream) return;
  BiosDateTime now;
  BiosGetDateTime(&now);
  char line[1400];
  if (Op.CurrentFile[0])
    snprintf(line, sizeof line, " %02d:%02d:%02d : File %-15s %s\n", now.hour, now.minute,
             now.second, Op.CurrentFile, message);
  else
    snprintf(line, sizeof line, " %02d:%02d:%02d : %s\n", now.hour, now.minute, now.second,
             message);
  LogWrite(line);
}

void SwitchLog(int show) {
  if (ErrorLog.On)
    CloseLog();
  else
    OpenLog();
  if (show) {
    // Read back after the switch: a failed OpenLog stores 0 here.
    Setup.Log = ErrorLog.On;
    if (LogRowHook.ShowLogRow) LogRowHook.ShowLogRow();
  }
  // With Focused.Row at 0, a later MouseClick redraws no button from an error box that OpenLog
  // showed.
  ForgetFocusedButton();
}
