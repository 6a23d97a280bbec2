// Memory streams and helpers that run the engine's coding loops without
// files: a source that may hand out fewer bytes than asked, a sink, and
// pack/unpack of a byte string.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/internal.h"

struct MemSource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
  size_t Chunk;  // most bytes one read returns; 0 = as many as asked
};

struct MemSink {
  std::vector<uint8_t> Bytes;
  size_t MaxWrite;  // most bytes one write stores; 0 = all
};

inline int32_t MemRead(DosFile* f, void* buf, uint32_t count) {
  MemSource* s = reinterpret_cast<MemSource*>(f);
  size_t n = s->Size - s->Pos;
  if (n > count) n = count;
  if (s->Chunk && n > s->Chunk) n = s->Chunk;
  if (n) std::memcpy(buf, s->Data + s->Pos, n);
  s->Pos += n;
  return static_cast<int32_t>(n);
}

inline int32_t MemWrite(DosFile* f, const void* buf, uint32_t count) {
  MemSink* s = reinterpret_cast<MemSink*>(f);
  size_t n = count;
  if (s->MaxWrite && n > s->MaxWrite) n = s->MaxWrite;
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  s->Bytes.insert(s->Bytes.end(), p, p + n);
  return static_cast<int32_t>(n);
}

inline DosFile* AsFile(MemSource* s) { return reinterpret_cast<DosFile*>(s); }
inline DosFile* AsFile(MemSink* s) { return reinterpret_cast<DosFile*>(s); }

// Every test starts from the program's start state: buffers zeroed, hooks
// pointing at memory, no volumes, no password.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(EngineAllocDefault(), 0);
    for (int i = 0; i < 6; i++) std::memset(EngineMem.Block[i], 0, EngineBlockSize[i]);
    Hooks = EngineHooks{};
    Hooks.ReadStream = MemRead;
    Hooks.WriteStream = MemWrite;
    Job = EntryJob{};
    // No stated size to stop at, unless a test gives one.
    Job.Header._SizeCom = 0xFFFFFFFFu;
    Io.CipherOn = 0;
    Io.Input = nullptr;
    Io.Output = nullptr;
  }
  void TearDown() override {
    Hooks = EngineHooks{};
    Io.Input = nullptr;
    Io.Output = nullptr;
  }

  // The compressed stream of `data` at `level`.
  std::vector<uint8_t> Pack(const std::vector<uint8_t>& data, int level, size_t chunk = 0) {
    MemSource src{data.data(), data.size(), 0, chunk};
    MemSink out{{}, 0};
    Io.Input = AsFile(&src);
    Io.Output = AsFile(&out);
    ResetCounters();
    Job.Level = static_cast<uint8_t>(level);
    PackEntryData();
    EXPECT_EQ(Io.PackedSize, out.Bytes.size());
    EXPECT_EQ(Io.SourceRead, data.size());
    Io.Input = Io.Output = nullptr;
    return out.Bytes;
  }

  // The bytes a stream decodes to; *crc gets FileCrc.
  std::vector<uint8_t> Unpack(const std::vector<uint8_t>& stream, uint32_t* crc = nullptr,
                              size_t chunk = 0) {
    MemSource src{stream.data(), stream.size(), 0, chunk};
    MemSink out{{}, 0};
    Io.Input = AsFile(&src);
    Io.Output = AsFile(&out);
    ResetCounters();
    UnpackEntry();
    if (crc) *crc = Io.FileCrc;
    Io.Input = Io.Output = nullptr;
    return out.Bytes;
  }
};

inline uint32_t CrcOf(const std::vector<uint8_t>& v) {
  UpdateCrc(nullptr, 0);
  return v.empty() ? 0 : UpdateCrc(v.data(), static_cast<uint32_t>(v.size()));
}

// Deterministic test data.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
  static const char* words[] = {"the ",   "archive ", "packs ", "files ", "into ",  "blocks ",
                                "with ",  "codes ",   "and ",   "a ",     "window ", "of ",
                                "32 KB ", "match ",   "finder ", "\r\n",  "level ",  "seven "};
  std::vector<uint8_t> v;
  v.reserve(n + 16);
  uint32_t x = seed | 1;
  while (v.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % (sizeof words / sizeof *words)];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

// Bytes in which no three consecutive bytes occur twice: every item is a
// literal at every level.
inline std::vector<uint8_t> UniqueTrigrams(size_t n) {
  std::vector<uint8_t> v = RandomBytes(n, 77);
  std::vector<bool> seen(1u << 24);
  for (size_t i = 2; i < n; i++) {
    for (;;) {
      uint32_t t = (uint32_t(v[i - 2]) << 16) | (uint32_t(v[i - 1]) << 8) | v[i];
      if (!seen[t]) {
        seen[t] = true;
        break;
      }
      v[i] = static_cast<uint8_t>(v[i] * 5 + 1);
    }
  }
  return v;
}

