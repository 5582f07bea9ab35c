// One side's bytes out of the raw data, eight at a time.
#include "side_bytes.h"

#include <bit>
#include <cstring>

namespace qv6::qv62x {
namespace {

// The even-numbered bytes of a little-endian word, in their order, in its low half.
uint64_t EvenBytes(uint64_t w) {
  w &= 0x00FF00FF00FF00FFu;
  w = (w | w >> 8) & 0x0000FFFF0000FFFFu;
  return (w | w >> 16) & 0x00000000FFFFFFFFu;
}

}  // namespace

// Copies in[0], in[2], ... in[2 * (n - 1)] to out, eight at a time from two words: a copy byte by byte was
// most of the extraction's time. A word never reaches past in[2 * (n - 1)], so the other side's last byte of
// a run at the end of the data is never read.
void TakeEveryOther(const uint8_t* in, uint8_t* out, uint64_t n) {
  uint64_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; j + 8 < n; j += 8) {
      uint64_t lo = 0;
      uint64_t hi = 0;
      std::memcpy(&lo, in + 2 * j, sizeof lo);
      std::memcpy(&hi, in + 2 * j + 8, sizeof hi);
      const uint64_t v = EvenBytes(lo) | EvenBytes(hi) << 32;
      std::memcpy(out + j, &v, sizeof v);
    }
  }
  for (; j < n; ++j) out[j] = in[2 * j];
}

}  // namespace qv6::qv62x
