// What the two halves of the platform for a program on its own (the
// self-extracting stub) share: its DOS services and its back-ends. Not for
// use above src/platform/.
#pragma once

// Removes every file this run created new (DosOpen with "x") and has not yet
// renamed or deleted. Safe to call from a signal handler: a run ended by a
// signal leaves no half-written temporary file behind.
void LoneRemoveUnnamed();
