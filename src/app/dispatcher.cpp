// Command dispatch: the command, its switches and operands, and the usage.
#include "app/dispatcher.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/listing.h"
#include "catalogue/masks.h"
#include "catalogue/panel.h"
#include "drivers/collect.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/ui_support.h"
#include "records/globals.h"
#include "shell/frontends.h"
#include "ui/dialogs.h"
#include "ui/screen.h"

namespace {

const char* const ProductTitle = "PEL Archiver ";
const char* const VersionText = "Ver 1.02";
const char* const DateText = "[Oct 17 1997]";
const char* const ProducerLine = "file archiver for DOS";

// Line 15 ends in a line feed alone.
const char* const UsageText =
    "\r\n"
    "Usage:   PEL <command> -<switch 1> ... -<switch N> <archive> <files...>                  "
    "<path_to_extract>\r\n"
    "         or  PEL\r\n"
    "\r\n"
    " <Commands>\r\n"
    " a  Add files to archive           u  Update files in archive\r\n"
    " f  Freshen files in archive       m  Move to archive\r\n"
    " x  Extract files with full path   e  Extract archive files\r\n"
    " d  Delete archive files           v  Verbosely list contents of archive\r\n"
    " l  List contents of archive       en Enters the specified archive\r\n"
    " t  Test archive files             k  Lock Archive\r\n"
    " ?  [ -?, -H, -h, /?, /H, /h]  Shows this help\r\n"
    "\r\n"
    "<Switches>\r\n"
    "\n"
    " r  Recurse subdirectories\r\n"
    " y  Assume YES on all queries       n  Assume NO on all queries\r\n"
    " c'file'  Set 'file' as commentary  p'passw' Set the password\r\n"
    " o+ Overwrite existing files        o- Do not overwrite existing files\r\n"
    " m<0..7> Compression level 0 = Fastest... 3 = Normal(default)... 7 = Max\r\n"
    " v<1..9> Set Volume 1=Auto, 2=50K, 3=100K..., 6=720K, 7=1.2M, 8=1.44M, 9=2.88M\r\n";

// The characters from the fourth to the second-to-last of a switch argument
// (the text after its dash from the third on), cut to 79; empty when the
// argument is too short to hold a value.
void SwitchValue(const char* text, char* out, size_t room) {
  size_t len = strlen(text);
  out[0] = 0;
  if (len < 3) return;
  size_t n = len - 3;  // from index 2 up to index len - 2
  if (n > 79) n = 79;
  if (n > room - 1) n = room - 1;
  memcpy(out, text + 2, n);
  out[n] = 0;
}

void Slashes(char* s) {
  for (; *s; s++)
    if (*s == '/') *s = '\\';
}

// Folds "." and ".." components of a path that starts with "X:\".
void FoldDots(char* path) {
  if (strlen(path) < 3) return;
  char out[2048];
  size_t o = 3;
  memcpy(out, path, 3);
  const char* p = path + 3;
  while (*p) {
    const char* sep = strchr(p, '\\');
    size_t len = sep ? static_cast<size_t>(sep - p) : strlen(p);
    if (len == 0 || (len == 1 && p[0] == '.')) {
      // an empty or "." component adds nothing
    } else if (len == 2 && p[0] == '.' && p[1] == '.') {
      if (o > 3) {
        o--;  // the separator behind the last component
        while (o > 3 && out[o - 1] != '\\') o--;
      }
    } else if (o + len + 1 < sizeof out) {
      memcpy(out + o, p, len);
      o += len;
      if (sep) out[o++] = '\\';
    }
    p += len;
    if (*p) p++;
  }
  out[o] = 0;
  strcpy(path, out);
}

// The drive of the current path ("C:").
void CurrentDrive(char* out) {
  out[0] = static_cast<char>('A' + DosGetDrive());
  out[1] = ':';
  out[2] = 0;
}

// Copies a file mask typed by the user into `out`: "/" as "\", and a
// path from the root gets the current drive in front.
void TypedPath(const char* text, char* out, size_t room) {
  char buf[1024];
  snprintf(buf, sizeof buf, "%s", text);
  Slashes(buf);
  if (buf[0] == '\\') {
    char drive[3];
    CurrentDrive(drive);
    snprintf(out, room, "%.2s%.1000s", drive, buf);
  } else {
    snprintf(out, room, "%s", buf);
  }
}

int Contains(const char* s, const char* set) {
  return strpbrk(s, set) != nullptr;
}

int HasWildcard(const char* s) {
  return strpbrk(s, "*?") != nullptr;
}

// The last component of a DOS path (after its last "\" or its drive).
const char* LastPart(const char* path) {
  const char* slash = strrchr(path, '\\');
  if (slash) return slash + 1;
  return path[0] && path[1] == ':' ? path + 2 : path;
}

// The path rebuilt component by component: its drive and leading "\" as
// they are, each component as `part` makes it (nothing drops it), with the
// "\" that followed it.
template <typename Part>
std::string RebuildPath(const char* path, Part part) {
  std::string out;
  const char* p = path;
  if (p[0] && p[1] == ':') {
    out.append(p, 2);
    p += 2;
  }
  if (*p == '\\') {
    out.push_back('\\');
    p++;
  }
  while (*p) {
    size_t n = strcspn(p, "\\");
    int sep = p[n] == '\\';
    std::string made;
    if (part(out, std::string(p, n), &made)) {
      out += made;
      if (sep) out.push_back('\\');
    }
    p += n + (sep ? 1 : 0);
  }
  return out;
}

// "." components add nothing to a path: ".\NAME" is NAME, "A\.\B" is A\B,
// and "." alone is the current directory ("").
void DropDotComponents(char* path) {
  std::string out =
      RebuildPath(path, [](const std::string&, const std::string& c, std::string* made) {
        *made = c;
        return c != ".";
      });
  strcpy(path, out.c_str());
}

constexpr uint8_t FIND_EVERYTHING =
    FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC | FA_ARCH | FA_OVERSIZE;

// The DOS names (8.3 or alias) of the components of a path that exist, so
// that a host name the shell expanded (long, mixed case, a dot-file) finds
// the record the program knows it by. Components with wildcards, "..", and
// those not found stay as typed.
void DosNamesOfPath(char* path, size_t room) {
  std::string out =
      RebuildPath(path, [](const std::string& before, const std::string& c, std::string* made) {
        *made = c;
        if (!c.empty() && c != ".." && !HasWildcard(c.c_str())) {
          DosFindData fd;
          if (DosFindFirst((before + c).c_str(), FIND_EVERYTHING, &fd) == 0) {
            *made = fd.name;
            DosFindClose(&fd);
          }
        }
        return true;
      });
  snprintf(path, room, "%s", out.c_str());
}

int IsDirectoryOnDisk(const char* path) {
  uint8_t attr = 0;
  return path[0] && DosGetAttr(path, &attr) == 0 && (attr & FA_DIREC);
}

int IsFileOnDisk(const char* path) {
  uint8_t attr = 0;
  return path[0] && DosGetAttr(path, &attr) == 0 && !(attr & FA_DIREC);
}

// 1 when the walk of `dir` + `file` would find a file to store: one that
// holds data and is not excepted; with the recurse switch and the mask "*.*"
// the subdirectories count too.
int FindsAFile(const std::string& dir, const char* file, int depth) {
  DosFindData fd;
  int found = DosFindFirst((dir + file).c_str(), FIND_EVERYTHING, &fd);
  int any = 0;
  while (found == 0 && !any) {
    int dots = !strcmp(fd.name, ".") || !strcmp(fd.name, "..");
    if (fd.attrib & FA_DIREC) {
      if (!dots && Prog.Recurse && !strcmp(file, "*.*") && depth < 64)
        any = FindsAFile(dir + fd.name + "\\", file, depth + 1);
    } else if ((fd.size > 0 || (fd.attrib & FA_OVERSIZE)) &&
               !(Setup.Exceptions && IsExcepted(fd.name))) {
      // A file too large to store is found all the same: the run names it.
      any = 1;
    }
    if (!any) found = DosFindNext(&fd);
  }
  if (found == 0) DosFindClose(&fd);
  return any;
}

// The loaded mask finds something to pack (in the current directory).
int MaskFindsFiles() {
  char file[16];
  snprintf(file, sizeof file, "%s.%s", Prog.NameMask, Prog.ExtMask);
  return FindsAFile(Prog.RelDir, file, 0);
}

// Splits and keeps the masks argv[k] for each k in `which` (none: every file).
void KeepMasks(char** argv, const std::vector<int>& which, int mode) {
  ClearFileMasks();
  if (which.empty()) {
    SplitFileMask(nullptr, mode);
    KeepFileMask("*.*");
  }
  for (int k : which) {
    SplitFileMask(argv[k], mode);
    KeepFileMask(argv[k]);
  }
  UseFileMask(0);
}

std::vector<int> Operands(int from, int to) {
  std::vector<int> which;
  for (int k = from; k < to; k++) which.push_back(k);
  return which;
}

// Every mask that chose nothing is named; each counts as a failure.
void ReportUnmatched() {
  for (uint32_t k = 0; k < FileMaskCount(); k++) {
    if (FileMaskHit(k)) continue;
    char line[1200];
    snprintf(line, sizeof line, " No files matching %.1000s ", FileMaskText(k));
    MessageBox(line, "");
  }
}

// The usage text, printed because an operand is missing: a failed run.
void MissingOperand() {
  Usage();
  Prog.Failures++;
}

// Add, update, freshen and move: the operands sharing one source drive are
// packed in one run; operands on another drive (rare) take a run of their
// own on the same archive.
void AddCommand(char** argv, int argc, int n, uint16_t* ran) {
  CompleteArchiveName(Prog.ArchivePath, sizeof Prog.ArchivePath, argv, argc, 2 + n);
  if (!Prog.ArchivePath[0]) return;
  snprintf(Prog.BuildPath, sizeof Prog.BuildPath, "%s", Prog.ArchivePath);
  std::vector<std::vector<int>> groups;
  std::vector<std::string> drives;
  for (int k = 3 + n; k < argc; k++) {
    SplitFileMask(argv[k], MASK_ADD);
    size_t g = 0;
    while (g < drives.size() && drives[g] != Prog.SourceDrive) g++;
    if (g == drives.size()) {
      drives.push_back(Prog.SourceDrive);
      groups.emplace_back();
    }
    groups[g].push_back(k);
  }
  if (groups.empty()) groups.emplace_back();
  int drive = DosGetDrive();
  char dir[1024] = "";
  DosGetCurDir(0, dir, sizeof dir);
  for (size_t g = 0; g < groups.size(); g++) {
    if (g > 0) {
      DosSetDrive(drive);
      char back[1100];
      snprintf(back, sizeof back, "%c:\\%s", 'A' + drive, dir);
      DosChDir(back);
    }
    KeepMasks(argv, groups[g], MASK_ADD);
    ChangeToSourceDir(Prog.SourceDrive);
    // Nothing to pack: no archive is created, and an old one stays as it is.
    int any = 0;
    for (uint32_t k = 0; k < FileMaskCount(); k++) {
      UseFileMask(k);
      if (MaskFindsFiles()) {
        NoteFileMaskHit(k);
        any = 1;
      }
    }
    ReportUnmatched();
    if (!any) continue;
    std::vector<std::string> panelMasks;
    for (uint32_t k = 0; k < FileMaskCount(); k++) {
      UseFileMask(k);
      panelMasks.push_back(Prog.PanelMask);
    }
    LoadPanelFor(panelMasks);
    MarkByMasks(panelMasks);
    UseFileMask(0);
    Prog.ArchiveView = 0;
    if (strpbrk(argv[1], "Mm"))
      MoveFiles();
    else
      AddFiles();
    *ran = 1;
  }
}

// Why the archive could not be had, in the words of the program's boxes.
const char* OpenFailure(int opened, int error, int change) {
  if (opened) return "Archive Header DAMAGED";
  if (Arc.In) return "Is Not a PEL Archive";
  uint8_t attr = 0;
  int exists = DosGetAttr(Prog.ArchivePath, &attr) == 0;
  if (exists && (attr & FA_DIREC)) return "Is a Directory, Not an Archive";
  if (error == DOSERR_FILE_NOT_FOUND || error == DOSERR_PATH_NOT_FOUND ||
      error == DOSERR_INVALID_DRIVE || !exists)
    return "Archive Not Found";
  if (change && (attr & FA_RDONLY)) return "Is Read-Only, Cannot Be MODIFIED";
  if (error == DOSERR_WRITE_PROTECT) return "Write Protected, Cannot Be MODIFIED";
  if (error >= DOSERR_WRITE_PROTECT && error <= DOSERR_GEN_FAILURE) return "Cannot Be READ";
  return "Cannot Be OPENED";
}

// An archive that a command cannot work on: a script reads one line on
// standard error naming the file and the reason; on a screen the error box
// says the same. Either way a failure of the run.
void ReportUnopened(const char* reason) {
  char name[sizeof Prog.ArchivePath];
  PrintableName(name, sizeof name, Prog.ArchivePath);
  if (PlatformBackend() == BACKEND_PLAIN) {
    char line[sizeof name + 80];
    snprintf(line, sizeof line, "PEL: %s: %s\n", name, reason);
    PlatformReport(line);
    Prog.Failures++;
    return;
  }
  ShortenPath(name, 60, 0);
  MessageBox(name, reason);
}

// Opens the archive named on the command line and checks its main header:
// read-only for the commands that only read it, for update for those that
// change it. 1 when it can be worked on; 0 after the reason was reported.
int OpenAndCheck(int change = 0) {
  int opened = change ? OpenArchiveForUpdate(Prog.ArchivePath) : OpenArchive(Prog.ArchivePath);
  int error = DosLastError();
  if (opened && ReadMainHeader() == 0) return 1;
  ReportUnopened(OpenFailure(opened, error, change));
  CloseArchive();
  return 0;
}

}  // namespace

void Usage() {
  ConPrintf("\n%s%s %s, %s ", ProductTitle, VersionText, DateText, ProducerLine);
  ConPuts(UsageText);
}

int ChooseCommand(const char* arg) {
  static const char* const sets[7] = {"Hh?", "AUFMafum", "kK", "tT", "dD", "eExX", "lLvV"};
  for (int k = 0; k < 7; k++)
    if (Contains(arg, sets[k])) return k + 1;
  return CMD_NONE;
}

static int IsEnterCommand(const char* cmd) {
  return ChooseCommand(cmd) == CMD_EXTRACT && cmd[0] && (cmd[1] == 'n' || cmd[1] == 'N');
}

int EntersShell(int argc, char** argv) {
  return argc >= 3 && IsEnterCommand(argv[1]);
}

void ParseSwitch(const char* text) {
  char value[80];
  switch (text[0]) {
    case 'c': {
      Setup.Comment = 1;
      SwitchValue(text, value, sizeof value);
      char typed[1024], full[2048];
      TypedPath(value, typed, sizeof typed);
      // A name with its own drive, or from the root, stands as typed.
      if (strchr(typed, ':')) {
        snprintf(full, sizeof full, "%s", typed);
      } else {
        char path[1024];
        CurrentPath(path, sizeof path);
        snprintf(full, sizeof full, "%s%s", path, typed);
      }
      snprintf(Setup.CommentFile, sizeof Setup.CommentFile, "%.79s", full);
      break;
    }
    case 'm':
      if (text[1] >= '0' && text[1] <= '7') Setup.Level = static_cast<uint8_t>(text[1] - '0');
      break;
    case 'n':
      Prog.Overwrite = 1;
      break;
    case 'o':
      if (text[1] == '+') Prog.Overwrite = 0;
      if (text[1] == '-') Prog.Overwrite = 1;
      break;
    case 'p':
      Prog.PasswordOn = 1;
      SwitchValue(text, value, sizeof value);
      snprintf(Prog.Password, sizeof Prog.Password, "%.79s", value);
      break;
    case 'r':
      Prog.Recurse = 1;
      break;
    case 'v':
      if (text[1] >= '0' && text[1] <= '9') Setup.Volume = static_cast<uint8_t>(text[1] - '0');
      break;
    case 'y':
      Prog.AssumeYes = 1;
      break;
    default:
      break;
  }
}

int CountSwitches(char** argv, int argc) {
  int n = 0;
  // A switch starts with "-": a hyphen inside a name (my-dir/BACKUP) is
  // part of the name.
  for (int k = 2; k < argc && argv[k][0] == '-'; k++) {
    if (argv[k][0]) ParseSwitch(argv[k] + 1);
    n++;
  }
  return n;
}

void CurrentPath(char* out, unsigned room) {
  char dir[1024] = "";
  DosGetCurDir(0, dir, sizeof dir);
  char drive[3];
  CurrentDrive(drive);
  if (dir[0])
    snprintf(out, room, "%s\\%s\\", drive, dir);
  else
    snprintf(out, room, "%s\\", drive);
}

void CompleteArchiveName(char* out, unsigned room, char** argv, int argc, int index) {
  out[0] = 0;
  if (index >= argc || argv[index][0] == 0) return;
  char typed[1024];
  TypedPath(argv[index], typed, sizeof typed);
  char full[2048];
  if (strchr(typed, ':')) {
    snprintf(full, sizeof full, "%s", typed);
  } else {
    char path[1024];
    CurrentPath(path, sizeof path);
    snprintf(full, sizeof full, "%s%s", path, typed);
  }
  // "C:NAME" names the current directory of that drive.
  if (full[0] && full[1] == ':' && full[2] != '\\') {
    char dir[1024] = "";
    int drive = toupper(static_cast<unsigned char>(full[0])) - 'A' + 1;
    DosGetCurDir(drive, dir, sizeof dir);
    char rest[1024];
    snprintf(rest, sizeof rest, "%.1000s", full + 2);
    char letter = full[0];
    snprintf(full, sizeof full, "%c:\\%.1000s%s%.1000s", letter, dir, dir[0] ? "\\" : "", rest);
  }
  FoldDots(full);
  Upper(full);
  // Whatever extension was typed, the archive is .PEL.
  char* base = strrchr(full, '\\');
  base = base ? base + 1 : full;
  char* dot = strrchr(base, '.');
  if (dot) *dot = 0;
  size_t len = strlen(full);
  if (len + 5 < sizeof full) strcpy(full + len, ".PEL");
  snprintf(out, room, "%s", full);
}

void SplitFileMask(const char* mask, int mode) {
  Prog.SourceDrive[0] = 0;
  Prog.RelDir[0] = 0;
  NameParts parts;
  if (!mask) {
    strcpy(Prog.NameMask, "*");
    strcpy(Prog.ExtMask, "*");
    strcpy(Prog.PanelMask, "*.*");
  } else {
    char text[1100];
    TypedPath(mask, text, 1000);
    DropDotComponents(text);
    if (mode == MASK_ADD) DosNamesOfPath(text, 1000);
    size_t len = strlen(text);
    const char* last = LastPart(text);
    if (len == 0 || text[len - 1] == '\\' || (last[0] == 0 && text[len - 1] == ':')) {
      // A directory: its contents.
      strcat(text, "*.*");
    } else if (mode == MASK_ADD && IsDirectoryOnDisk(text)) {
      strcat(text, "\\*.*");
    } else if (!strchr(last, '.') && HasWildcard(last)) {
      // A name mask without a dot matches names with any extension, as a
      // Unix shell's does: "*" alone is every file.
      strcat(text, ".*");
    } else if (!strchr(text, '.') && !(mode == MASK_ADD && IsFileOnDisk(text))) {
      // A bare word is taken as a directory, unless it names a file.
      strcat(text, "\\*.*");
    }
    SplitName(text, &parts);
    snprintf(Prog.SourceDrive, sizeof Prog.SourceDrive, "%s", parts.Drive);
    const char* dir = parts.Dir[0] == '\\' ? parts.Dir + 1 : parts.Dir;
    snprintf(Prog.RelDir, sizeof Prog.RelDir, "%.1000s", dir);
    snprintf(Prog.NameMask, sizeof Prog.NameMask, "%s", parts.Name);
    snprintf(Prog.ExtMask, sizeof Prog.ExtMask, "%s", parts.DotExt);
    if (mode == MASK_ADD) {
      char w[1100];
      snprintf(w, sizeof w, "%s%s", parts.Drive, parts.Dir);
      const char* from = w[0] == '\\' ? w + 1 : w;
      if (strchr(from, ':')) from = strlen(from) >= 3 ? from + 3 : from + strlen(from);
      size_t n = strcspn(from, "\\");
      if (!from[n]) n = 0;  // no directory: no component
      snprintf(Prog.PanelMask, sizeof Prog.PanelMask, "%.*s", static_cast<int>(n), from);
      if (Prog.SourceDrive[0]) strcat(Prog.SourceDrive, "\\");
    } else {
      snprintf(Prog.PanelMask, sizeof Prog.PanelMask, "%s%s", parts.Name, parts.DotExt);
    }
  }
  if (mode == MASK_EXTRACT) {
    size_t n = strlen(Prog.RelDir);
    if (n && Prog.RelDir[n - 1] != '\\' && n + 1 < sizeof Prog.RelDir) strcat(Prog.RelDir, "\\");
  }
  if (!Prog.PanelMask[0])
    snprintf(Prog.PanelMask, sizeof Prog.PanelMask, "%s%s", Prog.NameMask, Prog.ExtMask);
  if (Prog.ExtMask[0] == '.') memmove(Prog.ExtMask, Prog.ExtMask + 1, strlen(Prog.ExtMask));
  Upper(Prog.RelDir);
}

void SetExtractPath(const char* path) {
  if (path) {
    char text[1024];
    snprintf(text, sizeof text, "%.79s", path);
    TypedPath(text, Prog.ExtractTo, sizeof Prog.ExtractTo);
    // "." is the current directory, "./OUT" is OUT.
    DropDotComponents(Prog.ExtractTo);
  } else {
    CurrentPath(Prog.ExtractTo, sizeof Prog.ExtractTo);
  }
}

void ChangeToSourceDir(const char* path) {
  if (!strchr(path, '\\') || !strchr(path, ':')) return;
  DosSetDrive(toupper(static_cast<unsigned char>(path[0])) - 'A');
  DosChDir(path);
}

void Dispatch(char** argv, uint16_t* ran, int argc) {
  Prog.CommandMode = 1;
  ClearFileMasks();
  const char* cmd = argv[1];
  int command = ChooseCommand(cmd);
  int needsArchive = command != CMD_NONE && command != CMD_USAGE && command != CMD_LIST;
  int n = 0;
  // Switches and no archive after them are a missing operand too.
  if (needsArchive && command != CMD_LOCK) n = argc >= 3 ? CountSwitches(argv, argc) : 0;
  if (needsArchive && 2 + n >= argc) {
    MissingOperand();
    MouseHide();
    return;
  }
  switch (command) {
    case CMD_USAGE:
      Usage();
      break;
    case CMD_ADD:
      AddCommand(argv, argc, n, ran);
      break;
    case CMD_LOCK:
      LoadPanelFor({});
      CompleteArchiveName(Prog.ArchivePath, sizeof Prog.ArchivePath, argv, argc, 2);
      if (!OpenAndCheck(1)) break;
      Panel.Last = -1;  // no panel entries
      Prog.ArchiveView = 1;
      LockArchive();
      *ran = 1;
      break;
    case CMD_TEST:
    case CMD_DELETE:
      LoadPanelFor({});
      CompleteArchiveName(Prog.ArchivePath, sizeof Prog.ArchivePath, argv, argc, 2 + n);
      KeepMasks(argv, Operands(3 + n, argc), MASK_TEST);
      if (!OpenAndCheck(command == CMD_DELETE)) break;
      Panel.Last = -1;  // no panel entries
      Prog.ArchiveView = 1;
      if (command == CMD_TEST)
        TestFiles();
      else
        DeleteFiles();
      if (3 + n < argc && FileMaskTests() > 0) ReportUnmatched();
      *ran = 1;
      break;
    case CMD_EXTRACT:
      CompleteArchiveName(Prog.ArchivePath, sizeof Prog.ArchivePath, argv, argc, 2 + n);
      KeepMasks(argv, Operands(3 + n, 4 + n < argc ? 4 + n : argc), MASK_EXTRACT);
      SetExtractPath(4 + n < argc ? argv[4 + n] : nullptr);
      if (!OpenAndCheck()) break;
      if (IsEnterCommand(cmd)) {
        Prog.CommandMode = 0;
        ClearFileMasks();
        NameParts parts;
        SplitName(Prog.ArchivePath, &parts);
        char dir[2048], name[16];
        snprintf(dir, sizeof dir, "%s%s", parts.Drive, parts.Dir);
        snprintf(name, sizeof name, "%s%s", parts.Name, parts.DotExt);
        ChangeToSourceDir(dir);
        ShowPanel(PANEL_DIRECTORY, 1);
        FindByPrefix(name, 0);
        EnterEntry(0);
        Prog.ArchiveView = 1;
        while (MainLoop() != 0) {
        }
      } else {
        if (strpbrk(cmd, "xX")) Prog.FullPaths = 1;
        LoadPanelFor({});
        Prog.ArchiveView = 1;
        ExtractFiles();
        if (3 + n < argc && FileMaskTests() > 0) ReportUnmatched();
      }
      *ran = 1;
      break;
    case CMD_LIST:
      n = CountSwitches(argv, argc);
      CompleteArchiveName(Prog.ArchivePath, sizeof Prog.ArchivePath, argv, argc, 2 + n);
      if (!Prog.ArchivePath[0]) break;
      if (!OpenAndCheck()) break;
      *ran = 0;
      List(cmd[0]);
      break;
    default:
      // No command letter: nothing is done, and the run did not go well.
      Prog.Failures++;
      break;
  }
  MouseHide();
}
