// The shell's setup dialogs: method, volume size, comment file, password,
// exception list, disk and the file search (the log switch is SwitchLog).
// Each repaints its row of the information panel when it changes something.
#pragma once

void ChooseMethod();
void ChooseVolume();
void SetCommentFile();
void SetPassword();
void SetExceptionList();
void ChooseDisk();
void LookForFile();
