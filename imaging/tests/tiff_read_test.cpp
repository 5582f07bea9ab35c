// Reading bilevel TIFF pages into a view: directories made here field by field in either byte order, and
// files made by libtiff's tools and python3-pil, decoded back with the codec's bilevel decoder.
#include "imaging/tiff_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/bilevel/fax_decoder.h"
#include "codec/bilevel/view_transform.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/scratch_dir.h"
#include "tiff_test_support.h"

namespace imaging {
namespace {

using testing::Entry;
using testing::G4Page;
using testing::MakeTiff;
using testing::Page;
using testing::Rational;

class TiffRead : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir_.Write(name, std::string(bytes.begin(), bytes.end()));
    return dir_.File(name);
  }
  // funcReadTIFFInfo on the named file; the result, with the view in view_.
  int Read(const std::string& path, int page) {
    // The view is cleared first, so no field from an earlier read can survive a read that leaves
    // it untouched.
    view_ = {};
    const int fd = ::open(path.c_str(), O_RDONLY);
    const int r = funcReadTIFFInfo(fd, &view_, page);
    ::close(fd);
    return r;
  }
  testkit::ScratchDir dir_{"tiffread"};
  codec::ImageView view_{};
};

TEST_F(TiffRead, BothByteOrdersGiveTheSameView) {
  // The G4 page gets extra entries: 282 and 283 are rationals taken from the blobs (2000/10 and
  // 300/1), and 266 is a short with value 2. Both byte orders must yield width 64, length 32,
  // strip at 400 of 20 bytes, resolutions 200 and 300, and fillOrder 1.
  const Page page =
      G4Page({{282, 5, 1, 0}, {283, 5, 1, 1}, {266, 3, 1, 2}}, {Rational(2000, 10), Rational(300, 1)});
  ASSERT_EQ(Read(Write("ii.tif", MakeTiff(false, {page})), 1), 0);
  const codec::ImageView little = view_;
  ASSERT_EQ(Read(Write("mm.tif", MakeTiff(true, {page})), 1), 0);
  for (const codec::ImageView& v : {little, view_}) {
    EXPECT_EQ(v.width, 64);
    EXPECT_EQ(v.length, 32);
    EXPECT_EQ(v.decoderMode, 1);
    EXPECT_EQ(v.stripOffset, 400u);
    EXPECT_EQ(v.stripByteCount, 20u);
    EXPECT_EQ(v.imageResX, 200);
    EXPECT_EQ(v.imageResY, 300);
    EXPECT_EQ(v.fillOrder, 1);
  }
}

// Describes extra directory entries with their blobs, and the expected result, decoder mode and
// rotation. Resolution is checked only when it is non-zero.
struct FieldCase {
  const char* name;
  std::vector<Entry> extra;
  std::vector<std::vector<uint8_t>> blobs;
  int result;
  int mode;
  int rotation;
  int resolution;
};

class TiffFields : public TiffRead, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(TiffFields, DirectoryFieldsSetTheView) {
  const FieldCase& c = GetParam();
  const Page page = G4Page(c.extra, c.blobs);
  ASSERT_EQ(Read(Write("f.tif", MakeTiff(false, {page})), 1), c.result);
  if (c.result != 0) return;
  EXPECT_EQ(view_.decoderMode, c.mode);
  EXPECT_EQ(view_.rotation, c.rotation);
  if (c.resolution != 0) {
    EXPECT_EQ(view_.imageResX, c.resolution);
  }
}

// Orientation 6 gives rotation 1, 8 gives 3, and 2 leaves 0. A rational 300/0 gives resolution 1.
// Compression 1 maps to mode 3, 32773 to 10, and 3 alone to 0. G3 option bit 1 (values 1 and 5)
// selects mode 2, while bit 4 alone leaves 0. Two strip offsets, 8 bits per sample and compression
// 5 are refused with 1. The plain G4 page is mode 1.
INSTANTIATE_TEST_SUITE_P(
    Table, TiffFields,
    ::testing::Values(
        FieldCase{"Orientation6TurnsClockwise", {{274, 3, 1, 6}}, {}, 0, 1, 1, 0},
        FieldCase{"Orientation2LeavesTheRotation", {{274, 3, 1, 2}}, {}, 0, 1, 0, 0},
        FieldCase{"Orientation8TurnsBack", {{274, 3, 1, 8}}, {}, 0, 1, 3, 0},
        FieldCase{"ZeroDenominatorGivesOne", {{282, 5, 1, 0}}, {Rational(300, 0)}, 0, 1, 0, 1},
        FieldCase{"TwoStripsRefused", {{273, 4, 2, 0}}, {std::vector<uint8_t>(8, 0)}, 1, 0, 0, 0},
        FieldCase{"EightBitsRefused", {{258, 3, 1, 8}}, {}, 1, 0, 0, 0},
        FieldCase{"LzwRefused", {{259, 3, 1, 5}}, {}, 1, 0, 0, 0},
        FieldCase{"UncompressedIsMode3", {{259, 3, 1, 1}}, {}, 0, 3, 0, 0},
        FieldCase{"PackBitsIsMode10", {{259, 3, 1, 32773}}, {}, 0, 10, 0, 0},
        FieldCase{"G3WithoutOptionsIsOneDimensional", {{259, 3, 1, 3}}, {}, 0, 0, 0, 0},
        FieldCase{"G3Options1IsTwoDimensional", {{259, 3, 1, 3}, {292, 4, 1, 1}}, {}, 0, 2, 0, 0},
        FieldCase{"G3Options4FillBitsStayOneDimensional", {{259, 3, 1, 3}, {292, 4, 1, 4}}, {}, 0, 0, 0, 0},
        FieldCase{"G3Options5FillBitsStayTwoDimensional", {{259, 3, 1, 3}, {292, 4, 1, 5}}, {}, 0, 2, 0, 0}),
    [](const ::testing::TestParamInfo<FieldCase>& p) { return std::string(p.param.name); });

// Pages are numbered from 1, and only page 2 carries orientation 6, so rotation 1 proves the chain
// was followed. Asking for page 4 of 3 gives 1.
TEST_F(TiffRead, PagesAreFoundAlongTheChainAndCounted) {
  const std::string three =
      Write("three.tif", MakeTiff(false, {G4Page(), G4Page({{274, 3, 1, 6}}), G4Page()}));
  ASSERT_EQ(Read(three, 2), 0);
  EXPECT_EQ(view_.rotation, 1);
  EXPECT_EQ(Read(three, 4), 1);
  EXPECT_EQ(funcGetTIFFPageCount(three.c_str()), 3);
  // A chain that leads back to its first directory is counted once around.
  const std::string loop = Write("loop.tif", MakeTiff(false, {G4Page(), G4Page()}, 8));
  EXPECT_EQ(funcGetTIFFPageCount(loop.c_str()), 2);
  // A missing file gives -105, while a 5-byte non-TIFF file counts as one page.
  EXPECT_EQ(funcGetTIFFPageCount(dir_.File("missing.tif").c_str()), -105);
  EXPECT_EQ(funcGetTIFFPageCount(Write("text.txt", {'h', 'e', 'l', 'l', 'o'}).c_str()), 1);
}

// Page 0 returns 0, yet width 99 is reset to 0 and no strip offset is set. The view is cleared
// without any directory being read, and funcOpenImageFile behaves the same.
TEST_F(TiffRead, PageBelowOneReadsNoDirectory) {
  const std::string path = Write("one.tif", MakeTiff(false, {G4Page()}));
  view_.width = 99;
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(funcReadTIFFInfo(fd, &view_, 0), 0);
  ::close(fd);
  EXPECT_EQ(view_.width, 0);
  EXPECT_EQ(view_.stripOffset, 0u);
  codec::ImageView v{};
  v.windowWidth = 64;
  v.windowHeight = 64;
  EXPECT_EQ(funcOpenImageFile(nullptr, path.c_str(), &v, 0), 0);
  EXPECT_EQ(v.width, 0);
}

// Directories whose entries, or whose link to the next page, run past the bytes that exist are refused.
TEST_F(TiffRead, DirectoriesCutShortAreRefused) {
  std::vector<uint8_t> bytes = MakeTiff(false, {G4Page(), G4Page()});
  const std::vector<uint8_t> whole = bytes;
  // 8 header bytes, a 2-byte count and 3 entries leave the file ending inside the first directory.
  // Page 1 is refused, and the page count is 0.
  bytes.resize(8 + 2 + 12 * 3);  // the first directory's entries end past the file
  EXPECT_EQ(Read(Write("cut.tif", bytes), 1), 1);
  EXPECT_EQ(funcGetTIFFPageCount(dir_.File("cut.tif").c_str()), 0);
  // The first directory ends where the file ends: page 1 reads, page 2 has no link to follow.
  bytes = whole;
  // All six entries of the first directory fit, but only 2 of the 4 bytes of its next link do, so
  // page 2 cannot be reached.
  bytes.resize(8 + 2 + 12 * 6 + 2);
  const std::string path = Write("nolink.tif", bytes);
  EXPECT_EQ(Read(path, 2), 1);
}

// Files of libtiff's tools and python3-pil: G3 with and without fill bits in both dimensions decode to
// the source; an 8-bit page goes through the codec on page 1 only; JPEG files through the codec.
class TiffReadTools : public TiffRead {
 protected:
  void SetUp() override {
    if (!testkit::HaveTool("tiffcp") || !testkit::HavePythonModule("PIL"))
      GTEST_SKIP() << "libtiff-tools or python3-pil missing";
  }
  void Run(const std::string& command) {
    const auto r = testkit::RunCommand(command);
    ASSERT_TRUE(r.ok()) << command << "\n" << r.output;
  }
  std::string Py(const std::string& script) {
    // The script runs inside the scratch directory so its relative file names land there. Because
    // the script is wrapped in double quotes, it uses single quotes inside.
    return "cd '" + dir_.Path() + "' && /usr/bin/python3 -c \"" + script + "\"";
  }
};

// The page's rows decoded by the codec at 1:1, one bit per pixel, 1 black.
std::vector<uint8_t> Decode(const std::string& path, codec::ImageView v) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  v.fileHandle = fd;
  // The window is the page width rounded up to whole bytes and the full length. For example, width
  // 203 gives 208 pixels and a stride of 26 bytes.
  v.windowWidth = (v.width + 7) / 8 * 8;
  v.windowHeight = v.length;
  v.zoomX = v.zoomY = 2048;
  v.panX = v.panY = 0;
  v.rotation = 0;
  v.optionFlags = codec::kViewOptStart;
  const size_t stride = static_cast<size_t>(v.windowWidth) / 8;
  std::vector<uint8_t> page(stride * static_cast<size_t>(v.length));
  // Each ready strip is copied to the row and byte column its placement reports. Rows that fall
  // past the page length are dropped.
  while (codec::funcFaxDecodeLines(&v) == codec::kFaxStripReady) {
    codec::ViewStripPlacement p{};
    codec::funcViewGetState(&v, &p);
    const size_t rowBytes = static_cast<size_t>(p.width) / 8;
    for (int r = 0; r < p.height && p.y + r < v.length; ++r)
      std::memcpy(page.data() + (p.y + r) * stride + p.x / 8, v.stripBuffer + r * rowBytes, rowBytes);
  }
  ::close(fd);
  return page;
}

// PIL's G4 file is the reference. tiffcp rewrites it as each G3 variant, with and without fill
// bits, and every variant must decode to the same rows. One-dimensional variants read as mode 0
// and two-dimensional ones as mode 2.
TEST_F(TiffReadTools, GroupThreeFilesDecodeToTheirSource) {
  ASSERT_NO_FATAL_FAILURE(
      Run(Py("from PIL import Image, ImageDraw\n"
             "im = Image.new('1', (200, 60), 1)\n"
             "d = ImageDraw.Draw(im)\n"
             "d.rectangle((20, 10, 90, 40), fill=0)\n"
             "d.line((0, 59, 199, 0), fill=0, width=3)\n"
             "im.save('src.tif', compression='group4')")));
  ASSERT_EQ(Read(dir_.File("src.tif"), 1), 0);
  const std::vector<uint8_t> source = Decode(dir_.File("src.tif"), view_);
  struct Form {
    const char* compression;
    int mode;
  };
  for (const Form& f : {Form{"g3:1d", 0}, Form{"g3:1d:fill", 0}, Form{"g3:2d", 2}, Form{"g3:2d:fill", 2}}) {
    SCOPED_TRACE(f.compression);
    ASSERT_NO_FATAL_FAILURE(Run("tiffcp -s -r 60 -c " + std::string(f.compression) + " '" +
                                dir_.File("src.tif") + "' '" + dir_.File("g3.tif") + "'"));
    ASSERT_EQ(Read(dir_.File("g3.tif"), 1), 0);
    EXPECT_EQ(view_.decoderMode, f.mode);
    EXPECT_EQ(Decode(dir_.File("g3.tif"), view_), source);
  }
  // Big-endian files and several pages as libtiff writes them (directories after the data).
  Run("tiffcp -B '" + dir_.File("src.tif") + "' '" + dir_.File("mm.tif") + "'");
  ASSERT_EQ(Read(dir_.File("mm.tif"), 1), 0);
  EXPECT_EQ(Decode(dir_.File("mm.tif"), view_), source);
  // The output holds src, mm and src again as three pages, so page 3 must decode to the source.
  Run("tiffcp '" + dir_.File("src.tif") + "' '" + dir_.File("mm.tif") + "' '" + dir_.File("src.tif") + "' '" +
      dir_.File("three.tif") + "'");
  EXPECT_EQ(funcGetTIFFPageCount(dir_.File("three.tif").c_str()), 3);
  ASSERT_EQ(Read(dir_.File("three.tif"), 3), 0);
  EXPECT_EQ(Decode(dir_.File("three.tif"), view_), source);
}

TEST_F(TiffReadTools, OtherFormatsOpenThroughTheCodecOnPageOneOnly) {
  ASSERT_NO_FATAL_FAILURE(
      Run(Py("from PIL import Image\n"
             "Image.new('L', (120, 80), 128).save('gray.tif')\n"
             "Image.new('RGB', (300, 100), (10, 200, 30)).save('colour.jpg')\n"
             "Image.new('L', (40, 5000), 200).save('tall.jpg')\n"
             "Image.new('RGB', (30, 20)).save('pic.bmp')")));
  struct Case {
    const char* file;
    int page;
    int result;
    int mode;
    int width;
    int length;
  };
  // Gray TIFF reads as mode 1029 and its page 2 is refused. The colour JPEG reads as 1027, the
  // tall gray JPEG as 1028 with its 5000 rows reported as 4096, and the BMP as 1024. Each opened
  // file reports resolution 100, no file handle and renderFlags 3.
  for (const Case& c : {Case{"gray.tif", 1, 0, 1029, 120, 80}, Case{"gray.tif", 2, 1, 0, 0, 0},
                        Case{"colour.jpg", 1, 0, 1027, 300, 100}, Case{"tall.jpg", 1, 0, 1028, 40, 4096},
                        Case{"pic.bmp", 1, 0, 1024, 30, 20}}) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
    codec::ImageView v{};
    v.windowWidth = 320;
    v.windowHeight = 240;
    ASSERT_EQ(funcOpenImageFile(nullptr, dir_.File(c.file).c_str(), &v, c.page), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(v.decoderMode, c.mode);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.length, c.length);
    EXPECT_EQ(v.imageResX, 100);
    EXPECT_EQ(v.fileHandle, -1);
    EXPECT_EQ(v.renderFlags, 3);
  }
  EXPECT_EQ(funcGetTIFFPageCount(dir_.File("colour.jpg").c_str()), 1);
}

}  // namespace
}  // namespace imaging
