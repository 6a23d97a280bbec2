// The one host call the converter makes itself: the DOS file services know
// no execute permission (on DOS the extension made a program), but here a
// self-extracting file must carry it to be run.
#include "sfx/host_mode.h"

#include <sys/stat.h>

#include "platform/dos.h"

int MakeRunnable(const char* dosPath) {
  char host[4096];
  if (DosToHostPath(dosPath, host, sizeof host) != 0) return 1;
  return chmod(host, 0755) == 0 ? 0 : 1;
}
