// Helpers for the DOS service tests: a fresh host directory mapped as a
// drive through PEL_DRIVES, and small host-side file makers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/dos.h"

// A temporary directory, removed with everything in it at the end.
struct TempDir {
  std::string Path;
  TempDir() {
    char tmpl[] = "/tmp/pel_dos_XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::string cmd = "chmod -R u+w '" + Path + "' 2>/dev/null; rm -rf '" + Path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", Path.c_str());
  }
  std::string operator/(const std::string& rel) const { return Path + "/" + rel; }
};

inline void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool HostExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Maps the drive map and forgets every current directory and alias.
inline void MapDrives(const std::string& map) {
  setenv("PEL_DRIVES", map.c_str(), 1);
  DosResetDrives();
  DosResetFaults();
  DosSetCriticalHandler(nullptr);
}
