// Test fixture shared by the two scan-line paths' image-building tests: a loader set up over raw lines the
// test owns, and the built image read back row by row.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv6 {

// A loader (CLoadScanLines or CPICLoadScanLines) over `lineCount` zeroed raw lines at 200 dpi; flags 2
// (per-pixel correction, forward lines and pixels) unless told.
template <class Loader>
struct RawLinesFixture {
  Loader s;
  std::vector<uint8_t> raw;
  RawLinesFixture(int bits, int pixels, int bytesPerLine, int lineCount, int flags = 2) {
    s.SetFormatFlags(flags);
    s.SetBitsPerPixel(bits);
    s.SetPixelsPerLine(pixels);
    s.SetBytesPerRawLine(bytesPerLine);
    s.SetNumberOfLines(lineCount);
    s.SetResolution(200);
    raw.assign(static_cast<size_t>(bytesPerLine) * lineCount, 0);
    s.SetLineBuffer(raw.data(), raw.size());
  }
  // Replaces the raw lines.
  void Load(std::vector<uint8_t> bytes) {
    raw = std::move(bytes);
    s.SetLineBuffer(raw.data(), raw.size());
  }
  // The used bytes of each image row, top row first.
  std::vector<std::vector<int>> Rows() const {
    std::vector<std::vector<int>> rows(s.GetHeight());
    const int used = (s.GetWidth() * s.GetBitCount() + 7) / 8;
    for (int y = 0; y < s.GetHeight(); ++y)
      for (int b = 0; b < used; ++b) rows[y].push_back(s.GetBits()[y * s.GetBytesPerLine() + b]);
    return rows;
  }
  // Random raw bytes, the same for the same seed.
  void FillRandom(uint32_t seed) {
    for (auto& b : raw) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
  }
  // The 4-bit image built as columns against the rule, nibble by nibble: row j takes raw pixel q(j) of
  // line line(x) into column x, an even column in its byte's high nibble; an odd line count leaves the
  // last low nibble 0. Pixel q of a line is a nibble of byte q / 2: the high one for even q when
  // `evenHigh`.
  template <class PixelOf, class LineOf>
  void ExpectFourBitColumns(PixelOf q, LineOf line, bool evenHigh, int bytesPerLine) const {
    const auto rows = Rows();
    const int columns = s.GetWidth();
    for (int j = 0; j < s.GetHeight(); ++j) {
      const int p = q(j);
      for (int x = 0; x < columns; ++x) {
        const int byte = raw[static_cast<size_t>(line(x)) * bytesPerLine + p / 2];
        const int want = (p % 2 == 0) == evenHigh ? byte >> 4 : byte & 15;
        const int got = x % 2 == 0 ? rows[j][x / 2] >> 4 : rows[j][x / 2] & 15;
        ASSERT_EQ(got, want) << "row " << j << " column " << x;
      }
      if (columns % 2 != 0) ASSERT_EQ(rows[j].back() & 15, 0) << "row " << j;
    }
  }
  // Three 8-bit lines of four pixels: line i, pixel q (from 0) holds 10 i + q.
  void FillEightBit() {
    for (int i = 0; i < 3; ++i)
      for (int q = 0; q < 4; ++q) raw[i * 4 + q] = static_cast<uint8_t>(10 * i + q);
  }
};

}  // namespace qv6
