// Netpbm raw images (P4 bitmap, P5 gray, P6 colour) written field by field: the headless window backend
// dumps its frames as P6, and the test kit's readers and writers build on the same format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

enum class PnmFormat { kBitmap, kGray, kColor };  // P4, P5, P6

// The largest width or height written or read.
inline constexpr int kPnmMaxSide = 1 << 16;

// Raster bytes for the given format and size; 0 when the size is not positive or above kPnmMaxSide.
size_t PnmRasterBytes(PnmFormat format, int width, int height);

// Header and raster ("P5\n<w> <h>\n255\n" style); false when the raster size does not match or the
// file cannot be written. P4 rows are (width + 7) / 8 bytes, MSB leftmost, set bit = black; P5 one byte a
// pixel; P6 R, G, B a pixel; rows top first.
bool WritePnm(const std::filesystem::path& path, PnmFormat format, int width, int height,
              std::span<const uint8_t> raster, int maxval = 255);

}  // namespace platform
