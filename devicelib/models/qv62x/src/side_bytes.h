// One side's bytes out of the raw data, where they alternate with the other side's. A pixel loop of its
// own, apart from the checks of the counts the raw data comes with.
#pragma once

#include <cstdint>

namespace qv6::qv62x {

// Copies in[0], in[2], ... in[2 * (n - 1)] to out.
void TakeEveryOther(const uint8_t* in, uint8_t* out, uint64_t n);

}  // namespace qv6::qv62x
