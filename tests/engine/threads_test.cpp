// Several threads packing and unpacking at once: each works on its own
// engine state and buffers, and every stream equals, byte for byte, the one
// a single thread writes.
#include <cstdio>
#include <thread>

#include "engine_fixture.h"

namespace {

struct Work {
  std::vector<uint8_t> Data;
  int Level;
  const char* Password;  // empty: none
};

struct Result {
  std::vector<uint8_t> Stream;
  uint32_t PackCrc = 0;
  uint32_t PackedSize = 0;
  std::vector<uint8_t> Back;
  uint32_t UnpackCrc = 0;
};

uint8_t CheckByteFor(const char* password) {
  uint8_t key[CIPHER_KEY_SIZE];
  MakeCipherKey(password, key);
  CipherState st;
  CipherInit(&st, key, CIPHER_KEY_SIZE);
  uint8_t first = 0;
  CipherApply(&st, &first, 1);
  return MakePasswordCheck(first);
}

// Packs and unpacks one input with nothing but this thread's engine state.
Result PackAndUnpack(const Work& w) {
  Result r;
  Hooks = EngineHooks{};
  Hooks.ReadStream = MemRead;
  Hooks.WriteStream = MemWrite;
  MemSource src{w.Data.data(), w.Data.size(), 0, 0};
  MemSink packed{{}, 0};
  Job = EntryJob{};
  Job.Level = static_cast<uint8_t>(w.Level);
  Job.PasswordOn = w.Password[0] != 0;
  std::snprintf(Job.Password, sizeof Job.Password, "%s", w.Password);
  Io.Input = AsFile(&src);
  Io.Output = AsFile(&packed);
  ResetCounters();
  PackEntryData();
  r.Stream = packed.Bytes;
  r.PackCrc = Io.FileCrc;
  r.PackedSize = Io.PackedSize;

  MemSource in{r.Stream.data(), r.Stream.size(), 0, 0};
  MemSink out{{}, 0};
  Job = EntryJob{};
  Job.Header._SizeCom = static_cast<uint32_t>(w.Data.size());
  Job.ArchivePassword = w.Password[0] != 0;
  Job.CheckByte = CheckByteFor(w.Password);
  std::snprintf(Job.Password, sizeof Job.Password, "%s", w.Password);
  Io.Input = AsFile(&in);
  Io.Output = AsFile(&out);
  ResetCounters();
  UnpackEntry();
  r.Back = out.Bytes;
  r.UnpackCrc = Io.FileCrc;
  Io.Input = Io.Output = nullptr;
  return r;
}

std::vector<Work> Works() {
  std::vector<uint8_t> mixed = TextBytes(90000, 21);
  std::vector<uint8_t> noise = RandomBytes(40000, 22);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), mixed.begin() + 1000, mixed.begin() + 60000);
  return {
      {TextBytes(200000, 11), 0, ""},
      {TextBytes(150000, 12), 3, "secret"},
      {RandomBytes(120000, 13), 7, ""},
      {mixed, 5, "another password"},
      {std::vector<uint8_t>(70000, 'z'), 2, ""},
      {TextBytes(3000, 14), 6, "pw"},
      {mixed, 1, ""},
      {TextBytes(100000, 15), 4, "secret"},
  };
}

}  // namespace

class Threads : public EngineTest {};

TEST_F(Threads, StreamsEqualTheSingleThreadOnes) {
  const std::vector<Work> works = Works();
  std::vector<Result> expect;
  for (const Work& w : works) {
    expect.push_back(PackAndUnpack(w));
    ASSERT_TRUE(expect.back().Back == w.Data) << "level " << w.Level;
    ASSERT_EQ(expect.back().UnpackCrc, CrcOf(w.Data));
  }
  // The main thread's state must not be touched by the workers.
  Job = EntryJob{};
  Job.Level = 6;
  Hooks = EngineHooks{};
  Hooks.ReadStream = MemRead;
  void* const mainWindow = EngineMem.Block[3];

  constexpr int THREADS = 4, ROUNDS = 3;
  std::vector<std::vector<Result>> got(THREADS);
  std::vector<int> freshBuffers(THREADS, 0), allocFailed(THREADS, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < THREADS; t++) {
    pool.emplace_back([&, t] {
      // A new thread starts without buffers and takes its own.
      freshBuffers[t] = EngineMem.Block[3] == nullptr;
      if (EngineAllocDefault() != 0) {
        allocFailed[t] = 1;
        return;
      }
      // Every thread takes every input, each starting elsewhere in the list,
      // so that different levels and data run side by side.
      for (int round = 0; round < ROUNDS; round++)
        for (size_t k = 0; k < works.size(); k++)
          got[t].push_back(PackAndUnpack(works[(k + t * 2 + round) % works.size()]));
      EngineFreeDefault();
    });
  }
  for (std::thread& th : pool) th.join();

  for (int t = 0; t < THREADS; t++) {
    EXPECT_TRUE(freshBuffers[t]) << "thread " << t;
    ASSERT_FALSE(allocFailed[t]) << "thread " << t;
    ASSERT_EQ(got[t].size(), size_t(ROUNDS) * works.size());
    for (int round = 0; round < ROUNDS; round++) {
      for (size_t k = 0; k < works.size(); k++) {
        size_t i = (k + t * 2 + round) % works.size();
        const Result& r = got[t][round * works.size() + k];
        SCOPED_TRACE(testing::Message() << "thread " << t << " round " << round << " input " << i);
        EXPECT_TRUE(r.Stream == expect[i].Stream);
        EXPECT_EQ(r.PackedSize, expect[i].PackedSize);
        EXPECT_EQ(r.PackCrc, expect[i].PackCrc);
        EXPECT_TRUE(r.Back == works[i].Data);
        EXPECT_EQ(r.UnpackCrc, expect[i].UnpackCrc);
      }
    }
  }
  EXPECT_EQ(Job.Level, 6);
  EXPECT_EQ(Hooks.ReadStream, &MemRead);
  EXPECT_EQ(EngineMem.Block[3], mainWindow);
}

// An entry's stream depends only on its data, level and password, never on
// what the thread packed or unpacked before: entries one after another on
// one thread equal each one packed by a thread of its own. The order puts
// equal data back to back, small files after files that slid the window,
// and levels of both parses after each other.
TEST_F(Threads, EntriesInARowEqualEntriesAlone) {
  const std::vector<uint8_t> big = TextBytes(180000, 41);
  const std::vector<uint8_t> small = TextBytes(900, 42);
  std::vector<uint8_t> mixed = RandomBytes(30000, 43);
  mixed.insert(mixed.end(), big.begin(), big.begin() + 50000);
  const std::vector<Work> row = {
      {big, 7, ""},   {small, 3, ""},   {small, 3, ""},  {big, 0, "pw"},   {mixed, 5, ""},
      {small, 1, ""}, {mixed, 5, ""},   {big, 3, ""},    {small, 7, "pw"}, {TextBytes(5, 44), 4, ""},
      {{}, 6, ""},    {small, 2, "pw"}, {big, 2, ""},    {mixed, 6, "pw"}, {small, 6, ""},
  };
  std::vector<Result> inRow;
  for (const Work& w : row) inRow.push_back(PackAndUnpack(w));
  for (size_t i = 0; i < row.size(); i++) {
    Result alone;
    int allocFailed = 0;
    std::thread([&] {
      if (EngineAllocDefault() != 0) {
        allocFailed = 1;
        return;
      }
      alone = PackAndUnpack(row[i]);
      EngineFreeDefault();
    }).join();
    ASSERT_FALSE(allocFailed);
    EXPECT_TRUE(inRow[i].Stream == alone.Stream) << "entry " << i;
    EXPECT_TRUE(inRow[i].Back == row[i].Data) << "entry " << i;
    EXPECT_EQ(inRow[i].UnpackCrc, alone.UnpackCrc) << "entry " << i;
  }
}
