// Add (F2) and Move (F6): the archive name asked in the shell, the operation
// boxes, the build, and the panel brought up to date afterwards.
#include "shell/front_build.h"

#include <cstdio>
#include <cstring>

#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "platform/console.h"
#include "records/globals.h"
#include "shell/frontends.h"
#include "ui/dialogs.h"
#include "ui/progress.h"
#include "ui/screen.h"

AddDialogState AddDialog = {};

namespace {

// The name the add dialog proposes: the directory's last component when
// records are marked, else the cursor record's name; without extension,
// "ALLFILES" when that leaves nothing, and ".pel" after it. 1 when there is
// nothing to do (the cursor stands on "..").
int DefaultArchiveName(char* out, size_t room) {
  char base[1100] = "";
  if (Panel.Marked) {
    const char* slash = strrchr(Panel.Dir, '\\');
    snprintf(base, sizeof base, "%s", slash ? slash + 1 : Panel.Dir);
    char* dot = strchr(base, '.');
    if (dot) *dot = 0;
  } else {
    if (Panel.Last < 0) return 1;
    const PanelEntry& e = Panel.Items[Panel.Cursor];
    if (!strcmp(e.Name, "..")) {
      MessageBox("There is nothing to do", "");
      return 1;
    }
    snprintf(base, sizeof base, "%s", e.Name);
  }
  if (!base[0]) snprintf(base, sizeof base, "ALLFILES");
  snprintf(out, room, "%.70s.pel", base);
  return 0;
}

// Steps 3-7 of the shell's add: 1 when the user accepted a name.
int AskArchiveName(char* target, size_t room) {
  char proposed[80];
  if (DefaultArchiveName(proposed, sizeof proposed) != 0) return 0;
  OpenWindow(2, 6, 76, 12, 0x7F, 0x7E,
             Build.MoveFlag ? " Move Files To Archive " : " Add To Archive ", 0, 1);
  Layout.CheckColumn = 32;
  Layout.CheckRow = 11;
  Layout.CheckWidth = 20;
  Layout.CheckState = static_cast<int8_t>(Build.MoveFlag ? 1 : 0);
  Layout.Focus = 0;
  Layout.OkColumn = 5;
  Layout.CancelColumn = 62;
  Layout.ButtonRow = 10;
  DrawCheckLine(32, 11, " Move Files ", Build.MoveFlag);
  char result[320] = "";
  int accepted =
      InputLine(4, 7, 70, result, 0, AddDialog.Target, proposed, FocusButtons, 1, 0, 0, 0);
  CloseWindow(2, 6, 76, 12, 0);
  ForgetFocusedButton();
  if (accepted != 1 || !result[0]) return 0;
  snprintf(target, room, "%s", result);
  return 1;
}

}  // namespace

void OperationScreen(const char* title) {
  OpenWindow(2, 1, 77, 17, 0x8F, 0x8E, title, 0, 0);
  OpenWindow(2, 19, 38, 22, 0x8F, 0x8E, " Active ", 1, 0);
  OpenWindow(41, 19, 77, 22, 0x8F, 0x8E, " Total ", 2, 0);
  ClearTotalBar(0x8E);
  if (strcmp(title, " Compressing ") != 0) ClearFileBar(0x82);
  ConWindow(4, 3, 77, 17);
}

void CloseOperationScreen() {
  ConWindow(1, 1, 80, 25);
  CloseWindow(41, 19, 77, 22, 2);
  CloseWindow(2, 19, 38, 22, 1);
  CloseWindow(2, 1, 77, 17, 0);
}

void AddFiles() {
  if (Panel.ArchiveMode) return;
  char target[1024];
  if (Prog.CommandMode) {
    snprintf(target, sizeof target, "%s", Prog.BuildPath);
  } else if (!AskArchiveName(target, sizeof target)) {
    return;
  }
  // The dialog's check box moves the files too.
  Op.MoveMode = Build.MoveFlag || (!Prog.CommandMode && Layout.CheckState == 1) ? 1 : 0;
  OperationScreen(" Compressing ");
  int built = BuildArchive(target, Panel.Last);
  Op.MoveMode = 0;
  if (Prog.CommandMode) return;
  CloseOperationScreen();
  if (built) RereadPanel(1);
  FindByPrefix(target, 1);
  Build.MoveFlag = 0;
}

void MoveFiles() {
  Build.MoveFlag = 1;
  AddFiles();
  Build.MoveFlag = 0;
}
