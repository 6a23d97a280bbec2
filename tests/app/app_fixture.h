// A temporary host directory made the current DOS directory, for the
// in-process tests of the command line, the settings file and start-up.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/dos.h"
#include "records/globals.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    char tmpl[] = "/tmp/apXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    host = tmpl;
    char dos[1024];
    ASSERT_EQ(0, DosFromHostPath(host.c_str(), dos, sizeof dos));
    dosDir = dos;
    DosSetDrive(dosDir[0] - 'A');
    ASSERT_EQ(0, DosChDir(dosDir.c_str()));
    ::Setup = Settings{0, 0, 0, 3, 0, 0, {}, {}, 0};
    Prog = {};
    Prog.Overwrite = 3;
    Op = {};
  }
  void TearDown() override {
    ASSERT_EQ(0, system(("rm -rf '" + host + "'").c_str()));
  }
  // The current path as the dispatcher builds it: "C:\...\".
  std::string Cur() const { return dosDir + "\\"; }
  std::string host;
  std::string dosDir;
};
