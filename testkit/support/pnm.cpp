// Netpbm raw formats: a magic number, width, height and (except P4) maxval as decimal tokens separated
// by white space or '#' comments, one white-space byte, then the raster.
#include "testkit/support/pnm.h"

#include <cctype>
#include <string>

#include "testkit/support/file_bytes.h"

namespace testkit {
namespace {

// Reads the header left to right from one position that Token moves forward; RasterStart is taken
// from wherever the last token stopped.
class HeaderReader {
 public:
  explicit HeaderReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::string Token() {
    std::string token;
    while (pos_ < bytes_.size()) {
      const char c = static_cast<char>(bytes_[pos_]);
      // A '#' starts a comment only between tokens. Inside a token it becomes part of it, so
      // Number refuses it. The newline that ends a comment is skipped as white space on the next
      // pass.
      if (c == '#' && token.empty()) {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
        // The white-space byte after a token is left unread, which is why RasterStart adds one.
        if (!token.empty()) break;
        ++pos_;
      } else {
        // A tenth character gives an empty token, so a number of ten or more digits, such as
        // 99999999999, is refused.
        if (token.size() > 8) return {};
        token += c;
        ++pos_;
      }
    }
    return token;
  }
  // A decimal number in 1..max, or 0.
  int Number(int max) {
    const std::string t = Token();
    if (t.empty()) return 0;
    long value = 0;
    for (const char c : t) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return 0;
      value = value * 10 + (c - '0');
      // Tested after each digit, so the value never gets past max * 10 + 9 and cannot overflow.
      if (value > max) return 0;
    }
    return static_cast<int>(value);
  }
  // Past the single white-space byte that ends the header.
  size_t RasterStart() const { return pos_ + 1; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<PnmImage> ParsePnm(std::span<const uint8_t> bytes) {
  HeaderReader header(bytes);
  PnmImage image;
  const std::string magic = header.Token();
  if (magic == "P4") {
    image.format = PnmFormat::kBitmap;
  } else if (magic == "P5") {
    image.format = PnmFormat::kGray;
  } else if (magic == "P6") {
    image.format = PnmFormat::kColor;
  } else {
    return std::nullopt;
  }
  image.width = header.Number(platform::kPnmMaxSide);
  image.height = header.Number(platform::kPnmMaxSide);
  // P4 has no maxval token, so for it the raster begins right after the white space that follows
  // the height.
  image.maxval = image.format == PnmFormat::kBitmap ? 1 : header.Number(255);
  const size_t size = PnmRasterBytes(image.format, image.width, image.height);
  // A zero maxval is refused here; a refused width or height is 0 and is expected to make `size`
  // zero.
  if (size == 0 || image.maxval == 0) return std::nullopt;
  const size_t start = header.RasterStart();
  // A header that ends at the last byte puts `start` past the end. The length is compared by
  // subtracting, so start + size cannot overflow.
  if (start > bytes.size() || bytes.size() - start < size) return std::nullopt;
  image.raster.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
  return image;
}

std::optional<PnmImage> ReadPnm(const std::filesystem::path& path) {
  return ParsePnm(ReadFileBytes(path));
}

std::vector<uint8_t> UnpackBitmap(const PnmImage& image) {
  if (image.format != PnmFormat::kBitmap) return {};
  const size_t w = static_cast<size_t>(image.width);
  const size_t stride = (w + 7) / 8;
  std::vector<uint8_t> pixels(w * static_cast<size_t>(image.height));
  for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
    // Rows are padded to whole bytes. For width 10 the stride is 2 and pixel 9 is bit 6 of the
    // row's second byte: in the test's row 0x40 it is 1.
    for (size_t x = 0; x < w; ++x) pixels[y * w + x] = (image.raster[y * stride + x / 8] >> (7 - x % 8)) & 1;
  }
  return pixels;
}

}  // namespace testkit
