// The panel list on the screen: its lines, page, scroll bar and status line,
// the cursor movements and the quick search.
#include "shell/panel_view.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/panel.h"
#include "platform/bios.h"
#include "records/globals.h"
#include "shell/frame.h"
#include "shell/frontends.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace {

// Draws the list held in Panel.Items, moves its cursor and searches it by name. Panel.Top is the
// first entry shown, and CursorRow has to equal Cursor - Top + PANEL_FIRST_ROW. DrawPanelPage
// paints the rows without a highlight and resets the cursor when it starts at entry 0, so a caller
// that wants another position sets it afterwards and then calls HighlightCursor, which paints the
// cursor line, the scroll bar and the status line. InstallPanelDrawing hands the drawing to code
// that reaches it through PanelDraw.
constexpr int LIST_COL = 25;
constexpr int PAGE_ROWS = PANEL_LAST_ROW - PANEL_FIRST_ROW + 1;  // 18

uint32_t LastIndex() {
  // An empty list also gives 0, so HasEntries must be asked before the index is used.
  return Panel.Last > 0 ? static_cast<uint32_t>(Panel.Last) : 0;
}

int HasEntries() {
  return Panel.Last >= 0 && Panel.Items;
}

void Lower(char* s) {
  for (; *s; s++) *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}

void Upper(char* s) {
  for (; *s; s++) *s = static_cast<char>(toupper(static_cast<unsigned char>(*s)));
}

// The two-digit year keeps the field's width: 2026 shows 26.
void FormatDate(char* out, size_t room, uint16_t date) {
  // The top seven bits count years from 1980: 2005 is stored as 25, 25 + 80 is 105, and 05 is
  // printed.
  int year = ((date >> 9) & 0x7F) + 80;
  snprintf(out, room, "%02d-%02d-%02d", date & 0x1F, (date >> 5) & 0x0F, year % 100);
}

void FormatTime(char* out, size_t room, uint16_t time) {
  // Five bits are too few for 60 seconds, so the field counts in twos: 29 stands for 58.
  snprintf(out, room, "%02d:%02d:%02d", (time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2);
}

uint8_t LineColour(const PanelEntry& e, int highlighted) {
  // The first match wins: a marked directory gets the colour of a mark, not that of a directory.
  if (e.Flags & PE_MARK) return highlighted ? 0x93 : 0x8E;
  if (e.Flags & PE_KIND) return highlighted ? 0x9E : 0x8B;
  if (e.Flags & PE_SPLIT) return highlighted ? 0x9A : 0x8A;
  return highlighted ? 0x9E : 0x8F;
}

int IsUpEntry(const PanelEntry& e) {
  return !strcmp(e.Name, "..") || !strcmp(e.Name, "<RETURN>");
}

void FormatLine(char* line, size_t room, const PanelEntry& e) {
  char name[16], ext[8], date[16], time[16];
  snprintf(name, sizeof name, "%s", e.Name);
  snprintf(ext, sizeof ext, "%s", e.Ext);
  FormatDate(date, sizeof date, e.Date);
  FormatTime(time, sizeof time, e.Time);
  if (e.Flags & PE_KIND) {
    Upper(name);
    Upper(ext);
    // Both texts fill the nine places of the size column. The literals are broken before DIR
    // because D is a hex digit and would be read as part of the escape.
    const char* size = IsUpEntry(e) ? "\x10UP\xc4\xc4"
                                      "DIR\x11"
                                    : "\x10SUB\xc4"
                                      "DIR\x11";
    if (Panel.ArchiveMode)
      snprintf(line, room, "%-8s %4s\xb3%9s\xb3   %8s\xb3%5s", name, ext, size, "", "");
    else
      snprintf(line, room, "%-8s %4s\xb3%9s\xb3%8s\xb3%8s", name, ext, size, date, time);
    return;
  }
  Lower(name);
  Lower(ext);
  if (!Panel.ArchiveMode) {
    snprintf(line, room, "%-8s  %-3s\xb3%9ld\xb3%8s\xb3%8s", name, ext, static_cast<long>(e.Size),
             date, time);
    return;
  }
  int split = (e.Flags & PE_SPLIT) >> 4;
  char first = ' ', second = ' ';
  if (split == 1) first = '\x11';
  if (split == 2) first = '\x10';
  if (split == 3) first = '\x11', second = '\x10';
  uint32_t packed = PanelEntryPacked(e);
  if (packed > e.Size) packed = e.Size;
  char ratio[16];
  int percent = ShownRatio(e);
  if (percent == 100)
    snprintf(ratio, sizeof ratio, "100.0");
  else
    snprintf(ratio, sizeof ratio, "%3d.%d", percent, e.Tenths);
  snprintf(line, room, "%-8s %c%-3s\xb3%9ld\xb3%c%c%9ld\xb3%5s", name,
           Arc.Main._PassWord ? '*' : ' ', ext, static_cast<long>(e.Size), first, second,
           static_cast<long>(packed), ratio);
}

// The blank line of a row the list does not reach, from column 24 on.
void DrawEmptyRow(int row) {
  // The bars at 14, 24 and the fourth offset line up with the separators of FormatLine, whose text
  // starts one column further right. In archive mode the row also blanks columns 66 to 68, so the
  // scroll bar must be drawn after the rows.
  int width = Panel.ArchiveMode ? 45 : 42;
  int fourth = Panel.ArchiveMode ? 36 : 33;
  for (int i = 0; i < width; i++) {
    uint8_t ch = (i == 0 || i == 14 || i == 24 || i == fourth) ? 0xB3 : ' ';
    PutCell(24 + i, row, 0x8F, ch);
  }
}

void HookDrawLine(uint32_t index, int highlighted) {
  if (!HasEntries() || index < Panel.Top || index >= Panel.Top + PAGE_ROWS) return;
  DrawPanelLine(static_cast<int>(index - Panel.Top) + PANEL_FIRST_ROW, highlighted, index,
                highlighted ? 3 : 0, highlighted);
}

// Redraws the page as it stands: the cursor stays where it is.
void HookDrawPage(uint32_t top) {
  // DrawPanelPage clears the cursor when top is 0, so it is kept here and put back.
  uint32_t cursor = Panel.Cursor;
  int16_t row = Panel.CursorRow;
  DrawPanelPage(top);
  Panel.Top = top;
  Panel.Cursor = cursor;
  Panel.CursorRow = row;
  HighlightCursor();  // an empty list clears the status line
}

void SearchHook(const char* text) {
  FindByPrefix(text, 1);
}

}  // namespace

int ShownRatio(const PanelEntry& e) {
  // A negative ratio counts as 100 too, which FormatLine prints as "100.0" without the tenths.
  return e.Ratio >= 100 || e.Ratio < 0 ? 100 : e.Ratio;
}

void DrawPanelLine(int row, int highlighted, uint32_t index, int bar, int status) {
  if (!HasEntries() || index > LastIndex()) return;
  const PanelEntry& e = Panel.Items[index];
  char line[128];
  FormatLine(line, sizeof line, e);
  PutString(LIST_COL, row, LineColour(e, highlighted), line);
  // A page redraw runs this for every file line; HighlightCursor comes last, so a file under the
  // cursor has the final say.
  if (Panel.ArchiveMode && !(e.Flags & PE_KIND)) DrawMethodRow(ShownRatio(e) == 100);
  if (bar == 3) DrawScrollBar();
  if (status) StatusLine(22, index);
}

void DrawPanelPage(uint32_t top) {
  // For any other top the caller must store Panel.Top itself.
  if (top == 0) {
    Panel.Cursor = 0;
    Panel.Top = 0;
  }
  for (int i = 0; i < PAGE_ROWS; i++) {
    uint32_t index = top + static_cast<uint32_t>(i);
    int row = PANEL_FIRST_ROW + i;
    if (HasEntries() && index <= LastIndex())
      DrawPanelLine(row, 0, index, 0, 0);
    else
      DrawEmptyRow(row);
  }
  DrawScrollBar();
}

void HighlightCursor() {
  if (!HasEntries()) {
    StatusLine(22, 0);
    return;
  }
  DrawPanelLine(Panel.CursorRow, 1, Panel.Cursor, 3, 1);
}

void DrawScrollBar() {
  if (LastIndex() == 0) {
    for (int row = PANEL_FIRST_ROW; row <= PANEL_LAST_ROW; row++) {
      PutCell(66, row, 0x8F, ' ');
      PutCell(67, row, 0x8F, 0xB3);
      PutCell(68, row, 0x8F, ' ');
    }
    return;
  }
  for (int row = PANEL_FIRST_ROW; row <= PANEL_LAST_ROW; row++) {
    PutCell(66, row, 0x87, 0xB1);
    PutCell(68, row, 0x87, 0xB1);
    if (row == PANEL_FIRST_ROW)
      PutCell(67, row, 0x8E, 0x18);
    else if (row == PANEL_LAST_ROW)
      PutCell(67, row, 0x8E, 0x19);
    else
      PutCell(67, row, 0x87, 0xB1);
  }
  // With 101 entries and the cursor on 50 the result is 50 * 16 / 100 = 8, eight rows below the
  // top arrow. The first entry would give 0 and cover that arrow, so it is raised to 1.
  uint32_t t = Panel.Cursor * 16u / LastIndex();
  if (t == 0) t = 1;
  if (t > 17) t = 17;
  ScrollThumb = static_cast<uint8_t>(t);
  // On offset 17 the bottom arrow covers the thumb.
  if (t < 17) PutString(66, PANEL_FIRST_ROW + static_cast<int>(t), 0x8D, "PEL");
}

void ShowMarkedCount() {
  char text[64];
  snprintf(text, sizeof text, "%3ld item(s), total %9ld bytes", static_cast<long>(Panel.Marked),
           static_cast<long>(Panel.MarkedSize));
  PutString(1, 22, 0x8E, text);
}

void StatusLine(int row, uint32_t index) {
  if (Panel.Marked) {
    ShowMarkedCount();
    return;
  }
  char text[64];
  snprintf(text, sizeof text, " %40s", "");
  PutString(1, row, 0x8E, text);
  if (!HasEntries() || index > LastIndex()) return;
  const PanelEntry& e = Panel.Items[index];
  if (e.Ext[0])
    snprintf(text, sizeof text, "%8s.%-3s ", e.Name, e.Ext);
  else
    snprintf(text, sizeof text, "%8s      ", e.Name);
  PutString(1, row, 0x8E, text);
}

void CursorDown() {
  if (!HasEntries() || Panel.Cursor >= LastIndex()) return;
  if (Panel.CursorRow != PANEL_LAST_ROW) DrawPanelLine(Panel.CursorRow, 0, Panel.Cursor, 0, 0);
  Panel.Cursor++;
  Panel.CursorRow++;
  // With Top 0 and the cursor leaving entry 17, Top becomes 1 and entry 18 stands on the last row.
  if (Panel.CursorRow > PANEL_LAST_ROW) {
    Panel.Top++;
    DrawPanelPage(Panel.Top);
    Panel.CursorRow = PANEL_LAST_ROW;
  }
  HighlightCursor();
}

void CursorUp() {
  if (!HasEntries() || Panel.Cursor == 0) return;
  if (Panel.CursorRow != PANEL_FIRST_ROW) DrawPanelLine(Panel.CursorRow, 0, Panel.Cursor, 0, 0);
  Panel.Cursor--;
  if (Panel.CursorRow > PANEL_FIRST_ROW) {
    Panel.CursorRow--;
  } else if (Panel.Top > 0) {
    Panel.Top--;
    uint32_t cursor = Panel.Cursor;
    DrawPanelPage(Panel.Top);
    Panel.Cursor = cursor;
  }
  HighlightCursor();
}

static void PlaceAndRedraw(uint32_t index) {
  // The entry goes on the last row where it can: index 40 gives top 23 and offset 17, while index
  // 10 gives top 0 and offset 10.
  uint32_t top = index < PAGE_ROWS ? 0 : index - (PAGE_ROWS - 1);
  DrawPanelPage(top);
  Panel.Top = top;
  Panel.Cursor = index;
  Panel.CursorRow = static_cast<int16_t>(index - top + PANEL_FIRST_ROW);
  HighlightCursor();
}

void PageDown() {
  if (!HasEntries() || Panel.Cursor >= LastIndex()) return;
  // A step of 17 keeps one line of the old page in view when the cursor was on its last row.
  uint32_t index = Panel.Cursor + (PAGE_ROWS - 1);
  if (index > LastIndex()) index = LastIndex();
  PlaceAndRedraw(index);
}

void PageUp() {
  if (!HasEntries() || Panel.Cursor == 0) return;
  uint32_t index = Panel.Cursor < PAGE_ROWS ? 0 : Panel.Cursor - (PAGE_ROWS - 1);
  PlaceAndRedraw(index);
}

void CursorHome() {
  if (!HasEntries() || Panel.Cursor == 0) return;
  Panel.CursorRow = PANEL_FIRST_ROW;
  DrawPanelPage(0);
  Panel.Cursor = 0;
  HighlightCursor();
}

void CursorEnd() {
  if (!HasEntries() || Panel.Cursor >= LastIndex()) return;
  char name[16];
  // The move goes through a search for the last entry's name, which also sets the page and
  // Panel.LastHit.
  PanelEntryName(name, Panel.Items[LastIndex()], 0);
  FindByPrefix(name, 0);
  HighlightCursor();
}

void CursorToRow(int row) {
  if (!HasEntries()) return;
  // The lowest row that holds an entry: with three entries it is two below the first row, so a
  // press on the blank rows lands on the last entry.
  int lowest = static_cast<int>(LastIndex() > 17 ? 20 : LastIndex() + PANEL_FIRST_ROW);
  if (row < PANEL_FIRST_ROW) row = PANEL_FIRST_ROW;
  if (row > lowest) row = lowest;
  uint32_t index = Panel.Top + static_cast<uint32_t>(row - PANEL_FIRST_ROW);
  if (index > LastIndex()) index = LastIndex();
  // A button held on one row comes here on every pass; without this the line would be redrawn each
  // time.
  if (index == Panel.Cursor) return;
  DrawPanelLine(Panel.CursorRow, 0, Panel.Cursor, 0, 0);
  Panel.Cursor = index;
  Panel.CursorRow = static_cast<int16_t>(index - Panel.Top + PANEL_FIRST_ROW);
  HighlightCursor();
}

void FindByPrefix(const char* text, int incremental) {
  if (!HasEntries()) return;
  // Without the panel on the screen (command mode) only the cursor moves.
  int draw = PanelDraw.DrawLine != nullptr;
  char wanted[128];
  snprintf(wanted, sizeof wanted, "%s", text);
  // Both sides are raised to capitals, so case does not matter; an empty text matches the first
  // entry.
  Upper(wanted);
  size_t len = strlen(wanted);
  for (uint32_t i = 0; i <= LastIndex(); i++) {
    char name[16];
    PanelEntryName(name, Panel.Items[i], 0);
    Upper(name);
    if (strncmp(name, wanted, len) != 0) continue;
    if (incremental && static_cast<int32_t>(i) == Panel.LastHit) return;
    if (draw) DrawPanelLine(Panel.CursorRow, 0, Panel.Cursor, 0, 0);
    uint32_t top = i > 17 ? i - 17 : 0;
    if (draw) DrawPanelPage(top);
    Panel.Top = top;
    Panel.Cursor = i;
    int row = static_cast<int>(i - top) + PANEL_FIRST_ROW;
    if (row < PANEL_FIRST_ROW) row = PANEL_FIRST_ROW;
    if (row > PANEL_LAST_ROW) row = PANEL_LAST_ROW;
    Panel.CursorRow = static_cast<int16_t>(row);
    if (draw) HighlightCursor();
    Panel.LastHit = static_cast<int32_t>(i);
    return;
  }
}

void QuickSearch(int first) {
  if (!HasEntries()) return;
  // The search moves the real cursor while text is typed, so the old place is kept for a cancelled
  // or empty search.
  uint32_t cursor = Panel.Cursor, top = Panel.Top;
  int16_t row = Panel.CursorRow;
  PutString(5, 21, 0x8A, " Look For A File ");
  char blanks[64];
  snprintf(blanks, sizeof blanks, "%45s", "");
  PutString(1, 22, 0x8A, blanks);
  char text[64] = {static_cast<char>(first), 0};
  char start[2] = {static_cast<char>(first), 0};
  int result = InputLine(2, 21, 44, text, 0, nullptr, start, nullptr, 0, 0, 1, 0);
  CursorOff();
  for (int c = 5; c < 24; c++) PutCell(c, 21, 0x8F, 0xC4);
  PutCell(24, 21, 0x8F, 0xC1);
  PutString(1, 22, 0x8A, blanks);
  // No entry has this index, so the next search cannot take its first hit for a repeat.
  if (result != 1) Panel.LastHit = -12;
  if ((result != 1 || !text[0]) && (cursor != Panel.Cursor || top != Panel.Top)) {
    DrawPanelPage(top);
    Panel.Top = top;
    Panel.Cursor = cursor;
    Panel.CursorRow = row;
    HighlightCursor();
  }
  StatusLine(22, Panel.Cursor);
}

void InstallPanelDrawing() {
  // From here on DrawLine is set, which is also how FindByPrefix knows that it may draw.
  PanelDraw.DrawLine = HookDrawLine;
  PanelDraw.DrawPage = HookDrawPage;
  PanelDraw.ShowCount = ShowMarkedCount;
  UiHooks.PrefixSearch = SearchHook;
}
