// The IQA image, its loaders, the clean-up passes, the result writer and the size table.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "imaging/gray_tables.h"
#include "imaging/image_writers.h"
#include "iqa_fixture.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/file_bytes.h"
#include "testkit/support/pnm.h"
#include "testkit/support/scratch_dir.h"

namespace analysis::iqa::testing {
namespace {

// Every test here starts from the IqaTest fixture, with its image and the recorded services trace
// and params.
class ImageTest : public IqaTest {};

TEST_F(ImageTest, PixelAccessOutsideTheImageReadsWhiteAndIgnoresWrites) {
  Blank(16, 16);
  // Each write lands just outside the 16×16 image: left of column 0, right of column 15 and below
  // row 15.
  IQASetPixel(-1, 0);
  IQASetPixel(16, 3);
  IQASetPixel(3, 16);
  EXPECT_EQ(IQAGetPixel(-1, 0), 0);
  EXPECT_EQ(IQAGetPixel(16, 3), 0);
  EXPECT_EQ(IQABlackPercent(), 0);
  IQASetPixel(9, 1);
  // Pixels are packed most significant bit first. Column 9 is bit 1 of row byte 1, so 0x80 >> 1
  // gives 0x40.
  EXPECT_EQ(Image().Row(1)[1], 0x40);
}

// Writes a 1-bit record as a G4 TIFF through the program's writer and returns the file name.
std::string G4File(const testkit::ScratchDir& dir, const std::string& name, std::vector<uint8_t> record) {
  const std::string path = dir / name;
  EXPECT_EQ(imaging::ZARNCompressImage(path.c_str(), record), 1);
  return path;
}

TEST_F(ImageTest, TiffLoadRoundsWidthAndHeightUpWithWhitePadding) {
  testkit::ScratchDir dir("iqa");
  // In 1-bit records a 0xFF fill is all black, which is why (1699, 729) reads 1.
  auto record = Record(1700, 730, 1, 200, 0xFF);
  const std::string path = G4File(dir, "black.tif", record);
  ASSERT_EQ(LoadIQAMemory(path.c_str(), 1), 0);
  // 1700 columns need 213 bytes, so the loaded width becomes 213 × 8 = 1704. The added column and
  // rows read white.
  EXPECT_EQ(Image().width, 1704);
  EXPECT_EQ(Image().height, 736);
  EXPECT_EQ(Image().rowBytes, 213);
  EXPECT_EQ(IQAGetPixel(1699, 729), 1);
  EXPECT_EQ(IQAGetPixel(1700, 0), 0);
  EXPECT_EQ(IQAGetPixel(0, 730), 0);
  EXPECT_GT(Image().compressedSize, 0);
}

struct DpiCase {
  const char* name;
  int dpi;
  int height;
  int result;
};
class LoaderDpiTest : public IqaTest, public ::testing::WithParamInterface<DpiCase> {};
// The same record must give the same result whether loaded from memory or from its G4 file. Both
// resolutions and heights decide acceptance, with 3 and a trace line on refusal.
TEST_P(LoaderDpiTest, RecordAndFileAgreeOnResolutionAndHeight) {
  const DpiCase& c = GetParam();
  auto record = Record(400, c.height, 1, c.dpi, 0);
  EXPECT_EQ(LoadIQAMemoryFromMem(record), c.result);
  testkit::ScratchDir dir("iqa");
  const std::string path = G4File(dir, "page.tif", record);
  EXPECT_EQ(LoadIQAMemory(path.c_str(), 1), c.result);
  if (c.result == 3) {
    EXPECT_EQ(services.trace.back(), "Bad DPI or no Scanner");
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, LoaderDpiTest,
                         ::testing::Values(DpiCase{"dpi204", 204, 300, 0}, DpiCase{"dpi211", 211, 300, 3},
                                           DpiCase{"dpi240", 240, 300, 0}, DpiCase{"dpi300", 300, 300, 0},
                                           DpiCase{"height159", 200, 159, 3},
                                           DpiCase{"height160", 200, 160, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// Rewrites the ImageLength of a little-endian TIFF's first directory, so the coded rows end early.
void SetTiffLength(const std::string& path, uint32_t length) {
  auto bytes = testkit::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 8u);
  // The first directory's offset is the little-endian word at bytes 4..7. Its entry count is 2
  // bytes, followed by 12-byte entries.
  const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
  const int count = bytes[ifd] | bytes[ifd + 1] << 8;
  for (int i = 0; i < count; ++i) {
    uint8_t* e = &bytes[ifd + 2 + 12 * i];
    // Tag 257 is the TIFF ImageLength.
    if ((e[0] | e[1] << 8) != 257) continue;
    const int type = e[2] | e[3] << 8;
    // Type 3 (SHORT) keeps its value in the first 2 value bytes. Other types are written as a
    // 4-byte LONG.
    if (type == 3) {
      e[8] = length & 0xFF, e[9] = (length >> 8) & 0xFF;
    } else {
      for (int b = 0; b < 4; ++b) e[8 + b] = static_cast<uint8_t>(length >> (8 * b));
    }
  }
  ASSERT_TRUE(testkit::WriteFileBytes(path, bytes));
}

TEST_F(ImageTest, DecodeErrorNearTheEndIsToleratedFurtherUpItIsNot) {
  testkit::ScratchDir dir("iqa");
  auto record = Record(800, 400, 1, 200, 0);
  // 800 columns make 100 bytes per row. Every third row gets 4 black pixels at column (y / 4) × 8,
  // so the coded data has content throughout.
  for (int y = 0; y < 400; y += 3) record[8 + y * 100 + y / 4] = 0xF0;
  const std::string near = G4File(dir, "near.tif", record), far = G4File(dir, "far.tif", record);
  SetTiffLength(near, 410);  // the data ends 10 rows above the page's last row
  SetTiffLength(far, 440);   // 40 rows above
  EXPECT_EQ(LoadIQAMemory(near.c_str(), 1), 0);
  EXPECT_EQ(LoadIQAMemory(far.c_str(), 1), 5);
  EXPECT_EQ(services.trace.back(), "Image Error");
  EXPECT_TRUE(Image().held());  // the partly decoded image stays until the next loader or writer
  // Row 0's first byte was set to 0xF0, so the kept partial image shows black at (0, 0).
  EXPECT_EQ(IQAGetPixel(0, 0), 1);
}

TEST_F(ImageTest, MissingFileAndBadMemoryImageAreRefused) {
  EXPECT_EQ(LoadIQAMemory("/nonexistent/x.tif", 1), 1);
  EXPECT_EQ(services.trace.back(), "Open Error");
  std::vector<uint8_t> junk(64, 0x55);
  // An "MD:address:size" name points the loader at bytes in memory instead of a file. Here those
  // bytes are not a TIFF.
  const std::string md = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(junk.data())) + ":64";
  EXPECT_EQ(LoadIQAMemory(md.c_str(), 1), 1);
  EXPECT_EQ(services.trace.back(), "ReadMultipleTiffHeaderMem Error");
}

TEST_F(ImageTest, MemoryImageLoadsLikeTheFile) {
  auto record = Record(800, 200, 1, 200, 0);
  // Rows 50..59, bytes 10..29: columns 80..239 become black.
  for (int y = 50; y < 60; ++y) std::memset(&record[8 + y * 100 + 10], 0xFF, 20);
  std::vector<uint8_t> memory(200000, 0);
  const std::string md = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(memory.data())) + ":200000";
  ASSERT_GT(imaging::ZARNCompressImage(md.c_str(), record), 0);
  ASSERT_EQ(LoadIQAMemory(md.c_str(), 1), 0);
  EXPECT_EQ(IQAGetPixel(80, 55), 1);
  EXPECT_EQ(IQAGetPixel(79, 55), 0);
  EXPECT_EQ(IQABlackPercent(), 200 * 10 * 100 / (800 * 200));
}

struct SideCase {
  const char* name;
  int width;
  int height;
};
class RecordSideTest : public IqaTest, public ::testing::WithParamInterface<SideCase> {};
TEST_P(RecordSideTest, SidesOutsideTheUsableRangeAreRefused) {
  auto record = Record(8, 200, 1, 200, 0);
  // Overwrites the record's 16-bit little-endian width (bytes 0..1) and height (bytes 2..3). −9 is
  // stored as its low 16 bits.
  record[0] = static_cast<uint8_t>(GetParam().width & 0xFF);
  record[1] = static_cast<uint8_t>((GetParam().width >> 8) & 0xFF);
  record[2] = static_cast<uint8_t>(GetParam().height & 0xFF);
  record[3] = static_cast<uint8_t>((GetParam().height >> 8) & 0xFF);
  EXPECT_EQ(LoadIQAMemoryFromMem(record), 3);
  // A refused record leaves no image held.
  EXPECT_FALSE(Image().held());
}
INSTANTIATE_TEST_SUITE_P(Cases, RecordSideTest,
                         ::testing::Values(SideCase{"zeroWidth", 0, 200}, SideCase{"negativeWidth", -9, 200},
                                           SideCase{"widthPastBuffer", 4000, 200}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ImageTest, GrayRecordsThresholdAtParameter118) {
  services.params[118] = 128;
  // With parameter 118 at 128, grey 128 counts as white and 127 as black.
  auto at = Record(100, 200, 8, 200, 128);
  ASSERT_EQ(LoadIQAMemoryFromMem(at), 0);
  EXPECT_EQ(IQABlackPercent(), 0);
  auto below = Record(100, 200, 8, 200, 127);
  ASSERT_EQ(LoadIQAMemoryFromMem(below), 0);
  EXPECT_EQ(IQAGetPixel(99, 199), 1);
  // A 100-pixel row fills 13 bytes, and column 100 lies in the padding of the last one.
  EXPECT_EQ(IQAGetPixel(100, 0), 0);              // the completed last byte is white
  auto nibbles = Record(100, 200, 4, 200, 0x7F);  // left pixel 7 < 8 black, right pixel 15 white
  ASSERT_EQ(LoadIQAMemoryFromMem(nibbles), 0);
  EXPECT_EQ(IQAGetPixel(0, 0), 1);
  EXPECT_EQ(IQAGetPixel(1, 0), 0);
}

// A packed bottom-up DIB with a 40-byte header.
std::vector<uint8_t> Dib(int width, int height, int bits, uint8_t fill) {
  // Rows are padded to 4 bytes. Example: 16 pixels at 8 bits give 16 bytes, and at 24 bits 48
  // bytes.
  const size_t stride = (static_cast<size_t>(bits) * width + 31) / 32 * 4;
  // Depths up to 8 bits carry a table of 2^bits four-byte entries. It is zeroed here along with
  // the header.
  const size_t palette = bits <= 8 ? (size_t{4} << bits) : 0;
  std::vector<uint8_t> d(40 + palette + stride * height, fill);
  std::memset(d.data(), 0, 40 + palette);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  // A positive height marks the DIB as bottom-up.
  put32(8, static_cast<uint32_t>(height));
  d[12] = 1;
  d[14] = static_cast<uint8_t>(bits);
  return d;
}

TEST_F(ImageTest, DibRowsAreFlippedAndThresholded) {
  auto dib = Dib(16, 4, 8, 200);
  // With a 16-pixel, 4-row image this is the first stored row, which is the image's bottom row,
  // row 3.
  const size_t pixels = dib.size() - 16 * 4;
  dib[pixels + 0] = 79;  // bottom row, column 0: black, image row 3
  dib[pixels + 1] = 80;  // white
  ASSERT_EQ(IQAConvDIBToBW(dib), 0);
  // No resolution is given in the DIB, and 200 is what the converter sets.
  EXPECT_EQ(Image().xDpi, 200);
  EXPECT_EQ(IQAGetPixel(0, 3), 1);
  EXPECT_EQ(IQAGetPixel(1, 3), 0);
  EXPECT_EQ(IQAGetPixel(0, 0), 0);
}

TEST_F(ImageTest, DibLuminanceEightyIsBlackAndEightyOneWhite) {
  auto dib = Dib(16, 1, 24, 0);
  // Gray levels from the byte tables: find an RGB triple of each luminance.
  const auto& t = imaging::GetByteGrayTables();
  int found80 = -1, found81 = -1;
  for (int v = 0; v < 256; ++v) {
    // The search keeps the first grey value whose luminance is exactly 80 or 81. The assertions
    // stop the test if the table has neither.
    const int g = t.Gray(v, v, v);
    if (g == 80 && found80 < 0) found80 = v;
    if (g == 81 && found81 < 0) found81 = v;
  }
  ASSERT_GE(found80, 0);
  ASSERT_GE(found81, 0);
  // A 24-bit DIB has no colour table, so its pixels start right after the 40-byte header.
  for (int x = 0; x < 16; ++x) std::memset(&dib[40 + 3 * x], x < 8 ? found80 : found81, 3);
  ASSERT_EQ(IQAConvDIBToBW(dib), 0);
  EXPECT_EQ(IQAGetPixel(0, 0), 1);
  EXPECT_EQ(IQAGetPixel(8, 0), 0);
}

TEST_F(ImageTest, DibWithoutUsablePixelsGivesMinus105) {
  auto dib = Dib(16, 4, 8, 0);
  // 60 bytes cut the DIB inside its 1024-byte colour table, leaving no pixels.
  EXPECT_EQ(IQAConvDIBToBW(std::span<const uint8_t>(dib.data(), 60)), kNoDibPixels);
  auto negative = Dib(16, 4, 8, 0);
  // A height of −4 describes a top-down DIB, which is refused the same way.
  negative[8] = 0xFC, negative[9] = 0xFF, negative[10] = 0xFF, negative[11] = 0xFF;  // top-down
  EXPECT_EQ(IQAConvDIBToBW(negative), kNoDibPixels);
}

TEST_F(ImageTest, CleanBordersModeOneKeepsMostlyWhiteSidesAndStaysInsideNarrowRows) {
  Blank(400, 200);
  // The 8-column black strip covers only half the left edge's rows, so mode 1 keeps it.
  Fill(0, 0, 8, 100);
  EXPECT_EQ(IQACleanBorders(1), 0);
  EXPECT_EQ(IQAGetPixel(0, 0), 1);
  Blank(40, 120);
  // A 40-pixel row is 5 bytes wide, and it is entirely black.
  Fill(0, 0, 40, 120);
  EXPECT_EQ(IQACleanBorders(1), 2);  // the side bytes of a 5-byte row overlap; then refused by size
  Document(400, 200, 12);
  EXPECT_EQ(IQACleanBorders(0), 0);
  EXPECT_EQ(IQAGetPixel(0, 100), 0);
  EXPECT_EQ(IQAGetPixel(100, 10), 0);
  EXPECT_EQ(IQAGetPixel(41, 100), 0);  // the 5 bytes of a side are cleared whole
  FreeImage();
  // With no image loaded, clean-up returns 1.
  EXPECT_EQ(IQACleanBorders(0), 1);
}

struct SmoothCase {
  const char* name;
  std::vector<std::pair<int, int>> black;  // (column, row)
  int column, row;
  int expected;
};
class SmoothTest : public IqaTest, public ::testing::WithParamInterface<SmoothCase> {};
TEST_P(SmoothTest, RuleTable) {
  Blank(32, 32);
  // Neighbour counts below are up, left, right and down.
  for (auto [c, r] : GetParam().black) IQASetPixel(c, r);
  IQASmoothImage();
  EXPECT_EQ(IQAGetPixel(GetParam().column, GetParam().row), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Rules, SmoothTest,
    ::testing::Values(SmoothCase{"holeUnderALineFilled",
                                 {{8, 9}, {9, 9}, {10, 9}, {11, 9}, {12, 9}, {9, 10}, {11, 10}},
                                 10,
                                 10,
                                 1},
                      SmoothCase{
                          "dotClearedBeforeTheHoleBelowIsSeen", {{10, 9}, {9, 10}, {11, 10}}, 10, 10, 0},
                      SmoothCase{"holeWithTwoNeighboursKept", {{10, 9}, {9, 10}}, 10, 10, 0},
                      SmoothCase{"isolatedDotCleared", {{10, 10}}, 10, 10, 0},
                      SmoothCase{"spurRightOfBlockCleared",
                                 {{8, 9}, {8, 10}, {8, 11}, {9, 9}, {9, 10}, {9, 11}, {10, 10}},
                                 10,
                                 10,
                                 0},
                      SmoothCase{"spurLeftOfBlockCleared",
                                 {{11, 9}, {11, 10}, {11, 11}, {12, 9}, {12, 10}, {12, 11}, {10, 10}},
                                 10,
                                 10,
                                 0},
                      SmoothCase{"stubAboveBlockCleared",
                                 {{9, 11}, {10, 11}, {11, 11}, {9, 12}, {10, 12}, {11, 12}, {10, 10}},
                                 10,
                                 10,
                                 0},
                      SmoothCase{"lineEndKept", {{8, 10}, {9, 10}, {10, 10}}, 10, 10, 1}),
    [](const auto& i) { return std::string(i.param.name); });

// The smoothing rules pixel by pixel, in place in raster order, through the bounds-checked reader.
void SmoothModel() {
  // Works in place, so a pixel changed earlier in the scan feeds its later neighbours, as the
  // product must also do. Reads outside the image are white.
  const int w = Image().width, h = Image().height;
  auto P = IQAGetPixel;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const int n = P(c, r - 1) + P(c - 1, r) + P(c + 1, r) + P(c, r + 1);
      int p = P(c, r);
      if (p == 0 && n >= 3) {
        IQASetPixel(c, r), p = 1;
      } else if (p == 1 && n == 0) {
        IQAClearPixel(c, r), p = 0;
      }
      if (p == 0) continue;
      // A spur beside a 2-deep, 3-long block, the pixels around it white: one table of offsets per side.
      for (int side = 0; side < 4; ++side) {
        const bool vertical = side < 2;
        const int dir = side % 2 == 0 ? -1 : 1;
        // along runs beside the block and across toward it. With dir −1 and vertical true, across
        // 1 and 2 are columns c−1 and c−2, which is side 0, the spur right of a block.
        auto at = [&](int along, int across) {
          return vertical ? P(c + dir * across, r + along) : P(c + along, r + dir * across);
        };
        bool hit = true;
        // Each of the three cells along the block must be black at depth 1 and 2, and white on the
        // far side of the pixel.
        for (int k = -1; k <= 1; ++k) hit = hit && at(k, 1) && at(k, 2) && !at(k, -1);
        hit = hit && !at(-1, 0) && !at(1, 0);
        if (hit) {
          IQAClearPixel(c, r);
          break;
        }
      }
    }
  }
}

TEST_F(ImageTest, SmoothingMatchesThePixelByPixelRules) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{8, 1}, {8, 2}, {16, 3}, {24, 5}, {64, 41}, {136, 77}};
  // A fixed seed keeps the noise and the comparison the same on every run.
  std::mt19937 random(7);
  int changed = 0;
  for (const Size size : sizes) {
    for (const int percent : {3, 30, 55, 80, 97}) {
      Blank(size.w, size.h);
      std::bernoulli_distribution black(percent / 100.0);
      for (int r = 0; r < size.h; ++r) {
        for (int c = 0; c < size.w; ++c) {
          if (black(random)) IQASetPixel(c, r);
        }
      }
      // The model runs on one copy and the product on the restored original, so both start from
      // the same pixels.
      const std::vector<uint8_t> before = Image().pixels;
      SmoothModel();
      const std::vector<uint8_t> expected = Image().pixels;
      Image().pixels = before;
      IQASmoothImage();
      EXPECT_EQ(Image().pixels, expected) << size.w << "x" << size.h << " at " << percent << "%";
      changed += expected != before ? 1 : 0;
    }
  }
  EXPECT_GE(changed, 20);  // the noise exercises the rules, rather than passing through unchanged
}

TEST_F(ImageTest, ResultRecordHoldsTheSmoothedImage) {
  Blank(64, 200);
  Fill(8, 8, 40, 40);
  IQASetPixel(60, 100);  // removed by smoothing
  std::vector<uint8_t> out(8 + 8 * 200, 0xAA);
  // 64 columns make 8 bytes per row. Mode 2 writes the record into out and releases the image.
  ASSERT_EQ(IQAWriteResultImage(out, nullptr, 2), 0);
  EXPECT_FALSE(Image().held());
  EXPECT_EQ(out[0], 64);
  EXPECT_EQ(out[2], 200);
  EXPECT_EQ(out[4], 1);
  // Row 20, byte 1 (columns 8..15) lies inside the filled square.
  EXPECT_EQ(out[8 + 8 * 20 + 1], 0xFF);
  // Byte 7 of row 100 holds column 60, whose lone dot smoothing removed.
  EXPECT_EQ(out[8 + 8 * 100 + 7], 0);
  // The image was released by the first write, so a second one returns 1.
  EXPECT_EQ(IQAWriteResultImage(out, nullptr, 2), 1);
}

TEST_F(ImageTest, ResultTiffIsReadableByLibtiffAndPixelEqual) {
  if (!testkit::HaveTool("tiffinfo") || !testkit::HaveTool("tiffcp") || !testkit::HaveTool("convert")) {
    GTEST_SKIP() << "libtiff tools or ImageMagick missing";
  }
  testkit::ScratchDir dir("iqa");
  Blank(1704, 736);
  for (int y = 100; y < 600; y += 37) Fill(30 + y, y, 900 + y / 2, y + 9);
  std::vector<uint8_t> expected(8 + 213 * 736);
  ASSERT_EQ(IQAWriteResultImage(expected, nullptr, 2), 0);  // smoothed, as the file will be
  // The same bars are drawn again because the record write released the image.
  Blank(1704, 736);
  for (int y = 100; y < 600; y += 37) Fill(30 + y, y, 900 + y / 2, y + 9);
  const std::string tif = dir / "result.tif";
  bool written = false;
  ASSERT_EQ(IQAWriteResultImage({}, tif.c_str(), 1, &written), 0);
  ASSERT_TRUE(written);
  const auto info = testkit::RunCommand("tiffinfo '" + tif + "'");
  ASSERT_TRUE(info.ok()) << info.output;
  EXPECT_NE(info.output.find("1704"), std::string::npos);
  EXPECT_NE(info.output.find("736"), std::string::npos);
  EXPECT_NE(info.output.find("CCITT Group 4"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("200"), std::string::npos);
  const auto strips = testkit::RunCommand("tiffinfo -s '" + tif + "'");
  // The expected rows per strip is 512.
  EXPECT_NE(strips.output.find("512"), std::string::npos) << strips.output;
  const std::string plain = dir / "plain.tif", pbm = dir / "plain.pbm", ref = dir / "ref.pbm";
  // The G4 file is rewritten uncompressed, then turned into a PBM whose raster uses 1 for black,
  // like the record.
  ASSERT_TRUE(testkit::RunCommand("tiffcp -c none '" + tif + "' '" + plain + "'").ok());
  ASSERT_TRUE(testkit::RunCommand("convert '" + plain + "' '" + pbm + "'").ok());
  std::vector<uint8_t> raster(expected.begin() + 8, expected.end());
  ASSERT_TRUE(testkit::WritePnm(ref, testkit::PnmFormat::kBitmap, 1704, 736, raster));
  if (testkit::HaveTool("compare")) {
    const auto ae = testkit::RunCommand("compare -metric AE '" + pbm + "' '" + ref + "' null: 2>&1");
    EXPECT_EQ(ae.output.substr(0, 1), "0") << ae.output;
  }
  const auto decoded = testkit::ReadPnm(pbm);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->raster, raster);
}

TEST_F(ImageTest, ResultFileThatCannotBeCreatedIsReported) {
  Blank(64, 200);
  bool written = true;
  // The call still returns 0. Only written shows the failure, and the image is released anyway.
  ASSERT_EQ(IQAWriteResultImage({}, "/nonexistent/dir/result.tif", 1, &written), 0);
  EXPECT_FALSE(written);
  EXPECT_FALSE(Image().held());
}

TEST_F(ImageTest, StandardSizeTableSettersCheckTheirRanges) {
  // A refused call leaves the table empty. After a successful set, a refused
  // SetStandardCheckSizesAll also brings the count back to 0.
  EXPECT_EQ(SetStandardCheckSizes(1, 32, 60, 27, 2), kBadArguments);
  EXPECT_EQ(StandardSizes().count, 0);
  EXPECT_EQ(SetStandardCheckSizes(1, 0, 60, 27, 2), 0);
  EXPECT_EQ(StandardSizes().count, 1);
  EXPECT_EQ(SetStandardCheckSizesAll(1, nullptr, nullptr, 2), kBadArguments);
  EXPECT_EQ(StandardSizes().count, 0);
  const int32_t w[2] = {60, 85}, h[2] = {27, 37};
  EXPECT_EQ(SetStandardCheckSizesAll(2, w, h, 2), 0);
  EXPECT_EQ(SetStandardCheckSizesAll(33, w, h, 2), kBadArguments);
}

TEST_F(ImageTest, CompareImageSizesOfRecordsAndFiles) {
  auto a = Record(1700, 730, 1, 200, 0), b = Record(1740, 730, 1, 200, 0), c = Record(1700, 760, 1, 200, 0);
  // The widths differ by 40 and the heights match, giving 1. A 30-row height difference gives 2 in
  // mode 1 but 0 in mode 2.
  EXPECT_EQ(IQACompareImageSizes(a, nullptr, b, nullptr, 1), 1);  // tolerance 20
  EXPECT_EQ(IQACompareImageSizes(a, nullptr, c, nullptr, 1), 2);
  EXPECT_EQ(IQACompareImageSizes(a, nullptr, c, nullptr, 2), 0);
  // Neither side names a record or a file, since both records are empty and one name is empty.
  EXPECT_EQ(IQACompareImageSizes({}, nullptr, {}, "", 1), kBadArguments);
  testkit::ScratchDir dir("iqa");
  const std::string fa = G4File(dir, "a.tif", a), fb = G4File(dir, "b.tif", b);
  EXPECT_EQ(IQACompareImageSizes({}, fa.c_str(), {}, fb.c_str(), 1), 1);
  // The same comparison works on G4 files. A file that cannot be opened gives kBadArguments.
  EXPECT_EQ(IQACompareImageSizes({}, fa.c_str(), {}, "/nonexistent.tif", 1), kBadArguments);
}

}  // namespace
}  // namespace analysis::iqa::testing
