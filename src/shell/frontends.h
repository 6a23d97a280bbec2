// The operation front-ends that the shell's keys and the command line start,
// and the panel and main-loop entry points the dispatcher calls. Each runs
// the operation for the marked entries of the panel; in command mode the
// dialogs are skipped.
#pragma once

#include <cstdint>

void AddFiles();
void MoveFiles();
void TestFiles();
void ExtractFiles();
void DeleteFiles();
void LockArchive();

// The full-screen shell until the user leaves.
void RunShell();
// One pass of the shell's loop: 1 when a directory or archive was entered
// (call again), 0 when the user left.
int MainLoop();

// Panel: kind 0 shows the current directory, 1 the archive; `full` repaints
// the whole frame.
enum : int { PANEL_DIRECTORY = 0, PANEL_ARCHIVE = 1 };
void ShowPanel(int kind, int full);
void FindByPrefix(const char* text, int incremental);
int EnterEntry(int fromMouse);
