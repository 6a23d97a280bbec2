// The processor features the program reads from the C library are the ones
// the compiler's own run-time check finds.
#include "platform/cpu.h"

#include <gtest/gtest.h>

namespace {

#if defined(__x86_64__) || defined(__i386__)
TEST(Cpu, FeaturesAgreeWithTheCompilersCheck) {
  struct Case {
    CpuFeature feature;
    int expected;
    const char* name;
  };
  const Case cases[] = {
      {CPU_PCLMUL, __builtin_cpu_supports("pclmul") ? 1 : 0, "pclmul"},
      {CPU_SSE41, __builtin_cpu_supports("sse4.1") ? 1 : 0, "sse4.1"},
      {CPU_AVX512F, __builtin_cpu_supports("avx512f") ? 1 : 0, "avx512f"},
      {CPU_VPCLMULQDQ, __builtin_cpu_supports("vpclmulqdq") ? 1 : 0, "vpclmulqdq"},
  };
  for (const Case& c : cases) EXPECT_EQ(CpuHas(c.feature), c.expected) << c.name;
}
#endif

}  // namespace
