// TIFF header reading, strip hand-off and the uncompressed and PackBits band readers.
#include "codec/formats/tiff_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "codec/core/img_error.h"
#include "codec/core/img_stream.h"
#include "codec/formats/band_frame.h"
#include "codec/formats/color_cube.h"
#include "codec/formats/packbits.h"
#include "codec/formats/reduce_rgb.h"
#include "codec/formats/source_reader.h"
#include "codec/formats/tiff_ifd.h"
#include "codec/jpeg/decoder/jpeg_decomp_format.h"

namespace codec {
namespace {

// TIFF 6.0 compression codes.
constexpr uint32_t kNone = 1;
constexpr uint32_t kLzw = 5;
constexpr uint32_t kOldJpeg = 6;
constexpr uint32_t kJpeg = 7;
constexpr uint32_t kPackBits = 32773;
constexpr int kUnsupported = 71;
constexpr int kStripOffsetType = 70;
// Upper bound on one PackBits band buffer, 64 MiB.
constexpr size_t kMaxBandBytes = size_t{64} << 20;

// The two codings that funcTiffDecode decodes itself.
bool rawStrips(uint32_t compression) {
  return compression == kNone || compression == kPackBits;
}
bool shortOrLong(int type) {
  // StripOffsets must be SHORT or LONG; any other type fails with 70.
  return type == 3 || type == 4;
}
// Only a file that states white-is-zero is inverted: without the tag, gray reads as black-is-zero.
bool whiteIsZero(const formats::TiffIfd& ifd) {
  return ifd.photometricGiven && ifd.photometric == 0;
}

// Palette for 8-bit gray images, whatever their strips' coding: the gray ramp.
void fillGrayPalette(ImgDecompDesc* desc) {
  desc->reductionComponents = 1;
  desc->colors = 256;
  funcGrayRamp(1, 256, nullptr, desc->palette);
  desc->paletteFilled = 1;
}

// Palette for 24-bit images: the gray ramp for gray output (reduced from luminance), else the cube.
int fill24BitPalette(ImgDecompDesc* desc) {
  // A colour count of 0 becomes 256. The clamp keeps the count within 0..256 so it fits the uint16
  // the palette builders take.
  if (desc->colors == 0) desc->colors = 256;
  uint16_t colors = static_cast<uint16_t>(std::clamp<int>(desc->colors, 0, 256));
  if (desc->outputColorMode == 1) {
    desc->reductionComponents = 1;
    funcGrayRamp(1, colors, nullptr, desc->palette);
  } else {
    desc->reductionComponents = 3;
    // If the cube fails, the header fails with paletteFilled left unset.
    if (funcColorCube(3, &colors, nullptr, desc->palette) < 0) return -1;
  }
  desc->paletteFilled = 1;
  return 0;
}

// Re-reads the directory with its strips and points the source at the single strip.
int handOffStrip(ImgDecompDesc* desc, const char* tag) {
  formats::TiffIfd ifd;
  // The header pass skipped the strip arrays, so the directory is read again with them.
  if (formats::readTiffIfd(desc, desc->tiffPage, false, &ifd) < 0) return -1;
  // Only a single strip that covers every row can be handed off, because the next reader gets one
  // start offset.
  if (ifd.stripOffsets.size() != 1 || ifd.stripRows() != ifd.height) return imgFail(kUnsupported);
  if (!shortOrLong(ifd.offsetType)) return imgFail(kStripOffsetType);
  desc->startOffset = ifd.stripOffsets[0];
  // The tag is zeroed before the copy, which adds no terminator, so a shorter tag such as "LZW"
  // keeps none of the bytes of "TIFF".
  std::memset(desc->tag, 0, sizeof(desc->tag));
  std::memcpy(desc->tag, tag, std::strlen(tag));
  if (funcDecompSeek(desc, desc->startOffset, 0) < 0) return imgFail(kImgErrSeek);
  return 0;
}

uint16_t dotsPerInch(const uint32_t r[2], uint32_t unit) {
  // Unit 3 means per centimetre: 118/1 gives 118*254/100 = 299. Any other unit takes r[0]/r[1], so
  // 300/1 gives 300. A zero denominator gives 0 and large values clamp to 65535.
  if (r[1] == 0) return 0;
  uint64_t dpi = r[0] / r[1];
  if (unit == 3) dpi = static_cast<uint64_t>(r[0]) * 254 / (static_cast<uint64_t>(r[1]) * 100);
  return static_cast<uint16_t>(std::min<uint64_t>(dpi, 65535));
}

}  // namespace

int funcTiffReadHeader(ImgDecompDesc* desc) {
  formats::TiffIfd ifd;
  std::memset(desc->tag, 0, sizeof(desc->tag));
  std::memcpy(desc->tag, "TIFF", 4);
  desc->lzwInverted = 0;
  if (formats::readTiffIfd(desc, desc->tiffPage, true, &ifd) < 0) return -1;
  // The descriptor keeps 16-bit dimensions, so a zero or larger size is refused.
  if (ifd.width == 0 || ifd.height == 0 || ifd.width > 65535 || ifd.height > 65535)
    return imgFail(kUnsupported);
  desc->width = static_cast<uint16_t>(ifd.width);
  desc->height = static_cast<uint16_t>(ifd.height);
  desc->bitsPerPixel = static_cast<uint16_t>(std::min<uint32_t>(ifd.bits, 65535));
  desc->xResolution = dotsPerInch(ifd.xResolution, ifd.resolutionUnit);
  // Differenced samples, separate planes and palette images would come out as wrong pixels.
  if (ifd.predictor != 1 || ifd.planar != 1 || ifd.photometric == 3) return imgFail(kUnsupported);
  // A 24-bit image counts as RGB when Photometric is absent or equals 2.
  const bool rgbStrips = ifd.bits == 24 && (!ifd.photometricGiven || ifd.photometric == 2);

  if (desc->palette != nullptr) {
    if (ifd.bits == 8 && rawStrips(ifd.compression)) {
      fillGrayPalette(desc);
      return 0;
    }
    if (ifd.bits == 24 && ifd.compression == kPackBits) {
      if (!rgbStrips) return imgFail(kUnsupported);
      return fill24BitPalette(desc);
    }
  }
  if (ifd.bits == 24 && ifd.compression == kNone) {
    if (!rgbStrips) return imgFail(kUnsupported);
    if (desc->palette == nullptr) {
      // Without a palette, output modes 0 and 1 fail with 38, while other modes are read directly.
      return desc->outputColorMode == 0 || desc->outputColorMode == 1 ? imgFail(38) : 0;
    }
    return fill24BitPalette(desc);
  }
  if (desc->palette != nullptr &&
      ((ifd.bits == 24 && (ifd.compression == kOldJpeg || ifd.compression == kJpeg)) ||
       (ifd.bits == 8 && ifd.compression == kOldJpeg))) {
    // Gray output of 24-bit JPEG reduces to 1 component, and every other case here, 8-bit
    // old-style JPEG included, reduces to 3.
    desc->reductionComponents = ifd.bits == 24 && desc->outputColorMode == 1 ? 1 : 3;
    desc->colors = 256;
    if (handOffStrip(desc, "JPEG") < 0) return -1;
    return funcJpegInfo(desc);
  }
  // LZW strips of 8-bit images only (the LZW decoder's depth); white-is-zero is inverted as the
  // uncompressed reader does.
  if (ifd.compression != kLzw || ifd.bits != 8) return imgFail(kUnsupported);
  if (handOffStrip(desc, "LZW") < 0) return -1;
  // This is set only after the hand-off has re-read the directory and seeked to the strip.
  desc->lzwInverted = whiteIsZero(ifd) ? 1 : 0;
  if (desc->palette != nullptr) fillGrayPalette(desc);
  return 0;
}

int funcTiffDecode(ImgDecompDesc* desc) {
  if (formats::prepareWindow(desc) < 0) return -1;
  formats::TiffIfd ifd;
  if (formats::readTiffIfd(desc, desc->tiffPage, false, &ifd) < 0) return -1;
  if (!rawStrips(ifd.compression) || (ifd.bits != 8 && ifd.bits != 24)) return imgFail(kUnsupported);
  // The re-read directory must match the dimensions the header stored, otherwise the window rows
  // would be misplaced.
  if (ifd.width != desc->width || ifd.height != desc->height) return imgFail(kImgErrDimensions);
  if (!shortOrLong(ifd.offsetType)) return imgFail(kStripOffsetType);
  if (ifd.stripOffsets.empty()) return imgFail(kImgErrRead);

  const int comps = ifd.bits == 24 ? 3 : 1;
  const bool rgb = comps == 3 && formats::rgbOutput(desc);
  const bool reduce = comps == 3 && !rgb;
  // A 24-bit image is either delivered as RGB or reduced to palette indices, and only gray is
  // inverted.
  const bool invert = comps == 1 && whiteIsZero(ifd);
  const size_t winW = desc->windowWidth;
  const int winH = desc->windowHeight;
  const int top = desc->windowTop;
  const uint32_t rps = ifd.stripRows();
  const bool packBits = ifd.compression == kPackBits;
  // PackBits windows come as one band, unless that band would pass kMaxBandBytes: a few header
  // bytes must not make the reader claim gigabytes before any data is read.
  const size_t windowRowBytes = winW * comps;
  // With winW 2000 and 3 components a row is 6000 bytes, so 67108864/6000 gives 11184 rows and a
  // 3000-row window is one band. At least 8 rows are always kept.
  const size_t fitRows = std::max<size_t>(kMaxBandBytes / windowRowBytes, 8);
  // Uncompressed rows are found by seeking, so 8-row bands are enough.
  const int bandRows = packBits ? static_cast<int>(std::min(fitRows, static_cast<size_t>(winH))) : 8;

  try {
    formats::RgbReducer reducer;
    if (reduce) {
      if ((desc->outputColorMode == 0 || desc->outputColorMode == 1) && desc->palette == nullptr)
        return imgFail(38);
      // The header normally sets this; the default mirrors the header's rule of 1 for gray output,
      // else 3.
      if (desc->reductionComponents == 0) desc->reductionComponents = desc->outputColorMode == 1 ? 1 : 3;
      if (reducer.init(desc, static_cast<int>(winW)) < 0) return -1;
    }
    const size_t outBytes = winW * (rgb ? 3 : 1);
    const size_t inBytes = winW * comps;
    std::vector<uint8_t> band(outBytes * bandRows + 32);
    std::vector<uint8_t> rgbRows(reduce ? inBytes * bandRows : 0);
    // A PackBits row cannot be decoded from the middle, so whole image rows are decoded and the
    // window columns are cut out.
    std::vector<uint8_t> fullRow(packBits ? static_cast<size_t>(ifd.width) * comps + 32 : 0);
    formats::BandDelivery delivery(desc, 1, 0);
    formats::SourceReader source(desc);
    // packRow persists across bands because the stream is decoded only forwards.
    uint32_t packRow = 0;  // next image row of the PackBits stream

    for (int done = 0; done < winH;) {
      const int n = std::min(bandRows, winH - done);
      uint8_t* target = reduce ? rgbRows.data() : band.data();
      for (int i = 0; i < n; ++i) {
        const uint32_t r = static_cast<uint32_t>(top + done + i);
        uint8_t* dst = target + static_cast<size_t>(i) * inBytes;
        if (!packBits) {
          // With rps 16, width 100 and 3 components, row 37 is in strip 2, row 5 of it, at
          // stripOffsets[2] + (500 + windowLeft) * 3.
          const uint32_t s = r / rps;
          if (s >= ifd.stripOffsets.size()) return imgFail(kImgErrRead);
          const int64_t at = static_cast<int64_t>(ifd.stripOffsets[s]) +
                             (static_cast<int64_t>(r - s * rps) * ifd.width + desc->windowLeft) * comps;
          if (funcDecompSeek(desc, at, 0) < 0) return imgFail(kImgErrSeek);
          if (funcDecompRead(desc, dst, inBytes) != static_cast<int64_t>(inBytes))
            return imgFail(kImgErrRead);
          continue;
        }
        // Rows above the window are decoded and dropped.
        for (; packRow <= r; ++packRow) {
          // Each strip starts a fresh PackBits stream at its own offset.
          if (packRow % rps == 0) {
            const uint32_t s = packRow / rps;
            if (s >= ifd.stripOffsets.size()) return imgFail(kImgErrRead);
            if (!source.seek(ifd.stripOffsets[s])) return imgFail(kImgErrSeek);
          }
          if (!formats::unpackBitsRow(source, fullRow.data(), static_cast<size_t>(ifd.width) * comps)) {
            return imgFail(kImgErrRead);
          }
        }
        std::memcpy(dst, fullRow.data() + static_cast<size_t>(desc->windowLeft) * comps, inBytes);
      }
      // The reducer turns the 3-byte rows into 1-byte rows in `band`.
      if (reduce) reducer.reduce(rgbRows.data(), n, band.data());
      if (invert) {
        for (size_t k = 0; k < outBytes * n; ++k) band[k] = static_cast<uint8_t>(255 - band[k]);
      }
      // Row numbers count from the window top.
      if (delivery.deliverWindowRows(band.data(), done, n) < 0) return -1;
      done += n;
    }
  } catch (const std::bad_alloc&) {
    // Any allocation failure in the band loop is reported as lack of memory.
    return imgFail(kImgErrNoMemory);
  }
  return 0;
}

}  // namespace codec
