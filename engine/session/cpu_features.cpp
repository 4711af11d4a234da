// What the CPU offers (see cpu_features.h).
#include "session/cpu_features.h"

bool CpuHasAvx512BytePermute() {
#if defined(__x86_64__) && defined(__GNUC__)
  // The compiler's CPU check counts an AVX-512 feature only where the
  // system has enabled the AVX-512 register state (XCR0).
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return available;
#else
  return false;
#endif
}

bool CpuHasAvx512ByteCompress() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool available =
      CpuHasAvx512BytePermute() && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  return available;
#else
  return false;
#endif
}

bool CpuHasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}
