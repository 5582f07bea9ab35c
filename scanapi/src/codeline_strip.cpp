// The code-line strip and the optical readers over it.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "imaging/dib_convert.h"
#include "imaging/image_record.h"
#include "zarn/optical_codeline.h"
#include "zarn/params.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

using imaging::RecordHeader;

// Image row `b` counted from the bottom (0 = the last row), or null when the image has fewer rows.
using BottomRow = std::function<const uint8_t*(int b)>;

// Builds a 1-bit record of kStripRows rows at kStripDpi from an image's bottom rows. At 200 dpi,
// 4- or 8-bit pixels map across one to one. At 100 dpi every pixel and row is doubled, so a width
// of 800 gives a strip 1600 wide filled in row pairs. Any other depth or resolution gives a white
// strip with its header. A width of 0 or less, an over-wide strip or a failed allocation gives an
// empty vector.
std::vector<uint8_t> BuildStrip(int width, int bits, int dpi, int threshold, const BottomRow& row) {
  if (width <= 0) return {};
  const bool doubled = dpi == 100 && (bits == 4 || bits == 8);
  const bool direct = dpi == 200 && (bits == 4 || bits == 8);
  const int stripWidth = doubled ? 2 * width : width;
  if (stripWidth > imaging::kMaxRecordSide) return {};
  const RecordHeader h{stripWidth, kStripRows, 1, kStripDpi};
  std::vector<uint8_t> strip;
  try {
    strip.assign(static_cast<size_t>(imaging::RecordByteSize(h)), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  imaging::WriteRecordHeader(strip.data(), h);
  if (!direct && !doubled) return strip;

  const size_t stripRow = static_cast<size_t>(imaging::RecordRowBytes(stripWidth, 1));
  // For 4 bits, pixel x sits in byte x / 2. An even x uses the high nibble, kept in place and
  // compared with threshold; an odd x uses the low nibble, compared with threshold / 16. With
  // threshold 128, t4 is 8.
  const int t4 = threshold / 16;
  auto black = [&](const uint8_t* src, int x) {
    if (bits == 8) return src[x] < threshold;
    const uint8_t b = src[x / 2];
    return (x & 1) ? (b & 0x0F) < t4 : (b & 0xF0) < threshold;
  };
  // Bits run from the most significant: pixel 10 sets bit 0x20 of byte 1.
  auto set = [](uint8_t* out, int x) { out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80 >> (x % 8))); };
  uint8_t* pixels = strip.data() + imaging::kRecordHeaderBytes;
  const int sourceRows = doubled ? kStripRows / 2 : kStripRows;
  for (int s = 0; s < sourceRows; ++s) {
    // Strip row s takes source row sourceRows - 1 - s counted from the bottom, so the image's last
    // row lands in the strip's last row (or last pair).
    const uint8_t* src = row(sourceRows - 1 - s);
    if (src == nullptr) continue;  // rows the image does not have stay white
    uint8_t* out = pixels + static_cast<size_t>(doubled ? 2 * s : s) * stripRow;
    for (int x = 0; x < width; ++x) {
      if (!black(src, x)) continue;
      if (doubled) {
        set(out, 2 * x);
        set(out, 2 * x + 1);
      } else {
        set(out, x);
      }
    }
    // The doubled row is copied only after it is complete, so both rows of the pair match.
    if (doubled) std::memcpy(out + stripRow, out, stripRow);
  }
  return strip;
}

// memmove lets to and from overlap.
void CopyLine(char* to, size_t room, const char* from) {
  if (to == nullptr || room == 0) return;
  const size_t n = from == nullptr ? 0 : strnlen(from, room - 1);
  if (n != 0) std::memmove(to, from, n);
  to[n] = '\0';
}

// Zero-initialised, so texts a read never reached come out empty through the Ex outputs.
struct Reading {
  char line[kCodeLineRoom] = {};
  char confidence[kCodeLineRoom] = {};
  char merged[kCodeLineRoom] = {};
};

// Merges a successful reading into the caller's line; the merge's result.
int Merge(Reading& r, char* codeLine, size_t room) {
  // merged starts as the caller's line, so the Ex outputs still show a text when the merge fails.
  // The caller's line changes only on a 0 result.
  CopyLine(r.merged, sizeof r.merged, codeLine);
  const int rc = funcCombineMICR(codeLine, r.line, r.confidence, r.merged, sizeof r.merged, -4);
  if (rc == 0) CopyLine(codeLine, room, r.merged);
  return rc;
}

int ReadStrip(const std::vector<uint8_t>& strip, char* codeLine, size_t room, Reading& r) {
  // An empty strip, from a record or rows that did not check out, gives kBadParameter. Any nonzero
  // reader result returns before the merge.
  if (strip.empty() || codeLine == nullptr || room == 0) return kBadParameter;
  const int rc = funcOCRRawImage(strip.data(), strip.size(), r.line, r.confidence, sizeof r.line);
  if (rc != 0) return rc;
  return Merge(r, codeLine, room);
}

int GrayStripThreshold() {
  return funcTableGetParam(param::kMicrGrayThreshold);
}

// The view is captured by copy, so the lambda may outlive its argument; the record bytes it points
// to must still live. b counts up from the last row, and b at or past the height gives null.
BottomRow RecordRows(const imaging::ConstRecordView& v) {
  return
      [v](int b) -> const uint8_t* { return b < v.header.height ? v.Row(v.header.height - 1 - b) : nullptr; };
}

}  // namespace

std::vector<uint8_t> BuildGrayStrip(std::span<const uint8_t> record, int threshold) {
  const auto v = imaging::CheckRecord(record);
  if (!v) return {};
  return BuildStrip(v->header.width, v->header.bits, v->header.dpi, threshold, RecordRows(*v));
}

std::vector<uint8_t> BuildGrayRowsStrip(std::span<const uint8_t> rows, int width, int height, size_t stride,
                                        int bits, int dpi, int threshold) {
  // For 4 and 8 bits, a row's used bytes must fit in stride, and the last row must end inside the
  // span. For example, width 5 at 4 bits uses 3 bytes; height 3 with stride 4 needs 2 × 4 + 3 = 11
  // bytes. Other depths read no pixels and skip the check.
  if (rows.data() == nullptr || width <= 0 || height < 0) return {};
  const size_t used = bits == 8 ? static_cast<size_t>(width) : (static_cast<size_t>(width) + 1) / 2;
  if ((bits == 4 || bits == 8) && height > 0 &&
      (stride < used || (static_cast<uint64_t>(height) - 1) * stride + used > rows.size()))
    return {};
  // The lambda holds references, which is fine because BuildStrip only calls it before returning.
  return BuildStrip(width, bits, dpi, threshold, [&](int b) -> const uint8_t* {
    return b < height ? rows.data() + static_cast<size_t>(b) * stride : nullptr;
  });
}

int funcOCRMICRFromGrayImage(std::span<const uint8_t> record, char* codeLine, size_t room) {
  Reading r;
  return ReadStrip(BuildGrayStrip(record, GrayStripThreshold()), codeLine, room, r);
}

int funcOCRMICRFromGrayRows(std::span<const uint8_t> rows, int width, int height, size_t stride, int bits,
                            int dpi, char* codeLine, size_t room) {
  Reading r;
  return ReadStrip(BuildGrayRowsStrip(rows, width, height, stride, bits, dpi, GrayStripThreshold()), codeLine,
                   room, r);
}

// The caller's threshold replaces the parameter table's. The three outputs are filled from the
// reading even when it fails.
int funcOCRMICRFromGrayImageEx(std::span<const uint8_t> record, char* codeLine, size_t room,
                               char* opticalLine, char* confidence, char* mergedLine, size_t outRoom,
                               int threshold, int* done) {
  if (done != nullptr) *done = 0;
  Reading r;
  const int rc = ReadStrip(BuildGrayStrip(record, threshold), codeLine, room, r);
  CopyLine(opticalLine, outRoom, r.line);
  CopyLine(confidence, outRoom, r.confidence);
  CopyLine(mergedLine, outRoom, r.merged);
  return rc;
}

int funcOCRMICRFromBWImage(std::span<const uint8_t> record, char* codeLine, size_t room) {
  const auto v = imaging::CheckRecord(record);
  if (!v || v->header.bits != 1 || codeLine == nullptr || room == 0) return kBadParameter;
  Reading r;
  // The record is already 1-bit, so it goes to the reader as it is, cut to the header and pixel
  // bytes.
  const size_t size = imaging::kRecordHeaderBytes + v->PixelBytes();
  const int rc = funcOCRRawImage(record.data(), size, r.line, r.confidence, sizeof r.line);
  if (rc != 0) return rc;
  return Merge(r, codeLine, room);
}

int funcOCRMICRFromFile(const char* name, char* codeLine, size_t room) {
  if (name == nullptr || codeLine == nullptr || room == 0) return kBadParameter;
  Reading r;
  const int rc = funcOCRTiffImage(name, 1, 0, r.line, r.confidence, sizeof r.line);
  if (rc != 0) return rc;
  return Merge(r, codeLine, room);
}

void InstallDibCodeLineReaders() {
  // Static, so the pointer handed over stays valid after the return.
  static const imaging::DibCodeLineReaders readers{funcOCRMICRFromGrayImage, funcOCRMICRFromBWImage,
                                                   funcOCRMICRFromGrayRows};
  imaging::SetDibCodeLineReaders(&readers);
}

}  // namespace zarn
