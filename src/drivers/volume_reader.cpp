// The volume reader: moves the input stream along the chain of volumes.
// Every move closes the old stream first, so at most one volume is open, and
// a failed move leaves none open: whoever reads next finds no bytes.
#include "drivers/volume_reader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "engine/engine.h"
#include "format/format.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"

namespace {

// The dot of the last component's extension, or null.
const char* ExtensionDot(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  return strrchr(base, '.');
}

int IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Steps the three characters of an extension along the chain PEL, X00 ...
// X99, 100 ... 999. 0, or -1 when there is no such neighbour.
int StepExtension(char e[3], int direction) {
  if (direction > 0) {
    if (memcmp(e, "PEL", 3) == 0) return memcpy(e, "X00", 3), 0;
    if (memcmp(e, "X99", 3) == 0) return memcpy(e, "100", 3), 0;
  } else {
    if (memcmp(e, "X00", 3) == 0) return memcpy(e, "PEL", 3), 0;
    if (memcmp(e, "100", 3) == 0) return memcpy(e, "X99", 3), 0;
  }
  if (!IsDigit(e[1]) || !IsDigit(e[2]) || (e[0] != 'X' && !IsDigit(e[0]))) return -1;
  if (direction > 0) {
    if (e[1] == '9' && e[2] == '9') {
      // X99 was handled above; 999 is the last volume there can be.
      if (!IsDigit(e[0]) || e[0] == '9') return -1;
      e[0]++;
      e[1] = e[2] = '0';
    } else if (e[2] == '9') {
      e[2] = '0';
      e[1]++;
    } else {
      e[2]++;
    }
  } else {
    if (e[1] == '0' && e[2] == '0') {
      // X00 and 100 were handled above.
      if (!IsDigit(e[0]) || e[0] < '2') return -1;
      e[0]--;
      e[1] = e[2] = '9';
    } else if (e[2] == '0') {
      e[2] = '9';
      e[1]--;
    } else {
      e[2]--;
    }
  }
  return 0;
}

// The volume name made current, and its stream opened with the main header
// checked. 0, or -1 (no stream open then).
int OpenVolume(const char* name) {
  CloseArchive();
  if (name != Prog.ArchivePath) snprintf(Prog.ArchivePath, sizeof Prog.ArchivePath, "%s", name);
  Arc.In = DosOpen(Prog.ArchivePath, "rb");
  if (!Arc.In) {
    MessageBox(" Unable to find PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  if (ReadMainHeader() != 0) {
    CloseArchive();
    return -1;
  }
  Arc.WalkPos = 0;
  return 0;
}

// A stored name that the search name stands for: the same name, or any name
// below it when it is a directory ("DOCS\").
int NameMatches(const char* stored, const char* search) {
  size_t n = strlen(search);
  if (!StartsWithUpper(stored, search)) return 0;
  return (n > 0 && search[n - 1] == '\\') || EqualUpper(stored, search);
}

int IsFirstVolume(const char* name) {
  const char* dot = ExtensionDot(name);
  return dot && EqualUpper(dot, ".PEL");
}

}  // namespace

int AdjacentVolumeName(const char* current, int direction, char* out, size_t room) {
  const char* dot = ExtensionDot(current);
  if (!dot || strlen(dot) != 4) return -1;
  char e[3];
  for (int k = 0; k < 3; k++)
    e[k] = static_cast<char>(toupper(static_cast<unsigned char>(dot[1 + k])));
  if (StepExtension(e, direction) != 0) return -1;
  int n = snprintf(out, room, "%.*s.%.3s", static_cast<int>(dot - current), current, e);
  return n > 0 && static_cast<size_t>(n) < room ? 0 : -1;
}

int OpenAdjacentVolume(int direction) {
  char name[sizeof Prog.ArchivePath];
  if (AdjacentVolumeName(Prog.ArchivePath, direction, name, sizeof name) != 0) {
    // The chain has no volume there: the name stays, nothing is open.
    CloseArchive();
    MessageBox(" Unable to find PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  if (OpenVolume(name) != 0) return -1;
  // A file that is not a volume cannot go on with an entry.
  if (Arc.Main._Vol == 0) {
    CloseArchive();
    return -1;
  }
  if (direction < 0) return 0;
  char first[ENTRY_NAME_SIZE];
  uint32_t next;
  if (ReadEntryHeader(first) != 0 || NextEntryOffset(Arc.WalkPos, Arc.Entry, &next) != 0) {
    CloseArchive();
    return -1;
  }
  // The decoder goes on with this portion of the entry.
  Job.Header = Arc.Entry;
  Op.FileSize = Arc.Entry._SizeCom;
  Arc.WalkPos = next;
  return 0;
}

int GoToFirstVolume() {
  ConTextAttr(0x8A);
  char shown[sizeof Prog.ArchivePath];
  snprintf(shown, sizeof shown, "%s", Prog.ArchivePath);
  Upper(shown);
  ConPrintf(" Searching for %s\r\n", shown);
  const char* dot = ExtensionDot(Prog.ArchivePath);
  int keep =
      dot ? static_cast<int>(dot - Prog.ArchivePath) : static_cast<int>(strlen(Prog.ArchivePath));
  char first[sizeof Prog.ArchivePath];
  int n = snprintf(first, sizeof first, "%.*s.PEL", keep, Prog.ArchivePath);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof first) {
    CloseArchive();
    return 1;
  }
  return OpenVolume(first) == 0 ? 0 : 1;
}

int FindEntryInVolumes(const char* name, int direction) {
  ConTextAttr(0x8A);
  char stored[ENTRY_NAME_SIZE];
  if (direction < 0) {
    // Back to the volume where the entry begins: a volume that starts with
    // a middle portion of it is not the one yet.
    for (;;) {
      if (OpenAdjacentVolume(VOLUME_BACKWARD) != 0) return -1;
      if (SeekNextEntry() != 0 || ReadEntryHeader(stored) != 0) return 1;
      ConPrintf(" Searching in volume %s\r", Prog.ArchivePath);
      if (IsFirstVolume(Prog.ArchivePath)) break;
      if (!(Arc.Entry._Flag == FLAG_MIDDLE && NameMatches(stored, name))) break;
    }
  } else {
    // Past the middle portions to the volume where the entry ends.
    do {
      if (OpenAdjacentVolume(VOLUME_FORWARD) != 0) return -1;
    } while (Arc.Entry._Flag == FLAG_MIDDLE);
  }

  if (ReadMainHeader() != 0) return 1;
  Arc.WalkPos = 0;
  // Only an entry's beginning (a whole entry or a first portion) is wanted:
  // the portions of entries that began earlier are passed over.
  for (;;) {
    int32_t here = SeekNextEntry() == 0 ? DosTell(Arc.In) : -1;
    uint32_t next;
    if (here < 0 || ReadEntryHeader(stored) != 0 ||
        NextEntryOffset(Arc.WalkPos, Arc.Entry, &next) != 0) {
      // The caller's next read finds no header here and its walk ends.
      ConPrintf("%s %s \r\n", "Archive ", " VANISHED ?? ");
      if (here >= 0 && Arc.In) DosSeek(Arc.In, here, 0);
      return 0;
    }
    int beginning = Arc.Entry._Flag == FLAG_WHOLE || Arc.Entry._Flag == FLAG_FIRST;
    if (beginning && (direction > 0 || NameMatches(stored, name))) {
      DosSeek(Arc.In, here, 0);
      ConPrintf(" Found file at position %ld, in volume %s\r\n", static_cast<long>(here),
                Prog.ArchivePath);
      Arc.WalkPos = static_cast<uint32_t>(here) - ARH_SIZE;
      return 0;
    }
    Arc.WalkPos = next;
  }
}

int SeekCatalogueEntry(uint32_t index) {
  if (!Panel.Items || Panel.Last < 0 || index > static_cast<uint32_t>(Panel.Last)) return -1;
  const PanelEntry& rec = Panel.Items[index];
  uint8_t flag = static_cast<uint8_t>(rec.Flags >> 4);
  if (flag == FLAG_WHOLE || flag == FLAG_FIRST) {
    // The entry begins in the volume the panel was read from.
    if (!Arc.In || rec.Position < ARH_SIZE || rec.Position > 0x7FFFFFFFu) return -1;
    Arc.WalkPos = rec.Position - ARH_SIZE;
    if (DosSeek(Arc.In, 0, 0) != 0) return -1;
    return DosSeek(Arc.In, static_cast<int32_t>(rec.Position), 0) == 0 ? 0 : -1;
  }
  char own[32];
  PanelEntryName(own, rec, IsDirectoryRecord(index));
  char search[sizeof Op.ArchiveDir + sizeof own];
  snprintf(search, sizeof search, "%s%s", Op.ArchiveDir, own);
  Upper(search);
  // A header that could not be read leaves the stream nowhere useful: the
  // record is passed over as when a volume is missing.
  if (FindEntryInVolumes(search, VOLUME_BACKWARD) != 0) return -1;
  ConTextAttr(0x8F);
  return 0;
}

int32_t RememberVolume(char* name, size_t room) {
  snprintf(name, room, "%s", Prog.ArchivePath);
  return Arc.In ? DosTell(Arc.In) : -1;
}

int ReturnToVolume(const char* name, int32_t position) {
  CloseArchive();
  DosFile* f = DosOpen(name, "rb");
  if (!f) {
    MessageBox("Archive ", " VANISHED ?? ");
    return -1;
  }
  if (name != Prog.ArchivePath) snprintf(Prog.ArchivePath, sizeof Prog.ArchivePath, "%s", name);
  Arc.In = f;
  // The main header of this volume again: the trip read those of others.
  ReadMainHeader();
  DosSeek(Arc.In, position > 0 ? position : 0, 0);
  return 0;
}
