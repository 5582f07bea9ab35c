/*
 * Tests both text backends. The bitmap font is checked pixel by pixel: its placement at the cell
 * corner, its clipping, and its whole-pixel scaling across a table of heights and weights. The
 * backend switch and the face substitution table are checked next. The FreeType tests share a
 * fixture that skips them when no scalable face can be opened. They check the resolved face, how
 * widths grow, that ink stays inside the measured cell, the cell versus em meaning of the height,
 * synthetic bold and italic, and equal advances in a monospace face.
 */
#include "text/text_rasterizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Zeroed 1-bit rows rounded up to whole bytes, with rows pointing into bits; since members are
// initialised in declaration order, bits exists before rows takes its data pointer.
struct Canvas1 {
  int w, h;
  std::vector<uint8_t> bits;
  platform::text::MonoRows rows;
  Canvas1(int width, int height)
      : w(width),
        h(height),
        bits(static_cast<size_t>((width + 7) / 8) * height),
        rows{bits.data(), width, height, static_cast<size_t>((width + 7) / 8)} {}
  // Bounding box of ink: {minX, minY, maxX, maxY}; minX > maxX when empty.
  std::array<int, 4> InkBox() const {
    // Starts inverted, so a canvas with no ink returns minX > maxX.
    std::array<int, 4> b{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (rows.Get(x, y)) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
  }
  std::string Picture() const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += rows.Get(x, y) ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

TEST(BitmapFont, DrawsTheGlyphAtTheCellCorner) {
  auto r = platform::text::CreateBitmapRasterizer({"Arial", 8});
  Canvas1 c(8, 8);
  // Drawn at x = 1, the T's bar covers columns 1 to 5, so the glyph begins at the cell's left
  // column.
  r->Render("T", c.rows, 1, 0);
  EXPECT_EQ(c.Picture(),
            ".#####..\n"
            "...#....\n"
            "...#....\n"
            "...#....\n"
            "...#....\n"
            "...#....\n"
            "...#....\n"
            "........\n");
}

TEST(BitmapFont, ClipsInkOutsideTheRows) {
  auto r = platform::text::CreateBitmapRasterizer({"Arial", 8});
  Canvas1 c(4, 4);
  // The first call puts most of its ink at negative coordinates and the second runs past the right
  // edge; the box shows nothing was written outside columns 0 to 3.
  r->Render("WW", c.rows, -3, -3);
  r->Render("WW", c.rows, 2, 2);
  const auto box = c.InkBox();
  EXPECT_GE(box[0], 0);
  EXPECT_LE(box[2], 3);
}

struct ScaleCase {
  const char* name;
  platform::text::FontSpec spec;
  int advance, height;
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.name;
}
class BitmapFontSize : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(BitmapFontSize, MeasuresByWholePixelScale) {
  const auto& p = GetParam();
  auto r = platform::text::CreateBitmapRasterizer(p.spec);
  EXPECT_EQ(r->Measure("abc").width, 3 * p.advance);
  EXPECT_EQ(r->Measure("abc").height, p.height);
  EXPECT_EQ(r->Metrics().averageCharWidth, p.advance);
  EXPECT_EQ(r->Measure("").width, 0);
}

// Cell16 and Em14 both scale the 6 x 8 cell by 2 (12 x 16), Cell27 by 3 (18 x 24), and a height of
// 0 by 1; bold adds one column to the 6-pixel advance.
INSTANTIATE_TEST_SUITE_P(Table, BitmapFontSize,
                         ::testing::Values(ScaleCase{"Cell8", {"Arial", 8}, 6, 8},
                                           ScaleCase{"Cell16", {"Arial", 16}, 12, 16},
                                           ScaleCase{"Em14", {"Arial", -14}, 12, 16},
                                           ScaleCase{"Default", {"Arial", 0}, 6, 8},
                                           ScaleCase{"BoldAddsAColumn", {"Arial", 8, 700}, 7, 8},
                                           ScaleCase{"Cell27", {"Arial", 27}, 18, 24}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(TextBackend, BitmapChoiceGivesTheBitmapFont) {
  platform::text::ScopedTextBackend scoped(platform::text::TextBackend::Bitmap);
  // With the bitmap backend chosen, CreateTextRasterizer reports the built-in font.
  EXPECT_EQ(platform::text::CreateTextRasterizer({"Arial", -15})->ResolvedFace(), "bitmap");
}

TEST(FaceSubstitution, MapsWindowsFacesToMetricCompatibleFamilies) {
  EXPECT_EQ(platform::text::SubstituteFace("arial"), "Liberation Sans");
  EXPECT_EQ(platform::text::SubstituteFace("MS Sans Serif"), "Liberation Sans");
  EXPECT_EQ(platform::text::SubstituteFace("Courier New"), "Liberation Mono");
  EXPECT_EQ(platform::text::SubstituteFace("Some Face"), "Some Face");
}

class FreeType : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = platform::text::CreateFreeTypeRasterizer({"Arial", -15});
    // CreateFreeTypeRasterizer returns null when no face can be matched or loaded.
    if (!r_) GTEST_SKIP() << "no scalable face installed";
  }
  std::unique_ptr<platform::text::TextRasterizer> r_;
};

TEST_F(FreeType, ArialResolvesToAnInstalledFace) {
  EXPECT_NE(r_->ResolvedFace().find("Liberation"), std::string::npos) << r_->ResolvedFace();
}

TEST_F(FreeType, WidthsGrowWithTheText) {
  const int a = r_->Measure("1").width, b = r_->Measure("12").width, c = r_->Measure("12345").width;
  EXPECT_GT(a, 0);
  EXPECT_GT(b, a);
  EXPECT_GT(c, b);
  EXPECT_EQ(r_->Measure("abc").height, r_->Metrics().height);
}

TEST_F(FreeType, InkLandsInsideTheMeasuredCell) {
  const auto size = r_->Measure("Hg Wy");
  Canvas1 c(size.width + 16, size.height + 16);
  r_->Render("Hg Wy", c.rows, 8, 8);
  const auto box = c.InkBox();
  ASSERT_LE(box[0], box[2]) << "no ink";
  // One column of slack on the left allows for a glyph whose ink starts before the pen.
  EXPECT_GE(box[0], 8 - 1);
  EXPECT_GE(box[1], 8);
  EXPECT_LE(box[2], 8 + size.width);
  EXPECT_LT(box[3], 8 + size.height);
}

TEST_F(FreeType, PositiveHeightIsTheCellAndNegativeTheEm) {
  auto cell = platform::text::CreateFreeTypeRasterizer({"Arial", 27});
  auto em = platform::text::CreateFreeTypeRasterizer({"Arial", -27});
  ASSERT_TRUE(cell && em);
  // Positive 27 is the cell, within a pixel because ascent and descent are each rounded.
  EXPECT_NEAR(cell->Metrics().height, 27, 1);
  // An em of 27 gives a cell taller than 27, since ascent + descent exceeds the em.
  EXPECT_GT(em->Metrics().height, cell->Metrics().height);
}

TEST_F(FreeType, BoldIsWiderAndItalicStillInks) {
  auto bold = platform::text::CreateFreeTypeRasterizer({"Arial", -15, 700});
  auto italic = platform::text::CreateFreeTypeRasterizer({"Arial", -15, 400, true});
  ASSERT_TRUE(bold && italic);
  // Synthetic emboldening widens each advance, so the same word measures wider.
  EXPECT_GT(bold->Measure("Endorsed").width, r_->Measure("Endorsed").width);
  Canvas1 c(200, 40);
  italic->Render("Endorsed", c.rows, 0, 0);
  EXPECT_LE(c.InkBox()[0], c.InkBox()[2]);
}

TEST_F(FreeType, MonospaceFaceHasEqualAdvances) {
  auto mono = platform::text::CreateFreeTypeRasterizer({"Courier New", -13});
  ASSERT_TRUE(mono);
  // In a fixed-pitch face, narrow and wide letters advance alike.
  EXPECT_EQ(mono->Measure("iiii").width, mono->Measure("WWWW").width);
}

}  // namespace
