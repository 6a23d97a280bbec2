// The command table, the F9 menu and the ALT menu.
#include "ui/menus.h"

#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

const char* const CommandTexts[COMMAND_COUNT] = {
    "Help                    F1", "Add                     F2", "Test                    F3",
    "Extract                 F4", "Lock archive            F5", "Move files              F6",
    "Set volume              F7", "Erase file              F8", "Set comment file     ALT-C",
    "Select disk          ALT-D", "Exception list       ALT-E", "Look for a file      ALT-F",
    "Set log file         ALT-L", "Select method        ALT-M", "Set password         ALT-P",
    "Save setup           ALT-S", "Set volume           ALT-V", "Exit PEL               F10",
};

CommandTable Commands = {};
MenuState Menus = {0, 0};

// Rows that work on the disk's setup and do nothing while an archive is shown.
static int DiskOnly(int index) {
  return index == 0 || index == 8 || index == 9 || index == 10 || index == 12 || index == 13;
}

void MenuCommand(int index) {
  if (index < 0 || index >= COMMAND_COUNT) return;
  if (DiskOnly(index) && Prog.ArchiveView) return;
  if (Commands.Action[index]) Commands.Action[index]();
}

void MainMenu() {
  int choice = Menus.LastChoice;
  int picked = ListPicker(24, 55, 2, CommandTexts, COMMAND_COUNT, " PEL MENU ", &choice, 0);
  if (picked < 0) return;
  Menus.LastChoice = (uint8_t)picked;
  MenuCommand(picked);
}

void AltMenu() {
  if (AltHeld() && !Menus.AltOpen) {
    Menus.AltOpen = 1;
    int choice = 0;
    int picked =
        ListPicker(2, 33, 12, CommandTexts + ALT_FIRST, ALT_COUNT, " ALT - Commands ", &choice, 1);
    if (picked >= 0) MenuCommand(picked + ALT_FIRST);
  }
  if (!AltHeld() && Menus.AltOpen) {
    Menus.AltOpen = 0;
    ForgetFocusedButton();
  }
}

int AltCommandKey(int scan) {
  int index = AltLetterIndex(scan);
  if (index < 0) return 0;
  // The terminal may show ALT as down for a moment after such a key: the
  // list must not open over the command for that moment.
  if (AltHeld()) Menus.AltOpen = 1;
  MenuCommand(index + ALT_FIRST);
  return 1;
}
