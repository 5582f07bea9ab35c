// PNM files: round trips of each format, header comments, and refusal of malformed headers.
#include "testkit/support/pnm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

#include "testkit/support/file_bytes.h"
#include "testkit/support/scratch_dir.h"

namespace testkit {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(Pnm, EachFormatRoundTripsThroughAFile) {
  ScratchDir dir("zc_pnm");
  struct Case {
    PnmFormat format;
    int width, height;
  };
  // Width 13 gives P4 rows of 2 bytes with 3 padding bits, and the whole raster, padding included,
  // must come back unchanged.
  for (const Case c :
       {Case{PnmFormat::kBitmap, 13, 3}, Case{PnmFormat::kGray, 5, 4}, Case{PnmFormat::kColor, 3, 2}}) {
    std::vector<uint8_t> raster(PnmRasterBytes(c.format, c.width, c.height));
    // The sample values wrap modulo 256, so neighbouring bytes differ and a shifted or dropped
    // byte shows.
    for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(i * 37 + 11);
    ASSERT_TRUE(WritePnm(dir / "a.pnm", c.format, c.width, c.height, raster));
    const auto image = ReadPnm(dir / "a.pnm");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->format, c.format);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->raster, raster);
  }
  // The test expects WritePnm to refuse a raster one byte short of 5 x 4 = 20.
  EXPECT_FALSE(WritePnm(dir / "b.pnm", PnmFormat::kGray, 5, 4, std::vector<uint8_t>(19)));
}

TEST(Pnm, ReadsCommentsAndUnpacksBitmaps) {
  // The comment line is skipped, and so is "# width", which starts after the token 10 has ended.
  // Width 10 gives rows of 2 bytes: 2 rows take the 4 raster bytes.
  const auto image = ParsePnm(Bytes("P4\n# made by hand\n10 # width\n2\n\xC0\x40\x00\x80"s));
  ASSERT_TRUE(image.has_value());
  const std::vector<uint8_t> pixels = UnpackBitmap(*image);
  ASSERT_EQ(pixels.size(), 20u);
  EXPECT_EQ(pixels[0], 1);
  EXPECT_EQ(pixels[1], 1);
  EXPECT_EQ(pixels[2], 0);
  // Pixel 9 is bit 6 of 0x40, the second byte of row 0. Pixel 19 is bit 6 of 0x80, which is 0; the
  // set bit is pixel 18.
  EXPECT_EQ(pixels[9], 1);
  EXPECT_EQ(pixels[10], 0);
  EXPECT_EQ(pixels[19], 0);
}

TEST(Pnm, RefusesMalformedHeadersAndShortRasters) {
  // In order: P3 is not read, a raster 1 byte short, zero width, '-' is not a digit, maxval 256,
  // maxval 0, an 11-digit token, a header cut off before the height, no bytes.
  for (const char* text :
       {"P3\n1 1\n255\n\x01", "P5\n2 2\n255\n\x01\x02\x03", "P5\n0 2\n255\n", "P5\n-1 2\n255\n\x01",
        "P5\n2 1\n256\n\x01\x02", "P5\n2 1\n0\n\x01\x02", "P6\n99999999999 1\n255\n", "P5 2", ""}) {
    EXPECT_FALSE(ParsePnm(Bytes(text)).has_value()) << text;
  }
}

}  // namespace
}  // namespace testkit
