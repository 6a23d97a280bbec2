// Opening, checking and walking an archive, and enlisting its entries.
#include "catalogue/catalogue.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/progress.h"
#include "ui/screen.h"

ArchiveState Arc = {};

namespace {

void CopyPath(char* out, size_t room, const char* text) {
  snprintf(out, room, "%s", text);
}

// Case-blind "does name start with prefix".
// The part of a stored name below the current archive directory.
const char* BelowArchiveDir(const char* name) {
  size_t dl = strlen(Op.ArchiveDir);
  size_t nl = strlen(name);
  return name + (dl < nl ? dl : nl);
}

// Length of the first path component of `rest`.
size_t ComponentLength(const char* rest) {
  const char* sep = strchr(rest, '\\');
  return sep ? static_cast<size_t>(sep - rest) : strlen(rest);
}

// The first component of a stored name below the current archive directory,
// cut to 8.3 (name up to the first dot, at most 8; extension at most 3).
struct Component {
  char Base[9];
  char Ext[4];
  int IsDir;
  char Key[16];  // as remembered in LastAdded: "BASE.EXT" plus "\" for a directory
};

void CutComponent(const char* name, Component* c) {
  memset(c, 0, sizeof(*c));
  const char* rest = BelowArchiveDir(name);
  size_t len = ComponentLength(rest);
  c->IsDir = rest[len] == '\\';
  const char* dot = static_cast<const char*>(memchr(rest, '.', len));
  size_t baseLen = dot ? static_cast<size_t>(dot - rest) : len;
  memcpy(c->Base, rest, baseLen < 8 ? baseLen : 8);
  if (dot) {
    size_t extLen = len - baseLen - 1;
    memcpy(c->Ext, dot + 1, extLen < 3 ? extLen : 3);
  }
  snprintf(c->Key, sizeof c->Key, "%s%s%s%s", c->Base, dot ? "." : "", c->Ext,
           c->IsDir ? "\\" : "");
}

// Fills name, extension and kind of the record from the stored name.
void FillFromName(PanelEntry* rec, const char* name) {
  Component c;
  CutComponent(name, &c);
  snprintf(Arc.LastAdded, sizeof Arc.LastAdded, "%s", c.Key);
  memcpy(rec->Name, c.Base, sizeof rec->Name);
  memcpy(rec->Ext, c.Ext, sizeof rec->Ext);
  uint8_t split = static_cast<uint8_t>((static_cast<uint8_t>(Arc.LastFlag) & 0x0F) << 4);
  rec->Flags = static_cast<uint8_t>(split | (c.IsDir ? PE_DIRECTORY : 0));
}

void ShowEnlistProgress() {
  if (Arc.Count == 300) OpenWindow(26, 8, 56, 12, 127, 126, " Please wait ", 4, 0);
  if (Arc.Count >= 300 && Arc.Count % 171 == 0) {
    char text[40];
    snprintf(text, sizeof text, "%5ld files enlisted", static_cast<long>(Arc.Count));
    PutCentred(29, 54, 10, 112, text);
  }
}

}  // namespace

void CloseArchive() {
  if (Arc.In) DosClose(Arc.In);
  Arc.In = nullptr;
}

namespace {

int OpenWith(const char* name, const char* mode) {
  CloseArchive();
  if (name != Prog.ArchivePath) CopyPath(Prog.ArchivePath, sizeof Prog.ArchivePath, name);
  if (Prog.ArchivePath[0] == 0) return 0;
  Arc.In = DosOpen(Prog.ArchivePath, mode);
  if (!Arc.In) return 0;
  char magic[10] = {};
  int32_t got = DosRead(Arc.In, magic, 4);
  if (got != 4) return 0;
  return memcmp(magic, "TIVA", 5) == 0 ? 1 : 0;
}

}  // namespace

int OpenArchive(const char* name) {
  return OpenWith(name, "rb");
}

int OpenArchiveForUpdate(const char* name) {
  return OpenWith(name, "rb+");
}

int OpenArchiveEntry(const PanelEntry& e) {
  char name[16];
  PanelEntryName(name, e, 0);
  return OpenArchive(name);
}

int OpenArchiveIndex(uint32_t index) {
  if (!Panel.Items || Panel.Last < 0 || index > static_cast<uint32_t>(Panel.Last)) return 0;
  return OpenArchiveEntry(Panel.Items[index]);
}

int ReadMainHeader() {
  if (!Arc.In) return 1;
  if (DosSeek(Arc.In, 0, 0) != 0) return 1;
  uint8_t bytes[ARH_SIZE];
  if (DosRead(Arc.In, bytes, ARH_SIZE) != static_cast<int32_t>(ARH_SIZE)) return 1;
  ArhFromBytes(bytes, &Arc.Main);
  if (bytes[10] != ComputeArhHeaderCRC(bytes)) return 1;
  Arc.Commented = Arc.Main._Commented;
  Arc.Version = Arc.Main._Version;
  Arc.Protected = Arc.Main._PassWord;
  Arc.VolCode = Arc.Main._Vol;
  Arc.Locked = static_cast<uint8_t>(Arc.Main._Locked - PEL_UNLOCKED);
  if (Op.Updating) {
    if (Arc.Main._Vol != 0) {
      MessageBox("Volume Information", "Cannot Be MODIFIED");
      return 1;
    }
    if (Arc.Protected || Prog.PasswordOn) {
      MessageBox("Can not UPDATE PROTECTED archives", "or non protected with new password");
      return 1;
    }
  }
  return 0;
}

int BeginWalk(int countEntries) {
  Arc.WalkPos = 0;
  Arc.LastFlag = FLAG_WHOLE;
  if (countEntries) Arc.Count = 1;
  Arc.TotalSize = 0;
  Arc.TotalPacked = 0;
  if (ReadMainHeader() != 0) {
    CloseArchive();
    return -1;
  }
  return 0;
}

int SeekNextEntry() {
  if (!Arc.In) return -1;
  // A header past the 32-bit range cannot be: the walk ends there.
  if (Arc.WalkPos > 0xFFFFFFFFu - ARH_SIZE) return -1;
  return DosSeekTo(Arc.In, ARH_SIZE + Arc.WalkPos);
}

int WalkEndDamaged() {
  if (!Arc.In) return 0;
  uint32_t size;
  if (DosGetSize(Arc.In, &size) != 0) return 0;
  uint64_t at = static_cast<uint64_t>(ARH_SIZE) + Arc.WalkPos;
  if (at == size) return 0;
  // A first or middle portion runs to its volume's end; its _NextFile does
  // not lead to a header of this volume.
  if (Arc.LastFlag == FLAG_FIRST || Arc.LastFlag == FLAG_MIDDLE) return 0;
  return 1;
}

int ReadEntryHeader(char* name) {
  memset(&Arc.Entry, 0, 4);
  memset(name, 0, ENTRY_NAME_SIZE);
  if (!Arc.In) return 1;
  uint8_t bytes[KLM_SIZE];
  if (DosRead(Arc.In, bytes, KLM_SIZE) != static_cast<int32_t>(KLM_SIZE)) return 1;
  KlmFromBytes(bytes, &Arc.Entry);
  if (CheckKlmHeader(Arc.Entry) != 0) return 1;
  // A length that does not reach past its own header and name would keep the
  // walk on this header for ever.
  if (Arc.Entry._NextFile < KLM_SIZE + Arc.Entry._NamLen) return 1;
  if (Arc.Entry._NamLen &&
      DosRead(Arc.In, name, Arc.Entry._NamLen) != static_cast<int32_t>(Arc.Entry._NamLen))
    return 1;
  memcpy(Arc.EntryName, name, ENTRY_NAME_SIZE);
  Arc.LastFlag = static_cast<int8_t>(Arc.Entry._Flag);
  return 0;
}

int ReadNextEntry(PanelEntry* rec, char* name, int seekAfter) {
  uint32_t here = 0;
  if (!Arc.In || DosGetPos(Arc.In, &here) != 0) return -1;
  Arc.HeaderPos = here;
  char local[ENTRY_NAME_SIZE];
  if (ReadEntryHeader(local) != 0) return -1;
  memcpy(name, local, ENTRY_NAME_SIZE);
  if (CheckAbort("Abort EnListing ?", 0) == 1) {
    Arc.EnlistAborted = 1;
    return -1;
  }
  const KLM_Header& h = Arc.Entry;
  rec->Date = h._Date;
  rec->Size = h._SizeCom;
  rec->Position = Arc.HeaderPos;
  Arc.TotalSize += h._SizeCom;
  uint32_t packed = EntryDataLength(h);
  Arc.TotalPacked += packed;

  uint32_t a = packed, b = h._SizeCom;
  if (packed > 4000000u) {
    a = packed / 1000u;
    b = h._SizeCom / 1000u;
  }
  if (b == 0) b = 1;
  rec->Ratio = static_cast<int8_t>(static_cast<uint8_t>((a * 100u / b) % 256u));
  rec->Tenths = static_cast<uint8_t>((a * 1000u / b) % 10u);
  // The byte keeps only the percentage modulo 256: an entry that grew by a
  // few header bytes (2 bytes packed into 11 make 550 %) would read as 38 %.
  // Whatever reaches its own size is shown as stored, at 100 %.
  if (packed >= h._SizeCom) {
    rec->Ratio = 100;
    rec->Tenths = 0;
  }

  uint32_t next;
  if (NextEntryOffset(Arc.WalkPos, h, &next) != 0) return -1;
  Arc.WalkPos = next;
  if (seekAfter) {
    if (SeekNextEntry() != 0) return -1;
    Arc.Count++;
    ShowEnlistProgress();
  }
  return 0;
}

int EnlistFirst(PanelEntry* rec) {
  char name[ENTRY_NAME_SIZE];
  if (BeginWalk(1) != 0) return -1;
  if (SeekNextEntry() != 0) return -1;
  do {
    if (ReadNextEntry(rec, name, 1) != 0) return -1;
  } while (Op.ArchiveDir[0] && !StartsWithUpper(name, Op.ArchiveDir));
  FillFromName(rec, name);
  return 0;
}

int EnlistNext(PanelEntry* rec) {
  char name[ENTRY_NAME_SIZE];
  for (;;) {
    if (ReadNextEntry(rec, name, 1) != 0) return -1;
    if (Op.ArchiveDir[0] && !StartsWithUpper(name, Op.ArchiveDir)) continue;
    // The same directory as the record just added: one record is enough. The
    // component is compared whole, so DIR\ does not hide SUBDIR\ or X\DIR\.
    if (strchr(Arc.LastAdded, '\\')) {
      Component c;
      CutComponent(name, &c);
      if (c.IsDir && EqualUpper(c.Key, Arc.LastAdded)) continue;
    }
    FillFromName(rec, name);
    return 0;
  }
}

int EnlistNextNew(PanelEntry* rec, const PanelEntry* panel, uint32_t count) {
  for (;;) {
    if (EnlistNext(rec) != 0) return -1;
    int seen = 0;
    for (uint32_t k = 0; k < count && !seen; k++)
      seen = strcmp(panel[k].Name, rec->Name) == 0 && strcmp(panel[k].Ext, rec->Ext) == 0;
    if (!seen) return 0;
  }
}

void PanelEntryName(char* out, const PanelEntry& e, int addBackslash) {
  char name[9], ext[4];
  memcpy(name, e.Name, 9);
  name[8] = 0;
  memcpy(ext, e.Ext, 4);
  ext[3] = 0;
  strcpy(out, name);
  if (ext[0]) {
    strcat(out, ".");
    strcat(out, ext);
  }
  if (addBackslash) strcat(out, "\\");
}

uint32_t PanelEntryPacked(const PanelEntry& e) {
  uint32_t permille = static_cast<uint32_t>(static_cast<uint8_t>(e.Ratio)) * 10u + e.Tenths;
  if (e.Size > 1000000u) return e.Size / 1000u * permille;
  return e.Size * permille / 1000u;
}
