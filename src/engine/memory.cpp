// The six work buffers and their roles. Start-up allocates them once; the
// default allocator here serves the tests, the benchmark and the stub.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/internal.h"

PEL_PER_THREAD EngineMemory EngineMem = {};
const uint32_t EngineBlockSize[6] = {ENGINE_BLOCK0_SIZE, ENGINE_BLOCK1_SIZE, ENGINE_BLOCK2_SIZE,
                                     ENGINE_BLOCK3_SIZE, ENGINE_BLOCK4_SIZE, ENGINE_BLOCK5_SIZE};

namespace {
// Blocks obtained here, so that EngineFreeDefault frees only its own.
PEL_PER_THREAD void* OwnBlock[6] = {};
}  // namespace

int EngineAllocDefault() {
  for (int i = 0; i < 6; i++) {
    if (EngineMem.Block[i]) continue;
    // Zeroed; fresh pages are not touched until the engine uses them.
    void* p = std::calloc(1, EngineBlockSize[i]);
    if (p && reinterpret_cast<uintptr_t>(p) % 16 != 0) {
      std::free(p);
      p = std::aligned_alloc(16, EngineBlockSize[i]);
      if (p) std::memset(p, 0, EngineBlockSize[i]);
    }
    if (!p) return 1;
    EngineMem.Block[i] = p;
    OwnBlock[i] = p;
  }
  return EngineBindBuffers();
}

void EngineFreeDefault() {
  EngineFreeThreadState();
  for (int i = 0; i < 6; i++) {
    if (OwnBlock[i] && EngineMem.Block[i] == OwnBlock[i]) EngineMem.Block[i] = nullptr;
    std::free(OwnBlock[i]);
    OwnBlock[i] = nullptr;
  }
}

int EngineBindBuffers() {
  for (int i = 0; i < 6; i++)
    if (!EngineMem.Block[i]) return 1;
  // Packing and unpacking only reinterpret the same memory.
  Io.InputBuffer = static_cast<uint8_t*>(EngineMem.Block[0]);
  Lz.LitBuffer = static_cast<uint8_t*>(EngineMem.Block[0]);
  Io.OutputBuffer = static_cast<uint8_t*>(EngineMem.Block[1]);
  Lz.DistanceBuffer = static_cast<uint16_t*>(EngineMem.Block[2]);
  Io.Window = static_cast<uint8_t*>(EngineMem.Block[3]);
  Lz.HashChain = static_cast<uint16_t*>(EngineMem.Block[4]);
  Lz.HashHeads = static_cast<uint16_t*>(EngineMem.Block[5]);
  return 0;
}
