// The shell's setup dialogs: method, volume size, comment file, password,
// exception list, disk and the file search (the log switch is SwitchLog).
// Each repaints its row of the information panel when it changes something.
#pragma once

#include <cstdint>

void ChooseMethod();
void ChooseVolume();
void SetCommentFile();
void SetPassword();
void SetExceptionList();
void ChooseDisk();
void LookForFile();

// What the dialogs keep between uses.
struct SetupDialogState {
  uint8_t LastDisk;  // the " Disks " list opens on it (an index into the list)
  char LookFor[80];  // the text of " Look For A File "
};
extern SetupDialogState SetupDialogs;

// The calls the dialogs make into the frame and the panel: the information
// panel's rows, the drive choice and the panel's name search. They start as
// the shell's own functions; tests may put recorders in their place.
struct SetupCalls {
  void (*ShowPassword)();
  void (*ShowMethod)();
  void (*ShowComment)();
  void (*ShowExceptions)();
  void (*ShowVolume)();
  void (*SelectDrive)(int drive);
  void (*FindByPrefix)(const char* text, int incremental);
};
extern SetupCalls SetupShell;
// Puts the shell's own functions back into SetupShell.
void ResetSetupCalls();
