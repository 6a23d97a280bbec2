// The screen frame and the information panel. Not drawn yet: the setting
// rows and the drive choice do nothing.
#include "shell/frame.h"

void ShowPassword() {}
void ShowMethod() {}
void ShowLog() {}
void ShowComment() {}
void ShowExceptions() {}
void ShowVolume() {}
void ShowSaveSetup() {}
void SelectDrive(int) {}
