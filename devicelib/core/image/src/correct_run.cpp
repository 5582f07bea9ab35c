// In-place correction of a run of raw samples through per-pixel lookup tables.
#include "correct_run.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace qv6::detail {

// Four samples are read as one word and written as one, and every table is reached by an unsigned offset
// from the lowest the run uses: in the sanitizer builds each pointer step and each byte access carries a
// check, and a byte at a time these made up most of a side's correction.
void CorrectRun(uint8_t* p, int64_t n, const uint8_t* table, int64_t tableStep) {
  static_assert(std::endian::native == std::endian::little, "sample k of a word is its byte k");
  if (n <= 0) return;
  const auto last = static_cast<size_t>(n - 1);
  const auto delta = static_cast<size_t>(tableStep);  // modulo 2^64: adding it steps down when negative
  const bool downward = tableStep < 0;
  const uint8_t* low = downward ? table - last * (0 - delta) : table;
  size_t at = downward ? last * (0 - delta) : 0;  // offset of pixel k's table from `low`
  const int64_t whole = n / 4 * 4;
  int64_t k = 0;
  for (; k < whole; k += 4, at += 4 * delta) {
    uint32_t v;
    std::memcpy(&v, p + k, 4);
    const uint32_t out = uint32_t{low[at + (v & 0xFF)]} | uint32_t{low[at + delta + (v >> 8 & 0xFF)]} << 8 |
                         uint32_t{low[at + 2 * delta + (v >> 16 & 0xFF)]} << 16 |
                         uint32_t{low[at + 3 * delta + (v >> 24)]} << 24;
    std::memcpy(p + k, &out, 4);
  }
  for (; k < n; ++k, at += delta) p[k] = low[at + p[k]];
}

}  // namespace qv6::detail
