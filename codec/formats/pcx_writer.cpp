// PCX writer: header, plane packing and run-length coding.
#include "codec/formats/pcx_writer.h"

#include <cstring>
#include <new>

#include "codec/core/img_error.h"
#include "codec/core/img_stream.h"
#include "codec/formats/byte_order.h"
#include "codec/formats/writer_common.h"

namespace codec {
namespace {

// Holds state from the start call through the band calls to the end call. `coded` is cleared and
// reused for each band.
struct PcxWriter {
  int bits = 8;
  size_t bytesPerLine = 0;
  std::vector<uint8_t> line;
  std::vector<uint8_t> coded;
};

PcxWriter* pcxWriterOf(ImgCompDesc* desc) {
  return static_cast<PcxWriter*>(desc->writerState);
}

// Packs bit `plane` of each pixel, first pixel in the most significant bit; bits and bytes past the
// width are set to 1.
void packPlane(const uint8_t* row, int width, int plane, uint8_t* out, size_t bytesPerLine) {
  // Filling with 0xFF makes the padding bits 1, so only the zero bits need clearing. For example,
  // x = 10 clears 0x20 in byte 1.
  std::memset(out, 0xFF, bytesPerLine);
  for (int x = 0; x < width; ++x) {
    if (((row[x] >> plane) & 1) == 0) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] & ~(0x80 >> (x & 7)));
  }
}

// The band callback works on the current compression descriptor. Rows are `width` bytes apart:
// 8-bit rows are coded directly, while other depths are first split into bit planes. The whole
// band is then written in one call.
int pcxBand(int firstCol, int firstRow, int endCol, int endRow, const uint8_t* rows) {
  ImgCompDesc* desc = ImgCurrentCompDesc;
  if (!formats::bandFitsImage(desc, firstCol, firstRow, endCol, endRow, rows) ||
      desc->writerState == nullptr) {
    iImgError = kImgErrDimensions;
    return kImgErrDimensions;
  }
  PcxWriter* w = pcxWriterOf(desc);
  w->coded.clear();
  for (int r = firstRow; r < endRow; ++r, rows += desc->width) {
    if (w->bits == 8) {
      formats::pcxEncodeLine(rows, desc->width, w->coded);
      continue;
    }
    // One bit gives one plane (bit 0); four bits give four planes, written as planes 0 to 3 for
    // each row.
    const int planes = w->bits == 4 ? 4 : 1;
    for (int p = 0; p < planes; ++p) {
      packPlane(rows, desc->width, p, w->line.data(), w->bytesPerLine);
      formats::pcxEncodeLine(w->line.data(), w->bytesPerLine, w->coded);
    }
  }
  return formats::writeAll(desc, w->coded.data(), w->coded.size());
}

}  // namespace

int funcPcxCompStart(ImgCompDesc* desc) {
  if (desc->handle == 0) return imgFail(kImgErrFileHandle);
  if (desc->palette == nullptr || desc->colorModel == 0) return imgFail(38);
  const int bits = desc->bitsPerPixel;
  const int w = desc->width;
  size_t bytesPerLine = static_cast<size_t>(w);
  // Lines hold an even number of bytes. A 1-bit width of 10 needs 2 bytes, and a width of 17 needs
  // 3, rounded up to 4. A 4-bit width of 20 gives 2 * 2 = 4 bytes per plane.
  if (bits == 1) bytesPerLine = static_cast<size_t>((w + 7) / 8 + 1) & ~size_t{1};
  if (bits == 4) bytesPerLine = 2 * static_cast<size_t>((w + 15) / 16);

  uint8_t head[128] = {};
  head[0] = 0x0A;
  head[1] = bits == 8 ? 5 : 2;  // version 5 announces the 256-colour trailer
  head[2] = 1;
  head[3] = static_cast<uint8_t>(bits == 4 ? 1 : bits);
  // xmin and ymin stay 0, so a width of 640 is stored as xmax 639, matching the reader's max - min
  // + 1.
  formats::putLe16(head + 8, desc->width > 0 ? desc->width - 1u : 0u);
  formats::putLe16(head + 10, desc->height > 0 ? desc->height - 1u : 0u);
  // Copies 6 palette bytes for 1 bit and 48 for 4 bits.
  if (bits == 1 || bits == 4) std::memcpy(head + 16, desc->palette, 3u << bits);
  head[65] = bits == 4 ? 4 : 1;
  formats::putLe16(head + 66, static_cast<uint32_t>(bytesPerLine));
  formats::putLe16(head + 68, 2);
  if (formats::writeAll(desc, head, sizeof(head)) != 0) return -1;
  desc->dataOffset = sizeof(head);
  if (bits != 1 && bits != 4 && bits != 8) return imgFail(kImgErrBitsUnsupported);

  PcxWriter* pw = new (std::nothrow) PcxWriter;
  if (pw == nullptr) return imgFail(kImgErrNoMemory);
  pw->bits = bits;
  pw->bytesPerLine = bytesPerLine;
  pw->line.resize(bytesPerLine);
  desc->writerState = pw;
  desc->rowLength = static_cast<uint32_t>(bytesPerLine);
  desc->lineWriter = pcxBand;
  return 0;
}

// Frees the writer state; for 8-bit images it then appends the 0x0C marker and the 768-byte
// palette.
int funcPcxCompEnd(ImgCompDesc* desc) {
  PcxWriter* w = pcxWriterOf(desc);
  if (w == nullptr) return 0;
  const int bits = w->bits;
  delete w;
  desc->writerState = nullptr;
  if (bits != 8) return 0;
  // A file gets the trailer at its end; a memory target right behind the coded rows.
  if (desc->handle != -1 && funcCompSeek(desc, 0, 2) < 0) return imgFail(kImgErrSeek);
  uint8_t trailer[769];
  trailer[0] = 0x0C;
  std::memcpy(trailer + 1, desc->palette, 768);
  if (formats::writeAll(desc, trailer, sizeof(trailer)) != 0) return -1;
  return 1;
}

}  // namespace codec
