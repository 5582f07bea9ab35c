// The scalar kernel set and the run-time choice between it and the SIMD set.
#include "transform_kernels.h"

#include <cstring>

#include "block_fetch.h"
#include "color_convert.h"
#include "forward_dct.h"
#include "quantize.h"

namespace codec::jpeg {

namespace {

// The fetch is bound at compile time. The block lives in a local scratch array, so the result
// equals calling fetch, DCT and quantisation in turn, which is what the tests require of fused
// SIMD kernels.
template <void (*Fetch)(const uint8_t*, size_t, int16_t*)>
void EncodeBlockScalar(const uint8_t* plane, size_t stride, const QuantDivisors& divisors, int16_t* out) {
  int16_t block[64];
  Fetch(plane, stride, block);
  ForwardDctScalar(block);
  QuantizeScalar(block, divisors, out);
}

// Reads each coefficient through memcpy, so the block may have any alignment; bit k stands for
// stored position k. For -32768, -v is computed in int as 32768, so with al 13 the magnitude is 4.
void PointMasksScalar(const uint8_t* block, int al, uint64_t* nonzero, uint64_t* one) {
  uint64_t nz = 0, on = 0;
  for (int k = 0; k < 64; ++k) {
    int16_t v;
    std::memcpy(&v, block + 2 * k, sizeof v);
    const int a = (v < 0 ? -v : v) >> al;
    nz |= static_cast<uint64_t>(a != 0) << k;
    on |= static_cast<uint64_t>(a == 1) << k;
  }
  *nonzero = nz;
  *one = on;
}

}  // namespace

// Built on the first call. The initialiser follows the field order of TransformKernels, so a
// reordered field would shift every kernel. The pair kernels are null, so callers must fall back
// to the single kernels.
const TransformKernels& ScalarKernels() {
  static const TransformKernels kScalar = {"scalar",
                                           RgbToYccScalar,
                                           RgbToYScalar,
                                           FetchBlock1x1Scalar,
                                           FetchBlock2x2Scalar,
                                           ForwardDctScalar,
                                           QuantizeScalar,
                                           EncodeBlockScalar<FetchBlock1x1Scalar>,
                                           EncodeBlockScalar<FetchBlock2x2Scalar>,
                                           nullptr,
                                           nullptr,
                                           PointMasksScalar,
                                           ZigzagStoreScalar};
  return kScalar;
}

}  // namespace codec::jpeg
