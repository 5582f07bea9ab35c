// TIFF reader tests: libtiff's tiffcp output (uncompressed, PackBits and LZW, both byte orders,
// several strips) decodes to the source pixels; the forms the reader does not take give their codes;
// bands and windows arrive as the caller asked, and the directory walk finds the wanted page.
#include <gtest/gtest.h>

#include "codec/formats/byte_order.h"
#include "codec/formats/packbits.h"
#include "codec/formats/source_reader.h"
#include "codec/formats/tests/formats_test_support.h"
#include "codec/formats/tiff_ifd.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/file_bytes.h"
#include "testkit/support/scratch_dir.h"

namespace codec {
namespace {

using testing::DecodeOptions;
using testing::DecodeResult;
using testing::Picture;

// Both libtiff command-line tools must be present, since tiffOf runs ppm2tiff and then tiffcp;
// each test that calls this skips when either is missing.
bool haveLibtiff() {
  return testkit::HaveTool("ppm2tiff") && testkit::HaveTool("tiffcp");
}

// The source as a TIFF made by ppm2tiff and rewritten by tiffcp with `options`.
std::vector<uint8_t> tiffOf(const Picture& p, const std::string& options) {
  // The PNM is first made into an uncompressed TIFF by ppm2tiff, then rewritten by tiffcp, so that
  // every coding, byte order and strip layout comes from tiffcp alone. If either command fails, a
  // non-fatal failure is recorded and an empty vector is returned, so the calling test goes on and
  // fails on the decode instead.
  testkit::ScratchDir dir("zc_formats");
  testing::writePnm(dir.File("in.pnm"), p);
  const std::string base = dir.File("base.tif");
  const std::string out = dir.File("out.tif");
  if (!testkit::RunCommand("ppm2tiff -c none " + dir.File("in.pnm") + " " + base).ok() ||
      !testkit::RunCommand("tiffcp " + options + " " + base + " " + out).ok()) {
    ADD_FAILURE() << options;
    return {};
  }
  return testkit::ReadFileBytes(out);
}

// One conformance case: the picture's channel count (1 gray or 3 RGB) and the tiffcp options that
// fix the coding, byte order (-L or -B) and rows per strip (-r).
struct Case {
  const char* name;  // the test's name: depth, coding, byte order and strips
  int channels;
  const char* options;
};

// Failure messages name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " (tiffcp " << c.options << ')';
}

class TiffConformance : public ::testing::TestWithParam<Case> {};

TEST_P(TiffConformance, DecodesToTheSourcePixels) {
  if (!haveLibtiff()) GTEST_SKIP() << "libtiff tools not installed";
  const Case c = GetParam();
  // An odd size of 53 x 41 keeps rows from being a round number of bytes or strips.
  const Picture p = testing::makePicture(53, 41, c.channels, 8);
  const std::vector<uint8_t> file = tiffOf(p, c.options);
  DecodeOptions o;
  // RGB cases ask for output mode 3 and gray cases for 0.
  o.outputColorMode = c.channels == 3 ? 3 : 0;
  const DecodeResult r = testing::decode(file, o);
  ASSERT_GE(r.initResult, 0) << c.options << " error " << r.error;
  // Bits per pixel are the summed samples, for example 8 x 3 = 24 for RGB.
  EXPECT_EQ(r.bits, 8 * c.channels);
  ASSERT_EQ(r.decodeResult, 0) << c.options << " error " << r.error;
  EXPECT_TRUE(r.picture == p) << c.options;
  // Gray strips, LZW ones too, fill the caller's palette with the gray ramp.
  if (c.channels == 1) {
    EXPECT_TRUE(r.paletteFilled) << c.options;
    // Palette entries are RGB triples, so index 3 * 77 is the red of entry 77 and 3 * 200 + 2 the
    // blue of entry 200; in a gray ramp each entry's components equal its index.
    EXPECT_EQ(r.palette[3 * 77], 77) << c.options;
    EXPECT_EQ(r.palette[3 * 200 + 2], 200) << c.options;
  }
}

// An LZW image of 53 x 41 codes far more than 511 strings, so the TIFF width rule matters.
INSTANTIATE_TEST_SUITE_P(Tiff, TiffConformance,
                         ::testing::Values(Case{"gray_none_little", 1, "-c none -L"},
                                           Case{"gray_none_big_7rowstrips", 1, "-c none -B -r 7"},
                                           Case{"gray_packbits_little_5rowstrips", 1, "-c packbits -L -r 5"},
                                           Case{"gray_packbits_big", 1, "-c packbits -B"},
                                           Case{"gray_lzw_little", 1, "-c lzw -r 41 -L"},
                                           Case{"gray_lzw_big", 1, "-c lzw -r 41 -B"},
                                           Case{"rgb_none_little_3rowstrips", 3, "-c none -L -r 3"},
                                           Case{"rgb_none_big", 3, "-c none -B"},
                                           Case{"rgb_packbits_big_9rowstrips", 3, "-c packbits -B -r 9"},
                                           Case{"rgb_packbits_little", 3, "-c packbits -L"}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Forms libtiff can write but the reader refuses; each must fail at init (initResult -1) and set
// error 71.
TEST(TiffReader, RefusedForms) {
  if (!haveLibtiff()) GTEST_SKIP() << "libtiff tools not installed";
  struct Refusal {
    int channels;
    const char* options;
    int error;
  };
  const Refusal cases[] = {
      {3, "-c lzw -r 41", 71},         // LZW of 24-bit images
      {1, "-c lzw -r 8", 71},          // LZW in several strips
      {1, "-c lzw:2 -r 41", 71},       // horizontal predictor
      {3, "-c none -p separate", 71},  // planes
      {1, "-c jpeg -r 16", 71},        // JPEG (Compression 7) of 8-bit images
  };
  for (const Refusal& c : cases) {
    // A 20 x 41 picture, so -r 41 gives one strip and -r 8 gives six.
    const std::vector<uint8_t> file = tiffOf(testing::makePicture(20, 41, c.channels, 8), c.options);
    const DecodeResult r = testing::decode(file);
    EXPECT_EQ(r.initResult, -1) << c.options;
    EXPECT_EQ(r.error, c.error) << c.options;
  }
  // A bilevel image.
  testkit::ScratchDir dir("zc_formats");
  // A raw 8 x 2 PBM holding one byte of packed bits per row, so the TIFF made from it is bilevel.
  testkit::WriteFileBytes(dir.File("b.pbm"), {'P', '4', '\n', '8', ' ', '2', '\n', 0x55, 0xAA});
  // Either converter may make the bilevel TIFF; the assertion fails only if both fail, and no tool
  // check skips this part.
  ASSERT_TRUE(testkit::RunCommand("pnmtotiff " + dir.File("b.pbm") + " > " + dir.File("b.tif")).ok() ||
              testkit::RunCommand("convert " + dir.File("b.pbm") + " " + dir.File("b.tif")).ok());
  EXPECT_EQ(testing::decodeFile(dir.File("b.tif")).error, 71);
}

TEST(TiffReader, BandsPagesAndWindows) {
  if (!haveLibtiff()) GTEST_SKIP() << "libtiff tools not installed";
  const Picture p = testing::makePicture(12, 20, 1, 8);
  // A 12 x 20 gray picture in uncompressed strips of 6 rows.
  const std::vector<uint8_t> file = tiffOf(p, "-c none -r 6");
  const DecodeResult r = testing::decode(file);
  ASSERT_EQ(r.decodeResult, 0);
  std::vector<int> rows;
  for (const auto& b : r.bands) rows.push_back(b.endRow - b.firstRow);
  // The bands hold 8, 8 and 4 rows, which sum to the image's 20; their height differs from the
  // 6-row strips.
  EXPECT_EQ(rows, (std::vector<int>{8, 8, 4}));

  DecodeOptions o;
  // A window of 7 x 11 at column 3, row 5 covers columns 3 to 9 and rows 5 to 15, inside the 12 x
  // 20 image.
  o.left = 3;
  o.top = 5;
  o.width = 7;
  o.height = 11;
  const DecodeResult w = testing::decode(tiffOf(p, "-c packbits -r 4"), o);
  ASSERT_EQ(w.decodeResult, 0);
  ASSERT_EQ(w.bands.size(), 1u);  // PackBits: one band of the window
  for (int y = 0; y < 11; ++y) {
    // Window pixel (x, y) is source pixel (x + 3, y + 5); for example (0, 0) reads p.pixels[5 * 12
    // + 3] = p.pixels[63].
    for (int x = 0; x < 7; ++x) EXPECT_EQ(w.picture.pixels[y * 7 + x], p.pixels[(y + 5) * 12 + x + 3]);
  }
  o = {};
  // A width of 13 is one column more than the image has and gives error 8.
  o.width = 13;
  EXPECT_EQ(testing::decode(file, o).error, 8);
  o = {};
  // Page 1 is the second directory; tiffcp wrote only one, so the walk fails with 68.
  o.tiffPage = 1;
  EXPECT_EQ(testing::decode(file, o).error, 68);
  // Gray output needs the caller's palette buffer.
  o = {};
  o.palette = false;
  EXPECT_EQ(testing::decode(file, o).error, 71);
}

TEST(TiffReader, RgbReducedToTheCube) {
  if (!haveLibtiff()) GTEST_SKIP() << "libtiff tools not installed";
  const Picture p = testing::makePicture(30, 12, 3, 8);
  for (const char* options : {"-c none", "-c packbits"}) {
    DecodeOptions o;
    // Dither mode 2 maps RGB to palette indexes; the test checks these stay below 216, the 6 x 6 x
    // 6 colour cube.
    o.ditherMode = 2;
    const DecodeResult r = testing::decode(tiffOf(p, options), o);
    ASSERT_EQ(r.decodeResult, 0) << options;
    EXPECT_TRUE(r.paletteFilled);
    double err = 0;
    for (size_t i = 0; i < r.picture.pixels.size(); ++i) {
      ASSERT_LT(r.picture.pixels[i], 216);
      for (int c = 0; c < 3; ++c)
        err += std::abs(r.palette[3 * r.picture.pixels[i] + c] - p.pixels[3 * i + c]);
    }
    // The sum covers three samples per pixel, so dividing by p.pixels.size() gives the mean
    // absolute error per sample.
    EXPECT_LT(err / p.pixels.size(), 40.0);
  }
  DecodeOptions noPalette;
  noPalette.palette = false;
  // Reducing to the cube without a palette buffer fails with 38.
  EXPECT_EQ(testing::decode(tiffOf(p, "-c none"), noPalette).error, 38);
}

// A little-endian TIFF whose PhotometricInterpretation (262) is rewritten to `value`.
std::vector<uint8_t> withPhotometric(std::vector<uint8_t> file, uint16_t value) {
  // The first IFD offset is the 32-bit value at byte 4. Only the little-endian reads are used, so
  // callers must pass files written with -L.
  const uint32_t ifd = formats::getLe32(&file[4]);
  // The IFD starts with a 16-bit entry count.
  const uint16_t n = formats::getLe16(&file[ifd]);
  for (uint16_t i = 0; i < n; ++i) {
    // Each entry is 12 bytes (tag, type, count, value) after the 2-byte count. A SHORT value sits
    // in the first two bytes of the value field at offset 8.
    uint8_t* e = &file[ifd + 2 + 12 * i];
    if (formats::getLe16(e) == 262) formats::putLe16(e + 8, value);
  }
  return file;
}

TEST(TiffReader, WhiteIsZeroIsInvertedInEveryCoding) {
  if (!haveLibtiff()) GTEST_SKIP() << "libtiff tools not installed";
  const Picture p = testing::makePicture(10, 9, 1, 8);
  for (const char* options : {"-c none -L", "-c packbits -L", "-c lzw -r 9 -L"}) {
    // Photometric 0 is WhiteIsZero, so each decoded gray must be 255 minus the source sample, for
    // uncompressed, PackBits and single-strip LZW data alike.
    const DecodeResult r = testing::decode(withPhotometric(tiffOf(p, options), 0));
    ASSERT_GE(r.initResult, 0) << options << " error " << r.error;
    ASSERT_EQ(r.decodeResult, 0) << options << " error " << r.error;
    ASSERT_EQ(r.picture.pixels.size(), p.pixels.size()) << options;
    EXPECT_TRUE(r.paletteFilled) << options;
    for (size_t i = 0; i < p.pixels.size(); ++i) ASSERT_EQ(r.picture.pixels[i], 255 - p.pixels[i]) << options;
  }
}

TEST(TiffReader, TwentyFourBitStripsThatAreNotRgbAreRefused) {
  if (!haveLibtiff()) GTEST_SKIP() << "libtiff tools not installed";
  const Picture p = testing::makePicture(10, 9, 3, 8);
  for (const char* options : {"-c none -L", "-c packbits -L"}) {
    // Three 8-bit samples marked as WhiteIsZero (0) or BlackIsZero (1) instead of RGB must fail at
    // init with 71.
    for (uint16_t photometric : {0, 1}) {
      const DecodeResult r = testing::decode(withPhotometric(tiffOf(p, options), photometric));
      EXPECT_EQ(r.initResult, -1) << options << " photometric " << photometric;
      EXPECT_EQ(r.error, 71) << options << " photometric " << photometric;
    }
  }
}

TEST(PackBits, ControlBytesAndRowEnds) {
  struct Case {
    std::vector<uint8_t> coded;
    size_t rowBytes;
    std::vector<uint8_t> row;
    bool ok;
  };
  // Cases by control byte: 0x80 is skipped, and 0xFE (-2) repeats the next byte 1 - (-2) = 3
  // times. 0x02 copies 3 literal bytes and 0xFF repeats once more, giving two 9s. 0xF0 (-16) asks
  // for 17 copies, but only the row's 4 are written. 0x05 asks for 6 literal bytes with 2 left, so
  // decoding fails.
  const Case cases[] = {
      {{0x80, 0xFE, 0x41}, 3, {0x41, 0x41, 0x41}, true},  // no-op, then a run of three
      {{0x02, 1, 2, 3, 0xFF, 9}, 5, {1, 2, 3, 9, 9}, true},
      {{0xF0, 7}, 4, {7, 7, 7, 7}, true},  // a run of 17 cut at the row's end
      {{0x05, 1, 2}, 6, {}, false},        // the data ends inside a literal
  };
  for (const Case& c : cases) {
    ImgDecompDesc d;
    funcInitDecompDesc(&d);
    d.memAddress = c.coded.data();
    d.memSize = static_cast<int32_t>(c.coded.size());
    // The reader reads from the in-memory descriptor, and it must seek to 0 before unpacking.
    formats::SourceReader source(&d);
    ASSERT_TRUE(source.seek(0));
    std::vector<uint8_t> row(c.rowBytes);
    EXPECT_EQ(formats::unpackBitsRow(source, row.data(), row.size()), c.ok);
    if (c.ok) {
      EXPECT_EQ(row, c.row);
    }
  }
}

TEST(TiffIfd, ByteOrderAndTypes) {
  const uint8_t v[] = {0x01, 0x02, 0x03, 0x04};
  // Bytes 01 02 read as 0x0102 = 258 in Motorola order and as 0x0201 = 513 in Intel order.
  EXPECT_EQ(formats::tiffGet16(v, formats::kTiffMotorola), 258);
  EXPECT_EQ(formats::tiffGet16(v, formats::kTiffIntel), 513);
  EXPECT_EQ(formats::tiffGet32(v, formats::kTiffMotorola), 0x01020304u);
  const uint8_t bad[] = {'I', 'M'};
  // A mixed 'I','M' prefix is neither byte order and yields 0.
  EXPECT_EQ(formats::tiffByteOrder(bad), 0);
  // Byte sizes of TIFF field types 0 to 13: types 0 and 13 are unknown (-1), and 1 to 12 follow
  // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT and
  // DOUBLE.
  const int sizes[] = {-1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, -1};
  for (int t = 0; t <= 13; ++t) EXPECT_EQ(formats::tiffTypeSize(t), sizes[t]) << t;
}

// A hand-built little-endian TIFF: 8-bit, BitsPerSample given as three values at an offset.
TEST(TiffIfd, SummedBitsAndStripTypes) {
  // The IFD at offset 8 is a count, seven 12-byte entries and a zero next-IFD offset at 94. Bytes
  // 100 to 105 hold the BitsPerSample values, and the rest stays zero.
  std::vector<uint8_t> f(200, 0);
  f[0] = 'I';
  f[1] = 'I';
  formats::putLe16(&f[2], 42);
  formats::putLe32(&f[4], 8);
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // A 2 x 2 RGB image. Three SHORT BitsPerSample values are 6 bytes, too many for the value field,
  // so they sit at offset 100. StripOffsets has type 1 (BYTE) pointing at 120, and StripByteCounts
  // is 2 x 2 x 3 = 12.
  const Entry entries[] = {{256, 3, 1, 2}, {257, 3, 1, 2},   {258, 3, 3, 100}, {259, 3, 1, 1},
                           {262, 3, 1, 2}, {273, 1, 1, 120}, {279, 4, 1, 12}};
  formats::putLe16(&f[8], 7);
  for (int i = 0; i < 7; ++i) {
    uint8_t* e = &f[10 + 12 * i];
    formats::putLe16(e, entries[i].tag);
    formats::putLe16(e + 2, entries[i].type);
    formats::putLe32(e + 4, entries[i].count);
    formats::putLe32(e + 8, entries[i].value);
  }
  formats::putLe16(&f[100], 8);
  formats::putLe16(&f[102], 8);
  formats::putLe16(&f[104], 8);
  DecodeOptions o;
  o.outputColorMode = 3;
  const DecodeResult r = testing::decode(f, o);
  // 8 + 8 + 8 from the three values gives 24 bits, and init accepts the header. The BYTE-typed
  // strip offsets only fail the decode.
  EXPECT_EQ(r.bits, 24);
  EXPECT_EQ(r.initResult, 0);
  EXPECT_EQ(r.decodeResult, -1);
  EXPECT_EQ(r.error, 70);  // BYTE strip offsets
}

}  // namespace
}  // namespace codec
