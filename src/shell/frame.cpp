// The frame around the panel list, the information panel, the logo, the
// drive bar and the key bar, the labels and hot spots of the mouse, and
// showing a directory or an archive.
#include "shell/frame.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/panel.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "shell/frontends.h"
#include "shell/help.h"
#include "shell/panel_view.h"
#include "shell/shell_loop.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/menus.h"
#include "ui/screen.h"

// Draws the shell's 80-column text screen, keeps the areas the mouse can reach, and switches the
// panel between a directory and an archive. ShowPanel loads the panel first and then paints the
// frame, the rows and the information beside them, so each later step draws over the earlier one.
// While Frame.FirstDraw is set, AddLabel and AddHotSpot also register what they are given; showing
// a directory clears it, and later redraws only paint. HoverLabels remembers the label under the
// pointer in Frame.Hovered, and RunHoveredLabel acts on that.
FrameState Frame = {{}, 0, {}, 0, 0, 1};
DriveList Drives = {};

// Each name fills eight cells, so from column 15 it ends at column 22, before the divider at 24.
const char* const MethodNames[8] = {" Fastest", " Faster ", " Fast   ", " Normal ",
                                    " Good   ", " Better ", " Tight  ", " Max    "};
// Indexed by Setup.Volume, 0 to 10; ShowVolume turns larger values into entry 0.
const char* const VolumeTexts[11] = {" None ", " Auto ", "  50 K", "  70 K", " 100 K", " 200 K",
                                     " 360 K", " 720 K", "1,20 M", "1,44 M", "2,88 M"};

namespace {

constexpr uint8_t FRAME_COLOUR = 0x8F;
constexpr uint8_t VALUE_COLOUR = 0x8B;
constexpr uint8_t HEADING_COLOUR = 0x8E;

// The widest value the free-memory field holds, in kilobytes.
constexpr long FREE_MEMORY_MAX_K = 999999;

// "\260Extract" uses an octal escape because a hexadecimal one would take the E that follows as
// another digit.
const char* const Logo[17] = {
    "\xb0 Pack \xb0 ",
    "\xdb\xdb\xdb\xdb\xdb\xdc  ",
    "\xdb\xdb   \xdb\xdb ",
    "\xdb\xdb\xdb\xdb\xdb\xdf  ",
    "\xdb\xdb      ",
    "        ",
    "\260Extract ",
    "\xdb\xdb\xdb\xdb\xdb\xdb\xdb ",
    "\xdb\xdb\xdc\xdc\xdc   ",
    "\xdb\xdb\xdf\xdf\xdf   ",
    "\xdb\xdb\xdb\xdb\xdb\xdb\xdb ",
    "        ",
    "\xb0 List \xb0 ",
    "\xdb\xdb      ",
    "\xdb\xdb      ",
    "\xdb\xdb      ",
    "\xdb\xdb\xdb\xdb\xdb\xdb\xdb ",
};

// The last column starts further left in a directory (57) than in an archive (60). Rows 2 and 21
// both take the value from here so that their junctions line up.
int FourthJunction() {
  return Panel.ArchiveMode ? 60 : 57;
}

// One 80-cell row: `ends` at 0 and 79, `fill` between, and junctions.
void FrameRow(int row, uint8_t left, uint8_t fill, uint8_t right, const int* cols,
              const uint8_t* chars, int count) {
  char line[81];
  memset(line, fill, 80);
  line[0] = static_cast<char>(left);
  line[79] = static_cast<char>(right);
  line[80] = 0;
  // Junctions go in last because they replace fill characters; each column must lie within 0 to
  // 79.
  for (int i = 0; i < count; i++) line[cols[i]] = static_cast<char>(chars[i]);
  PutString(0, row, FRAME_COLOUR, line);
}

const char* YesNo(int on) {
  return on ? "Yes" : "No ";
}

void SettingRow(int row, const char* label, int valueCol, const char* value) {
  // The blank covers columns 1 to 23, all the space between the border and the divider. Without it
  // a shorter value would leave the end of the old one standing.
  char blank[24];
  snprintf(blank, sizeof blank, "%23s", "");
  PutString(1, row, FRAME_COLOUR, blank);
  PutString(1, row, FRAME_COLOUR, label);
  if (value) PutString(valueCol, row, VALUE_COLOUR, value);
}

void Rule(int row) {
  for (int c = 2; c <= 22; c++) PutCell(c, row, FRAME_COLOUR, 0xC4);
}

void ClearInfoRow(int row) {
  char blank[24];
  snprintf(blank, sizeof blank, "%23s", "");
  PutString(1, row, FRAME_COLOUR, blank);
}

void FreeMemoryRow(int row) {
  ClearInfoRow(row);
  PutString(2, row, FRAME_COLOUR, "Free memory");
  char text[16];
  long freeK = static_cast<long>(DosFreeMemory() / 1024);
  // The cap keeps the number to six digits, so the field stays within columns 16 to 22.
  snprintf(text, sizeof text, "%6ldK", freeK > FREE_MEMORY_MAX_K ? FREE_MEMORY_MAX_K : freeK);
  PutString(16, row, VALUE_COLOUR, text);
}

}  // namespace

void FreeSpaceRow() {
  int drive = DosGetDrive();
  char text[32];
  ClearInfoRow(20);
  snprintf(text, sizeof text, " Free space on %c", 'A' + drive);
  PutString(1, 20, FRAME_COLOUR, text);
  // DosGetDrive counts A as 0 while this call counts it as 1, hence the + 1.
  uint32_t free = DosDiskFree(drive + 1);
  // A and B are shown in kilobytes, the others in megabytes. A 32-bit byte count is at most 4095M,
  // which fits the four digits.
  if (drive < 2)
    snprintf(text, sizeof text, "%4ldK", static_cast<long>(free / 1024));
  else
    snprintf(text, sizeof text, "%4ldM", static_cast<long>(free / 1024 / 1024));
  PutString(18, 20, VALUE_COLOUR, text);
}

namespace {

void Banner() {
  for (int row = 3; row <= 6; row++) ClearInfoRow(row);
  PutCentred(1, 24, 4, VALUE_COLOUR, "PEL");
  PutCentred(1, 24, 5, FRAME_COLOUR, "File Archiver");
}

// A LabelAction takes no argument, so every drive needs a function of its own with the number
// built in. The position in DriveActions must equal that number, because DrawDriveBar indexes it
// by drive.
template <int D>
void PickDrive() {
  SelectDrive(D);
}
constexpr LabelAction DriveActions[26] = {
    PickDrive<0>,  PickDrive<1>,  PickDrive<2>,  PickDrive<3>,  PickDrive<4>,  PickDrive<5>,
    PickDrive<6>,  PickDrive<7>,  PickDrive<8>,  PickDrive<9>,  PickDrive<10>, PickDrive<11>,
    PickDrive<12>, PickDrive<13>, PickDrive<14>, PickDrive<15>, PickDrive<16>, PickDrive<17>,
    PickDrive<18>, PickDrive<19>, PickDrive<20>, PickDrive<21>, PickDrive<22>, PickDrive<23>,
    PickDrive<24>, PickDrive<25>};

// F1's own action: the menu's Help row is for the disk only, the key and its
// label work in both modes.
void KeyHelp() {
  Help();
}
void KeyAdd() {
  MenuCommand(1);
}
void KeyTest() {
  MenuCommand(2);
}
void KeyExtract() {
  MenuCommand(3);
}
void KeyLock() {
  MenuCommand(4);
}
void KeyMove() {
  MenuCommand(5);
}
void KeyVolumes() {
  MenuCommand(6);
}
void KeyErase() {
  MenuCommand(7);
}
void KeyMenu() {
  MainMenu();
}
void KeyExit() {
  MenuCommand(17);
}

void PanelCursorUp() {
  CursorUp();
}
void PanelCursorDown() {
  CursorDown();
}

void DrawLabel(const ScreenLabel& l, uint8_t colour) {
  PutString(l.Col, l.Row, colour, l.Text);
}

}  // namespace

// ---- Labels and hot spots -----------------------------------------------------

void AddLabel(const char* text, int col, int row, uint8_t colour, LabelAction action) {
  PutString(col, row, colour, text);
  // The text is painted on every call, but registered only during the first draw; once the table
  // is full, further labels are shown without reacting to the mouse.
  if (!Frame.FirstDraw || Frame.LabelCount >= MAX_LABELS) return;
  // Counting up before the access leaves entry 0 unused, so that 0 can mean "no label" in
  // Frame.Hovered.
  ScreenLabel& l = Frame.Labels[++Frame.LabelCount];
  snprintf(l.Text, sizeof l.Text, "%s", text);
  l.Col = static_cast<uint8_t>(col);
  // End is one past the last cell, measured on the stored copy, which holds at most nine
  // characters. "Extract" at column 21 gets End 28 and answers to columns 21 to 27.
  l.End = static_cast<uint8_t>(col + static_cast<int>(strlen(l.Text)));
  l.Row = static_cast<uint8_t>(row);
  l.Id = static_cast<uint8_t>(Frame.LabelCount);
  l.Colour = colour;
  l.Action = action;
}

void AddHotSpot(int col, int row, LabelAction action) {
  // DrawScreenFrame calls this on every redraw; the FirstDraw test keeps the same spots from being
  // added again.
  if (!Frame.FirstDraw || Frame.SpotCount >= MAX_HOTSPOTS) return;
  HotSpot& h = Frame.Spots[++Frame.SpotCount];
  h.Col = static_cast<uint8_t>(col);
  h.Row = static_cast<uint8_t>(row);
  h.Action = action;
}

void ClearHoveredLabel() {
  if (Frame.Hovered) {
    const ScreenLabel& old = Frame.Labels[Frame.Hovered];
    DrawLabel(old, static_cast<uint8_t>(old.Colour));
  }
  Frame.Hovered = 0;
}

int HoverLabels(int col, int row) {
  // While Menus.AltOpen is set nothing is repainted, and the label hovered before stays the
  // current one.
  if (Menus.AltOpen) return Frame.Hovered ? Frame.Labels[Frame.Hovered].Id : 0;
  for (int i = 1; i <= Frame.LabelCount; i++) {
    const ScreenLabel& l = Frame.Labels[i];
    if (l.Row != row || col < l.Col || col >= l.End) continue;
    // Repaints only when the pointer reaches another label. The old one must be restored before
    // Hovered is overwritten, since ClearHoveredLabel finds it through that field.
    if (i != Frame.Hovered) {
      ClearHoveredLabel();
      DrawLabel(l, 0x3E);
      Frame.Hovered = i;
    }
    return l.Id;
  }
  ClearHoveredLabel();
  return 0;
}

int RunHoveredLabel() {
  if (!Frame.Hovered) return 0;
  LabelAction action = Frame.Labels[Frame.Hovered].Action;
  if (action) action();
  // A label without an action still counts as run.
  return 1;
}

int RunHotSpot(int col, int row) {
  // The pointer stays hidden while the action redraws the screen, and is shown again whether or
  // not a spot matched.
  MouseHide();
  int ran = 0;
  for (int i = 1; i <= Frame.SpotCount; i++) {
    if (Frame.Spots[i].Col != col || Frame.Spots[i].Row != row) continue;
    if (Frame.Spots[i].Action) Frame.Spots[i].Action();
    ran = 1;
    // The first spot registered for a cell wins.
    break;
  }
  MouseShow();
  return ran;
}

// ---- Frame --------------------------------------------------------------------

void DrawLogo() {
  for (int i = 0; i < 17; i++) PutString(70, 3 + i, VALUE_COLOUR, Logo[i]);
}

// Rows 3 to 20 are blanked across the whole width, list and information panel included, so callers
// must draw those after this.
void DrawScreenFrame() {
  int fourth = FourthJunction();
  FrameRow(0, 0xC9, 0xC4, 0xBB, nullptr, nullptr, 0);
  FrameRow(1, 0xBA, ' ', 0xBA, nullptr, nullptr, 0);
  {
    const int cols[] = {24, 38, 48, fourth, 67};
    const uint8_t chars[] = {0xC2, 0xC2, 0xC2, 0xC2, 0xC2};
    FrameRow(2, 0xBA, 0xC4, 0xBA, cols, chars, 5);
  }
  for (int row = 3; row <= 20; row++) {
    const int cols[] = {24, 38, 48};
    const uint8_t chars[] = {0xB3, 0xB3, 0xB3};
    FrameRow(row, 0xBA, ' ', 0xBA, cols, chars, 3);
  }
  {
    const int cols[] = {24, 38, 48, fourth, 67};
    // Column 48 gets a different junction here because its divider goes on through row 22.
    const uint8_t chars[] = {0xC1, 0xC1, 0xC5, 0xC1, 0xC1};
    FrameRow(21, 0xBA, 0xC4, 0xBA, cols, chars, 5);
  }
  {
    const int cols[] = {48};
    const uint8_t chars[] = {0xB3};
    FrameRow(22, 0xBA, ' ', 0xBA, cols, chars, 1);
  }
  // The title goes over the top edge, so it must follow row 0.
  PutCentred(0, 79, 0, FRAME_COLOUR, " PEL - The Archive Shell ");
  PutString(27, 1, HEADING_COLOUR, "Name");
  PutString(40, 1, HEADING_COLOUR, "Size");
  if (Panel.ArchiveMode) {
    PutString(50, 1, HEADING_COLOUR, "Packed");
    PutString(60, 1, HEADING_COLOUR, "Ratio");
  } else {
    PutString(51, 1, HEADING_COLOUR, "Date");
    PutString(60, 1, HEADING_COLOUR, "Time");
  }
  // Three columns centred on the junction at 67 react on the list's first and last rows, which
  // makes the target wider than one cell.
  for (int col = 66; col <= 68; col++) {
    AddHotSpot(col, 3, PanelCursorUp);
    AddHotSpot(col, 20, PanelCursorDown);
  }
  // Row 23 is drawn once only. The drive bar is written over this bottom edge and so must come
  // after it.
  if (Frame.FirstDraw) {
    FrameRow(23, 0xC8, 0xCD, 0xBC, nullptr, nullptr, 0);
    DrawDriveBar();
    ConTextAttr(0x38);
    ConWindow(1, 1, 80, 25);
    ConGotoXY(1, 25);
    ConInsLine();
  }
}

void DrawDriveBar() {
  // In command mode Drives is left as it was.
  if (Prog.CommandMode) return;
  // Only drives that are mapped exist; a mapped B: is a disk of its own.
  Drives.Count = 0;
  PutString(1, 23, VALUE_COLOUR, "[ ");
  // Each drive takes two cells, a letter and a blank: with A, C and D the letters stand at 3, 5
  // and 7 and the bracket at 9.
  int col = 3;
  for (int d = 0; d < 26; d++) {
    if (!DosDriveExists(d)) continue;
    char letter[2] = {static_cast<char>('A' + d), 0};
    AddLabel(letter, col, 23, VALUE_COLOUR, DriveActions[d]);
    PutCell(col + 1, 23, VALUE_COLOUR, ' ');
    snprintf(Drives.Items[Drives.Count], sizeof Drives.Items[0], " %c ", 'A' + d);
    // Texts points into Items of the same global, so the pointers stay valid after this returns.
    // Texts, Items and Letters share one index.
    Drives.Texts[Drives.Count] = Drives.Items[Drives.Count];
    Drives.Letters[Drives.Count] = static_cast<uint8_t>(d);
    Drives.Count++;
    col += 2;
  }
  PutCell(col, 23, VALUE_COLOUR, ']');
}

void DrawKeyBar(int col, int row) {
  struct Item {
    int Col;
    const char* Digit;
    const char* Label;
    LabelAction Action;
  };
  // Columns are offsets from `col`. These ten labels and at most 26 drive letters stay below
  // MAX_LABELS.
  static const Item items[10] = {
      {0, "1", "Help", KeyHelp},        {7, "2", "Add", KeyAdd},      {13, "3", "Test", KeyTest},
      {20, "4", "Extract", KeyExtract}, {30, "5", "Lock", KeyLock},   {37, "6", "Move", KeyMove},
      {44, "7", "Volumes", KeyVolumes}, {54, "8", "Erase", KeyErase}, {62, "9", "Menu", KeyMenu},
      {69, "10", "Exit", KeyExit},
  };
  for (int c = 0; c < 80; c++) PutCell(c, row, 0x38, ' ');
  for (const Item& it : items) {
    int at = col + it.Col;
    PutString(at, row, 0x34, it.Digit);
    // The label starts right after its digits, so "Exit" after "10" stands at offset 71 and only
    // the word reacts to the mouse.
    AddLabel(it.Label, at + static_cast<int>(strlen(it.Digit)), row, 0x30, it.Action);
  }
}

// ---- Information panel ----------------------------------------------------------

// Row 8 holds "Locked" while an archive is shown: the password row goes
// below the archive's facts then.
void ShowPassword() {
  SettingRow(Panel.ArchiveMode ? 19 : 8, " Password ", 16, YesNo(Prog.PasswordOn));
}
void ShowMethod() {
  // The mask keeps the index within the eight names: a level of 9 would show entry 1.
  SettingRow(9, " Method ", 15, MethodNames[Setup.Level & 7]);
}
void ShowLog() {
  // In archive mode this row lies in the area DrawArchiveInfo fills, so nothing is drawn.
  if (Panel.ArchiveMode) return;
  SettingRow(10, " Log errors", 16, YesNo(Setup.Log));
}
void ShowComment() {
  SettingRow(11, " Comment File ", 16, YesNo(Setup.Comment));
}
void ShowExceptions() {
  SettingRow(12, " Exceptions", 16, YesNo(Setup.Exceptions));
}
void ShowVolume() {
  SettingRow(13, " Volumes", 15, VolumeTexts[Setup.Volume <= 10 ? Setup.Volume : 0]);
}
void ShowSaveSetup() {
  SettingRow(14, " Save Setup", 0, nullptr);
}

void DrawPathRow() {
  char path[1100];
  if (Panel.ArchiveMode) {
    snprintf(path, sizeof path, "%s", Op.ArchiveDir);
  } else {
    snprintf(path, sizeof path, "%s", Panel.Dir);
    size_t len = strlen(path);
    // Drops the closing backslash, so "C:\" is shown as "C:".
    if (len && path[len - 1] == '\\') path[len - 1] = 0;
  }
  ShortenPath(path, 28, 0);
  char text[40];
  // Padding and cutting to exactly 28 cells makes a short path wipe out a longer one drawn before.
  snprintf(text, sizeof text, "%-28.28s", path);
  PutString(50, 22, HEADING_COLOUR, text);
}

void DrawMethodRow(int stored) {
  ClearInfoRow(15);
  PutString(1, 15, FRAME_COLOUR, " Method ");
  char text[16];
  snprintf(text, sizeof text, "%11s", stored ? " Stored" : "Pressed");
  PutString(12, 15, VALUE_COLOUR, text);
}

void DrawInfoPanel() {
  // With an archive shown, the rows on the left belong to DrawArchiveInfo, so only the logo is
  // drawn.
  if (Panel.ArchiveMode) {
    DrawLogo();
    return;
  }
  Banner();
  ClearInfoRow(7);
  // The rule comes before the heading, which then replaces its middle part.
  Rule(7);
  PutCentred(1, 24, 7, VALUE_COLOUR, " ALT - Commands ");
  ShowPassword();
  ShowMethod();
  ShowLog();
  ShowComment();
  ShowExceptions();
  ShowVolume();
  ShowSaveSetup();
  ClearInfoRow(15);
  for (int row = 16; row <= 18; row++) ClearInfoRow(row);
  Rule(16);
  PutCentred(1, 24, 17, VALUE_COLOUR, "Ver 1.02");
  Rule(18);
  FreeMemoryRow(19);
  FreeSpaceRow();
  DrawPathRow();
  DrawLogo();
}

// The rows are placed relative to `first`, except the method, which stays on row 15. The facts
// reach first + 10 and free memory stands on first + 16, so 4 is the largest value that keeps them
// clear of row 15 and inside row 20.
void DrawArchiveInfo(int first) {
  DrawLogo();
  PutString(50, 1, HEADING_COLOUR, "Packed");
  PutString(60, 1, HEADING_COLOUR, "Ratio");
  for (int row = 3; row <= 20; row++) ClearInfoRow(row);
  char text[40];
  const char* slash = strrchr(Prog.ArchivePath, '\\');
  char name[32];
  // Twelve characters hold a full 8.3 name; a longer one is cut to fit the field.
  snprintf(name, sizeof name, "%.12s", slash ? slash + 1 : Prog.ArchivePath);
  for (char* p = name; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  struct Row {
    const char* Label;
    int Yes;
  };
  PutString(2, first, FRAME_COLOUR, "Archive");
  snprintf(text, sizeof text, "%12s", name);
  PutString(11, first, HEADING_COLOUR, text);
  const Row flags[4] = {{"Commented", Arc.Main._Commented != 0},
                        {"Volumes", Arc.Main._Vol != 0},
                        {"Encrypted", Arc.Main._PassWord != 0},
                        {"Locked", Arc.Locked != 0}};
  for (int i = 0; i < 4; i++) {
    PutString(2, first + 1 + i, FRAME_COLOUR, flags[i].Label);
    snprintf(text, sizeof text, "%12s", YesNo(flags[i].Yes));
    PutString(11, first + 1 + i, VALUE_COLOUR, text);
  }
  // One entry is left out of the count, and the test keeps an empty panel from wrapping round to
  // 4294967295.
  uint32_t files = Panel.Enlisted > 0 ? Panel.Enlisted - 1 : 0;
  const uint32_t counts[3] = {files, Arc.TotalSize, Arc.TotalPacked};
  const char* const countLabels[3] = {"Files", "Total", "Packed"};
  for (int i = 0; i < 3; i++) {
    PutString(2, first + 5 + i, FRAME_COLOUR, countLabels[i]);
    snprintf(text, sizeof text, "%11ld", static_cast<long>(counts[i]));
    PutString(12, first + 5 + i, VALUE_COLOUR, text);
  }
  uint32_t packed = Arc.TotalPacked, total = Arc.TotalSize;
  // Scaling keeps packed * 1000 within 32 bits: up to 1000000 it fits as it is, and above that the
  // divided value is at most 4294967. For 2500000 of 10000000 this gives 2500 * 1000 / 10000 =
  // 250, shown as 25.0%.
  if (packed > 1000000) {
    packed /= 1000;
    total /= 1000;
  }
  // Covers an empty archive and also a total that the scaling brought down to 0.
  if (total == 0) total = 1;
  uint32_t ratio = packed * 1000u / total;
  PutString(2, first + 8, FRAME_COLOUR, "Global ratio");
  snprintf(text, sizeof text, "%6d.%d%%", static_cast<int>(ratio / 10),
           static_cast<int>(ratio % 10));
  PutString(14, first + 8, VALUE_COLOUR, text);
  // The value's leading blanks reach under the label: the label goes last.
  snprintf(text, sizeof text, "%12s", "64K");
  PutString(11, first + 9, VALUE_COLOUR, text);
  PutString(2, first + 9, FRAME_COLOUR, "Dictionary");
  PutString(2, first + 10, FRAME_COLOUR, "Version");
  // The version is held in tenths: 20 is shown as 2.0.
  snprintf(text, sizeof text, "%10d.%d", Arc.Main._Version / 10, Arc.Main._Version % 10);
  PutString(11, first + 10, VALUE_COLOUR, text);
  // Entry 1 exists only when Last is at least 1. A shown ratio of exactly 100 counts as stored.
  if (Panel.Last >= 1) DrawMethodRow(ShownRatio(Panel.Items[1]) == 100);
  DrawPathRow();
  FreeMemoryRow(first + 16);
}

// ---- Showing the panel --------------------------------------------------------

void ShowPanel(int kind, int full) {
  // In command mode the panel is only read: the screen belongs to the
  // command's own output.
  if (Prog.CommandMode) {
    // This path returns before FirstDraw is touched, so no label is registered in command mode.
    LoadPanel(kind == PANEL_ARCHIVE);
    Prog.ArchiveView = Panel.ArchiveMode;
    return;
  }
  if (Frame.FirstDraw) {
    // `en` comes here without RunShell: the shell starts with the first frame.
    WireCommands();
    Shell.Running = 1;
  }
  InstallPanelDrawing();
  // Cursor, scroll position and marks refer to the list being replaced, so they are reset before
  // the new one is loaded and drawn.
  Panel.Cursor = 0;
  Panel.CursorRow = PANEL_FIRST_ROW;
  Panel.Top = 0;
  Panel.Marked = 0;
  Panel.MarkedSize = 0;
  // This branch leaves FirstDraw set and draws neither the key bar nor the information panel.
  if (kind == PANEL_ARCHIVE) {
    LoadPanel(1);
    Prog.ArchiveView = 1;
    if (full) DrawScreenFrame();
    DrawPanelPage(0);
    HighlightCursor();
    DrawPathRow();
    return;
  }
  // Remembered before ArchiveMode is cleared, since it decides on closing the archive and on
  // redrawing the frame. ArchiveMode must be 0 by the time DrawScreenFrame picks its headings and
  // junctions.
  int wasArchive = Panel.ArchiveMode;
  if (wasArchive) CloseArchive();
  Panel.ArchiveMode = 0;
  Prog.ArchiveView = 0;
  LoadPanel(0);
  if (Frame.FirstDraw || wasArchive || full) {
    DrawScreenFrame();
    DrawKeyBar(0, 24);
  }
  // Cleared only after the frame and the key bar are drawn; any earlier and their labels would be
  // painted but never registered.
  Frame.FirstDraw = 0;
  DrawPanelPage(0);
  HighlightCursor();
  DrawInfoPanel();
}

void SelectDrive(int drive) {
  if (Panel.ArchiveMode || drive < 0 || drive > 25) return;
  int old = DosGetDrive();
  // Choosing the current drive again does nothing from C on, but A and B are read afresh.
  if (drive == old && drive >= 2) return;
  // The drive is switched before it is tested, because DosGetCwd is asked about the current one.
  // The failure path below must therefore switch back.
  DosSetDrive(drive);
  DosFindData fd;
  char dir[1024], pattern[1100];
  if (DosGetCwd(dir, sizeof dir) != 0) snprintf(dir, sizeof dir, "%c:\\", 'A' + drive);
  size_t len = strlen(dir);
  // The separator is added only where it is lacking: "C:\" gives "C:\*.*" and "C:\A" gives
  // "C:\A\*.*".
  snprintf(pattern, sizeof pattern, "%s%s*.*", dir, len && dir[len - 1] == '\\' ? "" : "\\");
  // One entry found is enough to accept the drive, so the search is closed at once and ShowPanel
  // reads the directory itself.
  if (DosFindFirst(pattern, FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC | FA_ARCH, &fd) == 0) {
    DosFindClose(&fd);
    ShowPanel(PANEL_DIRECTORY, 0);
    return;
  }
  char line[32];
  snprintf(line, sizeof line, "Drive %c: has no", 'A' + drive);
  MessageBox(line, "Files");
  DosSetDrive(old);
}
