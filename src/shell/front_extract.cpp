// Front-ends of test (F3), extract (F4), delete (F8) and lock (F5). The
// command line runs the same functions with Prog.CommandMode set: then no
// dialog is shown and the operation boxes stay on the screen.
#include "shell/front_extract.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/panel.h"
#include "drivers/delete.h"
#include "drivers/extract.h"
#include "drivers/volume_reader.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "shell/frame.h"
#include "shell/front_build.h"
#include "shell/frontends.h"
#include "shell/setup.h"
#include "ui/dialogs.h"
#include "ui/progress.h"
#include "ui/screen.h"

namespace {

// What the extract dialog opens with the next time.
char LastDestination[1024];

const char* const VolumeChoices[2] = {"Work ONLY with the inserted Files",
                                      "Use ALL the VOLUMES and ALL the Files "};

void CurrentDirectory(char* out, size_t room) {
  char dir[1024] = "";
  DosGetCurDir(0, dir, sizeof dir);
  char letter = static_cast<char>('A' + DosGetDrive());
  if (dir[0])
    snprintf(out, room, "%c:\\%s\\", letter, dir);
  else
    snprintf(out, room, "%c:\\", letter);
}

// Test and extract need a marked entry or a cursor away from "<RETURN>".
int NothingToDo() {
  if (Prog.CommandMode) return 0;
  if (Panel.Marked == 0 && Panel.Cursor == 0) {
    MessageBox("There is nothing to do", "");
    return 1;
  }
  return 0;
}

// The volume question of a split archive; 0 to go on, 1 when it was left.
int AskVolumes() {
  Xt.AllVolumes = 0;
  if (Arc.VolCode == 0) return 0;
  if (Prog.CommandMode) {
    Xt.AllVolumes = 1;
    return 0;
  }
  int pick = 0;
  if (ListPicker(10, 70, 7, VolumeChoices, 2, " Question ", &pick, 0) < 0) return 1;
  Xt.AllVolumes = static_cast<uint8_t>(pick);
  return 0;
}

// The inserted volume of a split archive and the place in it, kept across a
// run that may walk other volumes.
struct VolumePlace {
  int Split;
  char Name[sizeof Prog.ArchivePath];
  int64_t Position;
};

void RememberPlace(VolumePlace* place) {
  place->Split = Arc.VolCode != 0;
  if (place->Split) place->Position = RememberVolume(place->Name, sizeof place->Name);
}

void ReturnToPlace(const VolumePlace& place) {
  if (place.Split) ReturnToVolume(place.Name, place.Position);
}

// An encrypted archive read without a password gives nothing but BAD!
// entries: the password is asked for first. 1 when the user gave none (the
// dialog was cancelled, or the two entries differed): nothing is done then.
int NeedPassword() {
  if (Prog.CommandMode || !Arc.Main._PassWord || Prog.PasswordOn) return 0;
  SetPassword();
  return Prog.PasswordOn ? 0 : 1;
}

void RedrawPanelPage() {
  if (PanelDraw.DrawPage) PanelDraw.DrawPage(Panel.Top);
}

}  // namespace

void CompleteDestination(const char* typed, char* out, size_t room) {
  char text[1024];
  snprintf(text, sizeof text, "%s", typed);
  for (char* p = text; *p; p++)
    if (*p == '/') *p = '\\';
  char here[1024];
  CurrentDirectory(here, sizeof here);
  if (text[0] && text[1] == ':')
    snprintf(out, room, "%s", text);
  else if (text[0] == '\\')
    snprintf(out, room, "%c:%s", here[0], text);
  else
    snprintf(out, room, "%s%s", here, text);
  size_t n = strlen(out);
  if (n && out[n - 1] != '\\' && n + 1 < room) strcat(out, "\\");
}

void TestFiles() {
  Xt.AllVolumes = 0;
  Layout.Focus = 0;
  Op.Destination[0] = 0;
  if (!Prog.ArchiveView) return;
  Xt.Mode = TEST_MODE;
  if (NothingToDo()) return;
  if (NeedPassword()) {
    Xt.Mode = EXTRACT_MODE;
    return;
  }
  if (AskVolumes()) return;
  VolumePlace place;
  RememberPlace(&place);
  Op.KeepPaths = 0;
  OperationScreen(" Testing ");
  ExtractArchive(Prog.ArchivePath, Panel.Last);
  if (Prog.CommandMode) return;
  CloseOperationScreen();
  ReturnToPlace(place);
  RedrawPanelPage();
  ForgetFocusedButton();
  Xt.Mode = EXTRACT_MODE;
}

void ExtractFiles() {
  Xt.AllVolumes = 0;
  Layout.Focus = 0;
  if (!Prog.ArchiveView) return;
  Xt.Mode = EXTRACT_MODE;
  VolumePlace place;
  RememberPlace(&place);
  if (NothingToDo()) return;
  if (NeedPassword()) return;
  if (AskVolumes()) return;
  if (Prog.CommandMode) {
    CompleteDestination(Prog.ExtractTo, Op.Destination, sizeof Op.Destination);
    Op.KeepPaths = Prog.FullPaths;
  } else {
    if (!LastDestination[0]) CurrentDirectory(LastDestination, sizeof LastDestination);
    OpenWindow(2, 6, 77, 12, 0x7F, 0x7E, " Extract Files To ", 5, 1);
    Layout.CheckColumn = 27;
    Layout.CheckRow = 11;
    Layout.CheckWidth = 20;
    Layout.CheckState = 0;
    Layout.Focus = 0;
    Layout.OkColumn = 5;
    Layout.CancelColumn = 62;
    Layout.ButtonRow = 10;
    DrawCheckLine(27, 11, "Xtract with PathNames", 0);
    char accepted[1024] = "";
    int ok = InputLine(4, 7, 71, accepted, 1, LastDestination, "C:\\", FocusButtons, 1, 0, 0, 0);
    CloseWindow(2, 6, 77, 12, 5);
    ForgetFocusedButton();
    if (ok != 1) return;
    CompleteDestination(accepted, Op.Destination, sizeof Op.Destination);
    Op.KeepPaths = Layout.CheckState == 1;
  }
  OperationScreen(" Extracting ");
  ExtractArchive(Prog.ArchivePath, Panel.Last);
  if (Prog.CommandMode) return;
  CloseOperationScreen();
  RedrawPanelPage();
  ReturnToPlace(place);
  ForgetFocusedButton();
}

void DeleteFiles() {
  int archive = Prog.ArchiveView;
  if (archive && Arc.VolCode != 0) {
    MessageBox("Volume Information", "Cannot Be MODIFIED");
    return;
  }
  if (!Prog.CommandMode) {
    int answer =
        QuestionBox(15, 65, 6, 12, " Please Confirm ", "", "Do you wish to delete the file(s)?",
                    "Yes", 22, "No", 50, nullptr, 0, nullptr, 0);
    if (answer != 0) return;
  }
  int top = archive ? 7 : 8, bottom = archive ? 14 : 13;
  OpenWindow(22, top, 60, bottom, 0x7F, 0x7E, " Delete Items ", 11, 0);
  Op.Stop = 0;
  int deleted = 0;
  if (archive) {
    deleted = Delete() && Del.Count > 0 && Del.State == DELETE_RUNNING;
  } else {
    for (int32_t i = 0; i <= Panel.Last; i++) {
      if (!IsSelected(static_cast<uint32_t>(i))) continue;
      if (CheckAbort("Abort Deleting ?", 0) == 1) break;
      char name[32];
      PanelEntryName(name, Panel.Items[i], 0);
      if (strcmp(name, "..") != 0) DosDelete(name);
      PutCentred(22, 59, 10, 0x70, "                                   ");
      char shown[40];
      snprintf(shown, sizeof shown, "  %s  ", name);
      for (char* p = shown; *p; p++)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
      PutCentred(22, 57, 10, 0x70, shown);
      if (!DosExists(name)) {
        PutCentred(22, 57, 11, 0x7E, "Was succesfully deleted");
        Delay(20);
        deleted = 1;
      } else {
        PutCentred(22, 57, 11, 0x74, "Cannot be DELETED");
        WaitKeyOrClick();
      }
    }
  }
  if (Prog.CommandMode) return;
  CloseWindow(22, top, 60, bottom, 11);
  if (archive && Del.State == DELETE_REMOVED) {
    ShowPanel(PANEL_DIRECTORY, 1);
    return;
  }
  if (deleted) RereadPanel(1);
  // The archive's counts and sums, or the drive's free space, are those of
  // before the deletion until they are drawn again; the re-read above has
  // taken the new figures.
  if (archive && deleted)
    DrawArchiveInfo(4);
  else if (!archive)
    FreeSpaceRow();
}

void LockArchive() {
  if (!Prog.ArchiveView) return;
  if (!Prog.CommandMode) {
    // The command itself is the confirmation on the command line.
    int answer = QuestionBox(15, 65, 6, 12, " Locking Archive ", "",
                             " Do you REALLY wish to LOCK the archive ?", "Yes", 22, "No", 50,
                             nullptr, 0, nullptr, 0);
    if (answer != 0) return;
  }
  OpenWindow(22, 9, 60, 13, 0x7F, 0x7E, " Locking Archive ", 11, 0);
  char shown[1200];
  snprintf(shown, sizeof shown, "%s", Prog.ArchivePath);
  ShortenPath(shown, 35, 0);
  PutCentred(22, 60, 11, 0x70, shown);
  char line[1300];
  snprintf(line, sizeof line, "Locking Archive %s", Prog.ArchivePath);
  PlatformShowLine(line);
  if (Lock() != 0) {
    MessageBox("Archive ", "Cannot Be MODIFIED");
  } else {
    PutCentred(22, 60, 12, 0x7E, "Archive is Locked");
    PlatformShowLine("Archive is Locked");
  }
  if (Prog.CommandMode) return;
  CloseWindow(22, 9, 60, 13, 11);
  DrawArchiveInfo(4);  // the panel's "Locked" line follows the archive
}
