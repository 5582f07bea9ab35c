// Code-line layout and the two fonts' drawing.
#include "sim/micr/codeline_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "sim/micr/cmc7_code.h"
#include "sim/micr/e13b_glyphs.h"

namespace sim::micr {
namespace {

// Rounds to the nearest pixel: the 5/16-inch right margin at 300 dpi is 93.75, giving 94.
int Px(double inches, int dpi) {
  return static_cast<int>(std::lround(inches * dpi));
}

// Horizontal coverage of [x0, x1) over pixel column px, 0..1.
double Overlap(double x0, double x1, int px) {
  // Negative spans clamp to 0. For a bar over [10.4, 12.4), pixel 10 gets 0.6, pixel 11 gets 1.0
  // and pixel 12 gets 0.4.
  return std::max(0.0, std::min<double>(px + 1, x1) - std::max<double>(px, x0));
}

}  // namespace

LinePlacement PlaceLine(int width, int height, int dpi) {
  // Both offsets are measured in from the image's right and bottom edges; at 300 dpi the bottom is
  // height - 56.
  return {width - Px(kLineRightMarginInches, dpi), height - Px(kLineBaselineInches, dpi)};
}

void DrawE13bLine(std::string_view line, int dpi, const LinePlacement& at, const PlotFn& plot) {
  const int pitch = Px(kLinePitchInches, dpi);
  for (size_t i = 0; i < line.size(); ++i) {
    const E13bGlyph* glyph = FindE13bGlyph(line[i]);
    if (glyph == nullptr) continue;
    const CoverageImage cov = RenderE13bGlyph(*glyph, dpi);
    // The pitch is rounded once, so every cell is the same whole number of pixels (38 at 300 dpi),
    // and character i ends (size - 1 - i) cells left of the rightmost.
    const int cellRight = at.rightEdge - static_cast<int>(line.size() - 1 - i) * pitch;
    // The glyph's right edge sits on the cell's right end.
    const int x0 = cellRight - cov.width;
    const int y0 = at.bottom - cov.height;
    for (int y = 0; y < cov.height; ++y) {
      for (int x = 0; x < cov.width; ++x) {
        const int c =
            cov.pixels[static_cast<size_t>(y) * static_cast<size_t>(cov.width) + static_cast<size_t>(x)];
        // Paper pixels are skipped; coordinates may fall outside the image, which the plot
        // callback must tolerate.
        if (c > 0) plot(x0 + x, y0 + y, c);
      }
    }
  }
}

void DrawCmc7Line(std::string_view line, int dpi, const LinePlacement& at, const PlotFn& plot) {
  const double scale = dpi / 300.0;
  const double pitch = kLinePitchInches * dpi;
  const double bar = 2 * scale;
  // At 200 dpi the scale is 2/3, so a bar is 1.33 pixels wide and 24 rows high.
  const int height = static_cast<int>(std::lround(36 * scale));
  const int top = at.bottom - height;
  for (size_t i = 0; i < line.size(); ++i) {
    const Cmc7Symbol* symbol = FindCmc7Symbol(line[i]);
    if (symbol == nullptr) continue;
    const double cellRight = at.rightEdge - static_cast<double>(line.size() - 1 - i) * pitch;
    // The first bar starts 0.15 pitch into the cell and is snapped to a whole pixel. With
    // cellRight 1000 at 300 dpi, 1000 - 37.5 + 5.625 = 968.125, which gives 968. Later bar
    // positions stay fractional.
    double x = std::round(cellRight - pitch + 0.15 * pitch);
    for (int b = 0; b < 7; ++b) {
      // Pixels from floor(x) up to the bar's end are visited, and edge pixels get partial
      // coverage.
      for (int px = static_cast<int>(std::floor(x)); px < x + bar; ++px) {
        const int c = static_cast<int>(std::lround(Overlap(x, x + bar, px) * 255));
        if (c <= 0) continue;
        for (int y = top; y < at.bottom; ++y) plot(px, y, c);
      }
      // Only the six gaps between the seven bars advance x. A short gap is 3 after an even bar and
      // 4 after an odd one.
      if (b < 6) x += (symbol->longGap[static_cast<size_t>(b)] ? 6 : (b % 2 == 0 ? 3 : 4)) * scale;
    }
  }
}

}  // namespace sim::micr
