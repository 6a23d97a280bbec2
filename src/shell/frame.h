// The shell's screen frame, information panel, drive bar and key bar, the
// clickable labels and hot spots the mouse reaches them through, and showing
// a directory or an archive in the panel.
#pragma once

#include <cstdint>

// The setting rows of the information panel, each redrawn alone after a
// setup dialog changed it.
void ShowPassword();
void ShowMethod();
void ShowLog();
void ShowComment();
void ShowExceptions();
void ShowVolume();
void ShowSaveSetup();
// Makes drive 0-25 (0 = A) current and shows its directory in the panel.
void SelectDrive(int drive);

// Rows 0-22 of the frame for the mode the panel is in, the title and the
// headings; the first time also the bottom edge, the drive bar and the blank
// key-bar row.
void DrawScreenFrame();
void DrawInfoPanel();
void DrawArchiveInfo(int firstRow);
void DrawKeyBar(int col, int row);
void DrawDriveBar();
void DrawLogo();
// Row 20: " Free space on" with the current drive's free bytes.
void FreeSpaceRow();
// The current directory (or the archive's directory) on row 22.
void DrawPathRow();
// Row 15 in archive mode: the method of the entry drawn last.
void DrawMethodRow(int stored);

typedef void (*LabelAction)();
void AddLabel(const char* text, int col, int row, uint8_t colour, LabelAction action);
void AddHotSpot(int col, int row, LabelAction action);
// The label under the cell is drawn in 0x3E, the one left behind in its own
// colour. Returns the hovered label's id, 0 for none.
int HoverLabels(int col, int row);
// Runs the hovered label's action; 0 when none is hovered.
int RunHoveredLabel();
// Runs the hot spot at exactly that cell: 1 when one ran.
int RunHotSpot(int col, int row);
// The hovered label drawn back in its own colour and forgotten.
void ClearHoveredLabel();

constexpr int MAX_LABELS = 50;
constexpr int MAX_HOTSPOTS = 50;
struct ScreenLabel {
  char Text[10];
  uint8_t Col, End, Row;
  uint8_t Id;
  uint16_t Colour;
  LabelAction Action;
};
struct HotSpot {
  uint8_t Col, Row;
  LabelAction Action;
};
struct FrameState {
  ScreenLabel Labels[MAX_LABELS + 1];  // numbered from 1
  int LabelCount;
  HotSpot Spots[MAX_HOTSPOTS + 1];  // numbered from 1
  int SpotCount;
  int Hovered;        // label number under the pointer, 0 none
  uint8_t FirstDraw;  // labels and hot spots are registered while set
};
extern FrameState Frame;

// The drives the drive bar found, as the "Select disk" list shows them.
struct DriveList {
  char Items[26][4];  // " C " ...
  const char* Texts[26];
  uint8_t Letters[26];  // drive numbers, 0 = A
  int Count;
};
extern DriveList Drives;

extern const char* const MethodNames[8];
extern const char* const VolumeTexts[11];
