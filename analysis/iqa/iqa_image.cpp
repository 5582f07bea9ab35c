// The IQA image, its loaders, the result writer and the standard size table.
#include "analysis/iqa/iqa_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "analysis/services.h"
#include "codec/bilevel/fax_decoder.h"
#include "codec/bilevel/fax_encoder.h"
#include "codec/bilevel/image_view.h"
#include "codec/bilevel/view_transform.h"
#include "imaging/checksum.h"
#include "imaging/gray_tables.h"
#include "imaging/image_record.h"
#include "imaging/image_writers.h"
#include "imaging/memory_target.h"
#include "imaging/packed_dib.h"
#include "imaging/tiff_read.h"
#include "platform/paths.h"
#include "zarnbase/param_ids.h"

namespace analysis::iqa {
namespace detail {
// The one image held at a time: each loader frees and refills it, and the result writer frees it
// after writing.
IQAImage gImage;
}
namespace {

// Standard sizes in tenths of an inch, set by the two SetStandardCheckSizes functions and matched
// by VerifyDocumentSize.
IQAStandardSizeTable gSizes;
IQAImage& gImage = detail::gImage;

// Grey level below which an 8- or 4-bit DIB pixel is black; a 24-bit pixel is black at or below
// it.
constexpr int kDibBlackBelow = 80;
constexpr size_t kMemHeaderScan = 4096;  // a memory TIFF's header lies in its first bytes

// Messages are formatted into 512 bytes; vsnprintf cuts longer ones short.
void VLog(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  CurrentServices().funcLogMessage(text);
}

// 200, 240 or 300 dpi within 10.
bool AcceptedDpi(int dpi) {
  // The resolution is the file's: compare in 64 bits so that no value of it overflows.
  const int64_t d = dpi;
  // E.g. 190 to 210 are accepted, 211 is not.
  return std::abs(d - 200) <= 10 || std::abs(d - 240) <= 10 || std::abs(d - 300) <= 10;
}

bool SideUsable(int64_t side) {
  return side >= 1 && side <= kMaxSide;
}

// Close marks the descriptor closed, so the destructor does not close it a second time.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

bool TraceOn(int level) {
  return CurrentServices().iApiTraceLevel() >= level;
}
void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(format, args);
  va_end(args);
}
// Below the trace level nothing is formatted.
void LogAt(int level, const char* format, ...) {
  if (!TraceOn(level)) return;
  va_list args;
  va_start(args, format);
  VLog(format, args);
  va_end(args);
}
// Always written, to the local API log rather than the message log, with the same 512-byte limit.
void LocalLog(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CurrentServices().funcWriteLocalApiLog(text);
}
int32_t Param(int32_t id) {
  return CurrentServices().funcTableGetParam(id);
}

IQAStandardSizeTable& StandardSizes() {
  return gSizes;
}

// Swapping with an empty vector gives the memory back, which clear would not; width, height and
// row bytes keep their values.
void FreeImage() {
  std::vector<uint8_t>().swap(gImage.pixels);
}

// The width is rounded up to whole bytes, e.g. 1750 to 1752 (219 bytes a row), and that rounded
// width is stored; kPixelSlack extra bytes follow the rows. A side out of range or a failed
// allocation leaves no image and returns false.
bool AllocateImage(int64_t width, int64_t height) {
  FreeImage();
  if (!SideUsable(width) || !SideUsable(height)) return false;
  const int64_t rounded = (width + 7) & ~int64_t{7};
  const size_t rowBytes = static_cast<size_t>(rounded / 8);
  try {
    // The whole block is zeroed: the slack beyond the cleared part is never read as pixels.
    gImage.pixels.assign(rowBytes * static_cast<size_t>(height) + kPixelSlack, 0);
  } catch (const std::bad_alloc&) {
    FreeImage();
    return false;
  }
  gImage.width = static_cast<int32_t>(rounded);
  gImage.height = static_cast<int32_t>(height);
  gImage.rowBytes = static_cast<int32_t>(rowBytes);
  return true;
}

// Decodes a page of a TIFF file, or an "MD:" memory target given as address and optional size,
// into the image. Returns 1 when the source can't be opened or its memory header is rejected, 2
// for a bad file header, 3 for a resolution or size out of range, 4 when allocation fails and 5
// when decoding does not finish cleanly; compressedSize stays -1 unless decoding ran.
int LoadIQAMemory(const char* name, int page) {
  if (name == nullptr) name = "";
  LogAt(1, "LoadIQAMemory(%s,%d)", name, page);
  gImage.compressedSize = -1;
  FreeImage();
  codec::ImageView view{};
  Fd file;
  if (std::strncmp(name, "MD:", 3) == 0) {
    const auto target = imaging::ParseMemoryTarget(name);
    imaging::TiffMemInfo info{};
    // Without a size the header parser is given the first 4096 bytes.
    const size_t size = target && target->bounded() ? target->size : kMemHeaderScan;
    // In a sized target the strip must end inside it; the sum is taken in 64 bits so large offsets
    // cannot wrap.
    if (!target || target->address == 0 ||
        imaging::funcParseMemTIFFHeader(reinterpret_cast<const uint8_t*>(target->address), size, &info) !=
            0 ||
        info.stripOffset < 0 || info.stripBytes < 0 ||
        (target->bounded() &&
         static_cast<uint64_t>(info.stripOffset) + static_cast<uint64_t>(info.stripBytes) > target->size)) {
      Log("ReadMultipleTiffHeaderMem Error");
      return 1;
    }
    // Memory images are the program's own G4 pages: compression and depth are not examined.
    view.fileHandle = -1;
    view.stripOffset = target->address + static_cast<uint32_t>(info.stripOffset);
    view.width = info.width;
    view.length = info.height;
    view.imageResX = info.xResolution;
    view.imageResY = info.yResolution;
    view.decoderMode = 1;
    // A strip without a byte count would be read until the decoder stops; in a sized image it ends with
    // the image.
    uint64_t stripBytes = static_cast<uint64_t>(info.stripBytes);
    // E.g. offset 200 in a 5000-byte target gives 4800 bytes; in an unsized target a zero count
    // stays zero.
    if (stripBytes == 0 && target->bounded())
      stripBytes = target->size - static_cast<uint64_t>(info.stripOffset);
    if (stripBytes == 0 && target->bounded()) {
      Log("ReadMultipleTiffHeaderMem Error");
      return 1;
    }
    // Capped to fit the 32-bit field.
    view.stripByteCount = static_cast<uint32_t>(std::min<uint64_t>(stripBytes, UINT32_MAX));
  } else {
    file.fd = platform::OpenFileDescriptor(name, O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
      Log("Open Error");
      return 1;
    }
    if (imaging::funcReadTIFFInfo(file.fd, &view, page) != 0) {
      Log("ReadTiffHeader Error");
      return 2;
    }
  }
  const int64_t length = view.length;
  // Only the vertical resolution is checked, and the file's height must be at least 160 rows.
  if (!AcceptedDpi(view.imageResY) || length < 160 || !SideUsable(view.width) || !SideUsable(length)) {
    Log("Bad DPI or no Scanner");
    return 3;
  }
  // The height is rounded up to a multiple of 8, e.g. 750 to 752; rows past the decoded ones stay
  // white.
  const int64_t roundedHeight = (length + 7) & ~int64_t{7};
  if (!AllocateImage(view.width, roundedHeight)) {
    Log("Memory Error");
    return 4;
  }
  // A resolution is a 16-bit quantity in the records the image is written to; keep the products of the
  // tests in range whatever the file says.
  gImage.xDpi = std::clamp(view.imageResX, 0, 65535);
  // Needs no clamp: AcceptedDpi has already held it to 190..310.
  gImage.yDpi = view.imageResY;

  view.fileHandle = file.fd;
  view.windowWidth = gImage.width;
  view.windowHeight = gImage.height;
  view.zoomX = view.zoomY = 2048;
  view.panX = view.panY = 0;
  view.optionFlags = codec::kViewOptStart;
  view.rotation = 0;
  int status = 0;
  const size_t rowBytes = static_cast<size_t>(gImage.rowBytes);
  // Statuses below 8 mean decoding goes on; each ready strip is placed at its reported position,
  // cut to the row width, and rows or strips outside the image are skipped.
  while ((status = codec::funcFaxDecodeLines(&view)) < 8) {
    if (status != codec::kFaxStripReady) continue;
    codec::ViewStripPlacement p{};
    codec::funcViewGetState(&view, &p);
    const size_t bandBytes = static_cast<size_t>(std::max(p.width, 0)) / 8;
    const size_t at = static_cast<size_t>(std::max(p.x, 0)) / 8;
    if (at >= rowBytes) continue;
    const size_t n = std::min(bandBytes, rowBytes - at);
    for (int i = 0; i < p.height; ++i) {
      const int row = p.y + i;
      if (row < 0 || row >= gImage.height) continue;
      std::memcpy(gImage.Row(row) + at, view.stripBuffer + static_cast<size_t>(i) * bandBytes, n);
    }
  }
  file.Close();
  gImage.compressedSize = static_cast<int32_t>(std::min<uint32_t>(view.stripByteCount, INT32_MAX));
  // Success needs every line delivered and either no error or one within 16 rows of the end, e.g.
  // an error at row 740 of 750 passes because 756 >= 750.
  if (status == codec::kFaxAllDelivered && (view.errorCode == 0 || view.errorLine + 16 >= length)) return 0;
  Log("Image Error");
  return 5;
}

// Reads a checked record: 1-bit rows are copied (the shorter of the two row lengths), 8- and 4-bit
// pixels darker than the grey threshold parameter become black, and other depths leave the image
// white. Returns 3 for a bad record, resolution or size and 4 when allocation fails.
int LoadIQAMemoryFromMem(std::span<const uint8_t> record) {
  LogAt(1, "LoadIQAMemoryFromMem");
  gImage.compressedSize = -1;
  FreeImage();
  const auto view = imaging::CheckRecord(record);
  if (!view) return 3;
  const imaging::RecordHeader& h = view->header;
  if (!AcceptedDpi(h.dpi) || h.height < 160 || !SideUsable(h.width)) return 3;
  if (!AllocateImage(h.width, h.height)) return 4;
  gImage.xDpi = gImage.yDpi = h.dpi;
  const size_t rowBytes = static_cast<size_t>(gImage.rowBytes);
  if (h.bits == 1) {
    for (int y = 0; y < h.height; ++y)
      std::memcpy(gImage.Row(y), view->Row(y), std::min(rowBytes, view->rowBytes));
  } else if (h.bits == 8 || h.bits == 4) {
    const int t = Param(zarn::param::kMicrGrayThreshold);
    for (int y = 0; y < h.height; ++y) {
      const uint8_t* src = view->Row(y);
      uint8_t* dst = gImage.Row(y);
      for (int x = 0; x < h.width; ++x) {
        // Two 4-bit pixels share a byte, high half first; the threshold is scaled down to match,
        // e.g. 128 becomes 8, so levels 0..7 are black.
        const int level = h.bits == 8 ? src[x] : (x & 1) == 0 ? src[x / 2] >> 4 : src[x / 2] & 0x0F;
        const int limit = h.bits == 8 ? t : t / 16;
        if (level < limit) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  return 0;
}

// DIB rows are stored bottom-up, so output row r comes from DIB row height - 1 - r, and the
// resolution is set to 200 dpi. Returns kNoDibPixels when the DIB can't be read or its size is out
// of range.
int IQAConvDIBToBW(std::span<const uint8_t> dib) {
  FreeImage();
  imaging::PackedDibInfo info{};
  if (imaging::ReadPackedDib(dib, &info) != 0 || !SideUsable(info.width) || !SideUsable(info.height)) {
    return kNoDibPixels;
  }
  if (!AllocateImage(info.width, info.height)) return 4;
  gImage.xDpi = gImage.yDpi = 200;
  const auto& lum = imaging::GetByteGrayTables();
  for (int r = 0; r < info.height; ++r) {
    const uint8_t* src =
        dib.data() + info.pixelOffset + static_cast<size_t>(info.height - 1 - r) * info.stride;
    uint8_t* dst = gImage.Row(r);
    uint8_t acc = 0;
    // A byte is stored after each complete group of eight pixels: a last partial group stays white.
    for (int x = 0; x < info.width; ++x) {
      bool black = false;
      switch (info.bitCount) {
        case 8:
          black = src[x] < kDibBlackBelow;
          break;
        case 4:
          // The nibble is scaled by 16 before the comparison, so 4 (64) is black and 5 (80) is
          // not; depths other than 4, 8 and 24 give white.
          black = ((x & 1) == 0 ? (src[x / 2] & 0xF0) : (src[x / 2] & 0x0F) * 16) < kDibBlackBelow;
          break;
        case 24: {
          const uint8_t* p = src + 3 * static_cast<size_t>(x);
          black = lum.Gray(p[2], p[1], p[0]) <= kDibBlackBelow;
          break;
        }
        default:
          break;
      }
      acc = static_cast<uint8_t>((acc << 1) | (black ? 1 : 0));
      if ((x & 7) == 7) {
        dst[x >> 3] = acc;
        acc = 0;
      }
    }
  }
  return 0;
}

// With a non-empty record the image is smoothed and its rows copied in behind a record header;
// with an update mode and a name it is smoothed (again, when a record was also filled) and written
// as a G4 TIFF carrying a CRC of the pixels, and compressedSize is updated. The image is freed
// either way; *written is true only when the encoder closed with 0 and the header write returned
// 1. Returns 1 only when no image is held.
int IQAWriteResultImage(std::span<uint8_t> record, const char* name, int update, bool* written) {
  if (written != nullptr) *written = false;
  if (!gImage.held()) return 1;
  const size_t pixelBytes = static_cast<size_t>(gImage.rowBytes) * static_cast<size_t>(gImage.height);
  if (!record.empty()) {
    IQASmoothImage();
    auto out = imaging::StartRecord(record, {gImage.width, gImage.height, 1, gImage.xDpi});
    if (out) std::memcpy(out->pixels, gImage.pixels.data(), pixelBytes);
  }
  if (update != 0 && name != nullptr && name[0] != '\0') {
    IQASmoothImage();
    codec::FaxEncodeCtx ctx{};
    ctx.mode = 1;
    ctx.width = gImage.width;
    ctx.resX = gImage.xDpi;
    ctx.resY = gImage.yDpi;
    ctx.fillOrder = 0;
    ctx.k = 4;
    std::snprintf(ctx.outputName, sizeof ctx.outputName, "%s", name);
    ctx.outputStart = imaging::kTiffG4DataOffset;
    if (codec::funcFaxEncodeOpen(&ctx) == codec::kFaxEncOk) {
      for (int y = 0; y < gImage.height; ++y) codec::funcFaxEncodeLine(&ctx, gImage.Row(y));
      const int closed = codec::funcFaxEncodeClose(&ctx);
      gImage.compressedSize = static_cast<int32_t>(std::min<uint32_t>(ctx.bytesDelivered, INT32_MAX));
      const int32_t crc = imaging::funcCrc16(gImage.pixels.data(), pixelBytes, 0);
      const int header = imaging::funcWriteTIFFHeader(ctx, static_cast<uint16_t>(crc));
      if (ctx.fileHandle >= 0) ::close(ctx.fileHandle);
      if (written != nullptr) *written = closed == 0 && header == 1;
    } else {
      // When the encoder does not open, its buffers are still released.
      codec::funcFaxEncodeFreeBuffers(&ctx);
    }
    if (written != nullptr && !*written) Log("IQA result image %s not written", name);
  }
  FreeImage();
  return 0;
}

namespace {

struct FileSize {
  int width = 0;
  int height = 0;
  int xDpi = 0;
};

// Page 1 is read as TIFF and, failing that, the same descriptor as JPEG; only width, height and
// horizontal resolution are kept.
bool ReadFileSize(const char* name, FileSize* out) {
  Fd file;
  file.fd = platform::OpenFileDescriptor(name, O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return false;
  codec::ImageView view{};
  if (imaging::funcReadTIFFInfo(file.fd, &view, 1) != 0) {
    view = codec::ImageView{};
    if (imaging::funcReadJPEGInfo(file.fd, &view) != 0) return false;
  }
  *out = {view.width, view.length, view.imageResX};
  return true;
}

// The tolerance is never under 10 pixels; widths are checked first (1), then heights (2).
int CompareSides(int64_t wa, int64_t ha, int64_t wb, int64_t hb, int64_t tolerance) {
  tolerance = std::max<int64_t>(tolerance, 10);
  if (std::llabs(wa - wb) > tolerance) return 1;
  if (std::llabs(ha - hb) > tolerance) return 2;
  return 0;
}

}  // namespace

// Two records are compared when both are given, otherwise the two files; the tolerance is tenths
// of an inch at A's resolution, e.g. 5 at 200 dpi is 100 pixels. A record that fails its check, a
// missing name or an unreadable file gives kBadArguments.
int IQACompareImageSizes(std::span<const uint8_t> recordA, const char* nameA,
                         std::span<const uint8_t> recordB, const char* nameB, int tenths) {
  if (!recordA.empty() && !recordB.empty()) {
    const auto a = imaging::CheckRecord(recordA);
    const auto b = imaging::CheckRecord(recordB);
    if (!a || !b) return kBadArguments;
    return CompareSides(a->header.width, a->header.height, b->header.width, b->header.height,
                        int64_t{a->header.dpi} * tenths / 10);
  }
  if (nameA == nullptr || nameA[0] == '\0' || nameB == nullptr || nameB[0] == '\0') return kBadArguments;
  FileSize a, b;
  if (!ReadFileSize(nameA, &a) || !ReadFileSize(nameB, &b)) return kBadArguments;
  return CompareSides(a.width, a.height, b.width, b.height, int64_t{tenths} * a.xDpi / 10);
}

// The count is cleared first, so rejected arguments leave an empty table, and the tolerance is
// stored even then. Each call sets one entry; the others keep what earlier calls put there, and
// count says how many are used.
int SetStandardCheckSizes(int count, int index, int width, int height, int tolerance) {
  gSizes.tolerance = tolerance;
  gSizes.count = 0;
  LogAt(1, "SetStandardCheckSizes");
  if (count < 0 || count > 32 || index < 0 || index > 31) return kBadArguments;
  gSizes.entries[index] = {width, height};
  gSizes.count = count;
  return 0;
}

// Replaces the first count entries at once; a count outside 1..32 or a null array leaves the table
// empty.
int SetStandardCheckSizesAll(int count, const int32_t* widths, const int32_t* heights, int tolerance) {
  gSizes.tolerance = tolerance;
  gSizes.count = 0;
  if (count < 1 || count > 32 || widths == nullptr || heights == nullptr) return kBadArguments;
  for (int i = 0; i < count; ++i) gSizes.entries[i] = {widths[i], heights[i]};
  gSizes.count = count;
  return 0;
}

}  // namespace analysis::iqa
