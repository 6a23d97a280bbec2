// The state of the shell's main loop, and the pieces of it the tests and the
// menus reach: the command table's actions and the mouse pass.
#pragma once

#include <cstdint>

struct ShellState {
  uint8_t Running;      // cleared by Esc, F10 and "Exit"
  char LeftDir[80];     // the directory component last left behind
  int32_t RightMarked;  // record last toggled by a right-button drag, -1 none
  uint8_t DragLatch;    // scroll-track direction: 0 none, 5 down, 6 up
  char Mask[80];        // the Select/UnSelect Items mask
};
extern ShellState Shell;

// Calls the shell makes into the program above it; the start-up code sets
// them. An empty one does nothing.
struct ShellCalls {
  void (*SaveSetup)();  // writes the settings file
};
extern ShellCalls ShellHooks;

// Fills the menus' command table with the shell's operations and dialogs.
void WireCommands();
// One pass of mouse handling when no key is waiting.
void PanelMouse();
// The " Select Items " (mark 1) and " UnSelect Items " (mark 0) dialogs.
void SelectItems(int mark);
