// Helpers of the bilevel codec tests.
#include "codec/tests/bilevel_test_support.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "codec/bilevel/fax_bit_sink.h"
#include "codec/bilevel/fax_codes.h"
#include "codec/bilevel/fax_decoder.h"
#include "codec/bilevel/fax_encoder.h"
#include "codec/bilevel/fax_line_coders.h"
#include "codec/bilevel/view_transform.h"
#include "testkit/support/file_bytes.h"
#include "testkit/support/pnm.h"

namespace codec::testing {

// The encoder is opened, given each row once from top to bottom, then closed; it writes straight
// into `out` through the start and limit addresses, so `out` must not grow or move before the
// close.
std::vector<uint8_t> encodeToMemory(const BilevelImage& img, const EncodeOptions& opt) {
  // Each row gets width + 64 bytes, with two spare rows and 64 KiB on top; for example, 100 x 10
  // pixels gives 164 * 12 + 65536 = 67504 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(img.width + 64) * (img.height + 2) + 65536);
  FaxEncodeCtx ctx{};
  std::strcpy(ctx.outputName, "MEMORYDIRECT");
  ctx.mode = opt.mode;
  ctx.width = img.width;
  ctx.outputStart = reinterpret_cast<uintptr_t>(out.data());
  ctx.outputLimit = reinterpret_cast<uintptr_t>(out.data() + out.size());
  ctx.fillOrder = opt.fillOrder;
  ctx.k = opt.k;
  ctx.minLineBits = opt.minLineBits;
  if (funcFaxEncodeOpen(&ctx) != 0) throw std::runtime_error("encoder did not open");
  for (int y = 0; y < img.height; ++y) funcFaxEncodeLine(&ctx, img.row(y));
  // A nonzero close is taken as output that ran past outputLimit; only after the close is
  // bytesDelivered read to trim the buffer to what was written.
  if (funcFaxEncodeClose(&ctx) != 0) throw std::runtime_error("encoder output did not fit");
  out.resize(ctx.bytesDelivered);
  return out;
}

// Calls funcFaxDecodeLines until it stops returning kFaxStripReady, and after each ready strip
// copies v.stripBuffer into a window buffer of one bit a pixel at the place funcViewGetState
// gives; the window then becomes the result image.
DecodeResult decodeView(ImageView& v) {
  DecodeResult result;
  const int ww = v.windowWidth;
  // With a rotation the window height is cut down to a multiple of 8, so 100 becomes 96; with
  // rotation 0 it stays whole.
  const int wh = v.windowHeight - (v.rotation != 0 ? v.windowHeight % 8 : 0);
  std::vector<uint8_t> window(static_cast<size_t>(ww / 8) * wh);
  // The start flag is set once, before the first decode call.
  v.optionFlags |= kViewOptStart;
  for (;;) {
    const int r = funcFaxDecodeLines(&v);
    // kFaxAllDelivered is the normal end and leaves errorCode at 0; any other return ends the loop
    // with the code stored negated.
    if (r != kFaxStripReady) {
      if (r != kFaxAllDelivered) result.errorCode = -r;
      break;
    }
    ++result.strips;
    ViewStripPlacement p{};
    funcViewGetState(&v, &p);
    // Strips are copied in whole bytes, so a strip must start on a byte boundary and lie inside
    // the window.
    if (p.x < 0 || p.y < 0 || p.x + p.width > ww || p.y + p.height > wh || p.x % 8 != 0) {
      throw std::runtime_error("strip placed outside the window");
    }
    // Strip rows are packed at p.width / 8 bytes; a strip at x 16, y 8 and 32 pixels wide copies 4
    // bytes a row to byte 2 of window rows 8 onward.
    const int stripStride = p.width / 8;
    for (int row = 0; row < p.height; ++row) {
      std::memcpy(window.data() + static_cast<size_t>(p.y + row) * (ww / 8) + p.x / 8,
                  v.stripBuffer + static_cast<size_t>(row) * stripStride, static_cast<size_t>(stripStride));
    }
    // An error the view reports with a strip is kept, and a later strip's error replaces an
    // earlier one.
    if (v.errorCode != 0) {
      result.errorCode = v.errorCode;
      result.errorLine = v.errorLine;
    }
  }
  // The view's error is used only when neither path in the loop has set one.
  if (v.errorCode != 0 && result.errorCode == 0) {
    result.errorCode = v.errorCode;
    result.errorLine = v.errorLine;
  }
  result.image = BilevelImage(ww, wh);
  for (int y = 0; y < wh; ++y) {
    std::memcpy(result.image.row(y), window.data() + static_cast<size_t>(y) * (ww / 8),
                static_cast<size_t>(ww / 8));
  }
  return result;
}

// Builds a view that reads the page from memory (no file handle, strip offset as the address),
// with a window of the size rounded up to 8, then crops the decoded window back to width x height.
DecodeResult decodePage(const std::vector<uint8_t>& data, int width, int height, int decoderMode,
                        int fillOrder) {
  // A copy of exactly the data's size, so a read past it shows under the sanitizers.
  std::vector<uint8_t> exact(data);
  ImageView v{};
  v.fileHandle = -1;
  v.stripOffset = reinterpret_cast<uintptr_t>(exact.data());
  v.stripByteCount = static_cast<uint32_t>(exact.size());
  v.width = width;
  v.length = height;
  // Width 13 gives a window 16 wide; width 1704 stays 1704.
  v.windowWidth = (width + 7) / 8 * 8;
  v.windowHeight = (height + 7) / 8 * 8;
  v.zoomX = v.zoomY = 2048;
  v.decoderMode = decoderMode;
  v.fillOrder = fillOrder;
  DecodeResult r = decodeView(v);
  BilevelImage cropped(width, height);
  // Rows of the window are at least as wide as cropped.stride; for width 13 the mask is 0xFF00 >>
  // 5 = 0x7F8, cut to 0xF8, keeping the five leftmost bits.
  for (int y = 0; y < height; ++y) {
    std::memcpy(cropped.row(y), r.image.row(y), static_cast<size_t>(cropped.stride));
    // Bits past the width belong to the window, not the image.
    if (width % 8 != 0) cropped.row(y)[cropped.stride - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
  }
  r.image = std::move(cropped);
  return r;
}

// Each line's changes come in pairs that start and end a set run, [c[k], c[k+1]); an odd last
// change runs to the width, and a pair at one position sets nothing. With width 45, {0, 0, 0, 0,
// 44} sets only pixel 44.
BilevelImage ChangeListPage::image() const {
  BilevelImage img(width, static_cast<int>(lines.size()));
  for (size_t y = 0; y < lines.size(); ++y) {
    const std::vector<uint32_t>& c = lines[y];
    for (size_t k = 0; k < c.size(); k += 2) {
      const uint32_t end = k + 1 < c.size() ? c[k + 1] : static_cast<uint32_t>(width);
      for (uint32_t x = c[k]; x < end; ++x) img.set(static_cast<int>(x), static_cast<int>(y));
    }
  }
  return img;
}

// The reference starts empty, so at() gives width for every change of the first line, as for an
// all-white line. Each line starts with a0 at -1 and white, and ai indexes the next change a1 of
// the current line.
std::vector<uint8_t> ChangeListPage::encodeT6(bool verticalOnA0) const {
  std::vector<uint8_t> out(lines.size() * (static_cast<size_t>(width) + 16) + 64);
  FaxBitSink sink{out.data(), 0, 0, 0};
  const int64_t w = width;
  std::vector<uint32_t> ref;
  for (const std::vector<uint32_t>& cur : lines) {
    // A change past the end of a list reads as the width, so a missing a1, a2, b1 or b2 lands on
    // the line's end.
    auto at = [w](const std::vector<uint32_t>& c, size_t i) { return i < c.size() ? int64_t{c[i]} : w; };
    int64_t a0 = -1;  // before the line's first pixel
    int colour = 0;
    size_t ai = 0;
    while (a0 < w) {
      // b1: the first change of the reference right of a0 whose colour is not a0's; its zero-width runs
      // count.
      size_t j = static_cast<size_t>(colour);
      while (at(ref, j) <= a0 && at(ref, j) < w) j += 2;
      // j keeps the parity of a0's colour, because even changes start black runs and odd ones end
      // them. Under the reference {10, 20}, with a0 at -1 and white, j stays 0, so b1 = 10 and b2
      // = 20.
      const int64_t b1 = at(ref, j), b2 = at(ref, j + 1);
      const int64_t a1 = at(cur, ai), a2 = at(cur, ai + 1);
      // For line {10, 30} under {10, 20, 20, 30}: after V0 to 10, a0 is 10 and black, b1 = b2 = 20
      // (the zero run) and a1 = 30, so a pass moves a0 to 20 without changing colour; then b1 = 30
      // gives V0.
      if (b2 < a1) {
        sink.put(kFaxPassCode.value, kFaxPassCode.length);
        a0 = b2;
      } else if ((a1 > a0 || (verticalOnA0 && a1 == a0)) && a1 - b1 >= -3 && a1 - b1 <= 3) {
        // a1 - b1 + 3 maps the offsets -3 to 3 onto indices 0 to 6 of kFaxVerticalCodes; a1 = 12
        // with b1 = 10 takes index 5.
        sink.put(kFaxVerticalCodes[a1 - b1 + 3].value, kFaxVerticalCodes[a1 - b1 + 3].length);
        a0 = a1;
        colour ^= 1;
        ++ai;
      } else {
        // The first run counts from max(a0, 0), so a line that starts here counts from pixel 0.
        // For {0, 0, 10, 20} against an empty reference, b1 is 45 and a1 is 0, so two zero runs
        // are written and a0 becomes 0.
        sink.put(kFaxHorizontalCode.value, kFaxHorizontalCode.length);
        faxPutRun(sink, colour, static_cast<uint32_t>(a1 - std::max<int64_t>(a0, 0)));
        faxPutRun(sink, colour ^ 1, static_cast<uint32_t>(a2 - a1));
        a0 = a2;
        ai += 2;
      }
    }
    // The reference keeps the line's zero-width pairs, which is what moves the next line's b1 and
    // b2.
    ref = cur;
  }
  sink.put(kFaxEolCode.value, kFaxEolCode.length);
  sink.put(kFaxEolCode.value, kFaxEolCode.length);
  sink.alignToByte();
  sink.put(0, 24);  // flushes the last whole word; the bytes after the data are dropped below
  // The alignment leaves a whole number of bytes before the 24 padding bits, so 1000 bits of data
  // give 1024 in all and 125 bytes kept.
  out.resize(static_cast<size_t>((sink.totalBits() - 24 + 7) / 8));
  return out;
}

// Width 45 is the value at() gives for a change past the end of a list.
ChangeListPage zeroWidthRunPage() {
  ChangeListPage page;
  page.width = 45;
  page.lines = {
      {0, 0, 10, 20},            // two zero runs at the start: the next line passes to 0
      {10, 20},                  //
      {10, 20, 20, 30},          // a zero white run at 20 inside the black
      {10, 30},                  // passes over it
      {10, 15, 25, 25, 30, 35},  // a zero black run at 25 between white
      {10, 15, 30, 35},          // passes over it
      {5, 8, 12, 12, 20, 24},    //
      {5, 8, 12, 22},            // a V0 onto the zero run's first change, then VL2 from the change after it
      {2, 4, 6, 6, 8, 10, 12, 14, 16, 16, 18, 20, 22, 24},
      {2, 4, 6, 10, 12, 14, 16, 20, 22, 24},  // eleven V0 codes in a row across two zero runs
      {0, 0, 0, 0, 44},  // two pairs at the start (after a VL2 to 0) and a last black pixel
      {0, 44},           // V0 to 0, then VL1 from past both pairs
      {11, 12},          //
      {10, 10, 20, 22},  // a VL1 to 10, then the pair's second change on a0 (VL2, or a zero run)
      {10, 21},          // V0 onto the pair, then VL1 from past it
  };
  return page;
}

void writePbm(const std::filesystem::path& path, const BilevelImage& img) {
  testkit::WritePnm(path, testkit::PnmFormat::kBitmap, img.width, img.height, img.rows);
}

// Only the bitmap PNM format is accepted, and its raster is assigned as the image rows.
BilevelImage readPbm(const std::filesystem::path& path) {
  const std::optional<testkit::PnmImage> pnm = testkit::ReadPnm(path);
  if (!pnm || pnm->format != testkit::PnmFormat::kBitmap)
    throw std::runtime_error("not a raw PBM: " + path.string());
  BilevelImage img(pnm->width, pnm->height);
  img.rows = pnm->raster;
  return img;
}

namespace {
// Little-endian: put32 of 0x12345678 appends 78 56 34 12.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
}  // namespace

// Lays out an 8-byte little-endian header, the data at offset 8 padded to an even length, then one
// directory and a zero next-directory offset; 101 data bytes put the directory at 8 + 101 + 1 =
// 110.
void writeTiff(const std::filesystem::path& path, int width, int height, int compression,
               const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  const uint32_t dataOffset = 8;
  put32(b, dataOffset + static_cast<uint32_t>(data.size()) + (data.size() & 1));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t value;
  };
  // Entries are in ascending tag order as TIFF directories require: width, length, one bit a
  // sample, compression, photometric 0, strip offset, one sample a pixel, one strip of all rows,
  // and its byte count. Type 3 is SHORT and type 4 is LONG.
  const Entry entries[] = {
      {256, 4, static_cast<uint32_t>(width)},
      {257, 4, static_cast<uint32_t>(height)},
      {258, 3, 1},
      {259, 3, static_cast<uint32_t>(compression)},
      {262, 3, 0},
      {273, 4, dataOffset},
      {277, 3, 1},
      {278, 4, static_cast<uint32_t>(height)},
      {279, 4, static_cast<uint32_t>(data.size())},
  };
  put16(b, static_cast<uint32_t>(std::size(entries)));
  for (const Entry& e : entries) {
    put16(b, e.tag);
    put16(b, e.type);
    put32(b, 1);
    // A SHORT value fills the first two bytes of the 4-byte value field.
    if (e.type == 3) {
      put16(b, e.value);
      put16(b, 0);
    } else {
      put32(b, e.value);
    }
  }
  put32(b, 0);
  testkit::WriteFileBytes(path, b);
}

// The byte order is taken from the first byte: 'I' is little-endian and anything else big-endian.
// Every read goes through u16, so an offset past the file throws instead of reading outside it.
TiffStrips readTiffStrips(const std::vector<uint8_t>& f) {
  if (f.size() < 8) throw std::runtime_error("short TIFF");
  const bool le = f[0] == 'I';
  auto u16 = [&](size_t o) -> uint32_t {
    if (o + 2 > f.size()) throw std::runtime_error("TIFF offset out of range");
    return le ? f[o] | (f[o + 1] << 8) : (f[o] << 8) | f[o + 1];
  };
  auto u32 = [&](size_t o) -> uint32_t {
    return le ? u16(o) | (u16(o + 2) << 16) : (u16(o) << 16) | u16(o + 2);
  };
  // Tags that are absent leave the defaults of TiffStrips, so compression and fill order read as
  // 1.
  TiffStrips t;
  const size_t ifd = u32(4);
  const uint32_t n = u16(ifd);
  for (uint32_t i = 0; i < n; ++i) {
    // Entries are 12 bytes each and follow the 2-byte entry count.
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e);
    const uint32_t type = u16(e + 2);
    const uint32_t count = u32(e + 4);
    // Only type 3 is read as 2 bytes; every other type is read as 4.
    const size_t size = type == 3 ? 2 : 4;
    // Values of up to 4 bytes sit in the entry itself: two SHORT offsets are inline, but three
    // LONG offsets (12 bytes) sit at the offset stored at e + 8.
    const size_t base = count * size > 4 ? u32(e + 8) : e + 8;
    auto value = [&](uint32_t k) { return type == 3 ? u16(base + 2 * k) : u32(base + 4 * k); };
    switch (tag) {
      case 256:
        t.width = static_cast<int>(value(0));
        break;
      case 257:
        t.height = static_cast<int>(value(0));
        break;
      case 259:
        t.compression = static_cast<int>(value(0));
        break;
      case 262:
        t.photometric = static_cast<int>(value(0));
        break;
      case 266:
        t.fillOrder = static_cast<int>(value(0));
        break;
      case 278:
        t.rowsPerStrip = static_cast<int>(value(0));
        break;
      case 292:
        t.t4Options = value(0);
        break;
      case 273:
        for (uint32_t k = 0; k < count; ++k) t.offsets.push_back(value(k));
        break;
      case 279:
        for (uint32_t k = 0; k < count; ++k) t.counts.push_back(value(k));
        break;
      default:
        break;
    }
  }
  // A missing RowsPerStrip is taken as the height, so the page is one strip.
  if (t.rowsPerStrip == 0) t.rowsPerStrip = t.height;
  return t;
}

// Compares sizes first, then scans row by row and reports the first pixel whose black value
// differs.
std::string firstDifference(const BilevelImage& expected, const BilevelImage& actual) {
  std::ostringstream s;
  if (expected.width != actual.width || expected.height != actual.height) {
    s << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
      << expected.height;
    return s.str();
  }
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (expected.black(x, y) != actual.black(x, y)) {
        s << "first difference at x=" << x << " y=" << y;
        return s.str();
      }
    }
  }
  return "images equal";
}

}  // namespace codec::testing
