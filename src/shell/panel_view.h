// Drawing the panel list on rows 3-20 with its scroll bar and status line,
// moving its cursor, and the quick search by name prefix.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.h"

// One record on a screen row; bar 3 also redraws the scroll bar, a nonzero
// status the status line.
void DrawPanelLine(int row, int highlighted, uint32_t index, int bar, int status);
// Rows 3-20 from record `top` on; a top of 0 also puts the cursor on record 0.
void DrawPanelPage(uint32_t top);
// The cursor line highlighted with scroll bar and status line.
void HighlightCursor();
void DrawScrollBar();
// The whole percentage an archive record's ratio column shows: the signed
// ratio byte, with 100 for anything from 100 up and for negative values
// (entries that grew in packing).
int ShownRatio(const PanelEntry& e);
void StatusLine(int row, uint32_t index);
// "%3ld item(s), total %9ld bytes" on the status line.
void ShowMarkedCount();

void CursorDown();
void CursorUp();
void PageDown();
void PageUp();
void CursorHome();
void CursorEnd();
void CursorToRow(int row);

void QuickSearch(int first);
// Points the panel's draw hooks and the search-line hook at this module.
void InstallPanelDrawing();
