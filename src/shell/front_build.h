// The front-ends that start adding and moving files, and the three boxes of a
// running operation that every front-end opens. In command mode the dialogs
// are skipped and the boxes stay on the screen when the operation ends.
#pragma once

// The operation's lines (slot 0), the " Active " bar (slot 1) and the
// " Total " bar (slot 2); the text window becomes the lines' box. Every
// title but " Compressing " also resets the " Active " bar.
void OperationScreen(const char* title);
// Text window back to the whole screen, then the three boxes closed.
void CloseOperationScreen();

// The name last accepted in the add dialog (the shell's default next time).
struct AddDialogState {
  char Target[80];
};
extern AddDialogState AddDialog;
