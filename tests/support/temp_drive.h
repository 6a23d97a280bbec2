// A fresh temporary host folder mapped as drive T: and made current, the
// files the panel and shell tests put into it, and the panel read back as
// the names it shows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/panel.h"
#include "format/format.h"
#include "platform/dos.h"

namespace support {

// Makes /tmp/PREFIX-XXXXXX, maps it as T: and makes T:\ current; *root gets
// the host path.
inline bool MapTempDrive(const std::string& prefix, std::string* root) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  std::vector<char> tmpl(pattern.begin(), pattern.end());
  tmpl.push_back(0);
  if (!mkdtemp(tmpl.data())) return false;
  *root = tmpl.data();
  setenv("PEL_DRIVES", ("T=" + *root).c_str(), 1);
  DosResetDrives();
  DosSetDrive('T' - 'A');
  return DosChDir("T:\\") == 0;
}

// Removes the folder with everything in it and forgets the mapping.
inline bool UnmapTempDrive(const std::string& root) {
  bool removed = system(("rm -rf '" + root + "'").c_str()) == 0;
  unsetenv("PEL_DRIVES");
  DosResetDrives();
  return removed;
}

// A file of `size` bytes 'x' at root/rel.
inline void PutSizedFile(const std::string& root, const std::string& rel, size_t size) {
  FILE* f = fopen((root + "/" + rel).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string bytes(size, 'x');
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline void MakeHostDir(const std::string& root, const std::string& rel) {
  std::string cmd = "mkdir -p '" + root + "/" + rel + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// An archive whose entries carry no data: enough for enlisting and browsing.
inline void PutBareArchive(const std::string& root, const std::string& rel,
                           const std::vector<std::string>& names, int commented = 0) {
  std::string bytes;
  ARH_Header h;
  FillArhHeader(&h, 0, static_cast<uint8_t>(commented), 0, 0);
  uint8_t raw[ARH_SIZE];
  ArhToBytes(h, raw);
  bytes.append(reinterpret_cast<char*>(raw), ARH_SIZE);
  for (const std::string& n : names) {
    KLM_Header k = {};
    k._NamLen = static_cast<uint8_t>(n.size());
    k._SizeCom = 100;
    k._NextFile = KLM_SIZE + k._NamLen;
    SealKlmHeader(&k);
    uint8_t kb[KLM_SIZE];
    KlmToBytes(k, kb);
    bytes.append(reinterpret_cast<char*>(kb), KLM_SIZE);
    bytes += n;
  }
  FILE* f = fopen((root + "/" + rel).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The panel's records as their names.
inline std::vector<std::string> PanelNames() {
  std::vector<std::string> out;
  for (int32_t i = 0; i <= Panel.Last; i++) {
    char name[16];
    PanelEntryName(name, Panel.Items[i], IsDirectoryRecord(static_cast<uint32_t>(i)));
    out.push_back(name);
  }
  return out;
}

}  // namespace support
