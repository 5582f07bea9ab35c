// CScanLines: calibration lines, shading lookup tables and in-place correction of raw lines.
#include "qv6/image/scan_lines.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "correct_run.h"
#include "qv6/image/shading_tables.h"

namespace qv6 {
namespace {

constexpr unsigned kCalibrationKinds = 2 * CScanLines::kChannels;
constexpr int kOwnChannelWeight = 33;
// Pixels corrected down all lines before the next ones: their tables (256 bytes each) fit the first-level
// cache.
constexpr int64_t kBandPixels = 64;

unsigned BlackKind(int channel) {
  return 2u * static_cast<unsigned>(channel);
}
unsigned WhiteKind(int channel) {
  return 2u * static_cast<unsigned>(channel) + 1;
}

// The tables one build has made so far, by their (black, white) levels: a cache of the last table made for
// each slot, the levels checked on a hit. Levels outside 0..255 (a weighted mix of absurd weights) are
// never found and always made.
class LevelTables {
 public:
  const uint8_t* Find(int black, int white) const {
    if (!Cacheable(black, white)) return nullptr;
    const Slot& s = slots_[Index(black, white)];
    return s.table != nullptr && s.black == black && s.white == white ? s.table : nullptr;
  }
  void Add(int black, int white, const uint8_t* table) {
    if (Cacheable(black, white)) slots_[Index(black, white)] = {black, white, table};
  }

 private:
  struct Slot {
    int black = 0;
    int white = 0;
    const uint8_t* table = nullptr;
  };
  static bool Cacheable(int black, int white) { return (black | white) >= 0 && (black | white) < 256; }
  static size_t Index(int black, int white) {
    return (static_cast<size_t>(black) * 31 + static_cast<size_t>(white)) % kSlots;
  }
  static constexpr size_t kSlots = 1024;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace

CScanLines::CScanLines() : calibration_(kCalibrationKinds * size_t{kMaxPixels}) {
  for (int c = 0; c < kChannels; ++c) {
    std::fill_n(calibration_.begin() + BlackKind(c) * size_t{kMaxPixels}, kMaxPixels, uint8_t{0});
    std::fill_n(calibration_.begin() + WhiteKind(c) * size_t{kMaxPixels}, kMaxPixels, uint8_t{255});
  }
}

void CScanLines::EnsureTables(int planes) {
  constexpr size_t kPlaneBytes = size_t{kMaxPixels} * 256;
  for (size_t plane = 0; plane < static_cast<size_t>(planes); ++plane) {
    if (tables_[plane]) continue;
    // Written in full right away, so left uninitialised until then.
    tables_[plane] = std::make_unique_for_overwrite<uint8_t[]>(kPlaneBytes);
    shading::IdentityTables(std::span<uint8_t>(tables_[plane].get(), kPlaneBytes));
  }
}

int CScanLines::SetCalibrationLine(std::span<const uint8_t> src, unsigned kind) {
  if (kind < kCalibrationKinds) {
    const size_t n = std::min(src.size(), size_t{kMaxPixels});
    std::copy_n(src.begin(), n, calibration_.begin() + kind * size_t{kMaxPixels});
  }
  return 1;
}

std::span<const uint8_t> CScanLines::GetCalibrationLine(unsigned kind) const {
  if (kind >= kCalibrationKinds) return {};
  return {Calibration(kind), size_t{kMaxPixels}};
}

std::span<const uint8_t, 256> CScanLines::GetLookupTable(int plane, int pixel) const {
  plane = std::clamp(plane, 0, kPlanes - 1);
  pixel = std::clamp(pixel, 0, kMaxPixels - 1);
  const uint8_t* tables = tables_[static_cast<size_t>(plane)].get();
  if (tables == nullptr) return shading::IdentityTable();
  return std::span<const uint8_t, 256>(tables + static_cast<size_t>(pixel) * 256, 256);
}

int CScanLines::BuildLookupTables(int colour, int weightA, int weightB, int weightC) {
  const int pixels = calibratedPixels_;
  if (pixels < 0 || pixels > kMaxPixels) return 0;
  // Colour builds every plane, grey only the first.
  EnsureTables(colour == 1 ? kPlanes : 1);
  auto table = [this](int plane, int p) { return std::span<uint8_t, 256>(Table(plane, p), 256); };
  auto black = [this](int channel, int p) { return int{Calibration(BlackKind(channel))[p]}; };
  auto white = [this](int channel, int p) { return shading::WhiteLevel(Calibration(WhiteKind(channel))[p]); };
  // Sensor pixels share their levels often, neighbours or not (the levels are bytes): a pixel whose levels
  // a table of this call was already made for takes a copy of it rather than a table of its own. The
  // copies are of tables this call wrote, so what each pixel gets does not depend on what was there.
  LevelTables made;
  auto byLevels = [&made](uint8_t* out, int b, int w, auto make) {
    if (const uint8_t* same = made.Find(b, w)) {
      std::copy_n(same, 256, out);
      return;
    }
    make(std::span<uint8_t, 256>(out, 256));
    made.Add(b, w, out);
  };
  auto stretch = [&](int plane, int p, int b, int w) {
    byLevels(Table(plane, p), b, w, [&](std::span<uint8_t, 256> t) { shading::LinearStretch(b, w, t); });
  };

  if (colour == 1) {
    if (scanType_ != 3) return 0;
    for (int plane = 0; plane < kPlanes; ++plane)
      for (int p = 0; p < pixels; ++p) stretch(plane, p, black(plane + 1, p), white(plane + 1, p));
    return 1;
  }
  if (colour != 0) return 0;

  switch (scanType_) {
    case 2:
      for (int p = 0; p < pixels; ++p) {
        const int w = white(0, p);
        byLevels(Table(0, p), 0, w, [w](std::span<uint8_t, 256> t) { shading::WhiteGain8(w, t); });
      }
      return 1;
    case 1:
      // Pixel pairs share one byte; the pair's table is written for both of its pixels. An odd count's
      // last pair reaches one pixel past the calibrated ones, which is still inside the tables.
      for (int p = 0; p < pixels; p += 2) {
        uint8_t low[16];
        uint8_t high[16];
        shading::WhiteGainNibbles(white(0, p), low);
        shading::WhiteGainNibbles(white(0, p + 1), high);
        shading::PairTable(low, high, table(0, p));
        std::copy_n(Table(0, p), 256, Table(0, p + 1));
      }
      return 1;
    case 3:
      for (int p = 0; p < pixels; ++p) {
        if (weightA == kOwnChannelWeight && weightC == kOwnChannelWeight) {
          stretch(0, p, black(0, p), white(0, p));
          continue;
        }
        const int64_t w = (int64_t{weightA} * white(1, p) + int64_t{weightB} * white(2, p) +
                           int64_t{weightC} * white(3, p)) /
                          100;
        const int64_t b = (int64_t{weightA} * black(1, p) + int64_t{weightB} * black(2, p) +
                           int64_t{weightC} * black(3, p)) /
                          100;
        // Weights come from a configuration file: keep absurd ones from overflowing the arithmetic.
        constexpr int64_t kLevelLimit = int64_t{1} << 24;
        stretch(0, p, static_cast<int>(std::clamp(b, -kLevelLimit, kLevelLimit)),
                shading::WhiteLevel(static_cast<int>(std::clamp(w, -kLevelLimit, kLevelLimit))));
      }
      return 1;
    default:
      return 0;
  }
}

int CScanLines::ApplyLookupTables(int reversed, int half, int start, int startReversed, int byteOffset) {
  if (CorrectionMode() != 2) return 0;
  if (!GeometryFits()) return 0;
  const int64_t step = half ? 2 : 1;
  const int64_t offset = half ? byteOffset / 2 : byteOffset;
  const int64_t first = reversed ? startReversed : start;
  const int64_t move = reversed ? -step : step;
  if (offset < 0) return 0;
  EnsureTables(bitsPerPixel_ == 24 ? kPlanes : 1);

  switch (bitsPerPixel_) {
    case 8: {
      if (offset + pixelsPerLine_ > bytesPerLine_ || !IndicesFit(first, move, pixelsPerLine_, kMaxPixels))
        return 0;
      if (pixelsPerLine_ <= 0) return 1;
      const uint8_t* table = Table(0, static_cast<int>(first));
      // A band of pixels at a time down all lines, so that the band's tables stay in the first-level cache.
      for (int64_t k0 = 0; k0 < pixelsPerLine_; k0 += kBandPixels) {
        const int64_t n = std::min<int64_t>(kBandPixels, pixelsPerLine_ - k0);
        const uint8_t* band = table + k0 * move * 256;
        for (int i = 0; i < numberOfLines_; ++i)
          detail::CorrectRun(Line(i) + offset + k0, n, band, move * 256);
      }
      return 1;
    }
    case 4: {
      const int64_t bytes = pixelsPerLine_ / 2;
      if (offset + bytes > bytesPerLine_ || !IndicesFit(first, move, 2 * bytes, kMaxPixels)) return 0;
      for (int i = 0; i < numberOfLines_; ++i) {
        uint8_t* p = Line(i) + offset;
        for (int64_t k = 0; k < bytes; ++k) {
          const int64_t current = first + move * 2 * k;
          const uint8_t b = p[k];
          const uint8_t high = Table(0, static_cast<int>(current + move))[b & 0xF0] & 0xF0;
          const uint8_t low = Table(0, static_cast<int>(current))[(b << 4) & 0xF0] >> 4;
          p[k] = static_cast<uint8_t>(high | low);
        }
      }
      return 1;
    }
    case 24: {
      const int64_t planeBytes = bytesPerLine_ / 3;
      if (offset + pixelsPerLine_ > planeBytes || !IndicesFit(first, move, pixelsPerLine_, kMaxPixels))
        return 0;
      if (pixelsPerLine_ <= 0) return 1;
      for (int plane = 0; plane < kPlanes; ++plane) {
        const uint8_t* table = Table(plane, static_cast<int>(first));
        for (int64_t k0 = 0; k0 < pixelsPerLine_; k0 += kBandPixels) {
          const int64_t n = std::min<int64_t>(kBandPixels, pixelsPerLine_ - k0);
          const uint8_t* band = table + k0 * move * 256;
          for (int i = 0; i < numberOfLines_; ++i)
            detail::CorrectRun(Line(i) + plane * planeBytes + offset + k0, n, band, move * 256);
        }
      }
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace qv6
