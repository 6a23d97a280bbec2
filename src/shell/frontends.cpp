// The shell: its start, the polling main loop with the key table and the
// mouse, entering and leaving directories and archives, and the command
// table of the menus.
#include "shell/frontends.h"

#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "shell/frame.h"
#include "shell/help.h"
#include "shell/panel_view.h"
#include "shell/setup.h"
#include "shell/shell_loop.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/menus.h"
#include "ui/screen.h"

ShellState Shell = {0, {}, -1, 0, {}};
ShellCalls ShellHooks = {nullptr};

namespace {

void CommandHelp() {
  Help();
}
void CommandExit() {
  Shell.Running = 0;
}
void CommandLog() {
  SwitchLog(1);
}
void CommandSaveSetup() {
  if (ShellHooks.SaveSetup) ShellHooks.SaveSetup();
}

int HasEntries() {
  // Last is the index of the last entry, not a count, so 0 still means one entry and a negative
  // value means none.
  return Panel.Last >= 0 && Panel.Items;
}

const PanelEntry* CursorEntry() {
  return HasEntries() ? &Panel.Items[Panel.Cursor] : nullptr;
}

void AfterMouseChange(int fromMouse) {
  if (fromMouse) Delay(200);
}

int EnterArchiveDirectory(const PanelEntry& e, int fromMouse) {
  char name[16];
  PanelEntryName(name, e, 0);
  if (!strcmp(e.Name, "<RETURN>")) {
    // Showing the directory closes the archive and leaves archive mode.
    Arc.Protected = 0;
    Arc.Commented = 0;
    Op.ArchiveDir[0] = 0;
    ShowPanel(PANEL_DIRECTORY, 1);
    const char* slash = strrchr(Prog.ArchivePath, '\\');
    FindByPrefix(slash ? slash + 1 : Prog.ArchivePath, 0);
  } else if (!strcmp(e.Name, "..")) {
    size_t len = strlen(Op.ArchiveDir);
    // With "SRC\LIB\" the closing backslash goes first, then "LIB" is kept as the name to find and
    // the path is cut to "SRC\". With "SRC\" alone no backslash is left, so the whole text is the
    // name and the path becomes empty.
    if (len && Op.ArchiveDir[len - 1] == '\\') Op.ArchiveDir[--len] = 0;
    char* slash = strrchr(Op.ArchiveDir, '\\');
    const char* component = slash ? slash + 1 : Op.ArchiveDir;
    // Copied before the cut below, which overwrites the first character of the component.
    snprintf(Shell.LeftDir, sizeof Shell.LeftDir, "%s", component);
    if (slash)
      slash[1] = 0;
    else
      Op.ArchiveDir[0] = 0;
    ShowPanel(PANEL_ARCHIVE, 0);
    FindByPrefix(Shell.LeftDir, 0);
  } else {
    size_t len = strlen(Op.ArchiveDir);
    snprintf(Op.ArchiveDir + len, sizeof Op.ArchiveDir - len, "%s\\", name);
    ShowPanel(PANEL_ARCHIVE, 0);
  }
  if (Panel.ArchiveMode) DrawPathRow();
  AfterMouseChange(fromMouse);
  return 1;
}

int EnterDiskDirectory(const PanelEntry& e, int fromMouse) {
  char name[16];
  PanelEntryName(name, e, 0);
  if (!strcmp(e.Name, "..")) {
    // Taken while Panel.Dir still names the directory being left, so the cursor can be put on it
    // in the parent's list.
    const char* slash = strrchr(Panel.Dir, '\\');
    snprintf(Shell.LeftDir, sizeof Shell.LeftDir, "%.79s", slash ? slash + 1 : Panel.Dir);
    if (DosChDir("..") != 0) return 0;
    ShowPanel(PANEL_DIRECTORY, 0);
    FindByPrefix(Shell.LeftDir, 0);
  } else {
    if (DosChDir(name) != 0) return 0;
    ShowPanel(PANEL_DIRECTORY, 0);
  }
  AfterMouseChange(fromMouse);
  return 1;
}

void MarkAndStep() {
  if (!HasEntries()) return;
  ToggleMark(Panel.Cursor);
  CursorDown();
}

// F1 to F10 arrive as 59 to 68. The numbers given to MenuCommand follow the order of the table in
// WireCommands: F4 is 62 and sends 3, and entry 3 there is ExtractFiles.
void ExtendedKey(int scan) {
  switch (scan) {
    case 59:
      Help();
      break;
    case 60:
      MenuCommand(1);
      break;
    case 61:
      MenuCommand(2);
      break;
    case 62:
      MenuCommand(3);
      break;
    case 63:
      MenuCommand(4);
      break;
    case 64:
      MenuCommand(5);
      break;
    case 65:
      MenuCommand(6);
      break;
    case 66:
    case 83:
      MenuCommand(7);
      break;
    case 67:
      MainMenu();
      break;
    case 68:
      Shell.Running = 0;
      break;
    case 71:
    case 75:
    case 132:
      CursorHome();
      break;
    case 79:
    case 77:
    case 118:
      CursorEnd();
      break;
    case 72:
      CursorUp();
      break;
    case 80:
      CursorDown();
      break;
    case 73:
      PageUp();
      break;
    case 81:
      PageDown();
      break;
    default:
      AltCommandKey(scan);
      break;
  }
}

void PlainKey(int key) {
  if (key == 13) {
    EnterEntry(0);
  } else if (key == 27) {
    Shell.Running = 0;
  } else if (key == ' ') {
    MarkAndStep();
  } else if (key == '*') {
    InvertMarks();
    if (HasEntries()) HighlightCursor();
  } else if (key == '+') {
    SelectItems(1);
  } else if (key == '-') {
    SelectItems(0);
  } else if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9')) {
    QuickSearch(key);
  }
}

// The rows of the information panel the mouse opens a setup dialog from.
int SettingRowsPressed() {
  int row = Mouse.Row, col = Mouse.Column;
  if (col >= 2 && col <= 24 && row == 8) {
    SetPassword();
    return 1;
  }
  if (col >= 2 && col <= 24 && row >= 9 && row <= 14) {
    // In archive mode these rows are no settings: the 0 lets PanelMouse go on to try the press as
    // something else.
    if (Panel.ArchiveMode) return 0;
    // One entry for each row from 9 to 14, so row 11 gives index 2, SetCommentFile.
    static const CommandAction rows[6] = {ChooseMethod,     CommandLog,   SetCommentFile,
                                          SetExceptionList, ChooseVolume, CommandSaveSetup};
    rows[row - 9]();
    return 1;
  }
  if ((col > 2 && col < 24 && row > 0 && row < 7) ||
      (col > 70 && col < 80 && row > 4 && row < 24)) {
    AboutBox();
    return 1;
  }
  return 0;
}

// Moves the cursor one entry per pass towards the pressed row. The latch, 5 for down and 6 for up,
// keeps the direction of the first step until PanelMouse sees the button released; without it a
// thumb that jumps past the target would send the cursor back and forth while the button is held.
void ScrollTrack() {
  for (int col = 66; col <= 68; col++) {
    if (Mouse.Column != col || Mouse.Row <= PANEL_FIRST_ROW || Mouse.Row >= PANEL_LAST_ROW)
      continue;
    int target = Mouse.Row - PANEL_FIRST_ROW;
    if (ScrollThumb < target) {
      if (!Shell.DragLatch) Shell.DragLatch = 5;
      if (Shell.DragLatch == 5) CursorDown();
    } else if (ScrollThumb > target) {
      if (!Shell.DragLatch) Shell.DragLatch = 6;
      if (Shell.DragLatch == 6) CursorUp();
    }
  }
}

}  // namespace

void SelectItems(int mark) {
  if (!mark && Panel.Marked == 0) return;
  int8_t result = -1;
  AskLine(mark ? " Select Items " : " UnSelect Items ", Shell.Mask, "*.*", &result);
  CursorOff();
  if (result == 1 && !MarkByMask(Shell.Mask, mark))
    MessageBox("There is no file matching", Shell.Mask);
  if (HasEntries()) HighlightCursor();
  ForgetFocusedButton();
}

void WireCommands() {
  // The position is the command number, so the order must agree with the calls of MenuCommand;
  // ChooseVolume stands at both 6 and 16.
  static const CommandAction actions[COMMAND_COUNT] = {
      CommandHelp,  AddFiles,     TestFiles,      ExtractFiles,     LockArchive,      MoveFiles,
      ChooseVolume, DeleteFiles,  SetCommentFile, ChooseDisk,       SetExceptionList, LookForFile,
      CommandLog,   ChooseMethod, SetPassword,    CommandSaveSetup, ChooseVolume,     CommandExit,
  };
  for (int i = 0; i < COMMAND_COUNT; i++) Commands.Action[i] = actions[i];
  LogRowHook.ShowLogRow = ShowLog;
  UiHooks.ClearHover = ClearHoveredLabel;
}

void PanelMouse() {
  if (Menus.AltOpen) return;
  MousePoll();
  HoverLabels(Mouse.Column, Mouse.Row);
  int buttons;
  // Over the list and the scroll bar the buttons are read as they stand, so that a held press
  // keeps acting on later passes; elsewhere a click is taken.
  if (Mouse.Column >= 25 && Mouse.Column <= 69 && Mouse.Row < 24)
    buttons = MouseButtons();
  else
    buttons = MouseClick();
  if (!buttons) {
    Shell.DragLatch = 0;
    return;
  }
  // A terminal reports a press where it happened, which may be a cell the
  // poll above had not seen yet: the click is judged where it was made.
  HoverLabels(Mouse.Column, Mouse.Row);
  if (SettingRowsPressed()) return;
  if (buttons != 2 && Frame.Hovered) {
    RunHoveredLabel();
    return;
  }
  if (Mouse.Column >= 25 && Mouse.Column <= 65 && Mouse.Row < 24) {
    if (Mouse.Row < PANEL_FIRST_ROW)
      CursorUp();
    else if (Mouse.Row > PANEL_LAST_ROW)
      CursorDown();
    else
      CursorToRow(Mouse.Row);
    if (buttons == 2 && HasEntries()) {
      // RightMarked is the entry the right button was last on. Comparing it with the cursor
      // toggles an entry once when a held button reaches it, not again on each pass; while it is
      // negative the press only records the entry.
      if (Shell.RightMarked >= 0 && static_cast<uint32_t>(Shell.RightMarked) != Panel.Cursor) {
        ToggleMark(Panel.Cursor);
        HighlightCursor();
      }
      Shell.RightMarked = static_cast<int32_t>(Panel.Cursor);
    }
    return;
  }
  if (buttons == 2) return;
  if (!RunHotSpot(Mouse.Column, Mouse.Row)) ScrollTrack();
}

int EnterEntry(int fromMouse) {
  MouseHide();
  if (fromMouse && Mouse.Row != Panel.CursorRow) return 0;
  const PanelEntry* entry = CursorEntry();
  if (!entry) return 0;
  PanelEntry e = *entry;
  if (e.Flags & PE_KIND)
    return Panel.ArchiveMode ? EnterArchiveDirectory(e, fromMouse)
                             : EnterDiskDirectory(e, fromMouse);
  if (Panel.ArchiveMode) {
    ExtractFiles();
    return 0;
  }
  char name[16], path[1100];
  PanelEntryName(name, e, 0);
  size_t len = strlen(Panel.Dir);
  snprintf(path, sizeof path, "%s%s%s", Panel.Dir, len && Panel.Dir[len - 1] == '\\' ? "" : "\\",
           name);
  if (!OpenArchive(path)) {
    CloseArchive();
    return 0;
  }
  Panel.ArchiveMode = 1;
  Prog.ArchiveView = 1;
  Op.ArchiveDir[0] = 0;
  Arc.LastAdded[0] = 0;
  ShowPanel(PANEL_ARCHIVE, 1);
  DrawArchiveInfo(4);
  AfterMouseChange(fromMouse);
  return 1;
}

int MainLoop() {
  if (HasEntries()) HighlightCursor();
  while (Shell.Running) {
    WaitPass();
    MouseShow();
    // Bit 7 of the second BIOS keyboard flags is set while Insert is held down, so holding the key
    // marks one entry after another; the delay sets the pace.
    if (BiosKeyFlags2() & 0x80) {
      if (HasEntries()) {
        ToggleMark(Panel.Cursor);
        Delay(100);
        CursorDown();
      } else {
        Delay(100);
      }
      continue;
    }
    if (MouseDoubleClick() && Mouse.Column >= 25 && Mouse.Column <= 65 && Mouse.Row < 24 &&
        Mouse.Row > 2 && EnterEntry(1))
      return 1;
    AltMenu();
    if (!KeyWaiting()) {
      PanelMouse();
      Delay(10);
      continue;
    }
    int key = ReadKey();
    // A zero byte announces an extended key; its scan code is the next byte to read.
    if (key == 0)
      ExtendedKey(ReadKey());
    else
      PlainKey(key);
  }
  return 0;
}

void RunShell() {
  Prog.Ran = 1;
  Shell.Running = 1;
  WireCommands();
  CursorOff();
  ShowPanel(PANEL_DIRECTORY, 1);
  MouseShow();
  AboutBox();
  // A return of 1 starts MainLoop anew, which highlights the cursor in the freshly drawn panel.
  while (MainLoop()) {
  }
  if (ErrorLog.On) CloseLog();
}
