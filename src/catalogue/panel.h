// The panel array: the 28-byte records of the current directory or of the
// archive being browsed, read, sorted and marked. Every operation takes the
// user's selection from the mark bits of these records. Drawing the panel
// belongs to the shell; it reaches this module through the draw hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

// Redraws one record's line and the status line; set by the shell while the
// panel is on the screen (null in command mode, where nothing is drawn).
struct PanelHooks {
  void (*DrawLine)(uint32_t index, int highlighted);
  void (*DrawPage)(uint32_t top);
  void (*ShowCount)();  // the "item(s), total" line after a mask marking
};
extern PanelHooks PanelDraw;

struct PanelState {
  PanelEntry* Items;     // Last + 1 records
  int32_t Last;          // index of the last record; -1 when none was read
  uint32_t Room;         // records allocated
  uint8_t ArchiveMode;   // the panel shows an archive
  char Dir[1024];        // the directory read (as DosGetCwd gives it)
  uint32_t Cursor;       // record under the cursor
  int16_t CursorRow;     // screen row of the cursor, 3..20
  uint32_t Top;          // record shown on row 3
  uint32_t Marked;       // marked records
  uint32_t MarkedSize;   // sum of their sizes
  int32_t LastHit;       // last quick-search hit; -1 none, -12 after a cancel
  uint32_t Enlisted;     // entries the catalogue counted when the archive was read
};
extern PanelState Panel;

constexpr int PANEL_FIRST_ROW = 3;
constexpr int PANEL_LAST_ROW = 20;

// Fills the array from the directory at `path` or, in archive mode, from the
// open archive below Op.ArchiveDir; cursor index 0. 0 on success, 1 when the
// memory ran out (the records read so far stay).
int ReadPanel(const char* path);
// Directories first, then by name and extension; entry 0 stays first in
// archive mode. Fewer than three records are left as they are.
void SortPanel();
void FreePanel();

int IsMarked(uint32_t index);
int IsDirectoryRecord(uint32_t index);
// The record under the cursor counts when nothing is marked.
int IsSelected(uint32_t index);
void SetMark(uint32_t index, int mark);
void ToggleMark(uint32_t index);
void InvertMarks();
// Marks every record that any of the masks matches.
void MarkByMasks(const std::vector<std::string>& masks);
// 1 when the name and extension of record `index` match the mask.
int MatchesPanelMask(uint32_t index, const char* mask);
// Marks (mark 1) or unmarks (0) every record matching the mask ("*.TXT",
// "A?C", "*"). Returns 1 when any record matched.
int MarkByMask(const char* mask, int mark);
void ClearMarks();

// Reads the current directory again after an operation, keeping the view
// where the records still allow it; the marks are cleared.
void RereadPanel(int redraw);
// The reading half of showing the panel: archive mode reads the open archive,
// directory mode the current directory (leaving archive mode).
int LoadPanel(int archive);
// The reading half of showing the current directory for a command: only the
// records the panel masks can mark, so that a command naming a few files of
// a large directory looks at those files alone. A mask with a wildcard, or
// more masks than are cheaper to look up one by one, reads every record; no
// mask reads none.
int LoadPanelFor(const std::vector<std::string>& masks);
