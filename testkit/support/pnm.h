// Netpbm raw images (P4 bitmap, P5 gray, P6 colour) read and written field by field, for exchanging
// pictures with the netpbm, libjpeg-turbo and ImageMagick tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/pnm_writer.h"

namespace testkit {

// The format and the writer are the platform's (the headless window backend writes P6 frames with it).
using platform::PnmFormat;  // P4, P5, P6
using platform::PnmRasterBytes;
using platform::WritePnm;

struct PnmImage {
  PnmFormat format = PnmFormat::kGray;
  int width = 0;
  int height = 0;
  int maxval = 255;  // 1 for P4; 1..255 for P5 and P6 (one byte a sample)
  // As stored: P4 rows of (width + 7) / 8 bytes, MSB leftmost, set bit = black; P5 one byte a pixel;
  // P6 R, G, B a pixel; rows top first.
  std::vector<uint8_t> raster;

  int channels() const { return format == PnmFormat::kColor ? 3 : 1; }
};

// Parses P4/P5/P6 with comments in the header; nullopt when malformed, when maxval is outside 1..255
// or the raster is short. Bytes after the raster are ignored.
std::optional<PnmImage> ParsePnm(std::span<const uint8_t> bytes);
std::optional<PnmImage> ReadPnm(const std::filesystem::path& path);

// A P4 raster as one byte a pixel, 1 = black.
std::vector<uint8_t> UnpackBitmap(const PnmImage& image);

}  // namespace testkit
