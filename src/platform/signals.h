// The program's end by a signal, shared by every back-end: the temporary
// files registered with DosRegisterTemp are removed, the terminal is put back
// when a back-end holds it, and the signal then ends the process as it would
// have. Not for use above src/platform/.
#pragma once

// Installs the handler for INT, TERM, HUP, QUIT and the crash signals (once;
// a signal the program was started with ignored stays ignored).
void SignalsInstall();
// Holds off (1) the signals that end a run from outside (INT, TERM, HUP,
// QUIT), or lets them through again (0): one that came meanwhile arrives at
// the release. A file is created and registered in between. Holds nest.
void SignalsHold(int hold);
// What puts the terminal back from inside the handler (async-signal-safe
// calls only), or null when no back-end holds a terminal.
void SignalsSetRestore(void (*restore)());
