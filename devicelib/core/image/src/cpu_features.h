// Processor features the image kernels choose their paths by, each probed once.
#pragma once

namespace qv6::image {

// SSSE3 (byte shuffles) on x86; false elsewhere.
inline bool HasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
#else
  return false;
#endif
}

}  // namespace qv6::image
