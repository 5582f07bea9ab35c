// DIB to record conversions.
#include "imaging/dib_convert.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "api_services.h"
#include "imaging/image_record.h"
#include "imaging/packed_dib.h"
#include "pixel_loops.h"
#include "status_codes.h"
#include "zarnbase/param_ids.h"

namespace imaging {
namespace {

// The reader table installed by SetDibCodeLineReaders, null until one is set; it is atomic so a
// store and a concurrent load always see a whole pointer.
std::atomic<const DibCodeLineReaders*> gReaders{nullptr};

}  // namespace

void SetDibCodeLineReaders(const DibCodeLineReaders* readers) {
  gReaders.store(readers);
}

// Readers are returned only when a code-line buffer is given, the image is 200 dpi, the verify
// parameter is nonzero and the font parameter is 1; a null result makes the conversions skip
// code-line reading.
const DibCodeLineReaders* DibCodeLineCheck(const char* codeLine, int dpi) {
  if (codeLine == nullptr || dpi != 200 || ApiParam(zarn::param::kOcrMicrVerify) == 0 ||
      ApiParam(zarn::param::kMicrFont) != 1)
    return nullptr;
  return gReaders.load();
}

int funcDIBToBWImage(std::span<const uint8_t> pixels, std::span<uint8_t> record, int width, int height,
                     int bitCount, size_t stride, int dpi, int threshold) {
  if (pixels.data() == nullptr || record.data() == nullptr) return status::kBadParameter;
  if (width < 0 || height < 0) return status::kBadRecord;
  const RecordHeader h{width, height, 1, dpi};
  // Depths other than 4 and 8 produce just a 1-bit header with no pixel bytes, and the returned
  // size is the header length alone.
  if (bitCount != 4 && bitCount != 8) {
    if (record.size() < kRecordHeaderBytes) return status::kBadRecord;
    WriteRecordHeader(record.data(), h);
    return static_cast<int>(kRecordHeaderBytes);
  }
  // These are the bytes of a source row that hold pixels; 4-bit rows pack two per byte, so a width
  // of 5 needs 3 bytes.
  const size_t used = bitCount == 8 ? static_cast<size_t>(width) : (static_cast<size_t>(width) + 1) / 2;
  // The last row is checked only for its used bytes, not a full stride, so a buffer that ends
  // right after the final pixel still passes.
  if (height > 0 && (stride < used || (static_cast<uint64_t>(height) - 1) * stride + used > pixels.size()))
    return status::kBadRecord;
  const auto out = StartRecord(record, h);
  if (!out) return status::kBadRecord;
  ThresholdDibRows(pixels.data(), stride, width, height, bitCount, threshold, *out);
  return static_cast<int>(kRecordHeaderBytes + out->PixelBytes());
}

int funcDIBToImage(std::span<uint8_t> dib, std::span<uint8_t> record, int mode, int /*cropFlag*/,
                   int /*cropThreshold*/, int bwThreshold, int dpi, char* codeLine, size_t codeLineRoom) {
  if (record.data() == nullptr) return status::kBadParameter;
  PackedDibInfo info;
  if (const int rc = ReadPackedDib(dib, &info); rc != 0) return rc;
  const std::span<uint8_t> pixels = dib.subspan(info.pixelOffset);
  const DibCodeLineReaders* readers = DibCodeLineCheck(codeLine, dpi);

  // Mode 1 thresholds to a 1-bit record; any other mode copies the rows at their own depth.
  if (mode == 1) {
    const int size = funcDIBToBWImage(pixels, record, info.width, info.height, info.bitCount, info.stride,
                                      dpi, bwThreshold);
    if (size > 0 && readers)
      readers->fromBWImage(record.first(static_cast<size_t>(size)), codeLine, codeLineRoom);
    return size;
  }

  const RecordHeader h{info.width, info.height, info.bitCount, dpi};
  const int64_t row = RecordRowBytes(info.width, info.bitCount);
  const size_t rowBytes = row < 0 ? 0 : static_cast<size_t>(row);
  const uint64_t size = kRecordHeaderBytes + uint64_t{rowBytes} * info.height;
  // The size must fit the int return value, so images whose header plus rows exceed INT32_MAX are
  // refused before anything is written.
  if (size > INT32_MAX) return status::kUnsupportedImage;
  if (record.size() < size) return status::kBadRecord;
  WriteRecordHeader(record.data(), h);
  // The 24-bit pixels are swapped from blue-green-red to red-green-blue in place, so the caller's
  // DIB is changed by this call.
  if (info.bitCount == 24) {
    for (int y = 0; y < info.height; ++y) {
      uint8_t* p = pixels.data() + static_cast<size_t>(y) * info.stride;
      for (int x = 0; x < info.width; ++x) std::swap(p[3 * x], p[3 * x + 2]);
    }
  }
  uint8_t* out = record.data() + kRecordHeaderBytes;
  // DIB rows are stored bottom-up, so record row r comes from source row height - 1 - r, and the
  // record comes out top-down.
  for (int r = 0; r < info.height && rowBytes > 0; ++r)
    std::memcpy(out + static_cast<size_t>(r) * rowBytes,
                pixels.data() + static_cast<size_t>(info.height - 1 - r) * info.stride, rowBytes);
  // Readers run only on a record that has pixel bytes, and only 1-, 4- and 8-bit records are
  // handed on; 24-bit records get no code-line reading.
  if (readers && rowBytes > 0) {
    const std::span<const uint8_t> made = record.first(static_cast<size_t>(size));
    if (info.bitCount == 4 || info.bitCount == 8) readers->fromGrayImage(made, codeLine, codeLineRoom);
    if (info.bitCount == 1) readers->fromBWImage(made, codeLine, codeLineRoom);
  }
  return static_cast<int>(size);
}

}  // namespace imaging
