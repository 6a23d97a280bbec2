// Processor features from the C library's own record where it keeps one
// (read once at its start); the compiler's run-time check elsewhere.
#include "platform/cpu.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header is written for C: its inline tests return _Bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool

int CpuHas(CpuFeature feature) {
  switch (feature) {
    case CPU_PCLMUL:
      return CPU_FEATURE_ACTIVE(PCLMULQDQ) ? 1 : 0;
    case CPU_SSE41:
      return CPU_FEATURE_ACTIVE(SSE4_1) ? 1 : 0;
    case CPU_AVX512F:
      return CPU_FEATURE_ACTIVE(AVX512F) ? 1 : 0;
    case CPU_VPCLMULQDQ:
      return CPU_FEATURE_ACTIVE(VPCLMULQDQ) ? 1 : 0;
  }
  return 0;
}

#elif defined(__x86_64__) || defined(__i386__)

int CpuHas(CpuFeature feature) {
  switch (feature) {
    case CPU_PCLMUL:
      return __builtin_cpu_supports("pclmul") ? 1 : 0;
    case CPU_SSE41:
      return __builtin_cpu_supports("sse4.1") ? 1 : 0;
    case CPU_AVX512F:
      return __builtin_cpu_supports("avx512f") ? 1 : 0;
    case CPU_VPCLMULQDQ:
      return __builtin_cpu_supports("vpclmulqdq") ? 1 : 0;
  }
  return 0;
}

#else

int CpuHas(CpuFeature) {
  return 0;
}

#endif
