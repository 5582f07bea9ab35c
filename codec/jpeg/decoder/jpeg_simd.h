// The decoder's two sets of vector loops: on x86-64 each is built for the baseline instruction set and
// for AVX2 (the same integer source, or hand-written intrinsics that give the same samples), and the
// AVX2 set runs when the processor has it and the environment does not force the portable one
// (ZC_JPEG_FORCE_SCALAR, the compressor's switch too), as read at each decode start. Elsewhere only the
// portable set is built.
#pragma once

#include <atomic>

#include "codec/jpeg/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define ZC_JPEGDEC_AVX2 1
#define ZC_JPEGDEC_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace codec::jpeg::decoder {

#if defined(ZC_JPEGDEC_AVX2)
// Whether the processor runs AVX2, asked once.
inline bool CpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// AVX2 where the processor has it, unless the environment forces the portable loops.
inline bool Avx2Wanted() {
#if defined(ZC_JPEGDEC_AVX2)
  return CpuHasAvx2() && !codec::jpeg::ScalarForced();
#else
  return false;
#endif
}

inline std::atomic<bool>& Avx2Chosen() {
  static std::atomic<bool> chosen{Avx2Wanted()};
  return chosen;
}

// Chooses the loop set for the decode that starts, so a test can switch paths between decodes.
inline void ChooseVectorLoops() {
  Avx2Chosen().store(Avx2Wanted(), std::memory_order_relaxed);
}

// Whether the AVX2 loops run.
inline bool UseAvx2() {
  return Avx2Chosen().load(std::memory_order_relaxed);
}

}  // namespace codec::jpeg::decoder
