// The image windows on the headless window layer: result codes, the file-name rule, what a paint leaves
// in the framebuffer (by colour histograms), the rubber band, keys and scroll bars, and the strips' limits.
#include "imaging/image_windows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/bilevel/view_transform.h"
#include "codec/core/img_dispatch.h"
#include "image_window_slots.h"
#include "imaging/image_writers.h"
#include "scratch_device_file.h"
#include "testkit/support/scratch_dir.h"
#include "text/text_rasterizer.h"
#include "ui/headless_backend.h"
#include "ui/window_system.h"
#include "window_state.h"
#include "zarn/params.h"
#include "zarnbase/status.h"

namespace imaging {
namespace {

using Histogram = std::map<platform::ui::Colour, int>;

// An 800 x 400 page of random pixels, about a third black, as a G4 file.
void WriteRandomPage(const std::string& path, int width, int height, int blackPercent = 33) {
  // Bytes per packed row, rounded up to whole bytes: a width of 800 gives 100, a width of 10 gives
  // 2.
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  // Starts all zero, so a set bit is a black pixel.
  std::vector<uint8_t> bits(stride * height, 0);
  // A fixed seed, so every run writes the same page and the histograms and pan values below
  // repeat.
  std::mt19937 rng(7);
  // Bits run most significant first: x = 0 sets 0x80 and x = 9 sets 0x40 of the row's second byte.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (static_cast<int>(rng() % 100) < blackPercent)
        bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  // An ASSERT in a void helper ends only this helper; the test is marked failed and the caller
  // goes on.
  ASSERT_EQ(WriteBitImageAsG4(path.c_str(), width, height, bits.data(), stride, 200, 0), 1);
}

// A JPEG through the codec: gray rows ("JPEGG") or R, G, B rows ("JPEG").
void WriteJpeg(const std::string& path, int width, int height, int channels,
               const std::function<void(int x, int y, uint8_t* px)>& pixel) {
  // Pixels are interleaved, `channels` bytes each, rows of width * channels bytes.
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixel(x, y, image.data() + (static_cast<size_t>(y) * width + x) * channels);
  // A gray ramp of 256 RGB triples (768 bytes), handed to the codec only for the 8-bit gray case.
  std::vector<uint8_t> ramp(768);
  for (int i = 0; i < 256; ++i) ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = static_cast<uint8_t>(i);
  // The compressed file is built in this buffer: the image size plus 65536 spare bytes, and
  // desc.position tells how much was used.
  std::vector<uint8_t> memory(image.size() + 65536);
  codec::ImgCompDesc desc;
  // The descriptor is initialised before its fields are set.
  codec::funcInitCompDesc(&desc);
  std::strcpy(desc.tag, channels == 3 ? "JPEG" : "JPEGG");
  desc.memAddress = memory.data();
  desc.memSize = static_cast<int32_t>(memory.size());
  desc.width = static_cast<uint16_t>(width);
  desc.height = static_cast<uint16_t>(height);
  desc.bitsPerPixel = channels == 3 ? 24 : 8;
  desc.palette = channels == 3 ? nullptr : ramp.data();
  desc.quality = 90;
  desc.jfifFlag = 1;
  ASSERT_EQ(codec::funcInitComp(&desc), 0);
  const size_t row = static_cast<size_t>(width) * channels;
  // Rows go to the line writer 16 at a time, and the last band is cut at the height: 240 rows make
  // 15 bands, and 5000 rows end with 4992..5000.
  for (int y = 0; y < height; y += 16)
    ASSERT_EQ(desc.lineWriter(0, y, width, std::min(height, y + 16), image.data() + row * y), 0);
  ASSERT_EQ(codec::funcEndComp(&desc), 0);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Only the desc.position bytes the compressor produced are written.
  std::fwrite(memory.data(), 1, desc.position, f);
  std::fclose(f);
}

class ImageWindows : public ::testing::Test {
 protected:
  // The headless display is 1280 x 1024, with the colour mode the test asks for. hb is a raw view
  // of the backend, which the window system owns once it is moved in.
  void Make(platform::ui::DisplayInfo::Colours colours = platform::ui::DisplayInfo::Colours::TrueColour) {
    platform::ui::DisplayInfo display{1280, 1024};
    display.colours = colours;
    auto backend = std::make_unique<platform::ui::HeadlessBackend>(display);
    hb = backend.get();
    // A second Make replaces ws, and the previous window system is destroyed by that assignment.
    Make(std::move(backend));
  }
  void Make(std::unique_ptr<platform::ui::Backend> backend) {
    // The system font is reset before each window system is built, and again in TearDown.
    platform::ui::ResetSystemFont();
    ws = std::make_unique<platform::ui::WindowSystem>(std::move(backend));
    ws->RegisterClass(
        {"ImageWindowTestFrame", [this](platform::ui::HWND h, uint32_t m, uintptr_t wp, intptr_t lp) {
           return ws->DefWindowProc(h, m, wp, lp);
         }});
  }
  void SetUp() override {
    // Parameter 104 is saved here and restored in TearDown, because FileNameRule changes it.
    saved104 = zarn::funcTableGetParam(104);
    Make();
  }
  void TearDown() override {
    // Both windows are closed before the top levels and the window system go. Closing a window
    // that was never opened only returns an error code, which is ignored here.
    ZARNCloseImageWindow(1);
    ZARNCloseImageWindow(2);
    for (platform::ui::HWND h : ws->TopLevels()) ws->DestroyWindow(h);
    ws.reset();
    zarn::funcTableSetParam(104, saved104);
    platform::ui::ResetSystemFont();
  }
  platform::ui::HWND Frame(int width, int height) {
    frame =
        ws->CreateWindow("ImageWindowTestFrame", "frame", platform::ui::WS_POPUP | platform::ui::WS_VISIBLE,
                         {0, 0, width, height}, nullptr);
    return frame;
  }
  // Delivers what is waiting and paints until nothing changes.
  void Settle() {
    // A fixed six rounds of delivering and painting. A paint can show scroll bars, which shrink
    // the client area and ask for another paint, so one round is not enough.
    for (int i = 0; i < 6; ++i) {
      ws->PumpPending();
      ws->UpdateWindow(frame);
    }
  }
  // Window numbers start at 1 and slots at 0.
  platform::ui::HWND Image(int window = 1) { return ImageSlot(window - 1).window; }
  codec::ImageView& View(int window = 1) { return ImageSlot(window - 1).view; }
  // The image window is a child, so its pixels are read from the frame's framebuffer, over the
  // child's client rect in top-level coordinates.
  Histogram Colours(int window = 1) {
    Histogram h;
    const platform::ui::Surface* fb = ws->Framebuffer(frame);
    const platform::ui::Rect r = ws->ClientRectInTopLevel(Image(window));
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) ++h[fb->Pixel(x, y)];
    return h;
  }
  // Shows the file in window 1 of a frame of the given client size.
  void Show(const std::string& file, int width, int height) {
    Frame(width, height);
    // The last argument of ZARNSetImageMultPage is the window number, as ResultCodes shows with 0
    // and 3.
    ASSERT_EQ(ZARNStartImageWindow(frame, 1), 0);
    ASSERT_EQ(ZARNSetImageMultPage(file.c_str(), 1, 1), 0);
    Settle();
  }
  // A point of the image window in framebuffer coordinates.
  platform::ui::Point At(int x, int y) {
    const platform::ui::Rect r = ws->ClientRectInTopLevel(Image());
    return {r.left + x, r.top + y};
  }

  platform::text::ScopedTextBackend font{platform::text::TextBackend::Bitmap};
  testkit::ScratchDir dir{"zc_image_windows"};
  // Changes made through funcTableSetParam are written to this scratch file.
  zarn::testing::ScratchDeviceFile deviceFile;  // parameter changes land there, not in the working folder
  platform::ui::HeadlessBackend* hb = nullptr;
  std::unique_ptr<platform::ui::WindowSystem> ws;
  platform::ui::HWND frame = nullptr;
  int saved104 = 0;
};

TEST_F(ImageWindows, ResultCodes) {
  Frame(320, 200);
  // 0 and 3 lie outside the two windows, so every call is refused before any other check.
  for (int bad : {0, 3}) {
    EXPECT_EQ(ZARNStartImageWindow(frame, bad), zarn::kInvalidWindow);
    EXPECT_EQ(ZARNCloseImageWindow(bad), zarn::kInvalidWindow);
    EXPECT_EQ(ZARNSizeImageWindow(bad), zarn::kInvalidWindow);
    EXPECT_EQ(ZARNSetImageMultPage("", 1, bad), zarn::kInvalidWindow);
  }
  // Not open yet.
  EXPECT_EQ(ZARNSizeImageWindow(1), zarn::kInvalidWindow);
  EXPECT_EQ(ZARNSetImageMultPage("", 1, 1), zarn::kInvalidWindow);
  EXPECT_EQ(ZARNCloseImageWindow(1), zarn::kCloseWindowError);

  EXPECT_EQ(ZARNStartImageWindow(frame, 1), 0);
  // Starting a number that is already open is refused, and the first window stays.
  EXPECT_EQ(ZARNStartImageWindow(frame, 1), zarn::kOpenWindowError);
  EXPECT_EQ(ws->GetClientRect(Image()), ws->GetClientRect(frame));
  EXPECT_EQ(ws->GetWindowText(Image()), "Ostrel Imaging's ZARN Image Procedure");

  // An empty name gives a white window.
  EXPECT_EQ(ZARNSetImageMultPage("", 1, 1), 0);
  EXPECT_EQ(ZARNSetImageMultPage(nullptr, 1, 1), 0);
  Settle();
  EXPECT_EQ(Colours(), (Histogram{{platform::ui::kWhite, 320 * 200}}));

  // A file that does not open leaves the slot's name empty.
  EXPECT_EQ(ZARNSetImageMultPage(dir.File("missing.tif").c_str(), 1, 1), zarn::kDisplayImageError);
  EXPECT_TRUE(ImageSlot(0).name.empty());

  // Resizing follows the parent.
  ws->MoveWindow(frame, {0, 0, 400, 240});
  EXPECT_EQ(ZARNSizeImageWindow(1), 0);
  EXPECT_EQ(ws->GetClientRect(Image()), ws->GetClientRect(frame));

  // The handle is taken before the close, because Image() reads the slot, which the close clears.
  const platform::ui::HWND closed = Image();
  EXPECT_EQ(ZARNCloseImageWindow(1), 0);
  EXPECT_FALSE(ws->IsWindow(closed));
  EXPECT_EQ(ZARNCloseImageWindow(1), zarn::kCloseWindowError);
  // After a close, the same number can be started again.
  EXPECT_EQ(ZARNStartImageWindow(frame, 1), 0);
}

TEST_F(ImageWindows, FileNameRule) {
  WriteRandomPage(dir.File("f0000001.tif"), 160, 80);
  Frame(320, 200);
  ASSERT_EQ(ZARNStartImageWindow(frame, 1), 0);
  // With parameter 104 at 0, the name stops at the first space, so the trailing words are dropped.
  zarn::funcTableSetParam(104, 0);
  EXPECT_EQ(ZARNSetImageMultPage((dir.File("f0000001.tif") + " more words").c_str(), 1, 1), 0);
  EXPECT_EQ(ImageSlot(0).name, dir.File("f0000001.tif"));
  EXPECT_EQ(View().width, 160);

  // A name the rule cannot hold fails like a file that does not open, and is not cut to another name.
  zarn::funcTableSetParam(104, 1);
  // 300 extra characters are appended to the name.
  const std::string longName = dir.File("f0000001.tif") + std::string(300, 'x');
  EXPECT_EQ(ZARNSetImageMultPage(longName.c_str(), 1, 1), zarn::kDisplayImageError);
}

TEST_F(ImageWindows, FileGoneAtPaintShowsErrorText) {
  const std::string file = dir.File("page.tif");
  WriteRandomPage(file, 320, 160);
  Frame(320, 200);
  ASSERT_EQ(ZARNStartImageWindow(frame, 1), 0);
  ASSERT_EQ(ZARNSetImageMultPage(file.c_str(), 1, 1), 0);
  ::unlink(file.c_str());
  Settle();
  const Histogram h = Colours();
  EXPECT_GT(h.count(platform::ui::kBlack), 0u);  // the text's ink
  // More than 57600 of the 64000 pixels are white: the error text covers only a small part.
  EXPECT_GT(h.at(platform::ui::kWhite), 320 * 200 * 9 / 10);
}

// The bilevel page at three zooms: the cells counted down give only the grays of their palette.
struct BilevelCase {
  const char* name;
  int clientWidth;
  // The only gray levels the paint may leave at this zoom.
  std::set<int> levels;
  // The fewest distinct levels that must appear, so a blank paint does not pass.
  size_t minDistinct;
};

class BilevelZoom : public ImageWindows, public ::testing::WithParamInterface<BilevelCase> {};

TEST_P(BilevelZoom, ShowsOnlyThePaletteGrays) {
  const BilevelCase& c = GetParam();
  WriteRandomPage(dir.File("page.tif"), 800, 400);
  // The page is 800 x 400 and the client is c.clientWidth x 400. 272, 544 and 800 are each
  // multiples of 16, so the output window uses the whole client width.
  Show(dir.File("page.tif"), c.clientWidth, 400);
  const Histogram h = Colours();
  std::set<int> seen;
  for (const auto& [colour, count] : h) {
    // A Colour packs 0xRRGGBB, as these shifts read it.
    const int r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
    ASSERT_TRUE(r == g && g == b) << std::hex << colour;
    EXPECT_TRUE(c.levels.count(r)) << "level " << r;
    seen.insert(r);
  }
  EXPECT_GE(seen.size(), c.minDistinct);
}

// 255 and the sixteen steps down from 240 to 0: 240, 224, ..., 16, 0, which gives 17 levels.
std::set<int> SeventeenGrays() {
  std::set<int> s{255};
  for (int i = 1; i <= 16; ++i) s.insert(256 - 16 * i);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Page800x400, BilevelZoom,
                         ::testing::Values(BilevelCase{"OneToThree", 272, SeventeenGrays(), 12},
                                           BilevelCase{"TwoToThree", 544, {255, 128, 64, 0}, 4},
                                           BilevelCase{"OneToOne", 800, {255, 0}, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImageWindows, EmptyViewPaintsWhite) {
  WriteRandomPage(dir.File("page.tif"), 160, 80);
  Show(dir.File("page.tif"), 320, 200);
  // With the view's width at zero, the paint has nothing to draw and leaves the window white.
  View().width = 0;
  ws->InvalidateRect(Image(), nullptr, false);
  Settle();
  EXPECT_EQ(Colours(), (Histogram{{platform::ui::kWhite, 320 * 200}}));
}

// JPEGs fitted to the window by the three strip painters.
struct JpegCase {
  const char* name;
  int channels;
  platform::ui::DisplayInfo::Colours display;
  // The bytes per pixel the slot must choose for this file and display.
  int bytesPerPixel;
};

class JpegPaint : public ImageWindows, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegPaint, FitsThePicture) {
  const JpegCase& c = GetParam();
  // This rebuilds the fixture's window system with the case's display colours.
  Make(c.display);
  // Left half red (or dark), right half blue (or light), a gradient downwards.
  WriteJpeg(dir.File("pic.jpg"), 320, 240, c.channels, [&](int x, int y, uint8_t* px) {
    if (c.channels == 1) {
      // At y = 120, the image row that window row 60 shows at half size, this gives 40 + 30 = 70
      // on the left and 160 + 30 = 190 on the right, which are the values the checks expect.
      px[0] = static_cast<uint8_t>(x < 160 ? 40 + y / 4 : 160 + y / 4);
    } else {
      px[0] = x < 160 ? 220 : 20;
      px[1] = static_cast<uint8_t>(y / 2);
      px[2] = x < 160 ? 20 : 220;
    }
  });
  Show(dir.File("pic.jpg"), 160, 120);
  // The zoom is in units of 2048 per pixel, so 1024 is half size: 320 x 240 fitted into 160 x 120.
  EXPECT_EQ(View().zoomX, 1024);
  EXPECT_EQ(ImageSlot(0).bytesPerPixel, c.bytesPerPixel);
  const platform::ui::Surface* fb = ws->Framebuffer(frame);
  const platform::ui::Rect r = ws->ClientRectInTopLevel(Image());
  auto pixel = [&](int x, int y) { return fb->Pixel(r.left + x, r.top + y); };
  // Window points (40, 60) and (120, 60) fall at image columns 80 and 240, one in each half.
  const platform::ui::Colour left = pixel(40, 60), right = pixel(120, 60);
  if (c.channels == 1) {
    // For gray the red byte equals the blue byte.
    EXPECT_EQ(left >> 16, left & 255);
    EXPECT_NEAR(static_cast<int>(left & 255), 40 + 30, 12);
    EXPECT_NEAR(static_cast<int>(right & 255), 160 + 30, 12);
  } else {
    EXPECT_GT(static_cast<int>(left >> 16), static_cast<int>(left & 255) + 100);    // red
    EXPECT_GT(static_cast<int>(right & 255), static_cast<int>(right >> 16) + 100);  // blue
  }
  const Histogram h = Colours();
  if (c.display == platform::ui::DisplayInfo::Colours::Palette256) {
    // A palette display gives at most 256 distinct colours.
    EXPECT_LE(h.size(), 256u);
  }
  // Less than 2% white (384 of 19200 pixels), so the picture fills the window.
  EXPECT_LT(h.count(platform::ui::kWhite) ? h.at(platform::ui::kWhite) : 0, 160 * 120 / 50);
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg320x240, JpegPaint,
    ::testing::Values(JpegCase{"ColourTrueColourRGB", 3, platform::ui::DisplayInfo::Colours::TrueColour, 3},
                      JpegCase{"GrayTrueColourGray", 1, platform::ui::DisplayInfo::Colours::TrueColour, 1},
                      JpegCase{"ColourPalette256Mapped", 3, platform::ui::DisplayInfo::Colours::Palette256,
                               3},
                      JpegCase{"GrayPalette256Gray", 1, platform::ui::DisplayInfo::Colours::Palette256, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// An 8-bit BMP is decoded to palette indexes and painted through the file's own palette.
TEST_F(ImageWindows, PalettedBmpPaintsThroughItsPalette) {
  const int w = 256, h = 64;
  // A DIB's palette (blue, green, red, 0) running from blue to red, and every row the indexes 0..255.
  std::vector<uint8_t> palette(1024), rows(static_cast<size_t>(w) * h);
  for (int i = 0; i < 256; ++i)
    palette[4 * i + 2] = static_cast<uint8_t>(i), palette[4 * i] = static_cast<uint8_t>(255 - i);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x);
  ASSERT_EQ(
      funcWriteDIBBMPImage(rows.data(), palette.data(), dir.File("pal.bmp").c_str(), w, h, w, 8, 200, 200),
      1);

  // The client is the image's own size, so window column x shows palette index x.
  Show(dir.File("pal.bmp"), 256, 64);
  EXPECT_EQ(View().decoderMode, 1024);
  EXPECT_EQ(ImageSlot(0).bytesPerPixel, 1);
  const platform::ui::Surface* fb = ws->Framebuffer(frame);
  const platform::ui::Rect r = ws->ClientRectInTopLevel(Image());
  EXPECT_TRUE(ImageSlot(0).decoded);
  for (int x : {0, 100, 255})
    EXPECT_EQ(fb->Pixel(r.left + x, r.top + 10), platform::ui::Rgb(x, 0, 255 - x)) << x;
}

TEST_F(ImageWindows, RubberBandZoomsAboveSevenPixelsAndRightClickRefits) {
  WriteRandomPage(dir.File("page.tif"), 800, 400);
  Show(dir.File("page.tif"), 400, 200);
  const int fitted = View().zoomX;

  // A 5-pixel drag is below the threshold, so the zoom is unchanged. The drag must still release
  // the mouse capture and the cursor confinement.
  hb->Drag(frame, At(50, 50), At(55, 55));
  Settle();
  EXPECT_EQ(View().zoomX, fitted);
  EXPECT_EQ(ws->GetCapture(), nullptr);
  EXPECT_TRUE(hb->Confinement().Empty());

  const Histogram before = Colours();
  // A 40-pixel box is large enough: the view zooms in, the page no longer fits across, and the
  // horizontal bar appears.
  hb->Drag(frame, At(50, 50), At(90, 90));
  Settle();
  EXPECT_GT(View().zoomX, fitted);
  EXPECT_TRUE(ws->IsScrollBarShown(Image(), platform::ui::SB_HORZ));
  EXPECT_NE(Colours(), before);

  // A right click returns to the fitted zoom and hides both bars.
  ws->InjectMouse(frame, At(10, 10), platform::ui::WM_RBUTTONDOWN);
  Settle();
  EXPECT_EQ(View().zoomX, fitted);
  EXPECT_FALSE(ws->IsScrollBarShown(Image(), platform::ui::SB_HORZ));
  EXPECT_FALSE(ws->IsScrollBarShown(Image(), platform::ui::SB_VERT));
}

TEST_F(ImageWindows, ScrollBarShownGivesRelayout) {
  WriteRandomPage(dir.File("page.tif"), 800, 400);
  Show(dir.File("page.tif"), 400, 200);
  const platform::ui::Rect before = ws->GetClientRect(Image());
  // The output width is the client width rounded down to a multiple of 16. The height is rounded
  // down to a multiple of 8, as checked below.
  EXPECT_EQ(View().windowWidth, before.Width() / 16 * 16);
  // 1:1 shows part of the page: both bars appear and the output window follows the smaller client area.
  codec::funcViewZoomToRect(&View(), 0, 0, 400, 200);
  ws->InvalidateRect(Image(), nullptr, false);
  Settle();
  const platform::ui::Rect after = ws->GetClientRect(Image());
  ASSERT_TRUE(ws->IsScrollBarShown(Image(), platform::ui::SB_HORZ));
  ASSERT_TRUE(ws->IsScrollBarShown(Image(), platform::ui::SB_VERT));
  EXPECT_LT(after.Width(), before.Width());
  EXPECT_EQ(View().windowWidth, after.Width() / 16 * 16);
  EXPECT_EQ(View().windowHeight, after.Height() / 8 * 8);
  // The visible source width follows from the zoom: at zoomX 2048 it equals windowWidth, and at
  // 1024 it is twice windowWidth.
  EXPECT_EQ(View().visibleWidth, View().windowWidth * 2048 / View().zoomX);
}

// Keys become scroll messages (Ctrl moves the page keys to the horizontal bar); the pan moves by a tenth
// of the window per line, half per page, and to the ends.
TEST_F(ImageWindows, KeysScrollThePan) {
  WriteRandomPage(dir.File("page.tif"), 1600, 800);
  Show(dir.File("page.tif"), 400, 200);
  // At 1:1 the 1600 x 800 page is four times the window, so both pans have room to move.
  codec::funcViewZoomToRect(&View(), 0, 0, 400, 200);  // 1:1
  ws->InvalidateRect(Image(), nullptr, false);
  Settle();
  ws->SetFocus(Image());
  // Read after the bars appear, because the steps are tenths and halves of the reduced window.
  const int w = View().windowWidth, h = View().windowHeight;
  auto key = [&](uint32_t vk, bool ctrl = false) {
    hb->Chord(ctrl, false, vk);
    Settle();
  };
  // Each step adds to the pan: right adds w / 10, down adds h / 10, Page Down adds h / 2, and
  // Ctrl+Page Down adds w / 2 to panX.
  key(platform::ui::VK_RIGHT);
  EXPECT_EQ(View().panX, w / 10);
  key(platform::ui::VK_DOWN);
  EXPECT_EQ(View().panY, h / 10);
  key(platform::ui::VK_NEXT);
  EXPECT_EQ(View().panY, h / 10 + h / 2);
  key(platform::ui::VK_NEXT, true);
  EXPECT_EQ(View().panX, w / 10 + w / 2);
  key(platform::ui::VK_END);
  // End moves panY to the last position, 800 - visibleHeight, and the vertical thumb shows the
  // same value.
  EXPECT_EQ(View().panY, 800 - View().visibleHeight);
  EXPECT_EQ(ws->GetScrollPos(Image(), platform::ui::SB_VERT), 800 - View().visibleHeight);
  // Ctrl+Home returns panX to 0 and leaves panY; Home then returns panY.
  key(platform::ui::VK_HOME, true);
  EXPECT_EQ(View().panX, 0);
  key(platform::ui::VK_HOME);
  EXPECT_EQ(View().panY, 0);
}

// The thumb position and the bars' positions by rotation.
struct RotationCase {
  int rotation;
  bool horizontal;
  const char* name;
};

class ThumbByRotation : public ImageWindows, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(ThumbByRotation, SetsPanAndShowsItBack) {
  const RotationCase& c = GetParam();
  WriteRandomPage(dir.File("page.tif"), 1600, 1600);
  Show(dir.File("page.tif"), 400, 400);
  codec::ImageView& v = View();
  v.rotation = c.rotation;
  // A 100 x 100 corner of the 1600 x 1600 page in a 400 x 400 client is 4:1, far larger than the
  // window both ways.
  codec::funcViewZoomToRect(&v, 0, 0, 100, 100);  // 4:1, both bars
  ws->InvalidateRect(Image(), nullptr, false);
  Settle();
  const int pos = 300;
  ws->SendMessage(Image(), c.horizontal ? platform::ui::WM_HSCROLL : platform::ui::WM_VSCROLL,
                  platform::ui::MakeWParam(platform::ui::SB_THUMBPOSITION, pos));
  Settle();
  // How far each pan can go past the visible part.
  const int restX = v.width - v.visibleWidth, restY = v.length - v.visibleHeight;
  // Which pan the bar moves and whether it runs backwards, by rotation.
  const bool movesX = c.horizontal ? (c.rotation % 2 == 0) : (c.rotation % 2 == 1);
  const bool reversed =
      c.horizontal ? (c.rotation == 1 || c.rotation == 2) : (c.rotation == 2 || c.rotation == 3);
  const int expected = reversed ? (movesX ? restX : restY) - pos : pos;
  EXPECT_EQ(movesX ? v.panX : v.panY, expected);
  // Whatever the rotation, the bar shows the position that was sent.
  EXPECT_EQ(ws->GetScrollPos(Image(), c.horizontal ? platform::ui::SB_HORZ : platform::ui::SB_VERT), pos);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, ThumbByRotation,
    ::testing::Values(RotationCase{0, true, "R0Horizontal"}, RotationCase{0, false, "R0Vertical"},
                      RotationCase{1, true, "R1Horizontal"}, RotationCase{1, false, "R1Vertical"},
                      RotationCase{2, true, "R2Horizontal"}, RotationCase{2, false, "R2Vertical"},
                      RotationCase{3, true, "R3Horizontal"}, RotationCase{3, false, "R3Vertical"}),
    [](const auto& row) { return std::string(row.param.name); });

// A JPEG taller than the 256 strips hold: the rows beyond are dropped, the rest painted.
TEST_F(ImageWindows, TallJpegPaintsWithinTheStrips) {
  // Rows before 4096 are black and the rest white, so only black rows should remain.
  WriteJpeg(dir.File("tall.jpg"), 64, 5000, 1, [](int, int y, uint8_t* px) { *px = y < 4096 ? 0 : 255; });
  Show(dir.File("tall.jpg"), 160, 400);
  ASSERT_TRUE(ImageSlot(0).decoded);
  // Each strip holds 16 rows (see StoreCallbacksClampRowsAndLength), so 256 strips hold 4096 rows,
  // and the view's length is cut to that.
  EXPECT_EQ(ImageSlot(0).strips.size(), 256u);
  EXPECT_EQ(View().length, 4096);
  const Histogram h = Colours();
  // The map is ordered by colour value, so its first key is the darkest gray present.
  EXPECT_GT(h.begin()->second, 0);
  EXPECT_LE(h.begin()->first & 255, 8u);  // dark ink painted
}

// A band wider than the image, or rows beyond the strips, are cut to the strips.
TEST_F(ImageWindows, StoreCallbacksClampRowsAndLength) {
  DisplaySlot slot;
  // 10 RGB pixels per row.
  slot.stripRowBytes = 10 * 3;
  for (int i = 0; i < 2; ++i)
    slot.strips.emplace_back(new uint8_t[slot.stripRowBytes * kSlotStripRows + 32]());
  std::vector<uint8_t> rows(64 * 3 * 40, 0xAB);
  // The store callbacks write into whichever slot is set here, so it is cleared again before the
  // test ends.
  SetSlotBeingFilled(&slot);
  // The band is 64 pixels by 40 rows, and only 10 pixels and the two strips' rows are kept. The
  // call still returns 0.
  EXPECT_EQ(cbSlotStoreRowsRGB(0, 0, 64, 40, rows.data(), 0), 0);       // wider and taller than the strips
  // Rows 4096..4100 lie past the strips: nothing is written, and the call still returns 0.
  EXPECT_EQ(cbSlotStoreRowsRGB(0, 4096, 10, 4100, rows.data(), 0), 0);  // beyond 4096 rows
  EXPECT_EQ(cbSlotStoreRows8(12, 0, 20, 2, rows.data(), 0), 0);         // starts past a 1-byte row of 30
  SetSlotBeingFilled(nullptr);
  // The last byte of row 15 in strip 1 (row 31 overall) was filled by the first band.
  EXPECT_EQ(slot.strips[1][slot.stripRowBytes * 15 + 29], 0xAB);
  // The spare bytes just past the 16 rows are still zero.
  EXPECT_EQ(slot.strips[1][slot.stripRowBytes * 16], 0);  // the 32 spare bytes untouched
}

TEST_F(ImageWindows, TwoWindowsShowTwoFiles) {
  WriteRandomPage(dir.File("front.tif"), 800, 400);
  // A gray ramp across x, so window 2 shows many levels.
  WriteJpeg(dir.File("rear.jpg"), 320, 160, 1,
            [](int x, int, uint8_t* px) { *px = static_cast<uint8_t>(x); });
  Frame(400, 200);
  ASSERT_EQ(ZARNStartImageWindow(frame, 1), 0);
  ASSERT_EQ(ZARNStartImageWindow(frame, 2), 0);
  EXPECT_EQ(ZARNSetImageMultPage(dir.File("front.tif").c_str(), 1, 1), 0);
  EXPECT_EQ(ZARNSetImageMultPage(dir.File("rear.jpg").c_str(), 1, 2), 0);
  Settle();
  // Slot 1 belongs to window 2, and its JPEG is decoded into strips.
  EXPECT_TRUE(ImageSlot(1).decoded);
  EXPECT_GT(Colours(2).size(), 50u);
  EXPECT_EQ(ZARNCloseImageWindow(2), 0);
  // Closing a window releases its strips.
  EXPECT_TRUE(ImageSlot(1).strips.empty());
}

// A display whose answer runs out of memory at the chosen later question (-1: never).
class OutOfMemoryDisplay final : public platform::ui::Backend {
 public:
  platform::ui::DisplayInfo Display() const override {
    // When the countdown reaches 0, this call throws and the countdown goes to -1, so every later
    // call succeeds.
    if (failIn == 0) {
      failIn = -1;
      throw std::bad_alloc();
    }
    if (failIn > 0) --failIn;
    return {1280, 1024};
  }
  void WaitInput(int) override {}
  void Wake() override {}
  // Mutable because Display() is const yet counts down.
  mutable int failIn = -1;
};

TEST_F(ImageWindows, AStartThatRunsOutOfMemoryLeavesNothingBehindAndCanBeRetried) {
  auto display = std::make_unique<OutOfMemoryDisplay>();
  OutOfMemoryDisplay& d = *display;
  hb = nullptr;
  Make(std::move(display));
  Frame(320, 200);
  int failures = 0;
  // Round n fails the nth Display() call made during the start, counting from 0.
  for (int question = 0; question < 100; ++question) {
    SCOPED_TRACE(question);
    d.failIn = question;
    const int result = ZARNStartImageWindow(frame, 1);
    // No throw happened this round. A countdown that ended at 0 without another call also counts
    // as no throw.
    if (d.failIn != -1) {  // the start asked fewer questions: every failure has been tried
      d.failIn = -1;
      EXPECT_EQ(result, 0);
      break;
    }
    ++failures;
    EXPECT_EQ(result, zarn::kAllocError);
    // After each failure: the creating slot is released, no child is left, a retry succeeds, and
    // the window is closed again for the next round.
    EXPECT_EQ(windows::State().creating, -1) << "messages would still be steered to the slot";
    EXPECT_TRUE(ws->Children(frame).empty()) << "a half-made window was left";
    EXPECT_EQ(ZARNStartImageWindow(frame, 1), 0) << "the failed start left the slot taken";
    EXPECT_TRUE(ws->IsWindow(Image()));
    EXPECT_EQ(ZARNCloseImageWindow(1), 0);
  }
  // The start must have been interrupted at more than one point.
  EXPECT_GT(failures, 1);
}

}  // namespace
}  // namespace imaging
