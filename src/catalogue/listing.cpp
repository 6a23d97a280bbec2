// Short and verbose listings.
#include "catalogue/listing.h"

#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "platform/console.h"
#include "records/globals.h"
#include "ui/dialogs.h"

namespace {

// Prints an archive's entries as console lines, in a short or a verbose layout, and closes with a
// totals line. List starts the catalogue's walk, then alternates between reading an entry and
// seeking the next one; what it prints comes from the shared Arc.Entry, not from the record it
// passes in. Names go through PrintableName before they are shown. When damage cuts the walk
// short, the totals still appear and ReportDamage follows them.
const char* const ShortHeading =
    " Name                Size      Packed     Ratio     Date      Time    CRC-32  \r\n";
const char* const VerboseHeading =
    " Name                                          Size    Packed  Ratio  CRC-32  \r\n";

// The name after the last "\" (the stored name without its directory).
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

}  // namespace

void PrintableName(char* out, unsigned room, const char* name) {
  unsigned k = 0;
  // The last place is kept for the closing zero, so a longer name is cut; room must be at least 1,
  // as that zero is written in any case.
  for (; name[k] && k + 1 < room; k++) {
    // Unsigned, or bytes from 0x80 up could compare as negative and turn into "?".
    unsigned char c = static_cast<unsigned char>(name[k]);
    out[k] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  out[k] = 0;
}

void ReportDamage(uint32_t entries) {
  char text[64];
  snprintf(text, sizeof text, " Archive damaged after entry %lu ",
           static_cast<unsigned long>(entries));
  char name[sizeof Prog.ArchivePath];
  PrintableName(name, sizeof name, Prog.ArchivePath);
  MessageBox(text, name);
}

void Separator() {
  char line[81];
  memset(line, 0xC4, 78);
  line[78] = '\r';
  line[79] = '\n';
  line[80] = 0;
  ConPuts(line);
}

void List(char form) {
  int brief = form == 'l' || form == 'L';
  uint32_t count = 0, totalSize = 0, totalPacked = 0;
  // Cleared first, or a stop left from an earlier walk would hide damage at the end of this one.
  Arc.EnlistAborted = 0;
  if (BeginWalk(0) != 0) return;
  if (SeekNextEntry() != 0) return;
  ConPrintf("\r\n%s", brief ? ShortHeading : VerboseHeading);
  Separator();

  PanelEntry rec = {};
  char name[ENTRY_NAME_SIZE];
  char shown[ENTRY_NAME_SIZE];
  int damaged = 0;
  for (;;) {
    if (ReadNextEntry(&rec, name, 0) != 0) {
      // A failed read also ends a normal walk, so it counts as damage only when nobody aborted and
      // WalkEndDamaged confirms it.
      damaged = !Arc.EnlistAborted && WalkEndDamaged();
      break;
    }
    const KLM_Header& h = Arc.Entry;
    ConTextAttr(7);
    char date[16], time[16];
    // The field keeps its eight characters: the year shows its last two digits.
    snprintf(date, sizeof date, "%02d-%02d-%02d", h._Date & 31, (h._Date >> 5) & 15,
             (1980 + (h._Date >> 9)) % 100);
    // Seconds are stored halved: 0x6C8F gives 13, 36 and 15 * 2, shown as "13-36-30".
    snprintf(time, sizeof time, "%02d-%02d-%02d", h._Time >> 11, (h._Time >> 5) & 63,
             (h._Time & 31) * 2);
    // Tenths of a percent: 500 bytes packed from 999 give 500000 / 1000 = 500, shown as 50.0%. The
    // added 1 keeps an empty file from dividing by zero, and 64 bits hold the product.
    uint64_t r =
        static_cast<uint64_t>(h._NextFile) * 1000u / (static_cast<uint64_t>(h._SizeCom) + 1);
    unsigned whole = static_cast<unsigned>(r / 10 > 100 ? 100 : r / 10);
    unsigned tenths = static_cast<unsigned>(r % 10);
    unsigned long packed = h._NextFile < h._SizeCom ? h._NextFile : h._SizeCom;
    if (brief) {
      PrintableName(shown, sizeof shown, BaseName(name));
      ConPrintf(" %-12s", shown);
      ConPrintf("   %9lu   %9lu     %3u.", static_cast<unsigned long>(h._SizeCom), packed, whole);
      ConPrintf("%1u%%", tenths);
      ConPrintf("  %8s  %8s  %08lX\r\n", date, time, static_cast<unsigned long>(h._FileCRC));
    } else {
      PrintableName(shown, sizeof shown, name);
      ConPrintf(" %-40s", shown);
      ConPrintf(" %9lu %9lu %3u.", static_cast<unsigned long>(h._SizeCom), packed, whole);
      ConPrintf("%1u%%", tenths);
      ConPrintf(" %08lX\r\n", static_cast<unsigned long>(h._FileCRC));
    }
    ConTextAttr(7);
    totalSize += h._SizeCom;
    totalPacked += h._NextFile;
    count++;
    // The entry just printed is already counted, so the damage box names it as the last good one.
    if (SeekNextEntry() != 0) {
      damaged = 1;
      break;
    }
  }
  Separator();

  uint64_t ratio =
      static_cast<uint64_t>(totalPacked) * 100u / (static_cast<uint64_t>(totalSize) + 1);
  unsigned total = static_cast<unsigned>(ratio > 100 ? 100 : ratio);
  PrintableName(shown, sizeof shown, BaseName(Prog.ArchivePath));
  ConTextAttr(7);
  // The verbose line pads 12 + 28 columns, the 40 of the entry lines' name field, to keep the
  // numbers aligned.
  if (brief)
    ConPrintf(" %-12s   %9lu   %9lu       %3u%%", shown, static_cast<unsigned long>(totalSize),
              static_cast<unsigned long>(totalPacked), total);
  else
    ConPrintf(" %-12s%-28s %9lu %9lu   %3u%%", shown, " ", static_cast<unsigned long>(totalSize),
              static_cast<unsigned long>(totalPacked), total);
  ConPrintf(", %lu files\r\n", static_cast<unsigned long>(count));
  if (damaged) ReportDamage(count);
}
