// Loading and saving the settings file.
#include "app/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "records/globals.h"
#include "ui/log.h"
#include "ui/screen.h"

namespace {

// The settings file's name in the program's directory.
constexpr const char* SETTINGS_FILE = "PEL_.cfg";

// Reads a length byte and that many bytes into an 80-byte text. A short file
// leaves what it does not hold as it was; a full read ends the text there,
// and a length of 0 is a full read of an empty text.
void ReadText(DosFile* f, char* field) {
  uint8_t len = 0;
  if (DosRead(f, &len, 1) != 1) return;
  char buf[256];
  int32_t got = len ? DosRead(f, buf, len) : 0;
  if (got < 0 || (got == 0 && len > 0)) return;
  uint32_t keep = static_cast<uint32_t>(got) < 79 ? static_cast<uint32_t>(got) : 79;
  memcpy(field, buf, keep);
  if (got == len) field[keep] = 0;
  field[79] = 0;
}

void WriteText(DosFile* f, const char* text) {
  size_t n = strnlen(text, 79);
  uint8_t len = static_cast<uint8_t>(n);
  DosWrite(f, &len, 1);
  DosWrite(f, text, static_cast<uint32_t>(n));
}

}  // namespace

void SettingsPath(char* out, unsigned room) {
  char dir[1024] = "";
  if (DosProgramDir(dir, sizeof dir) != 0) dir[0] = 0;
  snprintf(out, room, "%s%s", dir, SETTINGS_FILE);
}

void LoadSettingsFrom(const char* path) {
  DosFile* f = DosOpen(path, "rb");
  if (!f) return;
  uint8_t rec[6] = {Setup.Log, Setup.Comment, Setup.Exceptions,
                    Setup.Level, Setup.Volume, Setup.Reserved};
  // A file shorter than the record replaces only the bytes it holds.
  DosRead(f, rec, sizeof rec);
  Setup.Reserved = rec[5];
  if (rec[0]) {
    SwitchLog(0);
    Setup.Log = ErrorLog.On;
  }
  if (rec[1]) Setup.Comment = 1;
  if (rec[2]) Setup.Exceptions = 1;
  Setup.Level = rec[3] <= 7 ? rec[3] : 7;
  Setup.Volume = rec[4] <= 10 ? rec[4] : 10;
  if (Setup.Comment) ReadText(f, Setup.CommentFile);
  if (Setup.Exceptions) {
    ReadText(f, Setup.ExceptionList);
    Setup.ExceptionsLoaded = 1;
  }
  DosClose(f);
}

void SaveSettingsTo(const char* path) {
  DosFile* f = DosOpen(path, "wb+");
  if (!f) return;
  uint8_t rec[6] = {Setup.Log, Setup.Comment, Setup.Exceptions,
                    Setup.Level, Setup.Volume, Setup.Reserved};
  DosWrite(f, rec, sizeof rec);
  if (Setup.Comment) WriteText(f, Setup.CommentFile);
  if (Setup.Exceptions) WriteText(f, Setup.ExceptionList);
  DosClose(f);
}

void LoadSettings() {
  if (!DosProgramDirMayHold(SETTINGS_FILE)) return;
  char path[1100];
  SettingsPath(path, sizeof path);
  LoadSettingsFrom(path);
}

void SaveSettings() {
  OpenWindow(28, 8, 54, 12, 127, 126, " Please wait ", 10, 0);
  PutCentred(28, 54, 10, 127, " Saving Setup ... ");
  char path[1100];
  SettingsPath(path, sizeof path);
  SaveSettingsTo(path);
  Delay(200);
  CloseWindow(28, 8, 54, 12, 10);
}
