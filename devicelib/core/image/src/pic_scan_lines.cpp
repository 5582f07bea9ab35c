// CPICScanLines: calibration, lookup tables and correction of the second scan-line path.
#include "qv6/image/pic_scan_lines.h"

#include <algorithm>

#include "qv6/image/shading_tables.h"

namespace qv6 {

// Before any calibration, every pixel has white 255 and black 0.
CPICScanLines::CPICScanLines() : white_(kMaxPixels, 255), black_(kMaxPixels, 0) {}

// Tables are built once, on first need, as kMaxPixels tables of 256 entries each, starting as
// identity.
void CPICScanLines::EnsureTables() {
  if (!tables_.empty()) return;
  tables_.resize(size_t{kMaxPixels} * 256);
  shading::IdentityTables(tables_);
}

// A white value of 1 selects the white line, and any other value selects black. A longer src is
// cut to kMaxPixels, and a shorter one leaves the rest unchanged.
int CPICScanLines::SetCalibrationLine(std::span<const uint8_t> src, int white) {
  std::vector<uint8_t>& line = white == 1 ? white_ : black_;
  std::copy_n(src.begin(), std::min(src.size(), line.size()), line.begin());
  return 1;
}

std::span<const uint8_t, 256> CPICScanLines::GetLookupTable(int pixel) const {
  if (tables_.empty()) return shading::IdentityTable();
  // Positions out of range get the first or last table, never an out-of-bounds span.
  pixel = std::clamp(pixel, 0, kMaxPixels - 1);
  return std::span<const uint8_t, 256>(tables_.data() + static_cast<size_t>(pixel) * 256, 256);
}

int CPICScanLines::BuildLookupTables() {
  const int pixels = calibratedPixels_;
  if (pixels < 0 || pixels > kMaxPixels) return 0;
  EnsureTables();
  switch (scanType_) {
    case 1:
      // Each pair of pixels shares one table built from both pixels' white gains, copied into the
      // second pixel's slot.
      for (int p = 0; p < pixels; p += 2) {
        // An odd count's last pair reaches one pixel past the calibrated ones, still inside the tables.
        uint8_t low[16];
        uint8_t high[16];
        shading::WhiteGainNibbles(shading::WhiteLevel(white_[p]), low);
        shading::WhiteGainNibbles(shading::WhiteLevel(white_[p + 1]), high);
        shading::PairTable(low, high, std::span<uint8_t, 256>(Table(p), 256));
        std::copy_n(Table(p), 256, Table(p + 1));
      }
      return 1;
    case 2:
      for (int p = 0; p < pixels; ++p)
        shading::WhiteGain8(shading::WhiteLevel(white_[p]), std::span<uint8_t, 256>(Table(p), 256));
      return 1;
    case 3:
      // Only the first 64 entries of each table are rewritten here.
      for (int p = 0; p < pixels; ++p)
        shading::SixBitStretch(black_[p], shading::WhiteLevel(white_[p]),
                               std::span<uint8_t, 64>(Table(p), 64));
      return 1;
    default:
      return 0;
  }
}

int CPICScanLines::ApplyLookupTable(int reversed, int half, int start, int startReversed) {
  if (CorrectionMode() != 2) return 0;
  if (!GeometryFits()) return 0;
  // With half set, each pixel advances two tables. When reversed, tables are walked downwards from
  // startReversed.
  const int64_t step = half ? 2 : 1;
  const int64_t first = reversed ? startReversed : start;
  const int64_t move = reversed ? -step : step;
  EnsureTables();

  switch (bitsPerPixel_) {
    case 8:
      if (!IndicesFit(first, move, pixelsPerLine_, kMaxPixels)) return 0;
      for (int i = 0; i < numberOfLines_; ++i) {
        uint8_t* p = Line(i);
        for (int64_t k = 0; k < pixelsPerLine_; ++k) p[k] = Table(static_cast<int>(first + move * k))[p[k]];
      }
      return 1;
    case 4: {
      // Two pixels a byte, so an odd pixelsPerLine leaves its last pixel uncorrected.
      const int64_t bytes = pixelsPerLine_ / 2;
      if (!IndicesFit(first, move, 2 * bytes, kMaxPixels)) return 0;
      for (int i = 0; i < numberOfLines_; ++i) {
        uint8_t* p = Line(i);
        for (int64_t k = 0; k < bytes; ++k) {
          const int64_t current = first + move * 2 * k;
          const uint8_t b = p[k];
          // Nibble n reads entry 4n. For byte 0x3A, the high result is Table(current)[12] & 0xF0,
          // and the low result is Table(current + move)[40] >> 4.
          const uint8_t high = Table(static_cast<int>(current))[static_cast<size_t>(b >> 4) * 4] & 0xF0;
          const uint8_t low = Table(static_cast<int>(current + move))[static_cast<size_t>(b & 0x0F) * 4] >> 4;
          p[k] = static_cast<uint8_t>(high | low);
        }
      }
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace qv6
