// The counting walk and the packing walk over the chosen files.
#include "drivers/collect.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/builder.h"
#include "drivers/volume_writer.h"
#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/log.h"
#include "ui/progress.h"

CollectState Collect = {0};

namespace {

constexpr uint8_t FIND_ALL = FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC | FA_ARCH;  // 0x37
constexpr int WORK_BUFFER_SIZE = STORED_NAME_MAX + 1;

const char* LastComponent(const char* path) {
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

int IsDots(const char* name) {
  return !strcmp(name, ".") || !strcmp(name, "..");
}

// Host paths name one file whatever letter case or 8.3 alias the DOS path
// used; two DOS paths are the same file when their host paths are equal.
int SameHostFile(const char* dosPath, const char* host) {
  if (!host[0]) return 0;
  char mine[4096];
  if (DosToHostPath(dosPath, mine, sizeof mine) != 0) return 0;
  return !strcmp(mine, host);
}

// Counts one found file of the directory walk. A file of 4 GB or more is
// named here, once: no entry can hold it, and the packing walk never meets it.
void CountFound(const DosFindData& fd, const char* dirPart) {
  if (fd.attrib & FA_OVERSIZE) {
    char path[1100];
    snprintf(path, sizeof path, "%.1000s%.13s", dirPart, fd.name);
    ReportTooLarge(path);
    return;
  }
  ReportListProgress(1);
  Op.BytesToPack += fd.size;
  if (fd.size == 0) return;
  if (Setup.Exceptions && IsExcepted(fd.name))
    Collect.Excepted++;
  else
    Op.Total++;
}

// A file or directory whose path would not fit the stored-name limit is
// reported and left out; the walk never packs a name it had to cut.
void ReportTooLong(const char* dirPart, const char* name) {
  if (WalkBarrier()) return;
  char path[1100];
  snprintf(path, sizeof path, "%.1000s%.13s", dirPart, name);
  MessageBox("Path too long, left out", path);
  char text[1200];
  snprintf(text, sizeof text, "Path too long, left out %s", path);
  LogError(text);
}

// Packs one found file of the directory walk.
void PackFound(const DosFindData& fd, const char* dirPart) {
  if (Setup.Exceptions && IsExcepted(fd.name)) return;
  Build.SourceDate = fd.date;
  Build.SourceTime = fd.time;
  if (strlen(dirPart) + strlen(fd.name) > static_cast<size_t>(STORED_NAME_MAX)) {
    ReportTooLong(dirPart, fd.name);
    return;
  }
  snprintf(Op.StoredName, sizeof Op.StoredName, "%.900s%s", dirPart, fd.name);
  if (Build.ReplacedCount && WasReplaced(Op.StoredName)) return;
  if (!IsNotArchiveFile(Op.StoredName)) return;
  // The entry the walk found, opened as its listing names it.
  DosFile* in = DosOpenFound(&fd);
  if (!in) {
    if (WalkBarrier()) return;
    MessageBox("Unable to open file", Op.StoredName);
    char text[1100];
    snprintf(text, sizeof text, "Unable to open file%s", Op.StoredName);
    LogError(text);
    return;
  }
  char saved[sizeof Op.CurrentFile];
  snprintf(saved, sizeof saved, "%s", Op.CurrentFile);
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", fd.name);
  PackSource(in, saved);
  NotePacked(Op.StoredName);
  snprintf(Op.CurrentFile, sizeof Op.CurrentFile, "%s", saved);
}

}  // namespace

uint32_t NameCrc(const char* name) {
  char up[1100];
  snprintf(up, sizeof up, "%s", name);
  Upper(up);
  UpdateCrc(nullptr, 0);
  return UpdateCrc(reinterpret_cast<const uint8_t*>(up), static_cast<uint32_t>(strlen(up)));
}

int WasReplaced(const char* stored) {
  uint32_t crc = NameCrc(stored);
  for (uint32_t i = 0; i < Build.ReplacedCount; i++)
    if (Build.Replaced[i] == crc) return 1;
  return 0;
}

uint32_t CountFiles(int32_t last) {
  Op.BytesToPack = 0;
  Op.TotalPacked = 0;
  char pattern[1100];
  if (Prog.CommandMode) {
    for (uint32_t k = 0; k < FileMaskCount(); k++) {
      UseFileMask(k);
      snprintf(pattern, sizeof pattern, "%s%s.%s", Prog.RelDir, Prog.NameMask, Prog.ExtMask);
      Upper(pattern);
      CollectFiles(pattern, 1);
    }
    UseFileMask(0);
    return Op.Total;
  }
  for (int32_t i = 0; i <= last; i++) {
    uint32_t u = static_cast<uint32_t>(i);
    const PanelEntry& e = Panel.Items[u];
    if (!strcmp(e.Name, "..")) continue;
    if (!IsSelected(u)) continue;
    char name[16];
    PanelEntryName(name, e, 0);
    if (IsDirectoryRecord(u)) {
      snprintf(pattern, sizeof pattern, "%s\\*.*", name);
      Upper(pattern);
      CollectFiles(pattern, 1);
    } else if (Setup.Exceptions && IsExcepted(name)) {
      Collect.Excepted++;
    } else if (e.Size != 0) {
      Op.Total++;
      Op.BytesToPack += e.Size;
    }
  }
  return Op.Total;
}

int CollectFiles(const char* pattern, int countOnly) {
  char* work = static_cast<char*>(malloc(WORK_BUFFER_SIZE));
  if (!work) return 0;
  // The pattern's directory part (through the last "\") and its file part.
  const char* file = LastComponent(pattern);
  char dirPart[1100];
  snprintf(dirPart, sizeof dirPart, "%.*s", static_cast<int>(file - pattern), pattern);
  size_t relLen = strlen(Prog.RelDir);

  DosFindData fd;
  int found = DosFindFirst(pattern, countOnly ? FIND_ALL | FA_OVERSIZE : FIND_ALL, &fd);
  while (found == 0 && (Op.Stop == 0 || Op.Stop == 7)) {
    if (WalkCheckAbort() == 1) {
      DosFindClose(&fd);
      break;
    }
    Op.StoredName[0] = 0;
    // "." and ".." are skipped by name: a search at a drive's root has
    // neither, and its first two entries are real ones.
    if (IsDots(fd.name)) {
      found = DosFindNext(&fd);
      continue;
    }
    if (fd.attrib & FA_DIREC) {
      int n = snprintf(work, WORK_BUFFER_SIZE, "%s%s\\", dirPart, fd.name);
      int skip = n < 0 || n >= WORK_BUFFER_SIZE;
      if (skip && !countOnly) ReportTooLong(dirPart, fd.name);
      if (!skip && Prog.CommandMode) {
        if (strcmp(file, "*.*") && strcmp(work, Prog.RelDir)) skip = 1;
        if (strncmp(work, Prog.RelDir, relLen)) skip = 1;
      }
      if (!skip) {
        size_t len = strlen(work);
        if (len + strlen(file) >= static_cast<size_t>(WORK_BUFFER_SIZE)) {
          if (!countOnly) ReportTooLong(dirPart, fd.name);
          skip = 1;
        } else {
          strcpy(work + len, file);
        }
      }
      if (!skip && !(Prog.CommandMode && !Prog.Recurse)) CollectFiles(work, countOnly);
    } else if (countOnly) {
      CountFound(fd, dirPart);
    } else {
      PackFound(fd, dirPart);
    }
    found = DosFindNext(&fd);
  }
  free(work);
  return 1;
}

int IsExcepted(const char* name) {
  NameParts parts;
  SplitName(name, &parts);
  char key[8];
  snprintf(key, sizeof key, " %s,", parts.Ext);
  Upper(key);
  char list[sizeof Setup.ExceptionList + 1];
  snprintf(list, sizeof list, "%s", Setup.ExceptionList);
  Upper(list);
  return strstr(list, key) != nullptr;
}

int IsNotArchiveFile(const char* name) {
  char up[1100];
  snprintf(up, sizeof up, "%s", name);
  Upper(up);
  if (!strcmp(up, Prog.ArchivePath)) return 0;
  // The run's own temporary file, another run's, or a leftover of a killed
  // one: none is a file of the user's.
  if (IsTempFileName(LastComponent(up))) return 0;
  if (IsChainVolume(name)) return 0;
  // The archive being written, however the walk reached it: only a name the
  // directory lists it under can be it, and then the host paths decide.
  if (Build.TargetListed[0] && !strcmp(LastComponent(up), Build.TargetListed) &&
      SameHostFile(name, Build.TargetHost))
    return 0;
  return 1;
}

void ReportListProgress(int periodic) {
  if (periodic && Op.Total % 345 != 0) return;
  ConPrintf("Building list : ");
  ConPrintf(" %ld found, ", static_cast<long>(Op.Total + Collect.Excepted));
  ConPrintf(" %u excepted.\r", static_cast<unsigned>(Collect.Excepted));
  ConPrintf("\r");
}
