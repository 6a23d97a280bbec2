// Fuzz target: arbitrary bytes as a compressed stream. The decoder must end
// in bounded time and stay inside its buffers whatever it is given. The
// first byte also picks how many bytes each archive read returns, so that
// refills fall at every place in the stream, and whether the entry states a
// small size that the output must stop at.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace {

struct Source {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
  size_t Chunk;
};

int32_t Read(DosFile* f, void* buf, uint32_t count) {
  Source* s = reinterpret_cast<Source*>(f);
  size_t n = s->Size - s->Pos;
  if (n > count) n = count;
  if (s->Chunk && n > s->Chunk) n = s->Chunk;
  if (n) std::memcpy(buf, s->Data + s->Pos, n);
  s->Pos += n;
  return static_cast<int32_t>(n);
}

uint64_t Written;
int32_t Write(DosFile*, const void*, uint32_t count) {
  Written += count;
  return static_cast<int32_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int ready = EngineAllocDefault() == 0;
  if (!ready || size == 0) return 0;
  static const size_t chunks[8] = {0, 1, 2, 3, 5, 64, 1000, 4097};
  Source src{data + 1, size - 1, 0, chunks[data[0] & 7]};
  uint64_t sink = 0;
  Hooks = EngineHooks{};
  Hooks.ReadStream = Read;
  Hooks.WriteStream = Write;
  Job = EntryJob{};
  Job.Header._SizeCom = (data[0] & 8) ? 1000u * (data[0] >> 4) : 0xFFFFFFFFu;
  Io.Input = reinterpret_cast<DosFile*>(&src);
  Io.Output = reinterpret_cast<DosFile*>(&sink);
  Written = 0;
  ResetCounters();
  UnpackEntry();
  if (Written != Io.BytesWritten) __builtin_trap();
  if (Io.BytesWritten > Job.Header._SizeCom) __builtin_trap();
  Io.Input = Io.Output = nullptr;
  return 0;
}
