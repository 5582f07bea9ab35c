// GIF writer: header, streaming LZW coder and sub-block packing.
#include "codec/formats/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codec/core/img_error.h"
#include "codec/formats/byte_order.h"
#include "codec/formats/lzw_encoder.h"
#include "codec/formats/writer_common.h"

namespace codec {
namespace {

using formats::LzwEncoder;

// Packs codes least significant bit first into data sub-blocks.
class GifBlockPacker : public formats::LzwCodeSink {
 public:
  // Completed sub-blocks are appended to out_. Up to 255 bytes wait in block_ until a block is
  // full or close is called.
  explicit GifBlockPacker(std::vector<uint8_t>& out) : out_(out) {}

  // New bits go above the bits already pending, and whole bytes leave from the bottom. For
  // example, code 5 in 3 bits and then 9 in 4 bits leave bits_ = 77 with 7 bits pending and no
  // byte yet. Fewer than 8 bits remain between calls.
  void put(int code, int width) override {
    bits_ |= static_cast<uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      pushByte(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }

  // Flushes the last partial byte and closes the last block.
  void close() {
    // The last byte's unused high bits are zero.
    if (count_ > 0) pushByte(static_cast<uint8_t>(bits_));
    bits_ = 0;
    count_ = 0;
    // A partial block is written with its real length, from 1 to 254.
    if (blockFill_ > 0) {
      out_.push_back(static_cast<uint8_t>(blockFill_));
      out_.insert(out_.end(), block_, block_ + blockFill_);
      blockFill_ = 0;
    }
  }

 private:
  // A full block is written as length 255 followed by its 255 bytes.
  void pushByte(uint8_t b) {
    block_[blockFill_++] = b;
    if (blockFill_ == 255) {
      out_.push_back(255);
      out_.insert(out_.end(), block_, block_ + 255);
      blockFill_ = 0;
    }
  }

  std::vector<uint8_t>& out_;
  uint32_t bits_ = 0;
  int count_ = 0;
  uint8_t block_[255];
  int blockFill_ = 0;
};

struct GifWriter {
  // Members are built in declaration order, so buffer exists before packer takes a reference to
  // it.
  GifWriter(int rootBits, size_t width) : encoder(rootBits, width), packer(buffer) {}
  std::vector<uint8_t> buffer;  // header and complete sub-blocks not yet written
  size_t flushSize = 8192;
  LzwEncoder encoder;
  GifBlockPacker packer;
  uint32_t rowsCoded = 0;
};

GifWriter* gifWriterOf(ImgCompDesc* desc) {
  return static_cast<GifWriter*>(desc->writerState);
}

// The buffer is cleared whether or not the write succeeds.
int flush(ImgCompDesc* desc, GifWriter* w) {
  const int r = formats::writeAll(desc, w->buffer.data(), w->buffer.size());
  w->buffer.clear();
  return r;
}

// Gets its descriptor from ImgCurrentCompDesc. Errors are returned as the positive code, with
// iImgError also set.
int gifBand(int firstCol, int firstRow, int endCol, int endRow, const uint8_t* rows) {
  ImgCompDesc* desc = ImgCurrentCompDesc;
  if (!formats::bandFitsImage(desc, firstCol, firstRow, endCol, endRow, rows) ||
      desc->writerState == nullptr) {
    iImgError = kImgErrDimensions;
    return kImgErrDimensions;
  }
  GifWriter* w = gifWriterOf(desc);
  const uint32_t count = static_cast<uint32_t>(endRow - firstRow);
  // rowsCoded keeps the rows coded across all bands from exceeding the image height.
  if (w->rowsCoded + count > desc->height) {
    iImgError = kImgErrDimensions;
    return kImgErrDimensions;
  }
  // Each band is coded as count * width bytes, one index byte per pixel.
  w->encoder.encode(rows, static_cast<size_t>(count) * desc->width, w->packer);
  w->rowsCoded += count;
  // Output is written only once the buffer reaches flushSize; smaller amounts wait for later bands
  // or the end.
  if (w->buffer.size() >= w->flushSize) return flush(desc, w);
  return 0;
}

}  // namespace

int funcGifCompStart(ImgCompDesc* desc) {
  // Without a file handle nothing is allocated.
  if (desc->handle == 0) return imgFail(kImgErrFileHandle);
  const int headerBits = desc->bitsPerPixel;
  // The 1-bit case is widened to a code size of 2 before the check, so 1, 2, 4 and 8 bits are
  // accepted.
  if (desc->bitsPerPixel == 1) desc->bitsPerPixel = 2;
  const int bits = desc->bitsPerPixel;
  if (bits != 2 && bits != 4 && bits != 8) return imgFail(kImgErrBitsUnsupported);

  GifWriter* w = new (std::nothrow) GifWriter(bits, desc->width);
  if (w == nullptr) return imgFail(kImgErrNoMemory);
  desc->writerState = w;
  // The flush threshold is at least 8192 bytes, or one band's pixels plus 32 bytes.
  w->flushSize = std::max<size_t>(static_cast<size_t>(desc->rowsPerBand) * desc->width + 32, 8192);

  // The header records the bits the caller gave; a 1-bit image is coded with code size 2.
  const bool globalTable = desc->palette != nullptr && desc->colorModel != 0;
  // The palette must hold 3 * entries bytes when a global table is written, for example 768 bytes
  // for 8 bits.
  const int entries = 1 << headerBits;
  uint8_t head[13];
  std::memcpy(head, "GIF87a", 6);
  formats::putLe16(head + 6, desc->width);
  formats::putLe16(head + 8, desc->height);
  // Bit 7 marks the global table and the low bits hold the size field. For example, 8 bits with a
  // table give 0x87. Colour resolution and background are left at 0.
  head[10] = static_cast<uint8_t>((globalTable ? 0x80 : 0) + (headerBits - 1));
  head[11] = 0;
  head[12] = 0;
  w->buffer.assign(head, head + 13);
  if (globalTable) w->buffer.insert(w->buffer.end(), desc->palette, desc->palette + 3 * entries);
  // The image descriptor is ',', position 0,0 and the full size. It is followed by the flags byte
  // (no local table) and the LZW code size byte.
  uint8_t image[11] = {','};
  formats::putLe16(image + 1, 0);
  formats::putLe16(image + 3, 0);
  formats::putLe16(image + 5, desc->width);
  formats::putLe16(image + 7, desc->height);
  image[9] = static_cast<uint8_t>(headerBits - 1);
  image[10] = static_cast<uint8_t>(bits);
  w->buffer.insert(w->buffer.end(), image, image + 11);
  // dataOffset is the byte count before the LZW data.
  desc->dataOffset = static_cast<uint32_t>(w->buffer.size());

  // The encoder is started with the packer before any band arrives.
  w->encoder.begin(w->packer);
  desc->lineWriter = gifBand;
  return 0;
}

// A null writer state (never started, or already ended) returns 0.
int funcGifCompEnd(ImgCompDesc* desc) {
  GifWriter* w = gifWriterOf(desc);
  if (w == nullptr) return 0;
  w->encoder.finish(w->packer);
  w->packer.close();
  w->buffer.push_back(0);
  w->buffer.push_back(';');
  const int r = flush(desc, w);
  delete w;
  desc->writerState = nullptr;
  // The writer is freed even when the final write fails. The nonzero result becomes -1.
  return r == 0 ? 0 : -1;
}

}  // namespace codec
