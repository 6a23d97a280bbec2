// The setup dialogs. Each changes the live setting, which is also the byte of
// the setup record that "Save setup" writes, and repaints its row of the
// information panel. None of them writes the settings file.
#include "shell/setup.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "format/format.h"
#include "records/globals.h"
#include "shell/frame.h"
#include "shell/frontends.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/screen.h"

SetupDialogState SetupDialogs = {0, {}};
SetupCalls SetupShell = {ShowPassword, ShowMethod,  ShowComment, ShowExceptions,
                         ShowVolume,   SelectDrive, FindByPrefix};

void ResetSetupCalls() {
  SetupShell = SetupCalls{ShowPassword, ShowMethod,  ShowComment, ShowExceptions,
                          ShowVolume,   SelectDrive, FindByPrefix};
}

namespace {

constexpr int METHOD_COUNT = 8;
constexpr int VOLUME_COUNT = 11;
constexpr int MAX_DISKS = 21;  // the " Disks " list must fit between rows 1 and 23

// A command picked from the ALT menu while ALT is still down must not bring
// the menu back once the dialog is over: the mark stays set until ALT is let
// go, and is cleared at once when ALT is already up.
void CloseAltMark() {
  Menus.AltOpen = AltHeld() ? 1 : 0;
}

// The Ok/Cancel layout the text dialogs share: no check box, focus on "Ok".
void TextDialogLayout() {
  Layout.CheckState = -1;
  Layout.Focus = 0;
  Layout.OkColumn = 15;
  Layout.CancelColumn = 52;
  Layout.ButtonRow = 12;
  DrawButton(Layout.OkColumn, Layout.ButtonRow, 1, 12, "Ok", Layout.ButtonColour, 0);
  DrawButton(Layout.CancelColumn, Layout.ButtonRow, 0, 12, "Cancel", Layout.ButtonColour, 0);
}

// Password text must not linger in memory that is done with; the volatile
// stores keep the compiler from dropping the clearing of a dead buffer.
void Wipe(char* text, size_t size) {
  volatile char* p = text;
  for (size_t i = 0; i < size; i++) p[i] = 0;
}

void Repaint(void (*row)()) {
  if (row) row();
}

int IsUpRecord(const PanelEntry& e) {
  return !strcmp(e.Name, "..") || !strcmp(e.Name, "<RETURN>");
}

// The panel record the searched text names, or -1. A text with a wildcard is
// a mask over name and extension (the up-line record never matches it); any
// other text is the beginning of a display name, as the quick search takes it.
int32_t FindRecord(const char* text, char* name, size_t room) {
  int mask = strpbrk(text, "*?!") != nullptr;
  NameParts parts;
  if (mask) SplitName(text, &parts);
  for (int32_t i = 0; i <= Panel.Last; i++) {
    const PanelEntry& e = Panel.Items[i];
    char shown[16];
    PanelEntryName(shown, e, 0);
    int found;
    if (mask)
      found = !IsUpRecord(e) &&
              Match(parts.Name, e.Name, (int)strlen(parts.Name), (int)strlen(e.Name)) &&
              Match(parts.Ext, e.Ext, (int)strlen(parts.Ext), (int)strlen(e.Ext));
    else
      found = StartsWithUpper(shown, text);
    if (found) {
      snprintf(name, room, "%s", shown);
      return i;
    }
  }
  return -1;
}

}  // namespace

void ChooseMethod() {
  CloseAltMark();
  const char* items[METHOD_COUNT];
  for (int i = 0; i < METHOD_COUNT; i++) items[i] = LevelName((uint8_t)i);
  int selected = Setup.Level < METHOD_COUNT ? Setup.Level : 0;
  if (ListPicker(25, 38, 7, items, METHOD_COUNT, " Method ", &selected, 0) >= 0) {
    Setup.Level = (uint8_t)selected;
    Repaint(SetupShell.ShowMethod);
  }
  ForgetFocusedButton();
}

void ChooseVolume() {
  CloseAltMark();
  const char* items[VOLUME_COUNT];
  for (int i = 0; i < VOLUME_COUNT; i++) items[i] = VolumeCodeName((uint8_t)i);
  int selected = Setup.Volume < VOLUME_COUNT ? Setup.Volume : 0;
  if (ListPicker(25, 36, 6, items, VOLUME_COUNT, "Volumes", &selected, 0) >= 0) {
    Setup.Volume = (uint8_t)selected;
    // The archive's facts take the panel while an archive is shown.
    if (!Panel.ArchiveMode) Repaint(SetupShell.ShowVolume);
  }
  ForgetFocusedButton();
}

void SetCommentFile() {
  CloseAltMark();
  if (!Setup.Comment) {
    OpenWindow(5, 8, 73, 14, 0x7F, 0x7E, " Enter Commentary File ", 0, 1);
    TextDialogLayout();
    int answer =
        InputLine(7, 9, 65, Setup.CommentFile, 1, Setup.CommentFile, "", FocusButtons, 1, 0, 0, 0);
    CloseWindow(5, 8, 73, 14, 0);
    if (answer < 0) {
      ForgetFocusedButton();
      return;
    }
    // An empty name is taken too: the builder then attaches nothing.
    Setup.Comment = 1;
  } else {
    Setup.Comment = 0;
  }
  Repaint(SetupShell.ShowComment);
  ForgetFocusedButton();
}

void SetPassword() {
  CloseAltMark();
  if (Prog.PasswordOn) {
    Prog.PasswordOn = 0;
    Wipe(Prog.Password, sizeof Prog.Password);
    Repaint(SetupShell.ShowPassword);
    ForgetFocusedButton();
    return;
  }

  char first[100] = "";
  char second[100] = "";
  Layout.ButtonColour = 0x47;
  OpenWindow(7, 8, 70, 14, 0x4F, 0x4E, " Enter The Password ", 0, 0);
  TextDialogLayout();
  int answer = InputLine(9, 9, 60, first, 0, nullptr, "", FocusButtons, 1, 1, 0, 0);
  if (answer > 0) {
    PutCentred(7, 70, 8, 0x4E, " Please Reenter The Password ");
    Layout.Focus = 0;
    answer = InputLine(9, 9, 60, second, 0, nullptr, "", FocusButtons, 1, 1, 0, 0);
  }
  CloseWindow(7, 8, 70, 14, 0);
  ForgetFocusedButton();
  Layout.ButtonColour = 0x78;

  if (answer > 0) {
    if (strcmp(first, second) != 0) {
      MessageBox(" Password do not match ", "");
    } else {
      Prog.PasswordOn = 1;
      Wipe(Prog.Password, sizeof Prog.Password);
      snprintf(Prog.Password, sizeof Prog.Password, "%s", first);
      Repaint(SetupShell.ShowPassword);
    }
  }
  Wipe(first, sizeof first);
  Wipe(second, sizeof second);
}

void SetExceptionList() {
  CloseAltMark();
  if (!Setup.Exceptions) {
    OpenWindow(5, 8, 73, 14, 0x7F, 0x7E, " Enter Extension File To Skip ", 0, 0);
    TextDialogLayout();
    if (!Setup.ExceptionList[0])
      snprintf(Setup.ExceptionList, sizeof Setup.ExceptionList, "%s", DEFAULT_EXCEPTIONS);
    int answer = InputLine(7, 9, 65, Setup.ExceptionList, 1, Setup.ExceptionList,
                           Setup.ExceptionList, FocusButtons, 1, 0, 0, 0);
    CloseWindow(5, 8, 73, 14, 0);
    ForgetFocusedButton();
    if (answer < 0) return;
    Setup.Exceptions = 1;
  } else {
    Setup.Exceptions = 0;
  }
  Repaint(SetupShell.ShowExceptions);
  ForgetFocusedButton();
}

void ChooseDisk() {
  CloseAltMark();
  // The drive bar's letters, in its order; the list has room for 21 of them.
  int n = Drives.Count < MAX_DISKS ? Drives.Count : MAX_DISKS;
  int selected = SetupDialogs.LastDisk;
  if (ListPicker(25, 35, 11 - n / 2, Drives.Texts, n, " Disks ", &selected, 0) >= 0) {
    SetupDialogs.LastDisk = (uint8_t)selected;
    if (SetupShell.SelectDrive) SetupShell.SelectDrive(Drives.Letters[selected]);
  }
  ForgetFocusedButton();
}

void LookForFile() {
  CloseAltMark();
  int8_t answer = 0;
  AskLine(" Look For A File ", SetupDialogs.LookFor, "1.exe", &answer);
  ForgetFocusedButton();
  if (answer < 0 || !SetupDialogs.LookFor[0]) return;
  // The cursor goes to the first record the text names, through the panel's
  // own name search; a mask is handed over as the name it matched.
  char name[16];
  int mask = strpbrk(SetupDialogs.LookFor, "*?!") != nullptr;
  if (FindRecord(SetupDialogs.LookFor, name, sizeof name) < 0) {
    MessageBox("There is no file matching", SetupDialogs.LookFor);
    return;
  }
  if (SetupShell.FindByPrefix) SetupShell.FindByPrefix(mask ? name : SetupDialogs.LookFor, 0);
}
