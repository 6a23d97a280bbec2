// What the processor can do, as the C library found out when the program
// started: asking the processor again costs a trip to the hypervisor on a
// virtual machine, a good part of a run that lasts a few milliseconds.
// Level 1 (platform).
#pragma once

#include <cstdint>

enum CpuFeature : uint8_t { CPU_PCLMUL, CPU_SSE41, CPU_AVX512F, CPU_VPCLMULQDQ };

// 1 when the processor has the feature and the system lets programs use it.
int CpuHas(CpuFeature feature);
