// The 8-bit to 4-bit grey reduction, eight pixels at a time.
#include "grey_4bit.h"

#include <bit>
#include <cstring>

namespace qv6::grey4 {

void ReduceRow(const uint8_t* in, uint8_t* out, int64_t width) {
  const int64_t pairs = width / 2;
  int64_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Pixels 2k (even bytes) keep their high nibble in place; pixels 2k + 1 bring theirs down twelve
    // bits into the even byte below; the even bytes are then gathered into the word's low half.
    for (; i + 4 <= pairs; i += 4) {
      uint64_t w = 0;
      std::memcpy(&w, in + 2 * i, sizeof w);
      uint64_t v = (w & 0x00F000F000F000F0u) | (w >> 12 & 0x000F000F000F000Fu);
      v = (v | v >> 8) & 0x0000FFFF0000FFFFu;
      v = (v | v >> 16) & 0x00000000FFFFFFFFu;
      const auto packed = static_cast<uint32_t>(v);
      std::memcpy(out + i, &packed, sizeof packed);
    }
  }
  for (; i < pairs; ++i) out[i] = static_cast<uint8_t>((in[2 * i] & 0xF0) | (in[2 * i + 1] >> 4));
  if (width & 1) out[pairs] = static_cast<uint8_t>(in[2 * pairs] & 0xF0);
}

}  // namespace qv6::grey4
