// Status lines, the file and total bars and the spinner.
#include "ui/progress.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

ProgressState Progress = {0};

uint32_t Permille(uint32_t a, uint32_t b) {
  if (a > 1000000u) {
    a /= 1000u;
    b /= 1000u;
  }
  if (b == 0) b = 1;
  return a * 1000u / b;
}

uint32_t Percent(uint32_t a, uint32_t b) {
  return Permille(a, b) / 10u;
}

char NextSpinner() {
  static const char cycle[4] = {'|', '/', (char)0xC4, '\\'};
  if (Progress.Spinner >= 4) Progress.Spinner = 0;
  return cycle[Progress.Spinner++];
}

// ---- Bars ---------------------------------------------------------------------

void DrawPercentBar(int x, int y, uint8_t attr, int percent, const char* label, int noText) {
  int n = percent <= 100 ? percent * 33 / 100 : 33;
  if (n < 0) n = 0;
  for (int i = 1; i <= n; ++i)
    if (CellForeground(x + i, y) != 14) PutCell(x + i, y, attr, 0xDB);
  if (noText) return;
  int shown = percent > 100 ? 100 : percent;
  char text[80];
  if (x < 40) {
    char upper[16];
    snprintf(upper, sizeof upper, "%s", label);
    for (char* p = upper; *p; ++p) *p = (char)toupper((unsigned char)*p);
    // The field is 15 wide: a longer name is cut so the percent keeps its cell.
    snprintf(text, sizeof text, " %-15s              %3d%%", upper, shown);
  } else {
    snprintf(text, sizeof text, " Files %12s       %3d%%", label, shown);
  }
  PutString(x, y - 1, 0x8E, text);
}

void ClearFileBar(uint8_t attr) {
  for (int x = 4; x <= 36; ++x) PutCell(x, 21, 0x07, 0xB1);
  PutString(33, 20, attr, "  0%");
}

void ClearTotalBar(uint8_t attr) {
  for (int x = 43; x <= 75; ++x) PutCell(x, 21, 0x07, 0xB1);
  PutString(72, 20, attr, "  0%");
}

// ---- Status lines -------------------------------------------------------------

static void Upper(char* text) {
  for (char* p = text; *p; ++p) *p = (char)toupper((unsigned char)*p);
}

// The text after the last backslash.
static const char* LastComponent(const char* path) {
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

static void PackLine(int afterFile) {
  ConTextAttr(Op.CommentMode ? 0x8B : 0x8F);
  const char* word = Op.Replacing            ? " Replacing "
                     : Io.LastBlockType != 0 ? " Adding    "
                                             : " Storing   ";
  ConPrintf("%s\r%s", word, word);
  char name[1024];
  if (Op.CommentMode) {
    snprintf(name, sizeof name, " Comment File ");
  } else {
    snprintf(name, sizeof name, "%s", Op.StoredName[0] ? Op.StoredName : Op.CurrentFile);
    Upper(name);
    ShortenPath(name, 56, 1);
  }
  ConPrintf("%-56s", name);
  if (afterFile) {
    ConTextAttr(0x8A);
    uint32_t pm = Permille(Io.PackedSize, Io.BytesRead);
    if (pm > 1000) pm = 1000;
    ConPrintf("%3d.", (int)(pm / 10));
    ConPrintf("%d%%", (int)(pm % 10));
    ConTextAttr(0x8F);
  } else {
    char spin = ' ';
    if (Op.FileSize >= 100000u && Op.VolumeCode == 0 && !Op.MultiVolume) spin = NextSpinner();
    ConPrintf(" %c\r", spin);
  }
  const char* label = LastComponent(Op.CurrentFile);
  DrawPercentBar(3, 21, 0x82, (int)Percent(Io.BytesRead, Op.FileSize), label, 0);
  DrawPercentBar(3, 21, 0x8E, (int)Percent(Io.PackedSize, Op.FileSize), label, 1);
  if (afterFile) Op.TotalPacked += Io.PackedSize;
}

static void TestLine() {
  ConTextAttr(Op.CommentMode ? 0x8B : 0x8F);
  char name[1200];
  if (strstr(Op.CurrentFile, Op.ArchiveDir) || Op.ArchiveDir[0] == 0)
    snprintf(name, sizeof name, "%s", Op.CurrentFile);
  else
    snprintf(name, sizeof name, "%s%s", Op.ArchiveDir, Op.CurrentFile);
  ConPrintf(" Testing \r Testing ");
  char spin = ' ';
  if (Op.FileSize >= 50000u && Op.VolumeCode == 0 && !Op.MultiVolume) spin = NextSpinner();
  if (Op.CommentMode) {
    snprintf(name, sizeof name, " Comment File ");
  } else {
    Upper(name);
    ShortenPath(name, 56, 1);
  }
  ConPrintf(" %-56s     %c\r", name, spin);
  DrawPercentBar(3, 21, 0x82, (int)Percent(Io.BytesWritten, Op.FileSize),
                 LastComponent(Op.CurrentFile), 0);
}

static void ExtractLine() {
  if (Op.CommentMode) {
    ConTextAttr(0x8B);
    ConPrintf(" Checking Commentary File\r");
    ConTextAttr(0x8F);
    return;
  }
  char target[2300];
  int keep = Op.KeepPaths && !strchr(Op.CurrentFile, '\\');
  snprintf(target, sizeof target, "%s%s%s", Op.Destination, keep ? Op.ArchiveDir : "",
           Op.CurrentFile);
  const char* bare = LastComponent(target);
  char shown[3400];
  if (Op.KeepPaths)
    snprintf(shown, sizeof shown, "%s", target);
  else
    snprintf(shown, sizeof shown, "%s%s", Op.Destination, bare);
  ShortenPath(shown, 57, 0);
  ConPrintf(" Extracting %s ", shown);
  ConPrintf("\r");
  DrawPercentBar(3, 21, 0x82, (int)Percent(Io.BytesWritten, Op.FileSize), bare, 0);
}

void ShowProgress(uint8_t afterFile, uint8_t kind) {
  if (kind == PROGRESS_PACK)
    PackLine(afterFile);
  else if (kind == PROGRESS_TEST)
    TestLine();
  else
    ExtractLine();
  if (Op.Total == 0) return;
  uint32_t percent;
  if (Op.Total == 1)
    percent = Percent(kind == PROGRESS_PACK ? Io.BytesRead : Io.BytesWritten, Op.FileSize);
  else
    percent = Percent(Op.Processed, Op.Total);
  if (Op.Processed > Op.Total) Op.Total = Op.Processed;
  char text[40];
  snprintf(text, sizeof text, "%-5ld from %-6ld", (long)Op.Processed, (long)Op.Total);
  DrawPercentBar(42, 21, 0x82, (int)(percent > 1000 ? 1000 : percent), text, 0);
}
