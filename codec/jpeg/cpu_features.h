// Processor tests of the JPEG codec: the once-per-process MMX test that sets the descriptors' fast transform
// flag, and the choice of the kernel set. The kernels are chosen by the processor's SIMD features alone;
// since both sets give identical bytes, neither the flag nor the processor's vendor changes any output.
#pragma once

#include <cstdlib>
#include <cstring>

#include "transform_kernels.h"

namespace codec::jpeg {

// 1 when CPUID reports the vendor "GenuineIntel" and the MMX feature bit (leaf 1, EDX bit 23), else 0.
// Evaluated once per process.
int CpuHasMmx();

// Whether the processor has LZCNT (CPUID 0x80000001, ECX bit 5), which not every compiler's
// __builtin_cpu_supports names.
bool CpuHasLzcnt();

// Environment variable that forces the scalar kernels (of the compressor and of the decoder) when set to
// a non-empty value other than "0".
inline constexpr const char* kForceScalarEnv = "ZC_JPEG_FORCE_SCALAR";

// Whether the environment forces the scalar kernels now. Inline, so the decoder reads the same switch
// without linking the compressor.
inline bool ScalarForced() {
  const char* force = std::getenv(kForceScalarEnv);
  return force != nullptr && force[0] != '\0' && std::strcmp(force, "0") != 0;
}

// The SIMD kernels when the processor has them and the environment does not force scalar; read at each
// compression start, so a test can switch paths between runs.
const TransformKernels& ActiveKernels();

}  // namespace codec::jpeg
