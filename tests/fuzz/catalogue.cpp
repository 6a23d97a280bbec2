// Arbitrary archive bytes through open, walk, enlisting and both listings:
// every walk must end, and nothing may read or write out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/listing.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"

namespace {

// Each input overwrites one scratch file, which is then reopened for each of the two listings and
// two enlisting passes, so each starts from a newly opened archive. An input that OpenArchive
// refuses skips that pass.
std::string DosName;
std::string HostDir;

// rmdir removes only an empty directory, so the file goes first.
void RemoveScratch() {
  unlink((HostDir + "/F.PEL").c_str());
  rmdir(HostDir.c_str());
}

// Runs once per process. If the scratch directory or the DOS path cannot be made, DosName stays
// empty and every input returns at once.
void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  PlatformStartHeadless();
  char tmpl[] = "/tmp/fzXXXXXX";
  if (!mkdtemp(tmpl)) return;
  HostDir = tmpl;
  atexit(RemoveScratch);
  std::string host = HostDir + "/F.PEL";
  char dos[1024];
  FILE* f = fopen(host.c_str(), "wb");
  if (f) fclose(f);
  if (DosFromHostPath(host.c_str(), dos, sizeof dos) == 0) DosName = dos;
}

void Enlist(const char* dir) {
  snprintf(Op.ArchiveDir, sizeof Op.ArchiveDir, "%s", dir);
  PanelEntry panel[64];
  uint32_t count = 0;
  PanelEntry rec = {};
  int more = EnlistFirst(&rec);
  while (more == 0) {
    // Records past the 64th are still named and measured but not kept, so the walk goes on without
    // overrunning the panel.
    if (count < 64) panel[count++] = rec;
    char name[32];
    PanelEntryName(name, rec, 1);
    (void)PanelEntryPacked(rec);
    more = EnlistNextNew(&rec, panel, count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  if (DosName.empty()) return 0;
  CloseArchive();
  DosFile* f = DosOpen(DosName.c_str(), "wb");
  if (!f) return 0;
  DosWrite(f, data, static_cast<uint32_t>(size));
  DosClose(f);

  HeadlessClearTranscript();
  if (OpenArchive(DosName.c_str())) List('l');
  if (OpenArchive(DosName.c_str())) List('v');
  if (OpenArchive(DosName.c_str())) Enlist("");
  // Inside the first directory the root view showed, if any.
  if (OpenArchive(DosName.c_str())) Enlist("DIR\\");
  CloseArchive();
  return 0;
}
