// The help window of the shell (F1) and the about box it can open.
#pragma once

// Returns the key waiting when the window closed, or 0.
int Help();
void AboutBox();
