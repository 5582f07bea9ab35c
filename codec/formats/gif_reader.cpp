// GIF header, image search and LZW decoding.
#include "codec/formats/gif_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec/core/img_error.h"
#include "codec/core/img_stream.h"
#include "codec/formats/band_frame.h"
#include "codec/formats/byte_order.h"
#include "codec/formats/lzw_decoder.h"
#include "codec/formats/source_reader.h"

namespace codec {
namespace {

// Covers the 6-byte signature plus the 7-byte logical screen descriptor. The flags are at byte 10.
constexpr size_t kScreenSize = 13;

// Joins the data sub-blocks into one byte stream; a zero-length block ends it.
class GifBlockSource : public formats::LzwByteSource {
 public:
  // Each sub-block starts with a length byte, and left_ counts the bytes still to come from the
  // current block.
  explicit GifBlockSource(formats::SourceReader& source) : source_(source) {}
  int next() override {
    while (left_ == 0) {
      // Once ended_ is set by a zero-length block, the end of data or a failed read, every later
      // call returns -1 without touching the source.
      if (ended_) return -1;
      const int n = source_.next();
      if (n <= 0) {
        ended_ = true;
        return -1;
      }
      left_ = n;
    }
    --left_;
    const int b = source_.next();
    if (b < 0) ended_ = true;
    return b;
  }

 private:
  formats::SourceReader& source_;
  int left_ = 0;
  bool ended_ = false;
};

// Skips an extension's sub-blocks up to the zero-length block.
bool skipSubBlocks(formats::SourceReader& source) {
  // Returns true at the zero-length terminator. It returns false if the data ends or a skip fails
  // first.
  while (true) {
    const int n = source.next();
    if (n < 0) return false;
    if (n == 0) return true;
    if (!source.skip(static_cast<size_t>(n))) return false;
  }
}

// A bad code maps to the GIF code error. Truncation and an early end-of-information code both map
// to the unexpected-end error.
int lzwFailure(formats::LzwStatus status) {
  return imgFail(status == formats::LzwStatus::kBadCode ? kImgErrGifCode : kImgErrUnexpectedEnd);
}

}  // namespace

int funcGifReadHeader(ImgDecompDesc* desc) {
  const uint8_t* b = desc->readBuffer;
  // The whole screen descriptor must already be in the read buffer before the flags are read.
  if (desc->readFill < kScreenSize) return imgFail(kImgErrRead);
  // Only the format's three letters fit the tag; the version stays in the header copy.
  std::memcpy(desc->tag, "GIF", 4);
  const uint8_t flags = b[10];
  const bool global = (flags & 0x80) != 0;
  // The size field gives 2^(field+1) colours. For example, flags 0xF7 mean a global table of 256
  // colours, 768 bytes.
  int bits = (flags & 7) + 1;
  desc->bitsPerPixel = static_cast<uint16_t>(bits);
  desc->colors = static_cast<int16_t>(1 << bits);
  desc->paletteFilled = 0;
  if (desc->headerCopy != nullptr) std::memcpy(desc->headerCopy, b, kScreenSize);
  // For 8 bits with a global table this is 13 + 768 = 781 bytes, and all of them must be in the
  // read buffer.
  const size_t headerLength = kScreenSize + (global ? 3u << bits : 0u);
  if (desc->readFill < headerLength) return imgFail(kImgErrRead);
  if (global && desc->palette != nullptr) {
    std::memcpy(desc->palette, b + kScreenSize, 3u << bits);
    desc->paletteFilled = 1;
  }

  formats::SourceReader source(desc);
  // Offsets are relative to startOffset. Failing to reach the first block is reported as no image.
  if (!source.seek(static_cast<int64_t>(desc->startOffset) + static_cast<int64_t>(headerLength))) {
    return imgFail(kImgErrGifNoImage);
  }
  while (true) {
    const int c = source.next();
    if (c == ',') break;
    if (c == '!') {
      // An extension is '!', then a label byte, then sub-blocks. Each extension is skipped until
      // an image separator ',' appears.
      if (source.next() < 0 || !skipSubBlocks(source)) return imgFail(kImgErrGifNoImage);
      continue;
    }
    return imgFail(kImgErrGifNoImage);  // ";", an unknown block or the end of the data
  }
  uint8_t image[9];
  // The image descriptor after ',' is 9 bytes: left, top, width and height as little-endian 16-bit
  // values, then flags. Left and top are not used.
  if (source.read(image, sizeof(image)) != sizeof(image)) return imgFail(kImgErrRead);
  desc->width = formats::getLe16(image + 4);
  desc->height = formats::getLe16(image + 6);
  const uint8_t imageFlags = image[8];
  desc->progressive = (imageFlags & 0x40) != 0 ? 1 : 0;
  // A nonzero local size field overrides the global colour count. A zero field keeps the screen's
  // value.
  if ((imageFlags & 7) != 0) {
    bits = (imageFlags & 7) + 1;
    desc->bitsPerPixel = static_cast<uint16_t>(bits);
    desc->colors = static_cast<int16_t>(1 << bits);
  }
  if ((imageFlags & 0x80) != 0) {
    // The local table size comes from the image flags directly, so a zero field means a 2-entry,
    // 6-byte table.
    const size_t localSize = 3u << ((imageFlags & 7) + 1);
    if (desc->palette != nullptr) {
      if (source.read(desc->palette, localSize) != localSize) return imgFail(kImgErrRead);
      desc->paletteFilled = 1;
    } else if (!source.skip(localSize)) {
      return imgFail(kImgErrRead);
    }
  }
  // source.tell() is now the minimum code size byte that funcGifDecode reads first.
  if (funcDecompSeek(desc, source.tell(), 0) < 0) return imgFail(kImgErrRead);
  return 1;
}

int funcGifDecode(ImgDecompDesc* desc) {
  const int64_t dataStart = desc->position;
  if (formats::prepareWindow(desc) < 0) return -1;
  formats::SourceReader source(desc);
  if (!source.seek(dataStart)) return imgFail(kImgErrSeek);
  const int rootBits = source.next();
  if (rootBits < 0) return imgFail(kImgErrUnexpectedEnd);
  // The code size byte becomes the LZW root width, and only 1 to 8 bits are accepted.
  if (rootBits < 1 || rootBits > 8) return imgFail(kImgErrGifCode);
  std::unique_ptr<formats::LzwDecoder> lzw(new (std::nothrow)
                                               formats::LzwDecoder(rootBits, formats::kGifLzwRule));
  if (!lzw) return imgFail(kImgErrNoMemory);
  GifBlockSource blocks(source);

  const int width = desc->width;
  // Rows above the window are decoded as well, because the LZW stream is sequential. Rows from
  // bottom down are never decoded.
  const int bottom = desc->windowTop + desc->windowHeight;
  size_t produced = 0;
  if (desc->progressive == 0) {
    formats::BandDelivery band(desc, 1, 8);
    // With bottom = 20, the bands start at rows 0, 8 and 16 and hold 8, 8 and 4 rows.
    for (int row0 = 0; row0 < bottom; row0 += 8) {
      const int n = std::min(8, bottom - row0);
      const size_t want = static_cast<size_t>(n) * width;
      const formats::LzwStatus status = lzw->read(blocks, band.row(0), want, &produced);
      // Any short read is an error. The decoder's status picks between a bad code and an
      // unexpected end.
      if (produced < want) return lzwFailure(status);
      if (band.deliver(row0, n) < 0) return -1;
    }
    return 0;
  }
  // Interlaced: passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  formats::BandDelivery band(desc, 1, 1);
  int left = desc->windowHeight;
  // left counts window rows not yet delivered, so decoding stops once they are all out. For a
  // height of 10 the rows come in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  for (int pass = 0; pass < 4 && left > 0; ++pass) {
    for (int y = kStart[pass]; y < desc->height && left > 0; y += kStep[pass]) {
      const formats::LzwStatus status = lzw->read(blocks, band.row(0), static_cast<size_t>(width), &produced);
      if (produced < static_cast<size_t>(width)) return lzwFailure(status);
      // Rows outside the window are decoded to keep the stream in step, but are not delivered.
      if (y >= desc->windowTop && y < bottom) {
        if (band.deliver(y, 1) < 0) return -1;
        --left;
      }
    }
  }
  return 0;
}

}  // namespace codec
