// Marks a finished self-extracting file as a program the host can run.
#pragma once

// Gives the file (a DOS path) mode 0755. 0 on success, 1 on failure.
int MakeRunnable(const char* dosPath);
