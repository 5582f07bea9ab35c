// TIFF LZW strip decoding.
#include "codec/formats/lzw_reader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "codec/core/img_error.h"
#include "codec/formats/band_frame.h"
#include "codec/formats/lzw_decoder.h"
#include "codec/formats/source_reader.h"

namespace codec {
namespace {

// Adapts the buffered source to the decoder's byte interface; `next` passes on -1 at the end of
// the data or on a read error.
class StripSource : public formats::LzwByteSource {
 public:
  explicit StripSource(formats::SourceReader& source) : source_(source) {}
  int next() override { return source_.next(); }

 private:
  formats::SourceReader& source_;
};

}  // namespace

// Only 8-bit strips are accepted, matching the decoder's 8 root bits. Every row from 0 down to the
// window's bottom is decoded, because the LZW stream can only be read from its start.
int funcLzwDecode(ImgDecompDesc* desc) {
  if (desc->bitsPerPixel != 8) return imgFail(kImgErrUnsupportedFile);
  if (formats::prepareWindow(desc) < 0) return -1;
  formats::SourceReader source(desc);
  if (!source.seek(desc->startOffset)) return imgFail(kImgErrSeek);
  std::unique_ptr<formats::LzwDecoder> lzw(new (std::nothrow) formats::LzwDecoder(8, formats::kTiffLzwRule));
  if (!lzw) return imgFail(kImgErrNoMemory);
  StripSource strip(source);
  formats::BandDelivery band(desc, 1, 8);
  const int bottom = desc->windowTop + desc->windowHeight;
  for (int row0 = 0; row0 < bottom; row0 += 8) {
    const int n = std::min(8, bottom - row0);
    // Example: a width of 100 and a full band of 8 rows asks for 800 bytes. A string left
    // unfinished at the end of one band is finished by the next call.
    const size_t want = static_cast<size_t>(n) * desc->width;
    size_t produced = 0;
    const formats::LzwStatus status = lzw->read(strip, band.row(0), want, &produced);
    // Any short band fails. A bad code maps to the code error, while kEnd and kTruncated both map
    // to an unexpected end.
    if (produced < want) {
      return imgFail(status == formats::LzwStatus::kBadCode ? kImgErrGifCode : kImgErrUnexpectedEnd);
    }
    if (desc->lzwInverted != 0) {
      uint8_t* rows = band.row(0);
      // Inversion maps each byte v to 255 - v, so 0 becomes 255 and 200 becomes 55.
      for (size_t k = 0; k < want; ++k) rows[k] = static_cast<uint8_t>(255 - rows[k]);
    }
    if (band.deliver(row0, n) < 0) return -1;
  }
  return 0;
}

}  // namespace codec
