// The operation front-ends that the shell's keys and the command line start,
// and the shell's entry points the dispatcher calls. Each front-end runs the
// operation for the marked entries of the panel; in command mode the dialogs
// are skipped.
// Level 6 (shell): the full-screen shell and the front-ends; uses the drivers
// and every level below them.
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
// One pass of the shell's loop: 1 when a double click entered a directory or
// an archive (call again), 0 when the user left.
int MainLoop();

// Panel: kind 0 shows the current directory, 1 the archive; `full` repaints
// the whole frame.
enum : int { PANEL_DIRECTORY = 0, PANEL_ARCHIVE = 1 };
void ShowPanel(int kind, int full);
// Puts the cursor on the first record whose name starts with the text; when
// `incremental`, a hit on the record found last changes nothing.
void FindByPrefix(const char* text, int incremental);
// Enter on the cursor record: 1 when a directory or an archive was entered
// or left.
int EnterEntry(int fromMouse);
