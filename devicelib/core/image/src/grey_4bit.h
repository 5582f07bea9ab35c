// The 8-bit to 4-bit grey reduction of one row: each output byte holds the high nibbles of two
// neighbouring pixels, the left one high.
#pragma once

#include <cstdint>

namespace qv6::grey4 {

// Writes (width + 1) / 2 bytes; the last pixel of an odd width takes the high nibble and leaves the low
// one zero (row padding).
void ReduceRow(const uint8_t* in, uint8_t* out, int64_t width);

}  // namespace qv6::grey4
