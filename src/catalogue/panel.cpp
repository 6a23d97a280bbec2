// Reading, sorting and marking the panel array.
#include "catalogue/panel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/masks.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

PanelHooks PanelDraw = {};
PanelState Panel = {nullptr, -1, 0, 0, {}, 0, PANEL_FIRST_ROW, 0, 0, 0, -1, 0};

namespace {

// Room for one more record; 0 when the heap is out of memory.
int GrowPanel() {
  uint32_t need = static_cast<uint32_t>(Panel.Last + 2);
  if (need <= Panel.Room) return 1;
  uint32_t room = Panel.Room ? Panel.Room * 2 : 64;
  void* grown = realloc(Panel.Items, room * sizeof(PanelEntry));
  if (!grown) return 0;
  Panel.Items = static_cast<PanelEntry*>(grown);
  Panel.Room = room;
  return 1;
}

void ResetView() {
  Panel.Cursor = 0;
  Panel.CursorRow = PANEL_FIRST_ROW;
  Panel.Top = 0;
  Panel.Marked = 0;
  Panel.MarkedSize = 0;
}

void OutOfMemory() { MessageBox("Not Enough", "MEMORY"); }

void StoreFound(const DosFindData& fd) {
  PanelEntry e = {};
  NameParts parts;
  SplitName(fd.name, &parts);
  memcpy(e.Name, parts.Name, sizeof e.Name);
  memcpy(e.Ext, parts.Ext, sizeof e.Ext);
  if (!strcmp(fd.name, "..")) {
    // The split takes ".." for an extension; the record keeps the name whole.
    memset(e.Name, 0, sizeof e.Name);
    memset(e.Ext, 0, sizeof e.Ext);
    strcpy(e.Name, "..");
  }
  e.Size = fd.size;
  e.Date = fd.date;
  e.Time = fd.time;
  if (fd.attrib & FA_DIREC) e.Flags = PE_DIRECTORY;
  Panel.Items[++Panel.Last] = e;
}

constexpr uint8_t FIND_RECORDS = FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC | FA_ARCH;

// Appends the records the pattern finds ("." never; none already in
// `seen` when it is given). 0, or 1 when the memory ran out.
int ReadFound(const char* pattern, std::unordered_set<std::string>* seen) {
  DosFindData fd;
  for (int found = DosFindFirst(pattern, FIND_RECORDS, &fd); found == 0; found = DosFindNext(&fd)) {
    if (!strcmp(fd.name, ".") || (seen && !seen->insert(fd.name).second)) continue;
    if (!GrowPanel()) {
      DosFindClose(&fd);
      OutOfMemory();
      return 1;
    }
    StoreFound(fd);
  }
  return 0;
}

// `path` with `name` below it, as a pattern.
std::string PatternIn(const char* path, const std::string& name) {
  size_t len = strlen(path);
  int needSep = len && path[len - 1] != '\\' && path[len - 1] != '/';
  return std::string(path) + (needSep ? "\\" : "") + name;
}

// The records the names find in `path` (each once), as a full read would
// hold them.
int ReadNamedRecords(const char* path, const std::vector<std::string>& names) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : names)
    if (ReadFound(PatternIn(path, name).c_str(), &seen) != 0) return 1;
  return 0;
}

int ReadDirectory(const char* path) {
  return ReadFound(PatternIn(path, "*.*").c_str(), nullptr);
}

int ReadArchiveRecords() {
  PanelEntry first = {};
  strcpy(first.Name, Op.ArchiveDir[0] ? ".." : "<RETURN>");
  first.Flags = PE_DIRECTORY;
  Panel.Items[++Panel.Last] = first;

  PanelEntry rec = {};
  int more = EnlistFirst(&rec);
  // The comment entry is the first one at the top level; the panel never shows it.
  if (more == 0 && !Op.ArchiveDir[0] && Arc.Commented)
    more = EnlistNextNew(&rec, Panel.Items, static_cast<uint32_t>(Panel.Last + 1));
  int status = 0;
  while (more == 0) {
    if (!GrowPanel()) {
      OutOfMemory();
      status = 1;
      break;
    }
    Panel.Items[++Panel.Last] = rec;
    more = EnlistNextNew(&rec, Panel.Items, static_cast<uint32_t>(Panel.Last + 1));
  }
  Panel.Enlisted = Arc.Count;
  return status;
}

// Directories first, then name, then extension, bytes compared unsigned.
bool RecordBefore(const PanelEntry& a, const PanelEntry& b) {
  int da = (a.Flags & PE_KIND) != 0, db = (b.Flags & PE_KIND) != 0;
  if (da != db) return da > db;
  int c = strcmp(a.Name, b.Name);  // strcmp compares as unsigned char
  if (c) return c < 0;
  return strcmp(a.Ext, b.Ext) < 0;
}

int IsUpLine(const PanelEntry& e) {
  return !strcmp(e.Name, "..") || !strcmp(e.Name, "<RETURN>");
}

void RedrawIfVisible(uint32_t index) {
  if (!PanelDraw.DrawLine) return;
  if (index < Panel.Top || index > Panel.Top + (PANEL_LAST_ROW - PANEL_FIRST_ROW)) return;
  PanelDraw.DrawLine(index, index == Panel.Cursor);
}

}  // namespace

void FreePanel() {
  free(Panel.Items);
  Panel.Items = nullptr;
  Panel.Room = 0;
  Panel.Last = -1;
}

// The panel read afresh: from the open archive in archive mode, else from
// the directory at `path` (only what `names` find there, when given).
static int ReadRecords(const char* path, const std::vector<std::string>* names) {
  FreePanel();
  ResetView();
  Panel.Last = -1;
  if (!GrowPanel()) {
    OutOfMemory();
    return 1;
  }
  int status = Panel.ArchiveMode ? ReadArchiveRecords()
               : names           ? ReadNamedRecords(path, *names)
                                 : ReadDirectory(path);
  SortPanel();
  if (Panel.ArchiveMode && Arc.Count >= 300) CloseWindow(26, 8, 56, 12, 4);
  return status;
}

int ReadPanel(const char* path) {
  return ReadRecords(path, nullptr);
}

void SortPanel() {
  if (Panel.Last <= 1) return;
  PanelEntry* from = Panel.Items + (Panel.ArchiveMode ? 1 : 0);
  std::sort(from, Panel.Items + Panel.Last + 1, RecordBefore);
}

int IsMarked(uint32_t index) { return (Panel.Items[index].Flags & PE_MARK) != 0; }

int IsDirectoryRecord(uint32_t index) { return (Panel.Items[index].Flags & PE_KIND) != 0; }

int IsSelected(uint32_t index) {
  return IsMarked(index) || (Panel.Marked == 0 && index == Panel.Cursor);
}

void SetMark(uint32_t index, int mark) {
  PanelEntry& e = Panel.Items[index];
  if (mark && !(e.Flags & PE_MARK)) {
    e.Flags = static_cast<uint8_t>((e.Flags & ~PE_MARK) | 1);
    Panel.Marked++;
    Panel.MarkedSize += e.Size;
  } else if (!mark && (e.Flags & PE_MARK)) {
    e.Flags = static_cast<uint8_t>(e.Flags & ~PE_MARK);
    Panel.Marked--;
    Panel.MarkedSize -= e.Size;
  }
}

void ToggleMark(uint32_t index) {
  const PanelEntry& e = Panel.Items[index];
  if (e.Flags & PE_MARK)
    SetMark(index, 0);
  else if (!IsUpLine(e))
    SetMark(index, 1);
  RedrawIfVisible(index);
}

void InvertMarks() {
  for (int32_t i = 0; i <= Panel.Last; i++) {
    uint32_t u = static_cast<uint32_t>(i);
    if (IsMarked(u))
      SetMark(u, 0);
    else if (!IsUpLine(Panel.Items[u]))
      SetMark(u, 1);
  }
  if (PanelDraw.DrawPage) PanelDraw.DrawPage(Panel.Top);
}

static int RecordMatches(const PanelEntry& e, const NameParts& parts) {
  return Match(parts.Name, e.Name, static_cast<int>(strlen(parts.Name)),
               static_cast<int>(strlen(e.Name))) &&
         Match(parts.Ext, e.Ext, static_cast<int>(strlen(parts.Ext)),
               static_cast<int>(strlen(e.Ext)));
}

int MatchesPanelMask(uint32_t index, const char* mask) {
  NameParts parts;
  SplitName(mask, &parts);
  return RecordMatches(Panel.Items[index], parts);
}

int MarkByMask(const char* mask, int mark) {
  NameParts parts;
  SplitName(mask, &parts);
  int any = 0;
  for (int32_t i = 0; i <= Panel.Last; i++) {
    uint32_t u = static_cast<uint32_t>(i);
    const PanelEntry& e = Panel.Items[u];
    if (!strcmp(e.Name, "..")) continue;
    if (!RecordMatches(e, parts)) continue;
    any = 1;
    if (mark && Panel.ArchiveMode && u == 0) continue;
    SetMark(u, mark);
    RedrawIfVisible(u);
  }
  if (PanelDraw.ShowCount) PanelDraw.ShowCount();
  return any;
}

// The upper-cased name and extension as "NAME" or "NAME.EXT".
static std::string RecordKey(const char* name, const char* ext) {
  std::string key = name;
  if (ext[0]) key = key + "." + ext;
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return key;
}

void MarkByMasks(const std::vector<std::string>& masks) {
  // Masks without wildcards (often thousands, what a shell expanded) are
  // looked up in one pass over the records; the others mark as one mask does.
  std::unordered_set<std::string> exact;
  for (const std::string& m : masks) {
    if (m.find_first_of("*?!") != std::string::npos) {
      MarkByMask(m.c_str(), 1);
      continue;
    }
    NameParts parts;
    SplitName(m.c_str(), &parts);
    exact.insert(RecordKey(parts.Name, parts.Ext));
  }
  if (exact.empty()) return;
  for (int32_t i = 0; i <= Panel.Last; i++) {
    uint32_t u = static_cast<uint32_t>(i);
    const PanelEntry& e = Panel.Items[u];
    if (!strcmp(e.Name, "..") || (Panel.ArchiveMode && u == 0)) continue;
    if (!exact.count(RecordKey(e.Name, e.Ext))) continue;
    SetMark(u, 1);
    RedrawIfVisible(u);
  }
  if (PanelDraw.ShowCount) PanelDraw.ShowCount();
}

void ClearMarks() {
  for (int32_t i = 0; i <= Panel.Last; i++) SetMark(static_cast<uint32_t>(i), 0);
}

void RereadPanel(int redraw) {
  uint32_t top = Panel.Top;
  int16_t row = Panel.CursorRow;
  char dir[sizeof Panel.Dir];
  if (DosGetCwd(dir, sizeof dir) == 0) snprintf(Panel.Dir, sizeof Panel.Dir, "%s", dir);
  ReadPanel(Panel.ArchiveMode ? Prog.ArchivePath : Panel.Dir);
  if (Panel.Last < 0) {
    // Nothing left to list (the last file of a drive's root went): the page
    // still has to lose what was on it.
    if (redraw && PanelDraw.DrawPage) PanelDraw.DrawPage(0);
    return;
  }
  uint32_t last = static_cast<uint32_t>(Panel.Last);
  if (top > last) top = last;
  if (top + static_cast<uint32_t>(row - PANEL_FIRST_ROW) > last)
    row = static_cast<int16_t>(last - top + PANEL_FIRST_ROW);
  Panel.Top = top;
  Panel.CursorRow = row;
  Panel.Cursor = std::min<uint32_t>(top + static_cast<uint32_t>(row - PANEL_FIRST_ROW), last);
  if (redraw && PanelDraw.DrawPage) {
    PanelDraw.DrawPage(Panel.Top);
    PanelDraw.DrawLine(Panel.Cursor, 1);
  }
}

// The current directory's records (those `names` find, when given).
static int LoadDirectory(const std::vector<std::string>* names) {
  Panel.ArchiveMode = 0;
  if (DosGetCwd(Panel.Dir, sizeof Panel.Dir) != 0) Panel.Dir[0] = 0;
  return ReadRecords(Panel.Dir, names);
}

int LoadPanel(int archive) {
  if (!archive) return LoadDirectory(nullptr);
  Panel.ArchiveMode = 1;
  return ReadPanel(Prog.ArchivePath);
}

int LoadPanelFor(const std::vector<std::string>& masks) {
  // Beyond this many names one read of the whole directory costs less.
  constexpr size_t MOST_LOOKED_UP = 256;
  int whole = masks.size() > MOST_LOOKED_UP;
  for (const std::string& m : masks)
    if (MaskHasWildcard(m)) whole = 1;
  return LoadDirectory(whole ? nullptr : &masks);
}
