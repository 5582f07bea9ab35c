// The formats this library dispatches to. Each format stage exports its rows (a span of
// compression formats, or one decompression format) and is listed here once; the rows are
// gathered on first use in the order listed.
#include <vector>

#include "codec/core/img_formats.h"
#include "codec/formats/raster_formats.h"
#include "codec/jpeg/decoder/jpeg_decomp_format.h"
#include "codec/jpeg/jpeg_comp_format.h"

namespace codec {
namespace {

// Sources of compression rows ("BMP", "PCX", "GIF", "JPEG", "JPEGG", "PROG", "PROGG").
using CompSource = std::span<const ImgCompFormat> (*)();
constexpr CompSource kCompSources[] = {
    rasterCompFormats,
    jpegCompFormats,
};

// Sources of decompression rows ("BMP", "GIF", "PCX", "JPEG", "TIFF", "LZW").
using DecompSource = const ImgDecompFormat& (*)();
constexpr DecompSource kDecompSources[] = {
    bmpDecompFormat, gifDecompFormat, pcxDecompFormat, jpegDecompFormat, tiffDecompFormat, lzwDecompFormat,
};

}  // namespace

std::span<const ImgCompFormat> imgCompFormats() {
  static const std::vector<ImgCompFormat> rows = [] {
    std::vector<ImgCompFormat> all;
    for (CompSource source : kCompSources) {
      for (const ImgCompFormat& f : source()) all.push_back(f);
    }
    return all;
  }();
  return rows;
}

std::span<const ImgDecompFormat> imgDecompFormats() {
  static const std::vector<ImgDecompFormat> rows = [] {
    std::vector<ImgDecompFormat> all;
    for (DecompSource source : kDecompSources) {
      all.push_back(source());
    }
    return all;
  }();
  return rows;
}

}  // namespace codec
