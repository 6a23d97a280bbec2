// Arbitrary host names and DOS paths through naming and resolution: every
// listed DOS name is a unique 8.3 name that leads back to its own host file,
// and no DOS path resolves outside its drive's directory.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace {

std::string Root;

void Empty();

// The drive's folder goes with the process.
void RemoveRoot() {
  Empty();
  rmdir(Root.c_str());
}

void Prepare() {
  if (!Root.empty()) return;
  char tmpl[] = "/tmp/fzdosXXXXXX";
  if (!mkdtemp(tmpl)) abort();
  Root = tmpl;
  atexit(RemoveRoot);
  setenv("PEL_DRIVES", ("D=" + Root).c_str(), 1);
}

void Empty() {
  DIR* d = opendir(Root.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
      std::string p = Root + "/" + e->d_name;
      if (unlink(p.c_str()) != 0) rmdir(p.c_str());
    }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  Empty();
  DosResetDrives();
  // Lines: up to eight host names (a leading '/' makes a directory), then a
  // DOS path.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && size < 4096; i++) {
    if (data[i] == '\n')
      lines.emplace_back();
    else if (data[i])
      lines.back() += (char)data[i];
  }
  std::string path = lines.back();
  lines.pop_back();
  std::set<std::string> made;
  for (size_t i = 0; i < lines.size() && i < 8; i++) {
    std::string name = lines[i];
    bool dir = !name.empty() && name[0] == '/';
    if (dir) name.erase(0, 1);
    if (name.empty() || name.size() > 200 || name.find('/') != std::string::npos || name == "." ||
        name == "..")
      continue;
    std::string host = Root + "/" + name;
    int fd = dir ? -1 : creat(host.c_str(), 0666);
    if (fd >= 0) close(fd);
    if (dir ? mkdir(host.c_str(), 0777) == 0 : fd >= 0) made.insert(name);
  }
  // Every listed name is unique, short, and resolves to a distinct host entry.
  std::set<std::string> dosNames, hosts;
  DosFindData fd;
  for (int r = DosFindFirst("D:\\*.*", 0x37, &fd); r == 0; r = DosFindNext(&fd)) {
    size_t n = strnlen(fd.name, sizeof fd.name);
    if (n == 0 || n > 12 || !dosNames.insert(fd.name).second) abort();
    char host[8192];
    if (DosToHostPath((std::string("D:\\") + fd.name).c_str(), host, sizeof host) != 0) abort();
    if (!hosts.insert(host).second) abort();
    if (strncmp(host, Root.c_str(), Root.size()) != 0) abort();
  }
  if (dosNames.size() > made.size()) abort();
  // Any path stays on its drive.
  char host[8192];
  std::string dos = "D:" + path;
  if (DosToHostPath(dos.c_str(), host, sizeof host) == 0) {
    if (strncmp(host, Root.c_str(), Root.size()) != 0 ||
        (host[Root.size()] && host[Root.size()] != '/'))
      abort();
  }
  if (DosFindFirst(dos.c_str(), 0x37, &fd) == 0) DosFindClose(&fd);
  return 0;
}
