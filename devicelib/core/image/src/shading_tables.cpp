// Shading-correction table builders.
#include "qv6/image/shading_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace qv6::shading {

void IdentityTables(std::span<uint8_t> tables) {
  const size_t whole = tables.size() / 256 * 256;
  if (whole == 0) return;
  // One table, then copies of what is done, doubling: a loader's megabytes of tables in a few block moves.
  std::iota(tables.begin(), tables.begin() + 256, 0);
  for (size_t done = 256; done < whole; done += std::min(done, whole - done))
    std::memcpy(tables.data() + done, tables.data(), std::min(done, whole - done));
}

std::span<const uint8_t, 256> IdentityTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    std::iota(t.begin(), t.end(), 0);
    return t;
  }();
  return table;
}

void LinearStretch(int black, int white, std::span<uint8_t, 256> table) {
  // Entries up to black are 0, those from white on (and above black) 255, the ones between scale: three
  // runs rather than a comparison per entry, since a loader builds thousands of these tables per scan.
  const int64_t b = black;
  const int64_t w = white;
  const auto rise = static_cast<size_t>(std::clamp<int64_t>(b + 1, 0, 256));
  const auto top = static_cast<size_t>(std::clamp<int64_t>(w, static_cast<int64_t>(rise), 256));
  std::fill(table.begin(), table.begin() + static_cast<ptrdiff_t>(rise), uint8_t{0});
  if (rise < top) {
    // 255 * (i - black) / (white - black) carried from entry to entry: one division for the run, not one
    // per entry.
    const int64_t span = w - b;
    const int64_t stepQuotient = 255 / span;
    const int64_t stepRemainder = 255 % span;
    const int64_t first = 255 * (static_cast<int64_t>(rise) - b);
    int64_t quotient = first / span;
    int64_t remainder = first % span;
    for (size_t i = rise; i < top; ++i) {
      table[i] = static_cast<uint8_t>(quotient);
      quotient += stepQuotient;
      remainder += stepRemainder;
      if (remainder >= span) {
        remainder -= span;
        ++quotient;
      }
    }
  }
  std::fill(table.begin() + static_cast<ptrdiff_t>(top), table.end(), uint8_t{255});
  table[0] = 0;
}

void WhiteGain8(int white, std::span<uint8_t, 256> table) {
  const int w = std::clamp(white, 1, 255);
  const int step = 261120 / w;
  for (int i = 0; i < w; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>((i * step) >> 10);
  std::fill(table.begin() + w, table.end(), uint8_t{255});
}

void WhiteGainNibbles(int white, std::span<uint8_t, 16> nibbles) {
  const int w = std::clamp(white, 1, 255);
  const int step = 261120 / w;
  std::fill(nibbles.begin(), nibbles.end(), uint8_t{15});
  for (int k = 0; k < w; ++k) nibbles[k / 16] = static_cast<uint8_t>(((k * step) >> 14) & 15);
}

void PairTable(std::span<const uint8_t, 16> low, std::span<const uint8_t, 16> high,
               std::span<uint8_t, 256> table) {
  for (int h = 0; h < 16; ++h)
    for (int l = 0; l < 16; ++l) table[(h << 4) | l] = static_cast<uint8_t>((high[h] << 4) | low[l]);
}

void SixBitStretch(int black, int white, std::span<uint8_t, 64> table) {
  for (int j = 0; j < 64; ++j) {
    int v;
    if (black / 4 < j && j < white / 4)
      v = static_cast<int>(255LL * (4 * j - black) / (int64_t{white} - black));
    else
      v = j > black / 4 ? 255 : 0;
    table[j] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
  table[0] = 0;
}

}  // namespace qv6::shading
