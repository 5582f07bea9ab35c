/*
 * Reads the basic facts about an image file into a codec::ImageView. funcOpenImageFile opens the
 * file and tries funcReadTIFFInfo on the requested page. For page 1 only, it falls back to
 * funcReadJPEGInfo, then fits the view. funcReadTIFFInfo finds the page's directory through the
 * tiff helpers and decodes each entry with the order-aware readers funcTiffGet16, funcTiffGet32
 * and funcTiffGetValue. Values stored elsewhere in the file come through funcTiffGetRational,
 * which reads from the held directory bytes when the data lie inside them. funcGetTIFFPageCount
 * walks the chain of directories to count pages.
 */
#include "imaging/tiff_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codec/bilevel/view_transform.h"
#include "codec/core/img_desc.h"
#include "codec/core/img_dispatch.h"
#include "codec/core/img_error.h"
#include "codec/formats/tiff_ifd.h"
#include "imaging/mcu_callbacks.h"
#include "imaging_trace.h"
#include "platform/paths.h"
#include "tiff_file.h"
#include "zarnbase/status.h"

namespace imaging {
namespace {

// Fewest entries a directory may have for FindPage to accept it; the upper bound passed with it is
// 0xFFFF.
constexpr uint16_t kMinEntries = 4;
// Row cap for images read by the codec: a 5000-row picture is reported with length 4096.
constexpr int32_t kMaxCodecRows = 4096;

bool KnownOrder(uint16_t order) {
  return order == kTiffLittleEndian || order == kTiffBigEndian;
}

using tiff::FileSize;
using tiff::HeaderOrder;
using tiff::ReadAt;

// Maps the orientation value to quarter turns: 1 gives 0, 6 gives 1, 3 gives 2, 8 gives 3.
int RotationOf(uint32_t orientation, int current) {
  switch (orientation) {
    case 1:
      return 0;
    case 6:
      return 1;
    case 3:
      return 2;
    case 8:
      return 3;
    default:
      return current;  // the mirrored orientations leave the rotation as it is
  }
}

// Zeroes the fields funcReadTIFFInfo fills, so a page that lacks a tag leaves 0 rather than a
// value from an earlier image; renderFlags, fileHandle and the resolutions are not touched here.
void ClearReadFields(codec::ImageView* v) {
  v->stripOffset = 0;
  v->width = 0;
  v->length = 0;
  v->decoderMode = 0;
  v->fillOrder = 0;
  v->rotation = 0;
  v->stripByteCount = 0;
  v->lastRead = 0;
  v->inputPos = 0;
  v->finished = 0;
}

}  // namespace

// An order that is neither the little- nor the big-endian mark yields 0 rather than a value read
// in an undefined order; funcTiffGet32 does the same.
uint16_t funcTiffGet16(const uint8_t* p, uint16_t order) {
  return KnownOrder(order) ? codec::formats::tiffGet16(p, order) : 0;
}

uint32_t funcTiffGet32(const uint8_t* p, uint16_t order) {
  return KnownOrder(order) ? codec::formats::tiffGet32(p, order) : 0;
}

// Reads a count-1 value by field type: type 1 as its first byte, type 3 as 16 bits, types 2, 4 and
// 5 as 32 bits, and any other type as 0.
uint32_t funcTiffGetValue(const uint8_t* p, uint16_t order, int type) {
  switch (type) {
    case 1:
      return p[0];
    case 3:
      return funcTiffGet16(p, order);
    case 2:
    case 4:
    case 5:
      return funcTiffGet32(p, order);
    default:
      return 0;
  }
}

namespace {

// `count` bytes at file offset `offset`: from the held bytes when they lie inside them, else from the file.
bool FetchAt(const TiffBuffer& b, uint32_t offset, uint8_t* out, size_t count) {
  // Signed, so an offset before the held bytes comes out negative and falls through to the file.
  // Example: held bytes start at offset 100 and are 50 long; offset 140 with 8 bytes gives 40 + 8
  // <= 50 and copies, while offset 145 reads the file.
  const int64_t inBuffer = static_cast<int64_t>(offset) - b.fileOffset;
  if (inBuffer >= 0 && static_cast<uint64_t>(inBuffer) + count <= b.bytes) {
    std::memcpy(out, b.data + inBuffer, count);
    return true;
  }
  // A short read counts as failure.
  return ReadAt(b.file, offset, out, count) == count;
}

}  // namespace

// Gives 0 when the 4 bytes cannot be fetched.
uint32_t funcTiffGetLongAt(const TiffBuffer& b, uint32_t offset) {
  uint8_t bytes[4];
  return FetchAt(b, offset, bytes, sizeof bytes) ? funcTiffGet32(bytes, b.order) : 0;
}

// Gives the integer quotient of the two 32-bit words: 300/1 gives 300 and 7/2 gives 3; a failed
// fetch or a zero denominator gives 1.
uint32_t funcTiffGetRational(const TiffBuffer& b, uint32_t offset) {
  uint8_t bytes[8];
  if (!FetchAt(b, offset, bytes, sizeof bytes)) return 1;
  const uint32_t numerator = funcTiffGet32(bytes, b.order);
  const uint32_t denominator = funcTiffGet32(bytes + 4, b.order);
  return denominator == 0 ? 1 : numerator / denominator;
}

// Returns 0 on success, and 1 when the view is null, the header or page cannot be read, or the
// page uses a value of tag 258, a compression or a strip layout not handled here.
int funcReadTIFFInfo(int file, codec::ImageView* view, int page) {
  if (view == nullptr) return 1;
  ClearReadFields(view);
  std::vector<uint8_t> buffer(tiff::kDirectoryBuffer);
  const uint16_t order = HeaderOrder(buffer.data(), ReadAt(file, 0, buffer.data(), buffer.size()));
  if (order == 0) return 1;
  // A page below 1 only checks the header and succeeds with the cleared fields.
  if (page < 1) return 0;

  tiff::Directory d;
  // Pages count from 1; FindPage fills d with the directory bytes, their count and their file
  // offset.
  if (!tiff::FindPage(file, order, page, kMinEntries, 0xFFFF, tiff::kDirectoryBuffer, &d)) return 1;
  const int count = d.count;
  // Lets the resolution readers take rational data from the directory bytes already read when the
  // data lie there.
  const TiffBuffer held{d.bytes.data(), d.bytes.size(), d.offset, file, order};
  uint32_t compression = 0;
  uint32_t t4Options = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = d.Entry(i);
    const uint16_t tag = funcTiffGet16(e, order);
    const uint16_t type = funcTiffGet16(e + 2, order);
    const uint32_t n = funcTiffGet32(e + 4, order);
    // A single value sits in the entry and is read at its type's width; with more values the field
    // is read as the 32-bit offset of their data.
    const uint32_t value = n == 1 ? funcTiffGetValue(e + 8, order, type) : funcTiffGet32(e + 8, order);
    switch (tag) {
      case 256:
        view->width = static_cast<int32_t>(value);
        break;
      case 257:
        view->length = static_cast<int32_t>(value);
        break;
      case 258:
        // Tag 258 must be 1; any other value rejects the page.
        if (value != 1) return 1;
        break;
      case 259:
        compression = value;
        // Each accepted compression value picks a decoder mode, and any other value rejects the
        // page; the mode for value 3 is settled after the loop, once the options tag is known.
        if (value == 1)
          view->decoderMode = 3;
        else if (value == 3)
          view->decoderMode = 0;
        else if (value == 4)
          view->decoderMode = 1;
        else if (value == 32773)
          view->decoderMode = 10;
        else
          return 1;
        break;
      case 266:
        // Value 2 sets fillOrder 1; every other value, 1 included, sets 0.
        view->fillOrder = value == 2 ? 1 : 0;
        break;
      case 273:
        // Only a single strip is handled, so several offsets, or several byte counts below, reject
        // the page.
        if (n != 1) return 1;
        view->stripOffset = value;
        break;
      case 274:
        view->rotation = RotationOf(value, view->rotation);
        break;
      case 279:
        if (n != 1) return 1;
        view->stripByteCount = value;
        break;
      case 282:
        // value is the file offset of the 8-byte rational, read through held.
        view->imageResX = static_cast<int32_t>(funcTiffGetRational(held, value));
        break;
      case 283:
        view->imageResY = static_cast<int32_t>(funcTiffGetRational(held, value));
        break;
      case 292:
        t4Options = value;
        break;
      default:
        break;
    }
  }
  // Group 3 pages are two-dimensional when bit 0 is set; bit 2 only says fill bits pad the lines, which
  // the one- and two-dimensional decoders skip anyway.
  if (compression == 3) view->decoderMode = (t4Options & 1) != 0 ? 2 : 0;
  return 0;
}

// Falls back to the image codec for files the TIFF path did not read. Returns 0, 2 when the codec
// descriptor cannot be set up, and 3 for a null view, a failed seek or a file the codec rejects.
int funcReadJPEGInfo(int file, codec::ImageView* view) {
  if (view == nullptr) return 3;
  // Each thread keeps one 768-byte palette that outlives the call, since the descriptor is handed
  // its address.
  static thread_local std::array<uint8_t, 768> palette{};
  codec::ImgDecompDesc d;
  if (codec::funcInitDecompDesc(&d) < 0) {
    TraceAt(1, "%s", codec::funcImgErrorText(codec::funcGetImgError()));
    return 2;
  }
  // The codec reads through the handle itself, so its position is set back to the start first.
  if (::lseek(file, 0, SEEK_SET) != 0) return 3;
  d.handle = file;
  d.mcuAlloc = cbMcuAlloc;
  d.mcuGetPtr = cbMcuGetPtr;
  d.mcuFree = cbMcuFree;
  d.palette = palette.data();
  if (codec::funcInitDecomp(&d) < 0) return 3;
  view->width = d.width;
  view->length = std::min<int32_t>(d.height, kMaxCodecRows);
  // strnlen bounds the tag by its array, so a tag with no terminating 0 is still read in range.
  const std::string tag(d.tag, strnlen(d.tag, sizeof d.tag));
  // The codec names bitmaps "BMP"; its first two letters are the file's own signature.
  if (tag.starts_with("BM"))
    view->decoderMode = 1024;
  else if (tag == "GIF")
    view->decoderMode = 1025;
  else if (tag == "PCX")
    view->decoderMode = 1026;
  else if (tag == "JPEG")
    view->decoderMode = d.bitsPerPixel == 24 ? 1027 : 1028;
  else
    view->decoderMode = 1029;
  // Resolution is fixed at 100 on both axes for these files.
  view->imageResX = 100;
  view->imageResY = 100;
  // The whole file size stands for the strip size, capped to 32 bits.
  view->stripByteCount = static_cast<uint32_t>(std::min<int64_t>(FileSize(file), UINT32_MAX));
  return 0;
}

// Returns 0 with the view filled and fitted, 1 otherwise.
int funcOpenImageFile(void* /*window*/, const char* fileName, codec::ImageView* view, int page) {
  if (fileName == nullptr || view == nullptr) return 1;
  // Closed on every way out, an allocation failure included: the entry frame turns that into a status.
  const tiff::Fd owned(platform::OpenFileDescriptor(fileName, O_RDONLY | O_CLOEXEC));
  const int file = owned.fd;
  if (file < 0) return 1;
  // Defaults for the view before reading; funcReadTIFFInfo then clears the fields it fills.
  view->decoderMode = 3;
  view->fillOrder = 0;
  view->renderFlags = 3;
  view->rotation = 0;
  // The handle is valid only while owned lives, so it is set for the reads and reset to -1 before
  // returning.
  view->fileHandle = file;
  bool read = funcReadTIFFInfo(file, view, page) == 0;
  // Only page 1 falls back to the codec.
  if (!read && page == 1) read = funcReadJPEGInfo(file, view) == 0;
  view->fileHandle = -1;
  if (!read) return 1;
  // Fitting runs only after a successful read.
  codec::funcViewFitImage(view);
  return 0;
}

// Counts the directories in the chain. Returns a status code when the file cannot be opened or the
// buffer cannot be allocated, and 1 for a file whose header is not TIFF.
int funcGetTIFFPageCount(const char* fileName) {
  if (fileName == nullptr) return zarn::kOpenFileError;
  const tiff::Fd owned(platform::OpenFileDescriptor(fileName, O_RDONLY | O_CLOEXEC));
  const int file = owned.fd;
  if (file < 0) return zarn::kOpenFileError;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(tiff::kDirectoryBuffer);
  } catch (const std::bad_alloc&) {
    return zarn::kAllocError;
  }
  const uint16_t order = HeaderOrder(buffer.data(), ReadAt(file, 0, buffer.data(), buffer.size()));
  if (order == 0) return 1;
  int pages = 0;
  // An offset already visited ends the walk, so a chain that loops back counts each directory
  // once.
  std::set<uint32_t> visited;
  tiff::Directory d;
  for (uint32_t offset = funcTiffGet32(buffer.data() + 4, order);
       offset != 0 && visited.insert(offset).second; offset = d.next) {
    // A directory that cannot be read ends the count with the pages found so far.
    if (!tiff::ReadDirectory(file, offset, order, kMinEntries, 0xFFFF, tiff::kDirectoryBuffer, &d)) break;
    ++pages;
    if (!d.hasNext) break;
  }
  return pages;
}

}  // namespace imaging
