// The volume writer block by block on real files: the names of the chain,
// where a volume ends when a block or a header meets its limit, and the end
// of the chain after NAME.999.
#include "drivers/volume_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue.h"
#include "drivers/builder.h"
#include "engine/engine.h"
#include "platform/backend.h"
#include "platform/dos.h"
#include "platform/ui_support.h"
#include "records/globals.h"
#include "support/build_support.h"

using buildtest::Bytes;
using buildtest::Tree;

namespace {

TEST(VolumeNames, ExtensionsFollowTheVolumeNumber) {
  const struct {
    uint16_t n;
    const char* ext;  // nullptr: no volume of that number
  } cases[] = {{0, "X00"},   {7, "X07"},   {10, "X10"},  {99, "X99"},     {100, "100"},
               {101, "101"}, {998, "998"}, {999, "999"}, {1000, nullptr}, {65535, nullptr}};
  for (const auto& c : cases) {
    char ext[4] = "";
    EXPECT_EQ(c.ext ? 0 : 1, VolumeExtension(c.n, ext)) << c.n;
    if (c.ext) {
      EXPECT_STREQ(c.ext, ext) << c.n;
    }
  }
  const struct {
    const char* path;
    uint16_t n;
    const char* name;
  } names[] = {
      {"C:\\WORK\\ARCH.PEL", 0, "C:\\WORK\\ARCH.X00"},
      // The 101st volume after the archive itself.
      {"C:\\WORK\\ARCH.PEL", 100, "C:\\WORK\\ARCH.100"},
      {"A:\\ARCH.X42", 43, "A:\\ARCH.X43"},
      {"C:\\A.DIR\\ARCH", 1, "C:\\A.DIR\\ARCH.X01"},  // a dot in a directory is no extension
      {"ARCH.PEL", 999, "ARCH.999"},
  };
  for (const auto& c : names) {
    char out[64];
    ASSERT_EQ(0, VolumeFileName(c.path, c.n, out, sizeof out)) << c.path;
    EXPECT_STREQ(c.name, out) << c.path << " " << c.n;
  }
  char small[8];
  EXPECT_EQ(1, VolumeFileName("C:\\WORK\\ARCH.PEL", 0, small, sizeof small));
  EXPECT_EQ(1, VolumeFileName("C:\\WORK\\ARCH.PEL", 1000, small, sizeof small));
}

// The builder's state for a new split archive of 50 K volumes, its first
// volume being the open temporary file; blocks go in as the packer hands
// them over.
class VolumeWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformStartHeadless();
    HeadlessClearReport();
    setenv("PEL_DRIVES", "", 1);
    DosResetDrives();
    ASSERT_EQ(0, EngineAllocDefault());
    ASSERT_EQ(0, EngineBindBuffers());
    Hooks = EngineHooks{};
    Op = OperationState{};
    Prog = ProgramFlags{};
    ::Setup.Comment = 0;
    Op.VolumeCode = 2;
    dos = buildtest::DosPath(t.Dir);
    snprintf(Build.Target, sizeof Build.Target, "%s\\ARCH.PEL", dos.c_str());
    snprintf(Build.TempPath, sizeof Build.TempPath, "%s\\%s", dos.c_str(), TEMP_FILE_NAME);
    Arc.Out = DosOpen(Build.TempPath, "wb+");
    ASSERT_NE(nullptr, Arc.Out);
    Io.Output = Arc.Out;
    ResetVolumeCounters(Build.Target);
    ASSERT_EQ(0, WriteArchiveHeader());
  }
  void TearDown() override {
    if (Arc.Out) DosClose(Arc.Out);
    Arc.Out = nullptr;
    Io.Output = nullptr;
    Build.TempPath[0] = 0;
    Build.Target[0] = 0;
    Op.VolumeCode = 0;
  }
  void StartEntry(const char* name) {
    Job.StoredName = name;
    Job.Header = KLM_Header{};
    Job.SourceSize = 1;
    ResetCounters();
    WriteProvisionalHeader();
  }
  // A block of `len` bytes numbered on from the last one.
  void Block(uint16_t len) {
    for (uint16_t k = 0; k < len; k++) Io.OutputBuffer[k] = static_cast<uint8_t>(next++ * 7);
    Io.PackedSize += len;  // as the packer counts them
    ASSERT_EQ(0, WriteVolumeBlock(len));
  }
  void Fill(uint32_t bytes) {
    while (bytes) {
      uint16_t n = static_cast<uint16_t>(bytes < OUTPUT_FLUSH_SIZE ? bytes : OUTPUT_FLUSH_SIZE);
      Block(n);
      bytes -= n;
    }
  }
  KLM_Header HeaderAt(const std::string& file, size_t offset) {
    DosFlush(Arc.Out);  // the volume being written
    Bytes b = t.Get(file);
    KLM_Header h = {};
    if (b.size() >= offset + KLM_SIZE) KlmFromBytes(b.data() + offset, &h);
    return h;
  }
  Tree t;
  std::string dos;
  uint32_t next = 0;
};

TEST_F(VolumeWriter, ABlockThatExactlyFillsTheVolumeStaysThere) {
  StartEntry("F.BIN");  // 25 bytes
  Fill(51200 - 25);     // the volume is full to the byte
  EXPECT_EQ(51200u, Job.VolumeBytes);
  EXPECT_TRUE(t.Has(TEMP_FILE_NAME)) << "no volume was closed";
  EXPECT_FALSE(t.Has("ARCH.X00"));
  Block(100);  // the next block opens the next volume, none of it stays
  EXPECT_FALSE(t.Has(TEMP_FILE_NAME));
  ASSERT_EQ(ARH_SIZE + 51200u, t.Get("ARCH.PEL").size());
  KLM_Header first = HeaderAt("ARCH.PEL", ARH_SIZE);
  EXPECT_EQ(FLAG_FIRST, first._Flag);
  EXPECT_EQ(51200u, first._NextFile);
  EXPECT_EQ(0, CheckKlmHeader(first));
  WriteFinalHeader(1);
  ASSERT_EQ(0, DosFlush(Arc.Out));
  Bytes second = t.Get("ARCH.X00");
  ASSERT_EQ(ARH_SIZE + 25u + 100u, second.size());
  KLM_Header last = HeaderAt("ARCH.X00", ARH_SIZE);
  EXPECT_EQ(FLAG_LAST, last._Flag);
  EXPECT_EQ(125u, last._NextFile);
  EXPECT_EQ("F.BIN", std::string(second.begin() + ARH_SIZE + KLM_SIZE,
                                 second.begin() + ARH_SIZE + KLM_SIZE + 5));
  EXPECT_EQ(static_cast<uint8_t>((51175u) * 7), second[ARH_SIZE + 25]) << "the block starts there";
  EXPECT_EQ(0, Op.Stop);
}

TEST_F(VolumeWriter, AHeaderWrittenAtTheLimitLeavesItsEntryWithoutData) {
  StartEntry("F.BIN");
  Fill(51200 - 25);
  WriteFinalHeader(1);
  EXPECT_EQ(FLAG_WHOLE, HeaderAt(TEMP_FILE_NAME, ARH_SIZE)._Flag);
  StartEntry("GG.BIN");  // past the limit: 51226 bytes in the volume
  Block(300);
  Bytes first = t.Get("ARCH.PEL");
  ASSERT_EQ(ARH_SIZE + 51226u, first.size());
  KLM_Header h = HeaderAt("ARCH.PEL", ARH_SIZE + 51200);
  EXPECT_EQ(FLAG_FIRST, h._Flag);
  EXPECT_EQ(51226u, h._NextFile);
  ASSERT_EQ(0, DosFlush(Arc.Out));
  EXPECT_EQ(ARH_SIZE + 26u + 300u, t.Get("ARCH.X00").size());
  EXPECT_EQ(326u, Job.VolumeBytes);
}

TEST_F(VolumeWriter, TheChainEndsWithNAME999) {
  Volume.Number = 998;
  StartEntry("F.BIN");
  Fill(51200 - 25 + 10);
  // Creating NAME.998 warns that the chain is nearly full and stops the
  // build after this file.
  EXPECT_TRUE(t.Has("ARCH.998"));
  EXPECT_EQ(1, Op.Stop);
  EXPECT_NE(nullptr, strstr(HeadlessReport(), "Unable to create more than"));
  EXPECT_NE(nullptr, strstr(HeadlessReport(), "1001 volumes"));
  Fill(51200);  // the file may still use NAME.999
  EXPECT_TRUE(t.Has("ARCH.999"));
  EXPECT_EQ(1000, Volume.Number);
  // A file that still goes on has no volume left: the program ends and
  // leaves none of the chain behind.
  EXPECT_EXIT(Fill(51200), ::testing::ExitedWithCode(3), "");
  for (const char* name : {"ARCH.PEL", "ARCH.998", "ARCH.999", TEMP_FILE_NAME})
    EXPECT_FALSE(t.Has(name)) << name;
}

}  // namespace
