// Decoder output against libjpeg-turbo's djpeg (-dct fast -nosmooth) over files made by cjpeg: baseline
// and progressive, gray and colour, the usual samplings, restart intervals and custom scan scripts; scaled
// decodes against the decimated full decode; refusals and truncation. Skips when the tools are absent.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "jpeg_test_util.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/file_bytes.h"
#include "testkit/support/scratch_dir.h"

namespace codec::jpeg::decoder::testing {
namespace {

// Fixture for comparing this decoder with libjpeg-turbo. SetUp writes a colour and a gray PNM
// source into a scratch folder. Make encodes one of them with cjpeg. Reference decodes the same
// bytes with djpeg, so both decoders always see an identical stream.
class JpegConformance : public ::testing::Test {
 protected:
  // GTEST_SKIP inside SetUp also stops the test body, so every test in the fixture is skipped when
  // either tool is absent. The source sizes are deliberately not multiples of 8 or 16: 203 = 12*16
  // + 11 and 157 = 9*16 + 13. Every sampling therefore leaves partial MCUs at the right and bottom
  // edges.
  void SetUp() override {
    if (!testkit::HaveTool("cjpeg") || !testkit::HaveTool("djpeg"))
      GTEST_SKIP() << "libjpeg-turbo-progs not installed";
    colour_ = dir_.File("colour.ppm");
    gray_ = dir_.File("gray.pgm");
    WritePnm(colour_, MakePicture(203, 157, 3));
    WritePnm(gray_, MakePicture(181, 133, 1, 7));
  }

  // Runs cjpeg with `args` on the colour or gray source; returns the file's bytes.
  std::vector<uint8_t> Make(const std::string& args, bool gray, const std::string& name = "t.jpg") {
    // Every call writes to the same default name, so each encode overwrites the last one. The
    // bytes are read back at once. The exit status is checked with EXPECT, not ASSERT, so a failed
    // encode still returns, and callers check for empty bytes themselves.
    std::string out = dir_.File(name);
    EXPECT_EQ(
        testkit::RunCommand("cjpeg " + args + " -outfile " + out + " " + (gray ? gray_ : colour_)).status, 0)
        << args;
    return testkit::ReadFileBytes(out);
  }

  // Decodes with djpeg's fast integer transform and plain, unsmoothed upsampling, so the result is
  // comparable with this decoder. `extra` adds further djpeg switches, such as -grayscale to get
  // the luma plane alone.
  Image Reference(const std::vector<uint8_t>& jpeg, const std::string& extra = "") {
    std::string in = dir_.File("ref.jpg"), out = dir_.File("ref.pnm");
    testkit::WriteFileBytes(in, jpeg);
    EXPECT_EQ(
        testkit::RunCommand("djpeg -dct fast -nosmooth " + extra + " -outfile " + out + " " + in).status, 0);
    return ReadPnm(out);
  }

  // `script` is a cjpeg scan script. Each line lists component indices, then Ss Se Ah Al after the
  // colon. A line without a colon lists only components, which gives a non-interleaved sequential
  // scan.
  void ExpectMatchesReference(const std::string& args, bool gray, const std::string& script = "") {
    std::string full = args;
    if (!script.empty()) {
      std::string path = dir_.File("scans.txt");
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes
      // scans.txt before cjpeg reads it.
      std::ofstream(path) << script;
      full += " -scans " + path;
    }
    std::vector<uint8_t> jpeg = Make(full, gray);
    // An ASSERT failure here leaves only this helper. A loop calling it goes on to its next case.
    ASSERT_FALSE(jpeg.empty()) << full;
    // Sample planes: the luma (or gray) plane within 2 levels. The transform rounds its result
    // ((x + 16) >> 5) where the reference's fast transform truncates, so ours sits about half a level
    // higher on average.
    OutputRequest gray_req;
    // Colour sources get the luma check too: djpeg -grayscale of a colour file writes only the Y
    // plane, so Y is compared on its own before any colour conversion.
    gray_req.kind = kKindGray;
    DecodeResult luma = DecodeAll(jpeg, gray_req);
    ASSERT_EQ(luma.error, 0) << full;
    EXPECT_TRUE(luma.band_order_ok) << full;
    DiffStats d = Compare(luma.image, Reference(jpeg, "-grayscale"));
    ASSERT_TRUE(d.same_shape) << full;
    EXPECT_LE(d.max, 2) << full;
    EXPECT_LT(d.mean, 0.6) << full;
    // Gray sources have no colour planes, so the RGB comparison is skipped.
    if (gray) return;
    // RGB: the half-level offset of each plane reaches red and blue amplified by the 1.402 and 1.772
    // chroma weights (about +1.2 and +1.4 on average), so the colour channels are allowed 3 levels more.
    OutputRequest req;
    req.kind = kKindRgb;
    DecodeResult got = DecodeAll(jpeg, req);
    ASSERT_EQ(got.error, 0) << full;
    EXPECT_TRUE(got.band_order_ok) << full;
    d = Compare(got.image, Reference(jpeg));
    ASSERT_TRUE(d.same_shape) << full;
    // The limits are the luma ones plus 3 levels each: max 2 + 3 = 5, and a mean bound of 1.1
    // against 0.6.
    EXPECT_LE(d.max, 5) << full;
    EXPECT_LT(d.mean, 1.1) << full;
  }

  testkit::ScratchDir dir_{"zc_jpegdec"};
  std::string colour_, gray_;
};

// Covers gray and the cjpeg samplings 2x2 (the default), 2x1, 1x1, 1x2 and 4x1. It also covers
// extreme qualities and optimized Huffman tables. Restart intervals are given in MCU rows
// (-restart 1) and in MCUs (-restart 5B, 3B).
TEST_F(JpegConformance, BaselineMatrixMatchesDjpeg) {
  const struct {
    const char* args;
    bool gray;
  } cases[] = {
      {"-baseline -grayscale -quality 75", true},
      {"-baseline -quality 75", false},  // 4:2:0
      {"-baseline -sample 2x1 -quality 80", false},
      {"-baseline -sample 1x1 -quality 60", false},
      {"-baseline -sample 1x2 -quality 75", false},
      {"-baseline -sample 4x1 -quality 75", false},
      {"-baseline -quality 100", false},
      {"-baseline -quality 5", true},
      {"-baseline -optimize -quality 85", false},
      {"-baseline -restart 1 -quality 75", false},
      {"-baseline -restart 5B -quality 75", true},
      {"-baseline -restart 3B -sample 1x1", false},
  };
  // Each case runs the whole helper. A fatal failure ends only that case.
  for (const auto& c : cases) ExpectMatchesReference(c.args, c.gray);
}

// Non-interleaved scans, one component each, in stream order. The second stream sends Cr first,
// with restarts every two MCU rows. The third sends Y alone, then Cb and Cr interleaved in one
// scan.
TEST_F(JpegConformance, NonInterleavedScansMatchDjpeg) {
  ExpectMatchesReference("-baseline -quality 75", false, "0;\n1;\n2;\n");
  ExpectMatchesReference("-baseline -sample 1x1 -restart 2", false, "2;\n0;\n1;\n");
  ExpectMatchesReference("-baseline -quality 75", false, "0;\n1 2;\n");
}

TEST_F(JpegConformance, ProgressiveMatrixMatchesDjpeg) {
  const struct {
    const char* args;
    bool gray;
  } cases[] = {
      {"-progressive -quality 50", false},
      {"-progressive -quality 75", false},
      {"-progressive -quality 90", false},
      {"-progressive -quality 100", false},  // coefficients beyond one byte
      {"-progressive -grayscale -quality 95", true},
      {"-progressive -sample 1x1 -restart 1", false},
      {"-progressive -sample 2x1 -restart 7B -quality 85", false},
  };
  // Same pattern as the baseline matrix, with cjpeg's default progressive script.
  for (const auto& c : cases) ExpectMatchesReference(c.args, c.gray);
}

// Each script line reads components: Ss Se Ah Al. The second script sends DC and luma AC with Al
// 3, then refines them one bit at a time (Ah 3 to Al 2, 2 to 1, 1 to 0). The chroma AC bands start
// at Al 1, so they need only one refinement.
TEST_F(JpegConformance, CustomProgressiveScriptsMatchDjpeg) {
  // Spectral selection only.
  ExpectMatchesReference("-quality 80", false,
                         "0 1 2: 0 0 0 0;\n0: 1 9 0 0;\n0: 10 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n");
  // Successive approximation down to Al 3 with separate DC refinements.
  ExpectMatchesReference("-quality 90", false,
                         "0 1 2: 0 0 0 3;\n0: 1 5 0 3;\n0: 6 63 0 3;\n1: 1 63 0 1;\n2: 1 63 0 1;\n"
                         "0 1 2: 0 0 3 2;\n0 1 2: 0 0 2 1;\n0: 1 63 3 2;\n0: 1 63 2 1;\n0 1 2: 0 0 1 0;\n"
                         "0: 1 63 1 0;\n1: 1 63 1 0;\n2: 1 63 1 0;\n");
  // Gray, one DC refinement per component scan.
  ExpectMatchesReference("-grayscale -quality 70", true,
                         "0: 0 0 0 1;\n0: 1 63 0 2;\n0: 1 63 2 1;\n0: 0 0 1 0;\n0: 1 63 1 0;\n");
}

// Same limit on the maximum as the luma check in the helper; the mean is not checked here.
TEST_F(JpegConformance, GrayOutputOfColourMatchesDjpegGrayscale) {
  std::vector<uint8_t> jpeg = Make("-baseline -quality 75", false);
  OutputRequest req;
  req.kind = kKindGray;
  DecodeResult got = DecodeAll(jpeg, req);
  ASSERT_EQ(got.error, 0);
  DiffStats d = Compare(got.image, Reference(jpeg, "-grayscale"));
  ASSERT_TRUE(d.same_shape);
  EXPECT_LE(d.max, 2);
}

// scale 2048 is full size, so f = 2048 / scale gives a reduction of 2, 4 or 8. The last case uses
// the colour source but produces one channel, which is why the channel count is taken from the
// full decode.
TEST_F(JpegConformance, ScaledDecodeEqualsDecimatedFullDecode) {
  for (const char* args : {"-baseline -quality 75", "-baseline -sample 1x1", "-progressive -sample 2x1",
                           "-baseline -grayscale"}) {
    std::vector<uint8_t> jpeg = Make(args, false);
    OutputRequest full_req;
    DecodeResult full = DecodeAll(jpeg, full_req);
    ASSERT_EQ(full.error, 0) << args;
    for (uint16_t scale : {1024, 512, 256}) {
      OutputRequest req;
      req.xscale = req.yscale = scale;
      DecodeResult part = DecodeAll(jpeg, req);
      ASSERT_EQ(part.error, 0) << args << " " << scale;
      const int f = 2048 / scale;
      const int ch = full.image.channels;
      // The size is rounded up: with f = 8, a width of 203 gives (203 + 7) / 8 = 26 columns.
      ASSERT_EQ(part.image.width, (full.image.width + f - 1) / f) << args << " " << scale;
      ASSERT_EQ(part.image.height, (full.image.height + f - 1) / f) << args << " " << scale;
      int mismatches = 0;
      for (int y = 0; y < part.image.height; ++y) {
        for (int x = 0; x < part.image.width; ++x) {
          for (int c = 0; c < ch; ++c) {
            uint8_t a = part.image.pixels[(static_cast<size_t>(y) * part.image.width + x) * ch + c];
            // Output pixel (x, y) must equal the full decode's top-left pixel of its f by f cell,
            // at (x*f, y*f). A scaled decode is thus exactly a decimation, with no averaging.
            uint8_t b = full.image.pixels[(static_cast<size_t>(y) * f * full.image.width + x * f) * ch + c];
            mismatches += a != b;
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << args << " scale " << scale;
    }
  }
}

TEST_F(JpegConformance, WindowIsACropOfTheFullDecode) {
  std::vector<uint8_t> jpeg = Make("-baseline -quality 75", false);
  DecodeResult full = DecodeAll(jpeg, OutputRequest{});
  ASSERT_EQ(full.error, 0);
  // Odd corner: chroma pairs split at both edges; even corner: rows converted two at a time.
  const struct { uint16_t top, left, width, height; } windows[] = {{21, 35, 90, 77}, {20, 34, 90, 77}};
  for (const auto& w : windows) {
    OutputRequest req;
    req.top = w.top;
    req.left = w.left;
    req.width = w.width;
    req.height = w.height;
    DecodeResult win = DecodeAll(jpeg, req);
    ASSERT_EQ(win.error, 0);
    ASSERT_EQ(win.image.width, w.width);
    ASSERT_EQ(win.image.height, w.height);
    for (int y = 0; y < w.height; ++y) {
      for (int x = 0; x < w.width * 3; ++x) {
        // Compared byte by byte, three bytes per pixel. Row y of the window maps to row y + top of
        // the full image, shifted by left * 3 bytes. ASSERT stops at the first differing byte.
        ASSERT_EQ(win.image.pixels[static_cast<size_t>(y) * w.width * 3 + x],
                  full.image.pixels[static_cast<size_t>(y + w.top) * full.image.width * 3 + w.left * 3 + x])
            << w.top << "+" << y << "," << x;
      }
    }
  }
}

// Each stream must be refused both by a full decode and by ReadJpegInfo alone, with the same code.
// At quality 1, with no -baseline, cjpeg writes 16-bit quantization tables in an SOF1 frame. The
// -rgb switch stores R, G and B as the components instead of YCbCr.
TEST_F(JpegConformance, RefusedFormatsGiveTheirCodes) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"arithmetic", Make("-arithmetic", false)},
      {"SOF1 with 16-bit tables", Make("-quality 1", false)},
      {"RGB components", Make("-rgb", false)},
  };
  // The CMYK case is added only when ImageMagick's convert is installed.
  if (testkit::HaveTool("convert")) {  // ImageMagick writes four-component CMYK frames
    std::string cmyk = dir_.File("cmyk.jpg");
    ASSERT_EQ(testkit::RunCommand("convert " + colour_ + " -colorspace CMYK " + cmyk).status, 0);
    files.emplace_back("CMYK", testkit::ReadFileBytes(cmyk));
  }
  for (const auto& [name, jpeg] : files) {
    ASSERT_FALSE(jpeg.empty()) << name;
    EXPECT_EQ(DecodeAll(jpeg, OutputRequest{}).error, kErrUnsupported) << name;
    MemorySource src(jpeg.data(), jpeg.size());
    try {
      ReadJpegInfo(src);
      ADD_FAILURE() << name << ": info accepted";
    } catch (const JpegError& e) {
      EXPECT_EQ(e.code, kErrUnsupported) << name;
    }
  }
}

// Each stream is cut to two thirds of its length. The sequential streams must also have delivered
// at least one band before the error. Progressive streams are held only to the error code.
TEST_F(JpegConformance, TruncatedStreamsFailWithEndOfDataAfterEarlierBands) {
  for (const char* args : {"-baseline -quality 75", "-baseline -restart 1", "-progressive"}) {
    std::vector<uint8_t> jpeg = Make(args, false);
    jpeg.resize(jpeg.size() * 2 / 3);
    DecodeResult got = DecodeAll(jpeg, OutputRequest{});
    EXPECT_EQ(got.error, kErrTruncated) << args;
    if (std::string(args).find("progressive") == std::string::npos) {
      EXPECT_GT(got.bands, 0) << args;
    }
  }
}

// The test expects decoding to stop with kErrDisplay after exactly two delivered bands.
TEST_F(JpegConformance, DisplayRefusalStopsWithFourteen) {
  std::vector<uint8_t> jpeg = Make("-baseline", false);
  DecodeResult got = DecodeAll(jpeg, OutputRequest{}, {}, 2);
  EXPECT_EQ(got.error, kErrDisplay);
  EXPECT_EQ(got.bands, 2);
}

}  // namespace
}  // namespace codec::jpeg::decoder::testing
