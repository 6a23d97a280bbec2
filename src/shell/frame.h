// The shell's screen frame, information panel, drive bar and key bar.
#pragma once

// The setting rows of the information panel, each redrawn alone after a
// setup dialog changed it.
void ShowPassword();
void ShowMethod();
void ShowLog();
void ShowComment();
void ShowExceptions();
void ShowVolume();
void ShowSaveSetup();
// Makes drive 0-25 (0 = A) current and shows its directory in the panel.
void SelectDrive(int drive);
