// CPUID-based processor tests.
#include "cpu_features.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace codec::jpeg {

int CpuHasMmx() {
  // The lambda runs once, at the first call, with a thread-safe static initialisation; later calls
  // return the cached result.
  static const int has_mmx = [] {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 returns the highest standard leaf in eax and the vendor string spread over ebx, edx
    // and ecx, in that order.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return 0;
    char vendor[13];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    vendor[12] = '\0';
    // Leaf 1, which holds the MMX bit, is read only when eax shows it exists.
    if (std::strcmp(vendor, "GenuineIntel") != 0 || eax < 1) return 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return (edx >> 23) & 1 ? 1 : 0;
#else
    return 0;
#endif
  }();
  return has_mmx;
}

bool CpuHasLzcnt() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid returns 0 when the extended leaf is beyond the processor's highest one, and the
  // function then gives false.
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && ((ecx >> 5) & 1) != 0;
#else
  return false;
#endif
}

const TransformKernels& ActiveKernels() {
  const TransformKernels* simd = SimdKernels();
  // Nothing is cached, so each call rereads the environment and falls back to the scalar set when
  // no SIMD set exists.
  return (ScalarForced() || simd == nullptr) ? ScalarKernels() : *simd;
}

}  // namespace codec::jpeg
