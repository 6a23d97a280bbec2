// Fuzz target: arbitrary bytes as a compressed stream. The decoder must end
// in bounded time and stay inside its buffers whatever it is given. The
// first byte also picks how many bytes each archive read returns, so that
// refills fall at every place in the stream, and whether the entry states a
// small size that the output must stop at. The last byte picks a password
// (the stream is then deciphered as it is read), an entry length that caps
// every read, and a continued entry: the bytes are split into two volumes,
// the second opened when the first runs out.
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

// The second volume of a continued entry: once.
Source Second;
int SecondOpened;
int OpenSecond(int direction) {
  if (direction != 1 || SecondOpened) return -1;
  SecondOpened = 1;
  Io.Input = reinterpret_cast<DosFile*>(&Second);
  Job.Header._Flag = FLAG_LAST;  // the last portion
  Job.VolumeName = "C:\\FZ.X00";
  return 0;
}

void Quiet(uint8_t) {}
void QuietText(const char*) {}

// A check byte the password opens.
uint8_t CheckByteFor(const char* password) {
  for (int c = 0; c < 256; c++)
    if (PasswordOpens(password, static_cast<uint8_t>(c))) return static_cast<uint8_t>(c);
  return 0;
}

uint64_t Written;
int32_t Write(DosFile*, const void*, uint32_t count) {
  Written += count;
  return static_cast<int32_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int ready = EngineAllocDefault() == 0;
  if (!ready || size < 2) return 0;
  static const size_t chunks[8] = {0, 1, 2, 3, 5, 64, 1000, 4097};
  const uint8_t flags = data[size - 1];
  size_t body = size - 2;
  // A continued entry: the split point comes from the flags.
  size_t first = (flags & 4) ? body * ((flags >> 4) + 1) / 17 : body;
  Source src{data + 1, first, 0, chunks[data[0] & 7]};
  Second = Source{data + 1 + first, body - first, 0, src.Chunk};
  SecondOpened = 0;
  uint64_t sink = 0;
  Hooks = EngineHooks{};
  Hooks.ReadStream = Read;
  Hooks.WriteStream = Write;
  Job = EntryJob{};
  Job.Header._SizeCom = (data[0] & 8) ? 1000u * (data[0] >> 4) : 0xFFFFFFFFu;
  if (flags & 1) {
    static const uint8_t check = CheckByteFor("fuzz");
    Job.ArchivePassword = 1;
    Job.PasswordOn = 1;
    std::strcpy(Job.Password, "fuzz");
    Job.CheckByte = check;
  }
  // The entry's length caps every read (a header's _NextFile).
  if (flags & 2) Job.Header._NextFile = 1u + (flags >> 3) * 97u;
  if (flags & 4) {
    Job.Header._Flag = FLAG_FIRST;
    Job.MultiVolume = 1;
    Hooks.OpenAdjacentVolume = OpenSecond;
    Hooks.SetTextAttr = Quiet;
    Hooks.PrintText = QuietText;
  }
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
