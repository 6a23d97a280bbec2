// The shell's setup dialogs: method, volume size, log, comment file,
// password, exception list, disk and the file search. Each repaints its row
// of the information panel when it changes something.
#pragma once

void ChooseMethod();
void ChooseVolume();
// Flips logging; `show` repaints its row (0 at start-up, from the settings).
void SwitchLog(int show);
void SetCommentFile();
void SetPassword();
void SetExceptionList();
void ChooseDisk();
void LookForFile();
