// The shell's two menus over one command table: the F9 menu with all 18
// commands and the ALT menu, held open while ALT is down, with the nine ALT
// commands. MenuCommand runs a row of the table.
#pragma once

#include <cstdint>

constexpr int COMMAND_COUNT = 18;
constexpr int ALT_FIRST = 8;  // the ALT commands are rows 8-16
constexpr int ALT_COUNT = 9;

// The menu texts, 26 characters each, ending with the command's key.
extern const char* const CommandTexts[COMMAND_COUNT];

// The action of each row; the shell and its dialogs fill them in when they
// start. An empty action does nothing.
typedef void (*CommandAction)();
struct CommandTable {
  CommandAction Action[COMMAND_COUNT];
};
extern CommandTable Commands;

struct MenuState {
  uint8_t LastChoice;  // the F9 menu opens on it; every list resets it to 0
  uint8_t AltOpen;     // the ALT menu is shown or ALT is still held after it
};
extern MenuState Menus;

// Runs the row's action; rows that belong to the disk do nothing while an
// archive is shown; an index outside 0-17 does nothing.
void MenuCommand(int index);
void MainMenu();
// Polled once per pass of the main loop.
void AltMenu();
// Where the terminal reports ALT+letter as one key (no held-ALT report), the
// key runs its command at once. 1 when the scan code was an ALT command.
int AltCommandKey(int scan);
