// Netpbm raw formats written: a magic number, width, height and (except P4) maxval as decimal tokens, one
// white-space byte, then the raster.
#include "platform/pnm_writer.h"

#include <fstream>

namespace platform {

// Returns 0 when a side is not positive or exceeds kPnmMaxSide, and WritePnm treats 0 as an
// invalid size.
size_t PnmRasterBytes(PnmFormat format, int width, int height) {
  if (width <= 0 || height <= 0 || width > kPnmMaxSide || height > kPnmMaxSide) return 0;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  switch (format) {
    case PnmFormat::kBitmap:
      // P4 packs eight pixels into each byte and pads each row to a whole byte. A width of 10
      // gives (10 + 7) / 8 = 2 bytes per row, so a 10x3 bitmap needs 6 bytes.
      return (w + 7) / 8 * h;
    case PnmFormat::kGray:
      return w * h;
    case PnmFormat::kColor:
      return w * h * 3;
  }
  return 0;
}

bool WritePnm(const std::filesystem::path& path, PnmFormat format, int width, int height,
              std::span<const uint8_t> raster, int maxval) {
  const size_t size = PnmRasterBytes(format, width, height);
  if (size == 0 || raster.size() != size) return false;
  // maxval must fit one byte per sample. P4 has no maxval, so the argument is ignored for bitmaps.
  if (format != PnmFormat::kBitmap && (maxval < 1 || maxval > 255)) return false;
  std::ofstream out(path, std::ios::binary);
  out << (format == PnmFormat::kBitmap ? "P4"
          : format == PnmFormat::kGray ? "P5"
                                       : "P6")
      << "\n"
      << width << " " << height << "\n";
  if (format != PnmFormat::kBitmap) out << maxval << "\n";
  out.write(reinterpret_cast<const char*>(raster.data()), static_cast<std::streamsize>(raster.size()));
  out.close();
  // The stream is closed before its state is read, so a failed flush returns false, and so does a
  // file that never opened.
  return static_cast<bool>(out);
}

}  // namespace platform
