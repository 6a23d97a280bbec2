// Start-up: the aligned allocator, the work buffers, the out-of-memory end
// and the exit routine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/startup.h"
#include "records/globals.h"

namespace {

TEST(Startup, AlignedBlocksAreWholeAndAligned) {
  void* blocks[6];
  const uint32_t sizes[6] = {2, 4, 1, 8, 2, 4};
  for (int k = 0; k < 6; k++) {
    blocks[k] = AlignedAlloc(1000 + k, sizes[k]);
    ASSERT_NE(nullptr, blocks[k]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(blocks[k]) % 16);
    memset(blocks[k], 0xA5, (1000 + k) * sizes[k]);  // the whole block is ours
  }
  for (void* b : blocks) AlignedFree(b);
}

TEST(Startup, WorkBuffersInOrderAndFailure) {
  Heap.FailAt = 0;
  ASSERT_EQ(0, AllocateWorkBuffers());
  const uint32_t bytes[6] = {32832, 18432, 65536, 65536, 65536, 65536};
  for (int k = 0; k < 6; k++) {
    ASSERT_NE(nullptr, *WorkBuffer(k));
    memset(*WorkBuffer(k), 0, bytes[k]);
  }
  FreeWorkBuffers();
  for (int k = 0; k < 6; k++) EXPECT_EQ(nullptr, *WorkBuffer(k));

  // The third request fails: the first two stay for Exit to free.
  Heap.FailAt = Heap.Calls + 3;
  EXPECT_EQ(1, AllocateWorkBuffers());
  EXPECT_NE(nullptr, *WorkBuffer(0));
  EXPECT_NE(nullptr, *WorkBuffer(1));
  EXPECT_EQ(nullptr, *WorkBuffer(2));
  Heap.FailAt = 0;
  FreeWorkBuffers();
}

std::string ReadAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The whole program with its fourth work buffer refused.
void RunOutOfMemory(const char* path) {
  // Standard output goes to the file, so the plain back-end is chosen.
  if (!freopen(path, "w", stdout)) _exit(99);
  char* argv[3] = {const_cast<char*>("pel"), const_cast<char*>("qq"), nullptr};
  Heap.FailAt = Heap.Calls + 4;
  PelMain(2, argv);
}

void ExitTwice() {
  Prog.Exiting = 1;  // a handler called Exit while it was running
  Exit(7);
}

TEST(StartupDeath, NotEnoughMemoryEndsWithStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again, so the file name must be fixed.
  const std::string out = std::string(PEL_BIN_DIR) + "/startup_not_enough.out";
  const char* path = out.c_str();
  unlink(path);
  EXPECT_EXIT(RunOutOfMemory(path), ::testing::ExitedWithCode(2), "");
  EXPECT_EQ("\nNot Enough\n", ReadAll(path));
  unlink(path);
}

TEST(StartupDeath, ExitEndsOnceAndGuardsReentry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Exit(1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ExitTwice(), ::testing::ExitedWithCode(7), "");
}

}  // namespace

#include "app/app_fixture.h"
#include "drivers/builder.h"
#include "support/archive_builder.h"

namespace {

class WriteFault : public TempDirTest {};

TEST_F(WriteFault, TemporaryFileName) {
  char out[128];
  TemporaryFileName(out, sizeof out, "C:\\WORK\\A.PEL");
  EXPECT_STREQ("C:\\WORK\\PEL_1890.)1(", out);
  TemporaryFileName(out, sizeof out, "A.PEL");
  EXPECT_STREQ("PEL_1890.)1(", out);
}

// A partial archive never takes the archive's name: the temporary file the
// run made goes. One of the same form that another run is writing (here the
// first choice, taken before this run began) stays as it is.
TEST_F(WriteFault, PartialNewArchiveIsRemovedAndExitIsTwo) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps this directory
  ASSERT_TRUE(fixture::WriteHostFile(host + "/PEL_1890.)1(", {'T', 'I', 'V', 'A'}));
  snprintf(Prog.ArchivePath, sizeof Prog.ArchivePath, "%s\\NEW.PEL", dosDir.c_str());
  snprintf(Prog.BuildPath, sizeof Prog.BuildPath, "%s", Prog.ArchivePath);
  ASSERT_EQ(0, CreateTempFile());
  EXPECT_NE(nullptr, strstr(Build.TempPath, "PEL_1891.)1(")) << Build.TempPath;
  ASSERT_EQ(0, access((host + "/PEL_1891.)1(").c_str(), F_OK));
  EXPECT_EXIT(WriteFailureAbort(), ::testing::ExitedWithCode(2), "");
  EXPECT_NE(0, access((host + "/NEW.PEL").c_str(), F_OK));
  EXPECT_NE(0, access((host + "/PEL_1891.)1(").c_str(), F_OK));
  EXPECT_EQ(0, access((host + "/PEL_1890.)1(").c_str(), F_OK));
  RemoveTempFile();
}

TEST_F(WriteFault, ExistingArchiveIsNotReplaced) {
  GTEST_FLAG_SET(death_test_style, "fast");
  ASSERT_TRUE(fixture::WriteHostFile(host + "/PEL_1890.)1(", {'N', 'E', 'W'}));
  ASSERT_TRUE(fixture::WriteHostFile(host + "/OLD.PEL", {'O', 'L', 'D', '!'}));
  snprintf(Prog.ArchivePath, sizeof Prog.ArchivePath, "%s\\OLD.PEL", dosDir.c_str());
  EXPECT_EXIT(WriteFailureAbort(), ::testing::ExitedWithCode(2), "");
  FILE* f = fopen((host + "/OLD.PEL").c_str(), "rb");
  ASSERT_NE(nullptr, f);
  char bytes[8] = {};
  EXPECT_EQ(4u, fread(bytes, 1, 8, f));
  fclose(f);
  EXPECT_STREQ("OLD!", bytes);
}

}  // namespace

#include "engine/engine.h"

namespace {

TEST(Startup, WorkBuffersAreTheEngines) {
  Heap.FailAt = 0;
  ASSERT_EQ(0, AllocateWorkBuffers());
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(EngineMem.Block[k], *WorkBuffer(k));
    const uint8_t* b = static_cast<const uint8_t*>(EngineMem.Block[k]);
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < EngineBlockSize[k]; i++) nonzero += b[i] != 0;
    EXPECT_EQ(0u, nonzero) << k;
  }
  EXPECT_EQ(0, EngineBindBuffers());
  FreeWorkBuffers();
  EXPECT_EQ(1, EngineBindBuffers());  // nothing left to bind
}

}  // namespace

namespace {

class CommandRun : public TempDirTest {};

TEST_F(CommandRun, DriveAndDirectoryComeBack) {
  // en changes to the archive's directory before it hands over to the shell.
  ASSERT_EQ(0, system(("mkdir '" + host + "/SUB'").c_str()));
  fixture::Bytes a;
  fixture::AppendMain(a);
  ASSERT_TRUE(fixture::WriteHostFile(host + "/SUB/WORK.PEL", a));
  char before[1024];
  ASSERT_EQ(0, DosGetCwd(before, sizeof before));
  char* argv[3] = {const_cast<char*>("pel"), const_cast<char*>("en"),
                   const_cast<char*>("SUB\\WORK")};
  CommandMode(3, argv);
  EXPECT_EQ(1, Prog.Ran);
  char after[1024];
  ASSERT_EQ(0, DosGetCwd(after, sizeof after));
  EXPECT_STREQ(before, after);
}

}  // namespace

#include "app/settings.h"
#include "catalogue/masks.h"

namespace {

class StartUpSteps : public TempDirTest {};

TEST_F(StartUpSteps, StateAfterStartUp) {
  char cfg[1100];
  SettingsPath(cfg, sizeof cfg);
  if (DosExists(cfg)) GTEST_SKIP() << "a settings file lies beside the test program";
  Heap.FailAt = 0;
  char* argv[2] = {const_cast<char*>("/opt/pel/pel"), nullptr};
  Prog.Overwrite = 0;
  Prog.Recurse = 1;
  Prog.AssumeYes = 1;
  StartUp(argv);
  EXPECT_STREQ("/opt/pel/pel", Prog.ProgramPath);
  EXPECT_EQ(3, Prog.Overwrite);
  EXPECT_EQ(0, Prog.Recurse);
  EXPECT_EQ(0, Prog.AssumeYes);
  EXPECT_EQ(dosDir, Prog.StartDir);
  EXPECT_STREQ(DEFAULT_EXCEPTIONS, ::Setup.ExceptionList);
  for (int k = 0; k < 6; k++) EXPECT_NE(nullptr, *WorkBuffer(k));
  FreeWorkBuffers();

  // A list the settings file supplied stays.
  ::Setup.ExceptionsLoaded = 1;
  snprintf(::Setup.ExceptionList, sizeof ::Setup.ExceptionList, " ZIP,");
  StartUp(argv);
  EXPECT_STREQ(" ZIP,", ::Setup.ExceptionList);
  FreeWorkBuffers();
}

}  // namespace
