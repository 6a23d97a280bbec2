// The settings file PEL_.cfg beside the program file: the 6-byte setup
// record, then the comment file path and the exception list when those are
// switched on, each as one length byte and its characters.
#pragma once

// Loads PEL_.cfg from the program's directory into Setup; a missing file
// leaves the defaults.
void LoadSettings();
// Writes Setup to PEL_.cfg in the program's directory behind the
// " Please wait " box.
void SaveSettings();

// The same for an explicit file (tests, and the two above).
void LoadSettingsFrom(const char* path);
void SaveSettingsTo(const char* path);
// Program directory + "PEL_.cfg".
void SettingsPath(char* out, unsigned room);
