// The block layer: empty flushes, short and failed writes, progress calls,
// test and comment delivery, and an entry that goes on in the next volume.
#include <string>

#include "engine_fixture.h"

namespace {

struct Calls {
  std::vector<uint8_t> Kinds;
  std::vector<uint8_t> Attrs;
  std::string Text;
  std::vector<uint8_t> Comment;
  int Aborts = 0;
  // The second volume of a split entry.
  MemSource* Next = nullptr;
  uint32_t NextFile = 0;
  int Opens = 0;
};
Calls* Seen;

void Progress(uint8_t afterFile, uint8_t kind) {
  EXPECT_EQ(afterFile, 0);
  Seen->Kinds.push_back(kind);
}

}  // namespace

class BlockLayer : public EngineTest {
 protected:
  Calls calls;
  void SetUp() override {
    EngineTest::SetUp();
    Seen = &calls;
    Hooks.ShowProgress = Progress;
    Hooks.SetTextAttr = [](uint8_t a) { Seen->Attrs.push_back(a); };
    Hooks.PrintText = [](const char* t) { Seen->Text += t; };
    Hooks.WriteFailureAbort = [] { Seen->Aborts++; };
    Hooks.ShowCommentBlock = [](const uint8_t* d, uint16_t n) {
      Seen->Comment.insert(Seen->Comment.end(), d, d + n);
    };
  }
};

TEST_F(BlockLayer, NothingPendingWritesNothing) {
  MemSink out{{}, 0};
  Io.Output = AsFile(&out);
  ResetCounters();
  EXPECT_EQ(FlushOutput(), 1);
  EXPECT_EQ(FlushWindow(), 1);
  EXPECT_TRUE(out.Bytes.empty());
  EXPECT_TRUE(calls.Kinds.empty());
  // Without an output stream a write fails without the abort.
  Io.Output = nullptr;
  EXPECT_EQ(WriteBlock(reinterpret_cast<const uint8_t*>("x"), 1), 1);
  EXPECT_EQ(calls.Aborts, 0);
}

TEST_F(BlockLayer, ShortWritesAreRepeated) {
  const std::vector<uint8_t> data = TextBytes(120000, 2);
  std::vector<uint8_t> whole = Pack(data, 3);
  for (size_t most : {1ul, 100ul, 16383ul}) {
    MemSource src{data.data(), data.size(), 0, 0};
    MemSink out{{}, most};
    Io.Input = AsFile(&src);
    Io.Output = AsFile(&out);
    ResetCounters();
    Job.Level = 3;
    PackEntryData();
    EXPECT_TRUE(out.Bytes == whole) << most;
    EXPECT_EQ(Io.BytesWritten, whole.size());
  }
  EXPECT_EQ(calls.Aborts, 0);
}

TEST_F(BlockLayer, FailedWriteCallsTheAbort) {
  const std::vector<uint8_t> data = RandomBytes(40000, 4);
  MemSource src{data.data(), data.size(), 0, 0};
  Hooks.WriteStream = [](DosFile*, const void*, uint32_t) -> int32_t { return 0; };
  Io.Input = AsFile(&src);
  Io.Output = reinterpret_cast<DosFile*>(&src);  // any stream: the hook refuses it
  ResetCounters();
  Job.Level = 0;
  PackEntryData();
  // Every 16 KB block and the tail failed; the buffer never ran past its end.
  EXPECT_EQ(calls.Aborts, 3);
  EXPECT_EQ(Io.BytesWritten, 0u);
  EXPECT_EQ(Io.OutputCount, 0);
}

TEST_F(BlockLayer, ProgressAfterEveryReadAndDelivery) {
  const std::vector<uint8_t> data = TextBytes(100000, 6);
  std::vector<uint8_t> s = Pack(data, 2);
  // Packing: one call per source read, none for writes.
  size_t reads = calls.Kinds.size();
  EXPECT_GE(reads, 4u);
  for (uint8_t k : calls.Kinds) EXPECT_EQ(k, PROGRESS_KIND_PACK);
  calls.Kinds.clear();
  Unpack(s);
  // Unpacking: one call per delivered window (3 full ones and the tail).
  EXPECT_EQ(calls.Kinds, std::vector<uint8_t>(4, PROGRESS_KIND_EXTRACT));
}

TEST_F(BlockLayer, TestRunAndCommentWriteNothing) {
  const std::vector<uint8_t> data = TextBytes(70000, 8);
  std::vector<uint8_t> s = Pack(data, 5);
  calls.Kinds.clear();
  Job.TestRun = 1;
  uint32_t crc;
  EXPECT_TRUE(Unpack(s, &crc).empty());
  EXPECT_EQ(crc, CrcOf(data));
  EXPECT_EQ(Io.BytesWritten, data.size());
  EXPECT_EQ(calls.Kinds, std::vector<uint8_t>(3, PROGRESS_KIND_TEST));
  Job.TestRun = 0;
  Job.CommentEntry = 1;
  EXPECT_TRUE(Unpack(s, &crc).empty());
  EXPECT_TRUE(calls.Comment == data);
  EXPECT_EQ(crc, CrcOf(data));
}

TEST_F(BlockLayer, EntryGoesOnInTheNextVolume) {
  const std::vector<uint8_t> data = TextBytes(150000, 10);
  const std::vector<uint8_t> s = Pack(data, 4);
  struct Case {
    size_t cut;
    const char* prefix;  // a line break only after something was written
  };
  const Case cases[] = {{7, ""}, {s.size() / 2, "\r\n"}, {s.size() - 3, "\r\n"}};
  for (const Case& c : cases) {
    calls = Calls{};
    MemSource first{s.data(), c.cut, 0, 0};
    MemSource second{s.data() + c.cut, s.size() - c.cut, 0, 0};
    calls.Next = &second;
    calls.NextFile = static_cast<uint32_t>(s.size() - c.cut + 30);
    Hooks.OpenAdjacentVolume = [](int direction) -> int {
      EXPECT_EQ(direction, 1);
      Seen->Opens++;
      if (!Seen->Next) return -1;
      Io.Input = AsFile(Seen->Next);
      Seen->Next = nullptr;
      Job.Header._Flag = FLAG_LAST;
      Job.Header._NextFile = Seen->NextFile;
      Job.VolumeName = "C:\\WORK\\DOCS.X00";
      return 0;
    };
    MemSink out{{}, 0};
    Io.Input = AsFile(&first);
    Io.Output = AsFile(&out);
    Job.Header._Flag = FLAG_FIRST;
    Job.Header._NextFile = 0;
    ResetCounters();
    UnpackEntry();
    EXPECT_TRUE(out.Bytes == data) << c.cut;
    EXPECT_EQ(Io.FileCrc, CrcOf(data));
    EXPECT_EQ(calls.Opens, 1) << c.cut;
    EXPECT_EQ(calls.Attrs, (std::vector<uint8_t>{0x8A, 0x8F}));
    // The restart line names the position after what was already written.
    size_t at = calls.Text.find(" Restarting from position ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(calls.Text.substr(0, at), c.prefix);
    long pos = atol(calls.Text.c_str() + at + 26);
    EXPECT_GE(pos, 1);
    EXPECT_EQ(pos % 32768, 1) << "deliveries are whole windows";
    EXPECT_NE(calls.Text.find(", from C:\\WORK\\DOCS.X00\r\n"), std::string::npos) << calls.Text;
  }
}

TEST_F(BlockLayer, MissingVolumeEndsTheEntry) {
  const std::vector<uint8_t> data = TextBytes(90000, 12);
  const std::vector<uint8_t> s = Pack(data, 3);
  MemSource first{s.data(), s.size() / 2, 0, 0};
  Hooks.OpenAdjacentVolume = [](int) -> int { return -1; };
  MemSink out{{}, 0};
  Io.Input = AsFile(&first);
  Io.Output = AsFile(&out);
  Job.Header._Flag = FLAG_FIRST;
  ResetCounters();
  UnpackEntry();
  // What the first half held came out; the missing rest reads as 0xFF bytes
  // and decoding ends.
  ASSERT_GE(out.Bytes.size(), 32768u);
  EXPECT_TRUE(std::equal(out.Bytes.begin(), out.Bytes.begin() + 32768, data.begin()));
  EXPECT_NE(Io.FileCrc, CrcOf(data));
}

TEST_F(BlockLayer, ReadErrorEndsTheSource) {
  // 5,000 bytes, then the source fails: what was read is packed, no more.
  const std::vector<uint8_t> data = TextBytes(20000, 14);
  struct Failing {
    MemSource Src;
    int Calls;
  } failing{{data.data(), 5000, 0, 1200}, 0};
  Hooks.ReadStream = [](DosFile* f, void* buf, uint32_t count) -> int32_t {
    Failing* s = reinterpret_cast<Failing*>(f);
    s->Calls++;
    if (s->Src.Pos == s->Src.Size) return -1;
    return MemRead(reinterpret_cast<DosFile*>(&s->Src), buf, count);
  };
  MemSink out{{}, 0};
  Io.Input = reinterpret_cast<DosFile*>(&failing);
  Io.Output = AsFile(&out);
  ResetCounters();
  Job.Level = 6;
  PackEntryData();
  EXPECT_EQ(Io.SourceRead, 5000u);
  EXPECT_EQ(Io.BytesRead, 5000u);
  EXPECT_EQ(failing.Calls, 6);  // five partial reads, then the failure, once
  Hooks.ReadStream = MemRead;
  const std::vector<uint8_t> head(data.begin(), data.begin() + 5000);
  EXPECT_TRUE(Unpack(out.Bytes) == head);
}
