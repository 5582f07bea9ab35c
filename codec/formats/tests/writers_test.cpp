// GIF, PCX and BMP writer tests: file layouts field by field, the run-length cases, refusals, and
// decoding of written files by independent readers (giflib, netpbm, python3-pil, ImageMagick).
#include <gtest/gtest.h>

#include <cstring>

#include "codec/core/img_dispatch.h"
#include "codec/core/img_error.h"
#include "codec/formats/byte_order.h"
#include "codec/formats/pcx_writer.h"
#include "codec/formats/raster_formats.h"
#include "codec/formats/tests/formats_test_support.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/file_bytes.h"
#include "testkit/support/scratch_dir.h"

namespace codec {
namespace {

using formats::getLe16;
using formats::getLe32;
using testing::Picture;

using testing::kPalette;

// Pixels of a written file as an outside tool decodes them to PNM (indexes expanded through the palette).
void expectToolDecodes(const std::string& tool, const std::vector<uint8_t>& file, const char* ext,
                       const Picture& expected) {
  // Writes the file to scratch space, converts it to PNM with one outside reader, then compares
  // sizes and pixels with the expected picture.
  testkit::ScratchDir dir("zc_formats");
  const std::string in = dir.File(std::string("in.") + ext);
  const std::string out = dir.File("out.pnm");
  testkit::WriteFileBytes(in, file);
  std::string cmd;
  if (tool == "pil") {
    // PIL opens any format it recognises and saves RGB as PPM.
    cmd =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]); "
        "im.convert('RGB').save(sys.argv[2], 'PPM')\" " +
        in + " " + out;
  } else if (tool == "convert") {
    cmd = "convert " + in + " -depth 8 ppm:" + out;
  } else if (tool == "gif2rgb") {
    // gif2rgb -1 writes one raw RGB file with no header. A P6 header with the expected width and
    // height is printed first and the raw bytes are appended, making a readable PPM.
    cmd = "gif2rgb -1 -o " + dir.File("rgb") + " " + in + " && printf 'P6\\n%d %d\\n255\\n' " +
          std::to_string(expected.width) + " " + std::to_string(expected.height) + " > " + out + " && cat " +
          dir.File("rgb") + " >> " + out;
  } else {
    // Any other tool name is run as a netpbm-style converter that writes PNM to stdout.
    cmd = tool + " " + in + " > " + out;
  }
  // PIL is checked as a python3 module and the other readers as executables; a missing one skips.
  if (!(tool == "pil" ? testkit::HavePythonModule("PIL")
                      : testkit::HaveTool(tool == "convert" ? "convert" : tool))) {
    GTEST_SKIP() << tool << " not installed";
  }
  // ImageMagick warnings on stderr count as failures.
  const std::string errFile = dir.File("err");
  // Stderr goes to a file so it can be inspected, and the command must still exit 0.
  ASSERT_EQ(testkit::RunCommand(cmd + " 2>" + errFile).status, 0) << cmd;
  if (tool == "convert") {
    EXPECT_TRUE(testkit::ReadFileBytes(errFile).empty()) << cmd;
  }
  Picture got;
  ASSERT_TRUE(testing::readPnm(out, &got)) << cmd;
  Picture rgb = expected;
  // Readers that output RGB for an indexed picture are compared against the picture expanded
  // through kPalette.
  if (got.channels == 3 && expected.channels == 1) rgb = testing::expand(expected, kPalette);
  EXPECT_EQ(got.width, rgb.width);
  EXPECT_EQ(got.height, rgb.height);
  EXPECT_TRUE(got.pixels == rgb.pixels) << tool << " " << ext;
}

TEST(GifWriter, HeaderOfOneBitAndPaletteLessImages) {
  const Picture p = testing::makePicture(10, 3, 1, 1);
  // A 1-bit, 10 x 3 picture with a palette.
  const std::vector<uint8_t> one = testing::encode("GIF", p, 1, kPalette.data());
  ASSERT_GT(one.size(), 30u);
  EXPECT_EQ(std::string(one.begin(), one.begin() + 6), "GIF87a");
  // In the logical screen descriptor's packed byte, 0x80 sets the global table flag with a size
  // field of 0, giving 2^(0+1) = 2 entries.
  EXPECT_EQ(one[10], 0x80);
  EXPECT_EQ(one[19], ',');    // after a 2-entry table
  EXPECT_EQ(one[28], 0);      // image flags
  EXPECT_EQ(one[29], 2);      // LZW minimum code size
  // Codes start at minimum size + 1 = 3 bits, least significant bits first, and the clear code is
  // 2^2 = 4; byte 31 is the first byte after the sub-block length at 30.
  EXPECT_EQ(one[31] & 7, 4);  // first code: clear (4) in 3 bits
  EXPECT_EQ(std::vector<uint8_t>(one.end() - 2, one.end()), (std::vector<uint8_t>{0, ';'}));

  const std::vector<uint8_t> bare = testing::encode("GIF", testing::makePicture(5, 5, 1, 8), 8, nullptr);
  ASSERT_GT(bare.size(), 13u);
  // Without a palette the table flag is clear, so the image separator follows the 13-byte header
  // directly.
  EXPECT_EQ(bare[10], 7);
  EXPECT_EQ(bare[13], ',');
}

TEST(GifWriter, RefusesUnsupportedBitsAndHandleZero) {
  const Picture p = testing::makePicture(4, 4, 1, 3);
  // Three bits per pixel is refused with error 15.
  EXPECT_TRUE(testing::encode("GIF", p, 3, kPalette.data()).empty());
  EXPECT_EQ(iImgError, 15);
  ImgCompDesc d;
  funcInitCompDesc(&d);
  d.handle = 0;
  std::strcpy(d.tag, "GIF");
  d.bitsPerPixel = 8;
  // Handle 0 makes init fail with error 1.
  EXPECT_EQ(initCompWith(&d, rasterCompFormats()), -1);
  EXPECT_EQ(iImgError, 1);
}

// 200 x 100 8-bit noise into a 500-byte memory target, written one row per call until a call
// returns nonzero.
TEST(GifWriter, MemoryTargetTooSmallFailsWithShortWrite) {
  const Picture p = testing::makePicture(200, 100, 1, 8);
  std::vector<uint8_t> out(500);
  ImgCompDesc d;
  funcInitCompDesc(&d);
  d.memAddress = out.data();
  d.memSize = 500;
  std::strcpy(d.tag, "GIF");
  d.colorModel = 1;
  d.width = 200;
  d.height = 100;
  d.rowsPerBand = 1;
  d.bitsPerPixel = 8;
  ASSERT_EQ(initCompWith(&d, rasterCompFormats()), 0);
  int result = 0;
  for (int y = 0; y < 100 && result == 0; ++y)
    result = d.lineWriter(0, y, 200, y + 1, p.pixels.data() + y * 200);
  // The writer reports 19 once output reaches the buffer's end, and the position stops at exactly
  // 500; endCompWith still runs afterwards.
  EXPECT_EQ(result, 19);
  EXPECT_EQ(d.position, 500u);
  endCompWith(&d, rasterCompFormats());
}

// A writer case: format tag, file extension for the readers, bits per pixel, size and rows per
// band.
struct ToolCase {
  const char* tag;
  const char* ext;
  int bits;
  int width;
  int height;
  int band;
};

// Failure messages name the case, not its bytes.
void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.tag << ' ' << c.bits << "-bit " << c.width << 'x' << c.height << " in bands of " << c.band;
}

class WriterConformance : public ::testing::TestWithParam<ToolCase> {};

TEST_P(WriterConformance, IndependentReadersGetTheSourcePixels) {
  const ToolCase c = GetParam();
  // 24-bit cases use three channels; the other depths are indexed pictures of that many bits.
  const Picture p = testing::makePicture(c.width, c.height, c.bits == 24 ? 3 : 1, c.bits);
  const std::vector<uint8_t> file = testing::encode(c.tag, p, c.bits, kPalette.data(), c.band, 200);
  ASSERT_FALSE(file.empty()) << iImgError;
  std::vector<std::string> tools = {"pil", "convert"};
  // Each format also gets its own netpbm reader, and GIF also gets giflib's gif2rgb.
  if (std::string(c.tag) == "GIF") tools.insert(tools.end(), {"giftopnm", "gif2rgb"});
  if (std::string(c.tag) == "PCX") tools.push_back("pcxtoppm");
  if (std::string(c.tag) == "BMP") tools.push_back("bmptopnm");
  const bool pcx = std::string(c.tag) == "PCX";
  for (const std::string& tool : tools) {
    // ImageMagick 6.9 shows 1-bit PCX files inverted, and PIL 9.4 ignores the padding of four-plane
    // lines whose width is not a multiple of 16 (netpbm reads both as written).
    if (pcx && tool == "convert" && c.bits == 1) continue;
    if (pcx && tool == "pil" && c.bits == 4 && c.width % 16 != 0) continue;
    // PIL reads 1-bit PCX files as black and white, whatever the palette.
    Picture expected = p;
    // Here PIL yields black for index 0 and white for index 1, so the expected picture is expanded
    // through that two-entry table.
    if (pcx && tool == "pil" && c.bits == 1) expected = testing::expand(p, {0, 0, 0, 255, 255, 255});
    expectToolDecodes(tool, file, c.ext, expected);
  }
}

// 8-bit noise at 300 x 200 makes far more than 4096 strings, so the coder clears its table.
INSTANTIATE_TEST_SUITE_P(
    Writers, WriterConformance,
    ::testing::Values(ToolCase{"GIF", "gif", 8, 300, 200, 16}, ToolCase{"GIF", "gif", 4, 101, 37, 1},
                      ToolCase{"GIF", "gif", 2, 1, 9, 16}, ToolCase{"GIF", "gif", 1, 77, 20, 7},
                      ToolCase{"PCX", "pcx", 8, 101, 40, 16}, ToolCase{"PCX", "pcx", 4, 37, 21, 5},
                      ToolCase{"PCX", "pcx", 4, 48, 5, 16}, ToolCase{"PCX", "pcx", 1, 10, 12, 16},
                      ToolCase{"BMP", "bmp", 24, 31, 17, 4}, ToolCase{"BMP", "bmp", 8, 33, 19, 16},
                      ToolCase{"BMP", "bmp", 4, 7, 9, 2}, ToolCase{"BMP", "bmp", 1, 45, 8, 3}),
    // Format, depth, size and band height, e.g. GIF_8bit_300x200_band16.
    [](const ::testing::TestParamInfo<ToolCase>& p) {
      // For example {"PCX", "pcx", 4, 37, 21, 5} is named PCX_4bit_37x21_band5.
      const ToolCase& c = p.param;
      return std::string(c.tag) + "_" + std::to_string(c.bits) + "bit_" + std::to_string(c.width) + "x" +
             std::to_string(c.height) + "_band" + std::to_string(c.band);
    });

TEST(GifWriter, WideImageWithManyStrings) {
  // At 5000 pixels wide, each row alone holds far more than 4096 strings, so the table clears
  // within rows; one-row bands are used.
  const Picture p = testing::makePicture(5000, 6, 1, 8);
  const std::vector<uint8_t> file = testing::encode("GIF", p, 8, kPalette.data(), 1);
  ASSERT_FALSE(file.empty());
  const testing::DecodeResult r = testing::decode(file);
  EXPECT_EQ(r.decodeResult, 0);
  EXPECT_TRUE(r.picture.pixels == p.pixels);
  expectToolDecodes("giftopnm", file, "gif", p);
}

// The same picture written in bands of 1, 16 and 40 rows (40 is the whole height) must give
// byte-identical files for each format.
TEST(Writers, BandHeightDoesNotChangeTheFile) {
  for (const char* tag : {"GIF", "PCX", "BMP"}) {
    const Picture p = testing::makePicture(61, 40, 1, 8);
    const std::vector<uint8_t> one = testing::encode(tag, p, 8, kPalette.data(), 1);
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(testing::encode(tag, p, 8, kPalette.data(), 16), one) << tag;
    EXPECT_EQ(testing::encode(tag, p, 8, kPalette.data(), 40), one) << tag;
  }
}

TEST(PcxWriter, RunLengthCases) {
  struct Case {
    std::vector<uint8_t> line;
    std::vector<uint8_t> coded;
  };
  // Runs hold at most 63 bytes as 0xC0 | count. 64 sevens become 63 + 1. A lone 0xC5 needs a count
  // byte because it is at least 0xC0, and bytes below that stand alone. 63 copies of 0xD0 fit one
  // run, and 127 zeros become 63 + 63 + 1.
  const Case cases[] = {
      {std::vector<uint8_t>(64, 7), {0xFF, 7, 0xC1, 7}},
      {{0xC5}, {0xC1, 0xC5}},
      {{1, 2, 2, 3}, {1, 0xC2, 2, 3}},
      {std::vector<uint8_t>(63, 0xD0), {0xFF, 0xD0}},
      {std::vector<uint8_t>(127, 0), {0xFF, 0, 0xFF, 0, 0xC1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    formats::pcxEncodeLine(c.line.data(), c.line.size(), out);
    EXPECT_EQ(out, c.coded);
  }
}

TEST(PcxWriter, HeaderAndLineLayout) {
  const Picture one = testing::makePicture(10, 2, 1, 1);
  const std::vector<uint8_t> f1 = testing::encode("PCX", one, 1, kPalette.data());
  ASSERT_GE(f1.size(), 128u);
  // Header byte 1 is the version, here 2 for 1-bit and 5 for 8-bit, and bytes 66 to 67 are bytes
  // per plane line.
  EXPECT_EQ(f1[1], 2);
  EXPECT_EQ(getLe16(&f1[66]), 2);  // even((10 + 7) / 8)
  // Bytes 16 onward hold the header palette; the 1-bit file carries its two entries there.
  EXPECT_EQ(std::memcmp(&f1[16], kPalette.data(), 6), 0);
  const std::vector<uint8_t> f8 =
      testing::encode("PCX", testing::makePicture(101, 3, 1, 8), 8, kPalette.data());
  ASSERT_GT(f8.size(), 128u + 769u);
  EXPECT_EQ(f8[1], 5);
  EXPECT_EQ(getLe16(&f8[66]), 101);
  // An 8-bit file ends with the 0x0C marker and a 768-byte palette.
  EXPECT_EQ(f8[f8.size() - 769], 0x0C);
  EXPECT_EQ(std::memcmp(&f8[f8.size() - 768], kPalette.data(), 768), 0);
  const std::vector<uint8_t> f4 =
      testing::encode("PCX", testing::makePicture(20, 3, 1, 4), 4, kPalette.data());
  // Four bits are stored as 4 planes of 1 bit. Each plane line has (20 + 7) / 8 = 3 bytes, rounded
  // to an even 4.
  EXPECT_EQ(f4[3], 1);
  EXPECT_EQ(f4[65], 4);
  EXPECT_EQ(getLe16(&f4[66]), 4);

  // One 1-bit row of width 10 (bits 1 0 1 1 0 0 1 0 0 1): unused low bits are set.
  Picture row{10, 1, 1, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1}};
  const std::vector<uint8_t> f = testing::encode("PCX", row, 1, kPalette.data());
  // The bits pack to 1011 0010 = 0xB2 and 01 followed by six set bits = 0x7F. Both are below 0xC0,
  // so they are stored without counts right after the 128-byte header.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.end()), (std::vector<uint8_t>{0xB2, 0x7F}));
}

TEST(PcxWriter, Refusals) {
  const Picture p = testing::makePicture(4, 4, 1, 8);
  // Writing 8-bit without a palette gives 38, and 2 bits per pixel gives 15.
  EXPECT_TRUE(testing::encode("PCX", p, 8, nullptr).empty());
  EXPECT_EQ(iImgError, 38);
  EXPECT_TRUE(testing::encode("PCX", p, 2, kPalette.data()).empty());
  EXPECT_EQ(iImgError, 15);
}

TEST(BmpWriter, HeaderRowsAndResolution) {
  Picture p = testing::makePicture(3, 2, 3, 24);
  const std::vector<uint8_t> f = testing::encode("BMP", p, 24, kPalette.data(), 16, 200);
  // A 3 x 2 24-bit row is 9 bytes padded to 12, so 2 x 12 = 24 pixel bytes follow the 54-byte
  // headers.
  ASSERT_EQ(f.size(), 54u + 24u);
  EXPECT_EQ(getLe32(&f[2]), 78u);
  EXPECT_EQ(getLe32(&f[10]), 54u);
  EXPECT_EQ(getLe32(&f[14]), 40u);
  EXPECT_EQ(getLe32(&f[34]), 24u);
  // Resolution is in pixels per metre: 200 dpi x 39.37 = 7874 for both axes.
  EXPECT_EQ(getLe32(&f[38]), 7874u);
  EXPECT_EQ(getLe32(&f[42]), 7874u);
  // First file row = last image row, B G R, padded to 12 bytes.
  EXPECT_EQ(f[54], p.pixels[9 + 2]);
  EXPECT_EQ(f[56], p.pixels[9]);
  // Bytes 63 to 65 are the first file row's padding after its 9 pixel bytes.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 63, f.begin() + 66), (std::vector<uint8_t>{0, 0, 0}));
  const std::vector<uint8_t> f8 =
      testing::encode("BMP", testing::makePicture(5, 2, 1, 8), 8, kPalette.data());
  // A 256-entry palette of 4 bytes each adds 1024 bytes before the pixels.
  EXPECT_EQ(getLe32(&f8[10]), 54u + 1024u);
  // Palette entries are stored blue first, so entry 9 starts with kPalette's blue of colour 9.
  EXPECT_EQ(f8[54 + 4 * 9], kPalette[3 * 9 + 2]);
}

TEST(BmpWriter, BandsInAnyOrderGiveTheSameFile) {
  const Picture p = testing::makePicture(13, 20, 1, 8);
  const std::vector<uint8_t> forward = testing::encode("BMP", p, 8, kPalette.data(), 4);
  std::vector<uint8_t> out(4096);
  ImgCompDesc d;
  funcInitCompDesc(&d);
  d.memAddress = out.data();
  d.memSize = 4096;
  std::strcpy(d.tag, "BMP");
  d.colorModel = 1;
  d.width = 13;
  d.height = 20;
  d.rowsPerBand = 4;
  d.bitsPerPixel = 8;
  d.palette = kPalette.data();
  ASSERT_EQ(initCompWith(&d, rasterCompFormats()), 0);
  EXPECT_EQ(d.memSize, static_cast<int32_t>(forward.size()));  // lowered to the file, never raised
  // Bands of 4 rows are written bottom-up, starting at rows 16 to 19 and ending at rows 0 to 3.
  for (int y = 16; y >= 0; y -= 4) ASSERT_EQ(d.lineWriter(0, y, 13, y + 4, p.pixels.data() + y * 13), 0);
  // Rows 18 to 21 reach past the 20-row image and give 8.
  EXPECT_EQ(d.lineWriter(0, 18, 13, 22, p.pixels.data()), 8);  // past the image
  endCompWith(&d, rasterCompFormats());
  // Only the first file-size bytes are compared, since init lowered memSize to that.
  out.resize(forward.size());
  EXPECT_EQ(out, forward);
}

TEST(BmpWriter, Refusals) {
  const Picture p = testing::makePicture(4, 4, 3, 24);
  // 24-bit without a palette gives 38, and 16 bits per pixel gives 15.
  EXPECT_TRUE(testing::encode("BMP", p, 24, nullptr).empty());
  EXPECT_EQ(iImgError, 38);
  EXPECT_TRUE(testing::encode("BMP", p, 16, kPalette.data()).empty());
  EXPECT_EQ(iImgError, 15);
}

}  // namespace
}  // namespace codec
