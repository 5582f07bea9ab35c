// Conformance with libtiff both ways, through its command-line tools in a temporary folder:
// our T.6, T.4 1D/2D and modified Huffman data decode with fax2tiff/tifftopnm to the source
// bitmap, and strips that tiffcp writes in every CCITT variant, PackBits and raw decode
// through our decoder to the source bitmap; so do PIL's group4, group3 and tiff_ccitt files
// (PIL uses libtiff's coder). netpbm's g3topbm reads our T.4 1D data as a second opinion.
// Skips when the tools are absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "codec/bilevel/image_view.h"
#include "codec/tests/bilevel_test_support.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/file_bytes.h"
#include "testkit/support/scratch_dir.h"

namespace codec {
namespace {

using sim::cheque::BilevelPattern;
using testing::BilevelImage;

struct Sample {
  std::string name;
  BilevelImage image;
};

// The samples come in groups, each its own test case, so that no one case spawns the tools
// hundreds of times: a loaded machine still runs each well inside its time limit.
// A group is a pattern width, or a cheque resolution given as its negative.
constexpr int kPatternWidths[] = {1, 2, 7, 8, 9, 31, 1728, 2550, 8193};
constexpr int kChequeDpis[] = {200, 240, 300};

std::vector<Sample> chequeSamples(int dpi) {
  std::vector<Sample> out;
  sim::cheque::ChequeSpec params;
  params.dpi = dpi;
  params.seed = static_cast<uint32_t>(dpi);
  const sim::cheque::GrayImage gray = sim::cheque::makeChequeGray(params);
  out.push_back({"cheque" + std::to_string(dpi) + "-threshold", sim::cheque::thresholdImage(gray)});
  out.push_back({"cheque" + std::to_string(dpi) + "-dither", sim::cheque::ditherImage(gray)});
  if (dpi != 300) return out;
  sim::cheque::ChequeSpec business;
  business.dpi = 300;
  business.widthInches = 8.75;
  business.heightInches = 3.75;
  out.push_back(
      {"business300-threshold", sim::cheque::thresholdImage(sim::cheque::makeChequeGray(business))});
  return out;
}

std::vector<Sample> patternSamples(int width) {
  std::vector<Sample> out;
  const std::pair<BilevelPattern, const char*> patterns[] = {
      {BilevelPattern::kWhite, "white"},     {BilevelPattern::kBlack, "black"},
      {BilevelPattern::kAlternating, "alt"}, {BilevelPattern::kChecker, "checker"},
      {BilevelPattern::kRandom, "random"},
  };
  for (const auto& [pattern, name] : patterns) {
    // libtiff keeps room for a row's runs rounded up to 32 pixels: a checker row that starts
    // black has width + 1 runs, which it refuses when the width is a multiple of 32.
    if (pattern == BilevelPattern::kChecker && width % 32 == 0) continue;
    out.push_back({std::string(name) + std::to_string(width), sim::cheque::makePattern(pattern, width, 6)});
  }
  return out;
}

std::vector<Sample> sampleGroup(int group) {
  return group < 0 ? chequeSamples(-group) : patternSamples(group);
}

std::vector<int> sampleGroups() {
  std::vector<int> groups;
  for (int dpi : kChequeDpis) groups.push_back(-dpi);
  groups.insert(groups.end(), std::begin(kPatternWidths), std::end(kPatternWidths));
  return groups;
}

std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (int group : sampleGroups()) {
    for (Sample& s : sampleGroup(group)) out.push_back(std::move(s));
  }
  return out;
}

std::string groupName(const ::testing::TestParamInfo<int>& info) {
  return info.param < 0 ? "Cheques" + std::to_string(-info.param) : "Width" + std::to_string(info.param);
}

class LibtiffConformance : public ::testing::TestWithParam<int> {};

bool haveTools() {
  return testkit::HaveTool("fax2tiff") && testkit::HaveTool("tiffcp") && testkit::HaveTool("tifftopnm");
}

// The rows fax2tiff decodes: the source rows, then at most the rows it makes of the end codes
// (EOFB, RTC), which must be white.
::testing::AssertionResult matchesSource(const BilevelImage& source, const BilevelImage& decoded) {
  if (decoded.width != source.width || decoded.height < source.height || decoded.height > source.height + 6) {
    return ::testing::AssertionFailure() << "decoded " << decoded.width << "x" << decoded.height;
  }
  BilevelImage top(source.width, source.height);
  std::copy(decoded.rows.begin(), decoded.rows.begin() + static_cast<std::ptrdiff_t>(top.rows.size()),
            top.rows.begin());
  for (int y = source.height; y < decoded.height; ++y) {
    for (int x = 0; x < decoded.width; ++x) {
      if (decoded.black(x, y)) return ::testing::AssertionFailure() << "ink in end-code row " << y;
    }
  }
  if (!(top == source)) return ::testing::AssertionFailure() << testing::firstDifference(source, top);
  return ::testing::AssertionSuccess();
}

TEST_P(LibtiffConformance, OurStreamsDecodeWithLibtiff) {
  if (!haveTools()) GTEST_SKIP() << "libtiff-tools (fax2tiff, tifftopnm) not installed";
  testkit::ScratchDir dir("zc_codec");
  const std::string raw = dir / "data.raw";
  const std::string tif = dir / "out.tif";
  const std::string pbm = dir / "out.pbm";
  const std::string log = dir / "tool.log";
  struct Variant {
    int mode;
    int fillOrder;
    const char* flags;
  };
  const Variant variants[] = {
      {1, 0, "-4 -M"}, {1, 1, "-4 -L"}, {0, 0, "-1 -M"}, {2, 0, "-2 -M"}, {0, 1, "-1 -L"},
  };
  for (const Sample& s : sampleGroup(GetParam())) {
    SCOPED_TRACE(s.name);
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string("fax2tiff ") + v.flags);
      testkit::WriteFileBytes(raw, testing::encodeToMemory(s.image, {v.mode, v.fillOrder}));
      const std::string cmd = "timeout 60 fax2tiff " + std::string(v.flags) + " -X " +
                              std::to_string(s.image.width) + " -m -o " + tif + " " + raw + " >" + log +
                              " 2>&1 && tifftopnm -quiet " + tif + " >" + pbm + " 2>>" + log;
      ASSERT_EQ(testkit::RunCommand(cmd).status, 0) << cmd;
      EXPECT_TRUE(matchesSource(s.image, testing::readPbm(pbm)));
      // Nothing but tifftopnm's own progress note.
      const auto messages = testkit::ReadFileBytes(log);
      const std::string text(messages.begin(), messages.end());
      EXPECT_EQ(text.find("Fax3"), std::string::npos) << text;
    }
    // Modified Huffman lines (TIFF Compression 2), wrapped in a one-strip TIFF.
    testing::writeTiff(tif, s.image.width, s.image.height, 2, testing::encodeToMemory(s.image, {5}));
    ASSERT_EQ(testkit::RunCommand("tifftopnm -quiet " + tif + " >" + pbm + " 2>" + log).status, 0);
    EXPECT_EQ(testing::readPbm(pbm), s.image);
  }
}

TEST(NetpbmConformance, OneDimensionalStreamsDecodeWithG3topbm) {
  if (!testkit::HaveTool("g3topbm")) GTEST_SKIP() << "netpbm (g3topbm) not installed";
  testkit::ScratchDir dir("zc_codec");
  const std::string raw = dir / "data.raw";
  const std::string pbm = dir / "out.pbm";
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    testkit::WriteFileBytes(raw, testing::encodeToMemory(s.image, {0}));
    ASSERT_EQ(testkit::RunCommand("g3topbm -width=" + std::to_string(s.image.width) + " " + raw + " >" + pbm +
                                  " 2>/dev/null")
                  .status,
              0);
    EXPECT_TRUE(matchesSource(s.image, testing::readPbm(pbm)));
  }
}

// Decoder mode for a TIFF's compression (T4Options bit 0: two-dimensional coding).
int decoderModeFor(const testing::TiffStrips& t) {
  switch (t.compression) {
    case 1:
      return 3;
    case 2:
      return 5;
    case 3:
      return (t.t4Options & 1) != 0 ? 2 : 0;
    case 4:
      return 1;
    case 32773:
      return 10;
    default:
      return -1;
  }
}

BilevelImage decodeTiff(const std::vector<uint8_t>& file, int* errorCode) {
  const testing::TiffStrips t = testing::readTiffStrips(file);
  std::vector<uintptr_t> offsets;
  for (size_t i = 0; i < t.offsets.size(); ++i) {
    if (static_cast<size_t>(t.offsets[i]) + t.counts.at(i) > file.size())
      throw std::runtime_error("strip outside file");
    offsets.push_back(reinterpret_cast<uintptr_t>(file.data() + t.offsets[i]));
  }
  FaxStripTable table{};
  table.rowsPerStrip = t.rowsPerStrip;
  table.lastStrip = static_cast<int32_t>(offsets.size()) - 1;
  table.currentStrip = -1;
  table.offsets = offsets.data();
  table.byteCounts = t.counts.data();
  table.sourceKind = 1;
  ImageView v{};
  v.fileHandle = -1;
  if (offsets.size() == 1) {
    v.stripOffset = offsets[0];
    v.stripByteCount = t.counts[0];
    v.decoderMode = decoderModeFor(t);
  } else {
    v.stripOffset = reinterpret_cast<uintptr_t>(&table);
    v.decoderMode = 256 + decoderModeFor(t);
  }
  v.width = t.width;
  v.length = t.height;
  v.windowWidth = (t.width + 7) / 8 * 8;
  v.windowHeight = t.height;
  v.zoomX = v.zoomY = 2048;
  v.fillOrder = t.fillOrder == 2 ? 1 : 0;
  testing::DecodeResult r = testing::decodeView(v);
  *errorCode = r.errorCode;
  BilevelImage out(t.width, t.height);
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      if (r.image.black(x, y)) out.set(x, y);
    }
  }
  return out;
}

TEST_P(LibtiffConformance, LibtiffStripsDecodeWithOurDecoder) {
  if (!haveTools()) GTEST_SKIP() << "libtiff-tools (tiffcp) not installed";
  testkit::ScratchDir dir("zc_codec");
  const std::string src = dir / "src.tif";
  const std::string out = dir / "out.tif";
  const char* variants[] = {
      "-c g4",
      "-c g3:1d",
      "-c g3:2d",
      "-c g3:1d:fill",
      "-c g3:2d:fill",
      "-c packbits",
      "-c none",
      "-c g4 -f lsb2msb",
      "-c g3:2d -f lsb2msb",
      "-c g4 -r 16",
      "-c g3:2d -r 16",
      "-c g3:1d:fill -r 5",
      "-c packbits -r 3",
  };
  for (const Sample& s : sampleGroup(GetParam())) {
    SCOPED_TRACE(s.name);
    testing::writeTiff(src, s.image.width, s.image.height, 1, s.image.rows);
    for (const char* variant : variants) {
      SCOPED_TRACE(variant);
      ASSERT_EQ(testkit::RunCommand(std::string("tiffcp ") + variant + " " + src + " " + out + " 2>/dev/null")
                    .status,
                0);
      int errorCode = 0;
      const BilevelImage decoded = decodeTiff(testkit::ReadFileBytes(out), &errorCode);
      EXPECT_EQ(errorCode, 0);
      EXPECT_EQ(decoded, s.image) << testing::firstDifference(s.image, decoded);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SampleGroups, LibtiffConformance, ::testing::ValuesIn(sampleGroups()), groupName);

// The page whose zero-width runs place the next lines' codes: libtiff reads it as the page its coder meant,
// which is what our decoder is held to.
TEST(LibtiffZeroWidthRuns, PageReadsAsItsCoderMeantIt) {
  if (!testkit::HaveTool("tifftopnm")) GTEST_SKIP() << "libtiff-tools (tifftopnm) not installed";
  testkit::ScratchDir dir("zc_codec");
  const std::string tif = dir / "page.tif";
  const std::string pbm = dir / "page.pbm";
  const testing::ChangeListPage page = testing::zeroWidthRunPage();
  for (bool verticalOnA0 : {false, true}) {
    SCOPED_TRACE(verticalOnA0 ? "vertical codes on a0" : "zero runs in horizontal codes");
    testing::writeTiff(tif, page.width, static_cast<int>(page.lines.size()), 4, page.encodeT6(verticalOnA0));
    ASSERT_EQ(testkit::RunCommand("tifftopnm -quiet " + tif + " >" + pbm).status, 0);
    const BilevelImage expected = page.image();
    const BilevelImage read = testing::readPbm(pbm);
    EXPECT_EQ(read, expected) << testing::firstDifference(expected, read);
  }
}

// Pages as coders other than libtiff's write them, with codes that put a1 on a0: pass mode also when b2 is
// on a1 (the next code starts on a1: a vertical code left of b1, or a horizontal one whose first run is
// zero), and lines cut into pieces whose runs of zero width are coded in turn. The pages are drawn by
// ImageMagick at 300 dpi, or are a dithered cheque, coded by an independent script (no codec code);
// libtiff reads each as the page it codes, and our decoder must read it as libtiff does, row by row.
TEST(OtherCodersConformance, PagesWithCodesOnA0DecodeAsLibtiffReadsThem) {
  if (!testkit::HaveTool("tifftopnm") || !testkit::HaveTool("convert") || !testkit::HavePythonModule("sys"))
    GTEST_SKIP() << "libtiff-tools, imagemagick or python3 not installed";
  testkit::ScratchDir dir("zc_codec");
  const std::string drawn = dir / "drawn.pbm", cheque = dir / "cheque.pbm", tif = dir / "page.tif",
                    read = dir / "read.pbm";
  const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string text =
      ::access(font, R_OK) == 0
          ? std::string(" -font ") + font +
                " -pointsize 42 -annotate +120+200 'PAY TO THE ORDER OF 0123456789' -pointsize 18"
                " -annotate +120+300 'The quick brown fox jumps over the lazy dog, 300 dpi.'"
          : std::string();
  const std::string draw =
      "convert -size 2453x1700 xc:white -fill black" + text +
      " -stroke black -strokewidth 3 -draw 'line 100,400 2350,410' -draw 'circle 600,800 600,1000'"
      " -fill none -draw 'rectangle 1200,500 2200,1100' \\( -size 2453x400 gradient:white-black"
      " -ordered-dither o4x4 \\) -geometry +0+1200 -composite -monochrome " +
      drawn;
  ASSERT_TRUE(testkit::RunCommand(draw).ok()) << draw;
  sim::cheque::ChequeSpec spec;
  spec.dpi = 300;
  spec.seed = 72;
  testing::writePbm(cheque, sim::cheque::ditherImage(sim::cheque::makeChequeGray(spec)));
  for (const std::string& page : {drawn, cheque}) {
    const BilevelImage source = testing::readPbm(page);
    for (const char* habits : {"--pass-on-b2", "--segment 64", "--pass-on-b2 --segment 7"}) {
      SCOPED_TRACE(page + " " + habits);
      const testkit::CommandResult coded = testkit::RunCommand(
          std::string("/usr/bin/python3 ") + ZC_G4_RECODE_SCRIPT + " " + habits + " " + page + " " + tif);
      ASSERT_TRUE(coded.ok()) << coded.output;
      // Codes that put a1 on a0 were written: "vertical-on-a0 N ..." with N above 0.
      ASSERT_EQ(coded.output.rfind("vertical-on-a0 ", 0), 0u) << coded.output;
      EXPECT_GT(std::atoi(coded.output.c_str() + 15), 0) << coded.output;
      const testkit::CommandResult reader = testkit::RunCommand("tifftopnm " + tif + " >" + read);
      ASSERT_TRUE(reader.ok()) << reader.output;
      EXPECT_EQ(reader.output.find("Fax"), std::string::npos) << reader.output;
      const BilevelImage libtiff = testing::readPbm(read);
      ASSERT_TRUE(libtiff == source) << testing::firstDifference(source, libtiff);
      int errorCode = 0;
      const BilevelImage decoded = decodeTiff(testkit::ReadFileBytes(tif), &errorCode);
      EXPECT_EQ(errorCode, 0);
      EXPECT_TRUE(decoded == libtiff) << testing::firstDifference(libtiff, decoded);
    }
  }
}

// Pages of a few pixels whose codes were written by hand (the other lines by the independent script's line
// coder), each checked here against libtiff's reading. VL1 codes on a0 where b1 is the line's end: the
// reference's closing copies of the width stand before b1 too, so b1 must not move on with each code.
TEST(HandCodedConformance, PagesDecodeAsLibtiffReadsThem) {
  if (!testkit::HaveTool("tifftopnm")) GTEST_SKIP() << "libtiff-tools (tifftopnm) not installed";
  testkit::ScratchDir dir("zc_codec");
  const std::string tif = dir / "page.tif", read = dir / "read.pbm";
  const struct {
    const char* name;
    int width;
    const char* bits;  // the lines' codes, "/" between lines; EOFB follows
    std::vector<const char*> rows;
  } pages[] = {
      // A white line; VL2, VL1, four VL1 on a0, V0 over it.
      {"four VL1 on a0 at the end of a white line", 3, "1 / 000010 010 010010010010 1", {"000", "010"}},
      // Horizontal 2 white, 3 black; V0, V0, VL1, two VL1 on a0, V0; then V0 codes over those runs of zero
      // width at the line's end.
      {"VL1 on a0 at the end, then a line over it",
       8,
       "001 0111 10 1 / 11 010 010010 1 / 1111",
       {"00111000", "00111001", "00111001"}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    std::string bits;
    for (const char* c = page.bits; *c != 0; ++c) {
      if (*c == '0' || *c == '1') bits += *c;
    }
    bits += "000000000001000000000001";
    std::vector<uint8_t> data((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
      if (bits[i] == '1') data[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    const int height = static_cast<int>(page.rows.size());
    BilevelImage expected(page.width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if (page.rows[static_cast<size_t>(y)][x] == '1') expected.set(x, y);
      }
    }
    testing::writeTiff(tif, page.width, height, 4, data);
    const testkit::CommandResult reader = testkit::RunCommand("tifftopnm " + tif + " >" + read);
    ASSERT_TRUE(reader.ok()) << reader.output;
    EXPECT_EQ(reader.output.find("Fax"), std::string::npos) << reader.output;
    const BilevelImage libtiff = testing::readPbm(read);
    ASSERT_TRUE(libtiff == expected) << testing::firstDifference(expected, libtiff);
    int errorCode = 0;
    const BilevelImage decoded = decodeTiff(testkit::ReadFileBytes(tif), &errorCode);
    EXPECT_EQ(errorCode, 0);
    EXPECT_TRUE(decoded == libtiff) << testing::firstDifference(libtiff, decoded);
  }
}

TEST(PilConformance, PilFilesDecodeWithOurDecoder) {
  if (testkit::RunCommand("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "python3-pil not installed";
  testkit::ScratchDir dir("zc_codec");
  const std::string pbm = dir / "src.pbm";
  const std::string out = dir / "out.tif";
  const auto all = samples();
  for (const Sample& s : all) {
    if (s.name.rfind("cheque", 0) != 0 && s.name != "random2550" && s.name != "checker8193") continue;
    SCOPED_TRACE(s.name);
    testing::writePbm(pbm, s.image);
    for (const char* compression : {"group4", "group3", "tiff_ccitt"}) {
      SCOPED_TRACE(compression);
      const std::string script = "from PIL import Image; Image.open('" + pbm + "').save('" + out +
                                 "', compression='" + compression + "')";
      ASSERT_EQ(testkit::RunCommand("/usr/bin/python3 -c \"" + script + "\"").status, 0);
      const auto file = testkit::ReadFileBytes(out);
      int errorCode = 0;
      BilevelImage decoded = decodeTiff(file, &errorCode);
      EXPECT_EQ(errorCode, 0);
      // PIL stores mode-1 images MinIsBlack: the coded bits are the source's inverse.
      if (testing::readTiffStrips(file).photometric == 1) {
        for (int y = 0; y < decoded.height; ++y) {
          for (int x = 0; x < decoded.width; ++x)
            decoded.row(y)[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
      EXPECT_EQ(decoded, s.image) << testing::firstDifference(s.image, decoded);
    }
  }
}

}  // namespace
}  // namespace codec
