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

// Shows how far a running operation has come, from the counters in Op and Io. ShowProgress picks
// the status line for packing, testing or extracting, which also draws the file bar on the left,
// and then draws the total bar on the right. Lines for a file still in work end in a carriage
// return, so the next call writes over them. Text is built in local buffers: StartText first, then
// the Put functions, then EndText before anything reads it.
ProgressState Progress = {0};

// Scaling keeps the product within 32 bits: the largest a, 4,294,967,295, becomes 4,294,967, and
// 1000 times that still fits. For 3,000,000 of 4,000,000 it works out 3000 * 1000 / 4000 = 750.
uint32_t Permille(uint32_t a, uint32_t b) {
  if (a > 1000000u) {
    a /= 1000u;
    b /= 1000u;
  }
  // Tested after the scaling, which can itself turn a divisor below 1000 into 0.
  if (b == 0) b = 1;
  return a * 1000u / b;
}

// Cuts instead of rounding: 2 of 3 gives 666, then 66. The result passes 100 when a is larger than
// b.
uint32_t Percent(uint32_t a, uint32_t b) {
  return Permille(a, b) / 10u;
}

char NextSpinner() {
  static const char cycle[4] = {'|', '/', (char)0xC4, '\\'};
  // The step below leaves 4 behind after the last character, so the wrap happens on the next call,
  // before the table is read.
  if (Progress.Spinner >= 4) Progress.Spinner = 0;
  return cycle[Progress.Spinner++];
}

// ---- Text put together by hand ----------------------------------------------------
// The status lines and labels are redrawn a few times for every file, and
// a run of thousands of small files would spend a good part of its time in
// the formatter: they are put together here instead, each piece as its
// printf conversion writes it, cut as snprintf cuts at the buffer's room.

struct TextOut {
  char* At;
  char* Last;  // where the ending zero goes at the latest
};

// room is the whole buffer size and must be at least 1; its last byte is kept for the ending zero.
static TextOut StartText(char* buf, size_t room) {
  return TextOut{buf, buf + room - 1};
}

static void PutChar(TextOut* o, char c) {
  // Characters that do not fit are dropped, so At never passes Last and EndText still writes
  // inside the buffer.
  if (o->At < o->Last) *o->At++ = c;
}

static void PutText(TextOut* o, const char* text) {
  while (*text) PutChar(o, *text++);
}

static void PutBlanks(TextOut* o, int n) {
  while (n-- > 0) PutChar(o, ' ');
}

// "%-Ns" (left) or "%Ns".
static void PutField(TextOut* o, const char* text, int width, int left) {
  // Negative when the text is wider than the field; PutBlanks then writes nothing and the text
  // goes out whole.
  int pad = width - static_cast<int>(strlen(text));
  if (!left) PutBlanks(o, pad);
  PutText(o, text);
  if (left) PutBlanks(o, pad);
}

// "%-Nld" (left) or "%Nld".
static void PutNumber(TextOut* o, long value, int width, int left) {
  char digits[24];
  char* d = digits + sizeof digits;
  *--d = 0;
  // Negated as unsigned, because the lowest long has no positive counterpart.
  unsigned long magnitude =
      value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // The body runs before the test, so 0 still gives one digit.
  do {
    *--d = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--d = '-';
  PutField(o, d, width, left);
}

static void EndText(TextOut* o) {
  *o->At = 0;
}

// ---- Bars ---------------------------------------------------------------------

void DrawPercentBar(int x, int y, uint8_t attr, int percent, const char* label, int noText) {
  // 50 percent gives 16 of the 33 cells. Cells are only filled here, never emptied, so a bar has
  // to be cleared before it can get shorter.
  int n = percent <= 100 ? percent * 33 / 100 : 33;
  if (n < 0) n = 0;
  for (int i = 1; i <= n; ++i)
    if (CellForeground(x + i, y) != 14) PutCell(x + i, y, attr, 0xDB);
  if (noText) return;
  int shown = percent > 100 ? 100 : percent;
  char text[80];
  TextOut o = StartText(text, sizeof text);
  if (x < 40) {
    char upper[16];
    TextOut u = StartText(upper, sizeof upper);
    PutText(&u, label);
    EndText(&u);
    for (char* p = upper; *p; ++p) *p = (char)toupper((unsigned char)*p);
    // The field is 15 wide: a longer name is cut so the percent keeps its cell.
    PutChar(&o, ' ');
    PutField(&o, upper, 15, 1);
    // 1 + 15 + 14 columns come before the number: from x = 3 it starts at column 33, where
    // ClearFileBar puts its 0%.
    PutBlanks(&o, 14);
  } else {
    PutText(&o, " Files ");
    PutField(&o, label, 12, 0);
    PutBlanks(&o, 7);
  }
  PutNumber(&o, shown, 3, 0);
  PutChar(&o, '%');
  EndText(&o);
  PutString(x, y - 1, 0x8E, text);
}

// Columns 4 to 36 are the 33 cells DrawPercentBar fills from x = 3. This also removes the yellow
// cells, which DrawPercentBar would leave standing.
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
  // A path without a backslash is returned whole; one that ends in a backslash gives an empty
  // text.
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

static void PackLine(int afterFile) {
  ConTextAttr(Op.CommentMode ? 0x8B : 0x8F);
  const char* word = Op.Replacing            ? " Replacing "
                     : Io.LastBlockType != 0 ? " Adding    "
                                             : " Storing   ";
  char line[1100];
  TextOut o = StartText(line, sizeof line);
  PutText(&o, word);
  PutChar(&o, '\r');
  PutText(&o, word);
  EndText(&o);
  ConPuts(line);
  char name[1024];
  if (Op.CommentMode) {
    snprintf(name, sizeof name, " Comment File ");
  } else {
    snprintf(name, sizeof name, "%s", Op.StoredName[0] ? Op.StoredName : Op.CurrentFile);
    Upper(name);
    // Cut to the width of the field below, so what follows the name keeps its column.
    ShortenPath(name, 56, 1);
  }
  o = StartText(line, sizeof line);
  PutField(&o, name, 56, 1);
  EndText(&o);
  ConPuts(line);
  if (afterFile) {
    ConTextAttr(0x8A);
    uint32_t pm = Permille(Io.PackedSize, Io.BytesRead);
    // Data that grew in packing shows as 100.0%. With 512 bytes packed from 1000 read, pm is 512
    // and the two pieces below print " 51." and "2%".
    if (pm > 1000) pm = 1000;
    o = StartText(line, sizeof line);
    PutNumber(&o, (int)(pm / 10), 3, 0);
    PutChar(&o, '.');
    EndText(&o);
    ConPuts(line);
    o = StartText(line, sizeof line);
    PutNumber(&o, (int)(pm % 10), 0, 0);
    PutChar(&o, '%');
    EndText(&o);
    ConPuts(line);
    ConTextAttr(0x8F);
  } else {
    char spin = ' ';
    if (Op.FileSize >= 100000u && Op.VolumeCode == 0 && !Op.MultiVolume) spin = NextSpinner();
    char tail[4] = {' ', spin, '\r', 0};
    ConPuts(tail);
  }
  const char* label = LastComponent(Op.CurrentFile);
  // Two passes over one bar: the share read so far, then the packed share in yellow. With 1000 of
  // 1000 bytes read and 500 packed, 33 cells are filled and the first 16 turn yellow.
  DrawPercentBar(3, 21, 0x82, (int)Percent(Io.BytesRead, Op.FileSize), label, 0);
  DrawPercentBar(3, 21, 0x8E, (int)Percent(Io.PackedSize, Op.FileSize), label, 1);
  // Added only on the call after the file; a second such call for the same file would count it
  // twice.
  if (afterFile) Op.TotalPacked += Io.PackedSize;
}

static void TestLine() {
  ConTextAttr(Op.CommentMode ? 0x8B : 0x8F);
  char name[1200];
  TextOut n = StartText(name, sizeof name);
  // The archive directory goes in front only when it is set and does not already occur somewhere
  // in the file name.
  if (!strstr(Op.CurrentFile, Op.ArchiveDir) && Op.ArchiveDir[0] != 0) PutText(&n, Op.ArchiveDir);
  PutText(&n, Op.CurrentFile);
  EndText(&n);
  ConPuts(" Testing \r Testing ");
  char spin = ' ';
  if (Op.FileSize >= 50000u && Op.VolumeCode == 0 && !Op.MultiVolume) spin = NextSpinner();
  if (Op.CommentMode) {
    snprintf(name, sizeof name, " Comment File ");
  } else {
    Upper(name);
    ShortenPath(name, 56, 1);
  }
  char line[1300];
  TextOut o = StartText(line, sizeof line);
  PutChar(&o, ' ');
  PutField(&o, name, 56, 1);
  PutBlanks(&o, 5);
  PutChar(&o, spin);
  PutChar(&o, '\r');
  EndText(&o);
  ConPuts(line);
  DrawPercentBar(3, 21, 0x82, (int)Percent(Io.BytesWritten, Op.FileSize),
                 LastComponent(Op.CurrentFile), 0);
}

static void ExtractLine() {
  if (Op.CommentMode) {
    ConTextAttr(0x8B);
    ConPrintf(" Checking Commentary File\r");
    ConTextAttr(0x8F);
    // Returns before the bar, so the file bar stays as it was.
    return;
  }
  char target[2300];
  // A name that brings its own backslash does not get the archive directory as well.
  int keep = Op.KeepPaths && !strchr(Op.CurrentFile, '\\');
  TextOut t = StartText(target, sizeof target);
  PutText(&t, Op.Destination);
  if (keep) PutText(&t, Op.ArchiveDir);
  PutText(&t, Op.CurrentFile);
  EndText(&t);
  // Points into target and is still needed for the bar label, so the shortening below works on a
  // separate copy.
  const char* bare = LastComponent(target);
  char shown[3400];
  TextOut w = StartText(shown, sizeof shown);
  if (!Op.KeepPaths) PutText(&w, Op.Destination);
  PutText(&w, Op.KeepPaths ? target : bare);
  EndText(&w);
  ShortenPath(shown, 57, 0);
  char line[3500];
  TextOut o = StartText(line, sizeof line);
  PutText(&o, " Extracting ");
  PutText(&o, shown);
  PutChar(&o, ' ');
  EndText(&o);
  ConPuts(line);
  ConPuts("\r");
  DrawPercentBar(3, 21, 0x82, (int)Percent(Io.BytesWritten, Op.FileSize), bare, 0);
}

// Any kind other than pack or test is shown as an extraction.
void ShowProgress(uint8_t afterFile, uint8_t kind) {
  if (kind == PROGRESS_PACK)
    PackLine(afterFile);
  else if (kind == PROGRESS_TEST)
    TestLine();
  else
    ExtractLine();
  if (Op.Total == 0) return;
  uint32_t percent;
  // A single file would jump from 0 to 100, so its bytes are measured instead. With more files the
  // count decides: 3 of 8 gives 37.
  if (Op.Total == 1)
    percent = Percent(kind == PROGRESS_PACK ? Io.BytesRead : Io.BytesWritten, Op.FileSize);
  else
    percent = Percent(Op.Processed, Op.Total);
  // Raises the shared total for good, so the text never shows more files done than there are;
  // percent was taken before this.
  if (Op.Processed > Op.Total) Op.Total = Op.Processed;
  char text[40];
  TextOut o = StartText(text, sizeof text);
  PutNumber(&o, (long)Op.Processed, 5, 1);
  PutText(&o, " from ");
  PutNumber(&o, (long)Op.Total, 6, 1);
  EndText(&o);
  DrawPercentBar(42, 21, 0x82, (int)(percent > 1000 ? 1000 : percent), text, 0);
}
