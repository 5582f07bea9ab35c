// View arithmetic: fitting, rubber bands, resolutions, rotation mapping, dragging, zoom bounds
// and strip placement.
#include "codec/bilevel/view_transform.h"

#include <gtest/gtest.h>

namespace codec {
namespace {

// Builds a 1700×2200-style page record with 200 dpi image and 96 dpi display resolutions and both
// zooms at 2048, which the tests treat as the starting scale.
ImageView page(int w, int h, int ww, int wh) {
  ImageView v{};
  v.width = w;
  v.length = h;
  v.windowWidth = ww;
  v.windowHeight = wh;
  v.imageResX = v.imageResY = 200;
  v.displayResX = v.displayResY = 96;
  v.zoomX = v.zoomY = 2048;
  return v;
}

// The window is a quarter of the page each way (425/1700, 550/2200), so the fit zoom is 2048/4 =
// 512, the pan returns to 0 and all 1700 columns are visible.
TEST(ViewTransform, FitsAPageIntoItsWindow) {
  ImageView v = page(1700, 2200, 425, 550);
  v.panX = 300;
  funcViewFitImage(&v);
  EXPECT_EQ(v.zoomX, 512);
  EXPECT_EQ(v.zoomY, 512);
  EXPECT_EQ(v.panX, 0);
  EXPECT_EQ(v.panY, 0);
  EXPECT_EQ(v.visibleWidth, 1700);
}

// A band only 16 pixels wide puts the zoom back to 2048 and leaves the pan at 40, 50.
TEST(ViewTransform, SmallRubberBandResetsZoomOnly) {
  ImageView v = page(1700, 2200, 425, 550);
  v.zoomX = v.zoomY = 512;
  v.panX = 40;
  v.panY = 50;
  funcViewZoomToRect(&v, 100, 100, 116, 300);
  EXPECT_EQ(v.zoomX, 2048);
  EXPECT_EQ(v.zoomY, 2048);
  EXPECT_EQ(v.panX, 40);
  EXPECT_EQ(v.panY, 50);
}

// Either a zero or a too-large X resolution replaces both X and Y with 100.
TEST(ViewTransform, InvalidResolutionsBecome100) {
  for (int res : {0, 9000}) {
    ImageView v = page(1700, 2200, 425, 550);
    v.imageResX = res;
    funcViewFitImage(&v);
    EXPECT_EQ(v.imageResX, 100);
    EXPECT_EQ(v.imageResY, 100);
  }
}

// At zoom 2048 the 200-wide window spans image rows 200 down to 0, so window (200, 50) lands on
// image column 50, row 0.
TEST(ViewTransform, WindowToImageFollowsTheRotation) {
  ImageView v = page(1000, 800, 200, 100);
  v.rotation = 1;
  int32_t x = 0;
  int32_t y = 0;
  // With rotation 1 the window's left edge shows the bottom of the visible part.
  funcViewWindowToImage(&v, 0, 0, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 200);
  funcViewWindowToImage(&v, 200, 50, &x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 0);
  v.rotation = 0;
  funcViewWindowToImage(&v, 5000, -7, &x, &y);  // clamped into the image
  EXPECT_EQ(x, 999);
  EXPECT_EQ(y, 0);
}

// The zooms differ per axis, and the points start at the pan offset, so rounding in either
// direction may cost at most one pixel.
TEST(ViewTransform, ImageToWindowInvertsWithinAPixel) {
  for (int rotation = 0; rotation < 4; ++rotation) {
    ImageView v = page(3000, 3000, 400, 320);
    v.rotation = rotation;
    v.zoomX = 4096;
    v.zoomY = 3000;
    v.panX = 100;
    v.panY = 70;
    for (int ix = 100; ix < 180; ix += 7) {
      for (int iy = 70; iy < 150; iy += 11) {
        int32_t wx = 0;
        int32_t wy = 0;
        int32_t bx = 0;
        int32_t by = 0;
        funcViewImageToWindow(&v, ix, iy, &wx, &wy);
        funcViewWindowToImage(&v, wx, wy, &bx, &by);
        EXPECT_LE(std::abs(bx - ix), 1) << rotation;
        EXPECT_LE(std::abs(by - iy), 1) << rotation;
      }
    }
  }
}

// Pan stays between 0 and image minus window: 1000−200 = 800 and 800−100 = 700.
TEST(ViewTransform, DragAndZoomBounds) {
  ImageView v = page(1000, 800, 200, 100);
  v.panX = 10;
  funcViewDragPan(&v, -500, 0);
  EXPECT_EQ(v.panX, 0);
  funcViewDragPan(&v, 5000, 5000);
  EXPECT_EQ(v.panX, 800);  // clamped so the window stays on the image
  EXPECT_EQ(v.panY, 700);
  ImageView small = page(40, 40, 400, 400);
  funcViewZoomToRect(&small, 0, 0, 20, 20);
  // A 20-pixel band in a 400-pixel window gives 2048 × 20 = 40960; repeated zooming then stops at
  // 128000.
  EXPECT_EQ(small.zoomX, 40960);
  for (int i = 0; i < 4; ++i) funcViewZoomBy(&small, 8192);
  EXPECT_EQ(small.zoomX, 128000);
  EXPECT_EQ(small.zoomY, 128000);
  // A cleared record (zoom 0) neither divides by zero nor moves off the image.
  ImageView cleared{};
  cleared.width = 100;
  cleared.length = 100;
  cleared.windowWidth = 64;
  cleared.windowHeight = 64;
  funcViewClampPan(&cleared);
  funcViewDragPan(&cleared, 10, 10);
  EXPECT_EQ(cleared.visibleWidth, 64);
}

TEST(ViewTransform, StripPlacementByRotation) {
  // With 48 lines delivered in strips of 16, rotation 0 puts the last strip at y 48−16 = 32,
  // rotation 2 at 200−48 = 152, and rotations 1 and 3 turn it into a 16-wide column at x 48 or 32.
  ImageView v = page(1000, 800, 96, 200);
  v.linesInStrip = 16;
  v.linesDelivered = 48;
  struct Case {
    int rotation;
    ViewStripPlacement p;
  };
  const Case cases[] = {
      {0, {0, 96, 16, 0, 32}},
      {1, {1, 16, 200, 48, 0}},
      {2, {2, 96, 16, 0, 152}},
      {3, {3, 16, 200, 32, 0}},
  };
  for (const Case& c : cases) {
    v.rotation = c.rotation;
    ViewStripPlacement p{};
    funcViewGetState(&v, &p);
    EXPECT_EQ(p.rotation, c.p.rotation);
    EXPECT_EQ(p.width, c.p.width) << c.rotation;
    EXPECT_EQ(p.height, c.p.height) << c.rotation;
    EXPECT_EQ(p.x, c.p.x) << c.rotation;
    EXPECT_EQ(p.y, c.p.y) << c.rotation;
  }
}

}  // namespace
}  // namespace codec
