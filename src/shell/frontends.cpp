// Entry points of the front-ends, the panel and the shell loop. The
// operations behind them are not wired in yet: each entry point returns
// without doing anything, so a command that reaches one ends quietly.
#include "shell/frontends.h"

#include "shell/panel.h"

void RunShell() {}
int MainLoop() { return 0; }

// Until the frame is drawn, showing the panel is reading it.
void ShowPanel(int kind, int) { LoadPanel(kind == PANEL_ARCHIVE); }
void FindByPrefix(const char*, int) {}
int EnterEntry(int) { return 0; }
