// Buffered block I/O between the coding loops and the files: the input and
// output buffers, the CRC of the plain data and the byte counters.
#include <cstdio>
#include <cstring>

#include "engine/internal.h"
#include "platform/dos.h"

// Moves an entry's bytes between the coders and the files, in both directions. When packing,
// ReadInput checksums the plain bytes it reads, and CopyToOutput gathers coded bytes until
// FlushOutput sends a block to the archive or the volume writer. When unpacking, FillInputBuffer
// reads and deciphers coded bytes, and DeliverWindow checksums the plain ones before they are
// written, shown or just counted. The CRC register and the cipher state run on from block to
// block, so blocks must pass once and in order.
PEL_PER_THREAD BlockIo Io = {nullptr, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0xFFFFFFFFu,
                             0,       0,       0,       0, 0, 0xFF,    0, 0};
PEL_PER_THREAD EngineHooks Hooks = {};
PEL_PER_THREAD EntryJob Job = {};

namespace {

int32_t StreamRead(DosFile* f, void* buf, uint32_t count) {
  if (!f) return 0;
  return Hooks.ReadStream ? Hooks.ReadStream(f, buf, count) : DosRead(f, buf, count);
}

void Progress(uint8_t kind) {
  if (Hooks.ShowProgress) Hooks.ShowProgress(0, kind);
}

// One refill read: the entry's _NextFile caps it when smaller than a buffer.
int32_t ReadArchiveBlock() {
  uint32_t size = INPUT_READ_SIZE;
  if (Job.Header._NextFile != 0 && Job.Header._NextFile < size) size = Job.Header._NextFile;
  int32_t n = StreamRead(Io.Input, Io.InputBuffer, size);
  // Just the bytes really read are deciphered: the key stream advances one step per byte, so a
  // short read keeps it in step.
  if (n > 0 && Io.CipherOn) CipherApply(&Cipher, Io.InputBuffer, static_cast<uint32_t>(n));
  return n;
}

}  // namespace

int32_t StreamWrite(DosFile* f, const void* buf, uint32_t count) {
  if (!f) return -1;
  return Hooks.WriteStream ? Hooks.WriteStream(f, buf, count) : DosWrite(f, buf, count);
}

// The CRC register and the cipher state are left alone; UpdateCrc with a null pointer restarts the
// former.
void ResetCounters() {
  Io.OutputCount = 0;
  Io.InputPos = 0;
  Io.InputCount = 0;
  Io.BytesWritten = 0;
  Io.BytesRead = 0;
  Io.PackedSize = 0;
  Io.SourceRead = 0;
}

int32_t ReadInput(uint8_t* dest, uint32_t count) {
  int32_t n = StreamRead(Io.Input, dest, count);
  if (n <= 0) return n < 0 ? -1 : 0;
  Io.SourceRead += static_cast<uint32_t>(n);
  Progress(PROGRESS_KIND_PACK);
  Io.FileCrc = UpdateCrc(dest, static_cast<uint32_t>(n));
  Io.BytesRead += static_cast<uint32_t>(n);
  return n;
}

int FillInputBuffer() {
  Io.InputCount = 0;
  if (!Io.Input) return -1;
  int32_t n = ReadArchiveBlock();
  if (n <= 0 && Job.Header._Flag != 0) {
    // The entry goes on in the next volume.
    if (Hooks.SetTextAttr) Hooks.SetTextAttr(0x8A);
    if (!Hooks.OpenAdjacentVolume || Hooks.OpenAdjacentVolume(1) == -1) return -1;
    char line[1200];
    std::snprintf(line, sizeof line, "%s Restarting from position %ld, from %s\r\n",
                  Io.BytesWritten == 0 ? "" : "\r\n", static_cast<long>(Io.BytesWritten) + 1,
                  Job.VolumeName ? Job.VolumeName : "");
    if (Hooks.PrintText) Hooks.PrintText(line);
    n = ReadArchiveBlock();
    if (Hooks.SetTextAttr) Hooks.SetTextAttr(0x8F);
  }
  if (n > 0) Io.InputCount = static_cast<uint16_t>(Io.InputCount + n);
  if (Io.InputCount == 0) return -1;
  Io.BytesRead += Io.InputCount;
  // Byte 0 is handed back as the result, so the next one to take is at index 1.
  Io.InputPos = 1;
  return Io.InputBuffer[0];
}

int CopyToOutput(const uint8_t* data, uint32_t count) {
  while (count > 0) {
    uint32_t room = OUTPUT_FLUSH_SIZE - Io.OutputCount;
    uint32_t n = count < room ? count : room;
    std::memcpy(Io.OutputBuffer + Io.OutputCount, data, n);
    Io.OutputCount = static_cast<uint16_t>(Io.OutputCount + n);
    Io.PackedSize += n;
    data += n;
    count -= n;
    // A failed flush empties the buffer too, so the next turn has room again and the loop ends.
    if (Io.OutputCount == OUTPUT_FLUSH_SIZE) FlushOutput();
  }
  return 0;
}

// Returns 1 for an empty buffer as well as for a failed write.
int FlushOutput() {
  if (Io.OutputCount == 0) return 1;
  if (Io.CipherOn && !Job.MultiVolume) CipherApply(&Cipher, Io.OutputBuffer, Io.OutputCount);
  int failed;
  if (Job.MultiVolume)
    failed = !Hooks.WriteVolumeBlock || Hooks.WriteVolumeBlock(Io.OutputCount) != 0;
  else
    failed = WriteBlock(Io.OutputBuffer, Io.OutputCount);
  if (failed) {
    // The bytes are lost either way; an emptied buffer keeps the coder
    // inside its memory.
    Io.OutputCount = 0;
    return 1;
  }
  Io.BytesWritten += Io.OutputCount;
  Io.OutputCount = 0;
  return 0;
}

int FlushWindow() {
  return DeliverWindow(Io.Window);
}

int DeliverWindow(const uint8_t* from) {
  if (Io.OutputCount == 0) return 1;
  // An entry never delivers more than its stated size: a stream that runs
  // past it is damaged, and what lies beyond is dropped here.
  uint32_t room = Job.Header._SizeCom - Io.BytesWritten;
  // With a stated size of 100000, 98304 bytes delivered and 4096 waiting, room is 1696: the other
  // 2400 are dropped and Overrun is set. The next call with bytes waiting finds room 0 and returns
  // 1.
  if (Io.OutputCount > room) {
    Io.OutputCount = static_cast<uint16_t>(room);
    Io.Overrun = 1;
    if (Io.OutputCount == 0) return 1;
  }
  // Taken before the branches, so a test run gets the same CRC as a real extraction though it
  // writes nothing.
  Io.FileCrc = UpdateCrc(from, Io.OutputCount);
  if (Job.CommentEntry) {
    if (Hooks.ShowCommentBlock) Hooks.ShowCommentBlock(from, Io.OutputCount);
  } else if (!Job.TestRun) {
    if (WriteBlock(from, Io.OutputCount)) return 1;
  }
  Io.BytesWritten += Io.OutputCount;
  Progress(Job.TestRun ? PROGRESS_KIND_TEST : PROGRESS_KIND_EXTRACT);
  Io.OutputCount = 0;
  return 0;
}

int WriteBlock(const uint8_t* data, uint32_t count) {
  if (!Io.Output) return 1;
  for (;;) {
    // A short write goes on with the rest: 3000 of 8192 bytes taken leaves 5192. No progress on a
    // nonempty rest counts as failure, since retrying could loop forever.
    int32_t n = StreamWrite(Io.Output, data, count);
    if (n >= 0 && static_cast<uint32_t>(n) == count) return 0;
    if (n <= 0) {
      if (Hooks.WriteFailureAbort) Hooks.WriteFailureAbort();
      return 1;
    }
    data += n;
    count -= static_cast<uint32_t>(n);
  }
}
