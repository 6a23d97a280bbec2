// The volume reader: moves the input stream along the chain of volumes.
// Every move closes the old stream first, so at most one volume is open, and
// a failed move leaves none open: whoever reads next finds no bytes.
#include "drivers/volume_reader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.h"
#include "catalogue/listing.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/volume_writer.h"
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

// Names a volume in a message box: the volume's name, its control bytes
// (a host name may hold some) shown as "?".
void VolumeBox(const char* message, const char* name) {
  char shown[sizeof Prog.ArchivePath];
  PrintableName(shown, sizeof shown, name);
  MessageBox(message, shown);
}

// The volume name made current, and its stream opened with the main header
// checked. 0, or -1 (reported; no stream open then).
int OpenVolume(const char* name) {
  CloseArchive();
  if (name != Prog.ArchivePath) snprintf(Prog.ArchivePath, sizeof Prog.ArchivePath, "%s", name);
  Arc.In = DosOpen(Prog.ArchivePath, "rb");
  if (!Arc.In) {
    VolumeBox(" Unable to find PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  char magic[4] = {};
  int archive = DosRead(Arc.In, magic, 4) == 4 && memcmp(magic, "TIVA", 4) == 0;
  if (!archive || ReadMainHeader() != 0) {
    CloseArchive();
    VolumeBox(archive ? " Damaged PEL Volume " : " Not a PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  Arc.WalkPos = 0;
  Arc.LastFlag = FLAG_WHOLE;
  return 0;
}

// The volume in use holds all of a portion that continues in the next one:
// a first portion's _NextFile counts every byte of its volume after the
// main header, and a volume of a fixed size is filled to its limit before
// the next is begun. A volume cut short is what a run that was stopped
// while writing it leaves behind.
int VolumeComplete(const KLM_Header& portion, uint8_t code) {
  uint32_t size;
  if (!Arc.In || DosGetSize(Arc.In, &size) != 0) return 0;
  uint64_t after = size >= ARH_SIZE ? size - ARH_SIZE : 0;
  if (portion._Flag == FLAG_FIRST) return after == portion._NextFile;
  if (portion._Flag == FLAG_MIDDLE && code >= 2) return after >= VolumeLimit(code);
  return 1;
}

// The first header of the next volume goes on with the entry: a last or
// middle portion of the same stored name and the same file (date and time),
// in a volume of the same chain (its size code).
int ContinuesEntry(const KLM_Header& from, const char* fromName, uint8_t code) {
  const KLM_Header& h = Arc.Entry;
  if (Arc.Main._Vol == 0 || Arc.Main._Vol != code) return 0;
  if (h._Flag != FLAG_LAST && h._Flag != FLAG_MIDDLE) return 0;
  if (h._Date != from._Date || h._Time != from._Time) return 0;
  return h._NamLen == from._NamLen && memcmp(Arc.EntryName, fromName, h._NamLen) == 0;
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
    VolumeBox(" Unable to find PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  // Forward, the entry in hand goes on: what the next volume must continue.
  KLM_Header from = Arc.Entry;
  char fromName[ENTRY_NAME_SIZE];
  memcpy(fromName, Arc.EntryName, sizeof fromName);
  uint8_t code = Arc.Main._Vol;
  if (direction > 0 && !VolumeComplete(from, code)) {
    CloseArchive();
    VolumeBox(" Damaged PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  if (OpenVolume(name) != 0) return -1;
  if (direction < 0) {
    // A file that is not a volume holds no portion of an entry.
    if (Arc.Main._Vol != 0) return 0;
    CloseArchive();
    VolumeBox(" Wrong PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  char first[ENTRY_NAME_SIZE];
  uint32_t next;
  if (ReadEntryHeader(first) != 0 || NextEntryOffset(Arc.WalkPos, Arc.Entry, &next) != 0) {
    CloseArchive();
    VolumeBox(" Damaged PEL Volume ", Prog.ArchivePath);
    return -1;
  }
  // A volume of another chain (another archive's, or one written over a
  // volume of this one) must not lend its data to the entry.
  if (!ContinuesEntry(from, fromName, code)) {
    CloseArchive();
    VolumeBox(" Wrong PEL Volume ", Prog.ArchivePath);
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
    uint32_t here = 0;
    int placed = SeekNextEntry() == 0 && DosGetPos(Arc.In, &here) == 0;
    uint32_t next;
    if (!placed || ReadEntryHeader(stored) != 0 ||
        NextEntryOffset(Arc.WalkPos, Arc.Entry, &next) != 0) {
      // The caller's next read finds no header here and its walk ends.
      ConPrintf("%s %s \r\n", "Archive ", " VANISHED ?? ");
      if (placed && Arc.In) DosSeekTo(Arc.In, here);
      return 0;
    }
    int beginning = Arc.Entry._Flag == FLAG_WHOLE || Arc.Entry._Flag == FLAG_FIRST;
    if (beginning && (direction > 0 || NameMatches(stored, name))) {
      DosSeekTo(Arc.In, here);
      ConPrintf(" Found file at position %lu, in volume %s\r\n", static_cast<unsigned long>(here),
                Prog.ArchivePath);
      Arc.WalkPos = here - ARH_SIZE;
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
    if (!Arc.In || rec.Position < ARH_SIZE) return -1;
    Arc.WalkPos = rec.Position - ARH_SIZE;
    return DosSeekTo(Arc.In, rec.Position) == 0 ? 0 : -1;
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

int64_t RememberVolume(char* name, size_t room) {
  snprintf(name, room, "%s", Prog.ArchivePath);
  uint32_t pos;
  return Arc.In && DosGetPos(Arc.In, &pos) == 0 ? static_cast<int64_t>(pos) : -1;
}

int ReturnToVolume(const char* name, int64_t position) {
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
  DosSeekTo(Arc.In, position > 0 ? static_cast<uint32_t>(position) : 0);
  return 0;
}
