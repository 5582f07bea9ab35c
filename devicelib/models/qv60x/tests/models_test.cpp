// The first-series template and models against the simulated QV600 and QV605: start-up over the
// mechanical blocks, the scan configuration file, status words, a document's events in one poll tick
// with the code line of a synthetic cheque, images per depth and resolution, faults, and the mechanical
// configuration stored and recalled.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "device/event_table.h"
#include "platform/byte_order.h"
#include "platform/ini.h"
#include "qv6/qv60x/qv60x_models.h"
#include "sim/documents/document_stack.h"
#include "sim/micr/sample_format.h"
#include "sim/qv60x_feed_format.h"
#include "sim_bulk.h"
#include "testkit/support/scratch_dir.h"

namespace qv6 {
namespace {

using Bytes = std::vector<uint8_t>;

// Events and their values land in parallel vectors, entry i of values belonging to entry i of
// events. Every access in the callback and the fixture takes the mutex first, so a reader never
// sees one vector grown without the other.
struct Recorded {
  std::mutex mutex;
  std::vector<int> events;
  std::vector<intptr_t> values;
};
// A function-local static, built on the first call, so the plain callback below and the fixture
// share one record.
Recorded& TheRecord() {
  static Recorded r;
  return r;
}
// Bound to events 2 through 6 with a null context. It keeps calls in arrival order, so a test can
// compare the whole sequence a tick raised and look up the value passed with an event.
void OnEvent(int event, intptr_t value) {
  std::lock_guard lock(TheRecord().mutex);
  TheRecord().events.push_back(event);
  TheRecord().values.push_back(value);
}

// Looks for the format whose series string is exactly "QV600, QV605". If none matches, the first
// listed format is used instead.
const sim::micr::SeriesFormat& FirstSeriesSamples() {
  for (const auto& f : sim::micr::SeriesFormats()) {
    if (std::string(f.series) == "QV600, QV605") return f;
  }
  return sim::micr::SeriesFormats().front();
}

// A cheque from the stack: its code line and samples in the first series' format, and raw sensor lines
// with the document bright on the document side of each sensor (the front's high-pixel end, the rear's
// low-pixel end) and dark beyond.
sim::FirstSeriesDocument MakeDocument(uint32_t seed, std::string* codeLine, int lines = 1200,
                                      int documentPixels = 520) {
  sim::documents::DocumentStack stack(seed);
  stack.AddCheque();
  auto doc = stack.Pop();
  *codeLine = doc->codeLine;
  sim::FirstSeriesDocument d;
  d.samples = doc->MagneticBytes(FirstSeriesSamples());
  d.lineCount = lines;
  for (int side = 0; side < 2; ++side) {
    Bytes& out = d.lines[static_cast<size_t>(side)];
    // Each side starts with every pixel of every line at level 10, the dark background: lines *
    // kPixels bytes in all.
    out.assign(static_cast<size_t>(lines) * sim::Qv60xDevice::kPixels, 10);
    for (int l = 0; l < lines; ++l) {
      for (int p = 0; p < documentPixels; ++p) {
        // The front (side 0) puts the document at the high end of the sensor, pixel kPixels - 1 -
        // p; the rear puts it at pixel p. With the default 520 document pixels, the rest of each
        // line stays dark.
        const int pixel = side == 0 ? sim::Qv60xDevice::kPixels - 1 - p : p;
        out[static_cast<size_t>(l) * sim::Qv60xDevice::kPixels + static_cast<size_t>(pixel)] =
            static_cast<uint8_t>(160 + (l + p) % 64);
      }
    }
  }
  return d;
}

class FirstSeriesModels : public testing::SimBulkTest {
 protected:
  // Each test starts with an empty record, binds OnEvent to events 2 to 6 and sets the table's
  // mode to 1.
  void SetUp() override {
    SimBulkTest::SetUp();
    std::lock_guard lock(TheRecord().mutex);
    TheRecord().events.clear();
    TheRecord().values.clear();
    for (int e = 2; e <= 6; ++e) events_.Set(e, &OnEvent, nullptr);
    events_.SetMode(1);
  }
  // Attaches the simulated model first and builds the model on the fixture's transport. It binds
  // the event table before start-up and expects start-up to return 1; tests that need start-up to
  // fail build their model without this.
  template <class Model>
  std::unique_ptr<Model> Connect(sim::Model model) {
    Attach(model);
    auto m = std::make_unique<Model>(transport_);
    m->BindEvents(&events_);
    EXPECT_EQ(m->StartUp(ModelStartUp{}), 1);
    return m;
  }
  // Every body goes under the one section header "[QV600 CONFIG]", so callers pass only key lines.
  // Each call overwrites scan.ini and returns its path.
  std::string WriteConfig(const std::string& body) {
    dir_.Write("scan.ini", "[QV600 CONFIG]\n" + body);
    return dir_.File("scan.ini");
  }
  // A copy taken under the lock, so comparisons run on a snapshot.
  std::vector<int> Events() {
    std::lock_guard lock(TheRecord().mutex);
    return TheRecord().events;
  }
  void ClearEvents() {
    std::lock_guard lock(TheRecord().mutex);
    TheRecord().events.clear();
    TheRecord().values.clear();
  }
  // Returns the value passed with the first occurrence of the event, or 0 when it was not raised.
  // For the code-line and image events, 0 reads as a null pointer.
  intptr_t ValueOf(int event) {
    std::lock_guard lock(TheRecord().mutex);
    for (size_t i = 0; i < TheRecord().events.size(); ++i) {
      if (TheRecord().events[i] == event) return TheRecord().values[i];
    }
    return 0;
  }
  // One host poll. The && skips PollStatus when the link check fails, and the result is 1 only
  // when both calls succeed.
  int Tick(DeviceModel& m) { return m.LinkCheck() && m.PollStatus(); }

  EventTable events_;
  testkit::ScratchDir dir_{"qv60x_models"};
};

// Refusing any one of the six blocks in turn makes QV605 start-up return 0.
TEST_F(FirstSeriesModels, StartUpFailsWhenAMechanicalBlockCannotBeRead) {
  for (uint8_t block : {64, 71, 75, 76, 87, 88}) {
    SCOPED_TRACE(block);
    Attach(sim::Model::kQv605);
    device_->SetBlockReadRefused(block, true);
    Qv605 m(transport_);
    EXPECT_EQ(m.StartUp(ModelStartUp{}), 0);
    // Closing the transport and resetting the registry and the bulk layer lets the next Attach
    // start from a fresh simulated device.
    transport_.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
  }
  Attach(sim::Model::kQv600);
  device_->SetBlockReadRefused(76, true);  // the QV600 has no colour tables to read
  Qv600 m(transport_);
  EXPECT_EQ(m.StartUp(ModelStartUp{}), 1);
}

TEST_F(FirstSeriesModels, ConstructorsSwitchFeedingOff) {
  Attach(sim::Model::kQv600);
  // Drains what was sent so far, so the next call sees only the commands from the constructor and
  // destructor inside the braces.
  NewCommands();
  { Qv600 m(transport_); }
  EXPECT_EQ(NewCommands(), (std::vector<Bytes>{{15, 1, 0, 0, 0}, {15, 1, 0, 0, 0}}));
  { Qv605 m(transport_); }
  // QV605 differs from QV600 only in the third byte of its first command.
  EXPECT_EQ(NewCommands(), (std::vector<Bytes>{{15, 1, 1, 0, 0}, {15, 1, 0, 0, 0}}));
}

TEST_F(FirstSeriesModels, ScanConfigurationRulesAndWriteBack) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  // Out-of-range values are replaced: parity 5 becomes 0, font -1 becomes 2, intensity 9 becomes
  // 4, baud 1234 becomes 38400 and stop bits 3 become 2. GrayLevels=16 gives grey code 1.
  const std::string file = WriteConfig(
      "RS232 Parity=5\nMICR Font=-1\nPRINTER Intensity=9\nFRONT_IMG GrayLevels=16\nMICR Save Samples=1\n"
      "FRONT_IMG Resolution=100\nFRONT_IMG Bottom=100\nFRONT_IMG Scan IniPos=7\nREAR_IMG Resolution=200\n"
      "AUXFRONT_IMG GrayLevels=2\nAUXREAR_IMG Contrast=180\nRS232 BaudeRate=1234\nRS232 StopBits=3\n");
  ASSERT_EQ(m->InitDeviceFromFile(file.c_str(), nullptr), 1);
  const qv60x::ScanConfig& c = m->scanConfig();
  EXPECT_EQ(c.parity, 0);
  EXPECT_EQ(c.micrFont, 2);
  EXPECT_EQ(c.printerIntensity, 4);
  EXPECT_EQ(c.front.greyCode, 1);
  EXPECT_EQ(c.rear.resolution, 100);  // the rear and auxiliary sides scan like the front
  EXPECT_EQ(c.auxFront.greyCode, 1);
  // Bottom and start position follow the front's keys, while the contrast comes from the auxiliary
  // rear's own key.
  EXPECT_EQ(c.auxRear.bottom, 100);
  EXPECT_EQ(c.auxRear.iniPos, 7);
  EXPECT_EQ(c.auxRear.contrast, 180);
  EXPECT_EQ(c.baudRate, 38400);
  EXPECT_EQ(c.stopBits, 2);
  char value[64];
  auto get = [&](const char* key) {
    platform::GetPrivateProfileStringA("QV600 CONFIG", key, "<none>", value, sizeof value, file.c_str());
    return std::string(value);
  };
  EXPECT_EQ(get("FRONT_IMG GrayLevels"), "16");
  // Write-back stores the corrected values: parity 0 replaces 5, and below, rear resolution 100
  // replaces 200. GrayLevels 16 and the auxiliary front's 2 stay as read.
  EXPECT_EQ(get("RS232 Parity"), "0");
  EXPECT_EQ(get("MICR Save Samples"), "1");  // read, not written: the file keeps what it had
  EXPECT_EQ(get("AUXFRONT_IMG GrayLevels"), "2");
  EXPECT_EQ(get("AUXREAR_IMG Contrast"), "180");
  // Keys absent from the input are added: the auxiliary front's Enable as 1, and the printer font
  // with an empty value.
  EXPECT_EQ(get("AUXFRONT_IMG Enable"), "1");
  EXPECT_EQ(get("REAR_IMG Resolution"), "100");
  EXPECT_EQ(get("PRINTER Font 12dot"), "");
}

TEST_F(FirstSeriesModels, PrepareScanWritesTheSettingsBlocksInOrder) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  const std::string file = WriteConfig("FRONT_IMG Bottom=0\nFRONT_IMG Top=1000\n");
  // Drains the start-up commands, so only those of the scan preparation are counted.
  NewCommands();
  ASSERT_EQ(m->InitDeviceFromFile(file.c_str(), nullptr), 1);
  std::vector<int> blocks;
  for (const Bytes& b : NewCommands()) {
    // Commands whose first byte is 9 carry a settings block number in their second byte.
    if (b[0] == 9) blocks.push_back(b[1]);
  }
  EXPECT_EQ(blocks, (std::vector<int>{32, 37, 33, 38, 34, 35, 36}));
  // 100 mm at 200 dpi: pixel 787, rounded up to even.
  const Bytes front = device_->Block(32);
  ASSERT_EQ(front.size(), 28u);
  // Top=1000 is in tenths of a millimetre. The end pixel sits big-endian at bytes 14 to 17 of the
  // 28-byte block.
  EXPECT_EQ(platform::bytes::GetBe32(&front[14]), 788u);
  EXPECT_EQ(front[0] >> 4 & 7, 2);  // depth code 2: 256 levels
}

TEST_F(FirstSeriesModels, StatusWordsInEachEventMode) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("").c_str(), nullptr), 1);
  // Status words 0, 1, 3 and 8 are set on the simulator; the model composes them into one status
  // and an error count.
  device_->SetStatusWord(0, 0x0211);
  device_->SetStatusWord(1, 0x0003);
  device_->SetStatusWord(3, 0x4);
  device_->SetStatusWord(8, 2);
  int status = 0, errors = 0;
  m->SetEventMode(0);
  ASSERT_EQ(m->GetStatus(&status, &errors), 1);
  // In event mode 0, the status carries bit 31, word 0's 0x0211 unchanged and the three flags
  // 0x100000, 0x200000 and 0x400000. The error count equals word 1.
  EXPECT_EQ(static_cast<uint32_t>(status), 0x80000000u | 0x0211u | 0x100000u | 0x200000u | 0x400000u);
  EXPECT_EQ(errors, 3);
  m->SetEventMode(1);
  const Bytes serial(5, 'x');
  device_->PushSerialInput(serial);
  ASSERT_EQ(m->GetStatus(&status, &errors), 1);
  // In mode 1, with five serial bytes waiting, those three flags are absent and 0x800000 is set.
  EXPECT_EQ(static_cast<uint32_t>(status), 0x80000000u | 0x0211u | 0x800000u);
}

TEST_F(FirstSeriesModels, SerialRingKeepsTheNewestBytes) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  // Bytes 0 to 255 repeat over 700 bytes. The second burst adds 100 to each byte, so the two
  // bursts differ byte for byte.
  Bytes burst(700);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i);
  int status = 0, errors = 0;
  device_->PushSerialInput(burst);
  // GetStatus takes the waiting serial bytes into the model's ring: 1400 bytes over the two calls.
  ASSERT_EQ(m->GetStatus(&status, &errors), 1);
  for (auto& b : burst) b = static_cast<uint8_t>(b + 100);
  device_->PushSerialInput(burst);
  ASSERT_EQ(m->GetStatus(&status, &errors), 1);
  Bytes out(2000);
  int count = static_cast<int>(out.size());
  ASSERT_EQ(m->Rs232Rx(out.data(), &count), 1);
  // Only 1023 bytes come back, fewer than the 2000 allowed: the 377 oldest of the 1400 are gone.
  ASSERT_EQ(count, 1023);
  EXPECT_EQ(out[1022], burst.back());
  // The second burst fills positions 323 to 1022, so the 323 bytes before it are the tail of the
  // first burst.
  EXPECT_EQ(out[1022 - 699], burst.front());
  count = -5;  // a negative capacity reads nothing
  EXPECT_EQ(m->Rs232Rx(out.data(), &count), 1);
  EXPECT_EQ(count, 0);
}

// One row of the image test: the model, the scan configuration body, the bit count expected in
// each DIB header, and the resolution the width follows.
struct ImageCase {
  const char* name;
  sim::Model model;
  const char* config;
  int bitCount;
  int dpi;
};

class DocumentCycle : public FirstSeriesModels, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(DocumentCycle, EventsOnceWithCodeLineAndImages) {
  const ImageCase& c = GetParam();
  // Both models are driven through the shared template base, so the same calls serve either.
  std::unique_ptr<ScannerDeviceTemplate> m;
  if (c.model == sim::Model::kQv600)
    m = Connect<Qv600>(c.model);
  else
    m = Connect<Qv605>(c.model);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig(c.config).c_str(), nullptr), 1);
  m->SetEventMode(1);
  std::string codeLine;
  device_->QueueDocument(MakeDocument(7, &codeLine));
  ASSERT_EQ(m->EnableScan(1), 1);
  // Clearing after EnableScan leaves only what the next tick raises.
  ClearEvents();
  ASSERT_EQ(Tick(*m), 1);
  // One tick raises 6, then the code line as 3, the front and rear images as 4 and 5, and the
  // status change as 2, each once.
  EXPECT_EQ(Events(), (std::vector<int>{6, 3, 4, 5, 2}));
  const char* line = reinterpret_cast<const char*>(ValueOf(3));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), codeLine);
  for (int side = 0; side < 2; ++side) {
    // Events 4 and 5 carry pointers to the front and rear DIBs. In the BITMAPINFOHEADER, offset 14
    // is biBitCount and offset 4 is biWidth.
    const auto* dib = static_cast<const uint8_t*>(reinterpret_cast<void*>(ValueOf(4 + side)));
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(platform::bytes::GetLe16(dib + 14), c.bitCount);
    // Cropped to the document across the sensor (at most the window), the lines along it.
    const int width = static_cast<int>(platform::bytes::GetLe32(dib + 4));
    // The 1200 sensor lines become the width: 1200 at 200 dpi, and 1200 * 100 / 200 = 600 at 100
    // dpi.
    EXPECT_EQ(width, 1200 * c.dpi / 200);
  }
  // Serial bytes after the document change the status again but bring no second delivery.
  const Bytes serial(3, 'z');
  device_->PushSerialInput(serial);
  ClearEvents();
  ASSERT_EQ(Tick(*m), 1);
  EXPECT_EQ(Events(), (std::vector<int>{2}));
}

// Each instantiation is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(
    Depths, DocumentCycle,
    ::testing::Values(ImageCase{"Qv600Grey200", sim::Model::kQv600, "", 8, 200},
                      ImageCase{"Qv600Sixteen200", sim::Model::kQv600, "FRONT_IMG GrayLevels=16\n", 4, 200},
                      ImageCase{"Qv600Grey100", sim::Model::kQv600, "FRONT_IMG Resolution=100\n", 8, 100},
                      ImageCase{"Qv605Grey200", sim::Model::kQv605, "", 8, 200},
                      ImageCase{"Qv605Grey100", sim::Model::kQv605, "FRONT_IMG Resolution=100\n", 8, 100},
                      ImageCase{"Qv605Colour200", sim::Model::kQv605, "FRONT_IMG Color=1\n", 24, 200},
                      ImageCase{"Qv605Colour100", sim::Model::kQv605,
                                "FRONT_IMG Color=1\nFRONT_IMG Resolution=100\n", 24, 100}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FirstSeriesModels, CroppingOffGivesTheFrontEventRightAfterItsRead) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  // With cropping and MICR off, no code-line event is raised, and image event 4 follows event 6
  // directly.
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("CROP_IMAGE Enable=0\nMICR Enable=0\n").c_str(), nullptr), 1);
  m->SetEventMode(1);
  std::string codeLine;
  device_->QueueDocument(MakeDocument(3, &codeLine));
  ASSERT_EQ(m->EnableScan(1), 1);
  ClearEvents();
  ASSERT_EQ(Tick(*m), 1);
  EXPECT_EQ(Events(), (std::vector<int>{6, 4, 5, 2}));
}

TEST_F(FirstSeriesModels, BlackAndWhiteSidesStayUnreadWithoutEvents) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  // With two grey levels, neither side's image is read, so there is no event 4 or 5; the code line
  // still arrives.
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("FRONT_IMG GrayLevels=2\n").c_str(), nullptr), 1);
  m->SetEventMode(1);
  std::string codeLine;
  device_->QueueDocument(MakeDocument(3, &codeLine));
  ASSERT_EQ(m->EnableScan(1), 1);
  ClearEvents();
  ASSERT_EQ(Tick(*m), 1);
  EXPECT_EQ(Events(), (std::vector<int>{6, 3, 2}));
  EXPECT_EQ(m->GetFrontImageDIBPtr(), nullptr);
}

TEST_F(FirstSeriesModels, EventModeZeroGettersFetchThemselves) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("").c_str(), nullptr), 1);
  // Mode 0 and no tick: after EnableScan, each getter fetches its own data from the scanner.
  m->SetEventMode(0);
  std::string codeLine;
  device_->QueueDocument(MakeDocument(11, &codeLine));
  ASSERT_EQ(m->EnableScan(1), 1);
  const char* line = m->GetMicrCodelinePtr();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), codeLine);
  EXPECT_NE(m->GetFrontImageDIBPtr(), nullptr);
  EXPECT_NE(m->GetRearImageDIBPtr(), nullptr);
}

TEST_F(FirstSeriesModels, JamAndDoubleFeedRaiseOnlyTheStatusChange) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("").c_str(), nullptr), 1);
  m->SetEventMode(1);
  std::string codeLine;
  for (bool jam : {true, false}) {
    SCOPED_TRACE(jam ? "jam" : "double feed");
    sim::FirstSeriesDocument bad = MakeDocument(5, &codeLine);
    (jam ? bad.jam : bad.doubleFeed) = true;
    device_->QueueDocument(bad);
    ASSERT_EQ(m->EnableScan(1), 1);
    ClearEvents();
    ASSERT_EQ(Tick(*m), 1);
    // A faulty document raises only the status change: no document event, code line or image.
    EXPECT_EQ(Events(), (std::vector<int>{2}));
    int status = 0, errors = 0;
    ASSERT_EQ(m->GetStatus(&status, &errors), 1);
    EXPECT_TRUE(status & (jam ? sim::Qv60xDevice::kJam : sim::Qv60xDevice::kDoubleFeed));
    EXPECT_NE(errors, 0);
    // Clearing the errors lets the next iteration, and the clean document after the loop, scan.
    ASSERT_EQ(m->ClearErrors(), 1);
  }
  device_->QueueDocument(MakeDocument(6, &codeLine));
  ASSERT_EQ(m->EnableScan(1), 1);
  ClearEvents();
  ASSERT_EQ(Tick(*m), 1);
  // After both faults, a whole document gives the full sequence again.
  EXPECT_EQ(Events(), (std::vector<int>{6, 3, 4, 5, 2}));
}

TEST_F(FirstSeriesModels, ImageTotalIsCappedAndShortDataBuildsOnlyWholeLines) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("CROP_IMAGE Enable=0\n").c_str(), nullptr), 1);
  m->SetEventMode(1);
  std::string codeLine;
  // 65535 lines of 832 bytes would be about 54 MB; the document itself has only 1200 lines.
  sim::FirstSeriesDocument d = MakeDocument(9, &codeLine);
  device_->QueueDocument(d);
  ASSERT_EQ(m->EnableScan(1), 1);
  // Status word 6 at 0xFFFF claims 65535 lines for the image.
  device_->SetStatusWord(6, 0xFFFF);
  ASSERT_EQ(Tick(*m), 1);
  // The request made is the cap, not 65535 lines.
  EXPECT_EQ(m->lastImageRequest(), qv60x::kQv600ImageCap);
  // Without cropping, the width is the number of lines the document actually had.
  EXPECT_EQ(m->image(0).GetWidth(), 1200);
}

TEST_F(FirstSeriesModels, ReadNewImageEncodesItsWindowFromTenthsOfAMillimetre) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("CROP_IMAGE Enable=0\n").c_str(), nullptr), 1);
  // Mode 0, so the image is taken through the getter rather than delivered by events.
  m->SetEventMode(0);
  // A position of 200 tenths is 20 mm, and 20 / 25.4 * 200 ≈ 157.4 pixels at 200 dpi. A position
  // of -300 is 30 mm, about 236 pixels, and 832 - 236 = 596.
  struct Case {
    int startPos, endPos;
    uint32_t start, end;  // sensor pixels at 200 dpi, 832 valid
  } cases[] = {
      {200, 600, 156, 472},  // 157.4 down to even, 472.4 up to even
      {-300, 0, 596, 832},   // counted back from the last valid pixel; an end not above the start
      {1200, 2000, 0, 832},  // beyond the valid pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startPos);
    std::string codeLine;
    device_->QueueDocument(MakeDocument(13, &codeLine));
    ASSERT_EQ(m->EnableScan(1), 1);
    int status = 0, errors = 0;
    ASSERT_EQ(m->GetStatus(&status, &errors), 1);
    // The last two values are the window's start and end in tenths of a millimetre.
    ASSERT_EQ(m->ReadNewImage({0, 2, 0, 200, 0, 0, c.startPos, c.endPos}), 1);
    for (uint8_t block : {32, 37}) {
      // Blocks 32 and 37 both get the same window: start at bytes 10 to 13 and end at bytes 14 to
      // 17, big-endian.
      const Bytes b = device_->Block(block);
      ASSERT_EQ(b.size(), 28u);
      EXPECT_EQ(platform::bytes::GetBe32(&b[10]), c.start) << int{block};
      EXPECT_EQ(platform::bytes::GetBe32(&b[14]), c.end) << int{block};
    }
    // The scanner sends the window it was given, one image row per window pixel.
    EXPECT_EQ(m->image(0).GetHeight(), static_cast<int>(c.end - c.start));
    // The host takes the image it asked for (without events, through the getter): done with the document,
    // it may enable for the next.
    EXPECT_NE(m->GetFrontImageDIBPtr(), nullptr);
    // Ejecting ends the document, so the next case can queue and enable another.
    m->EjectDocument(0);
  }
}

// Bytes per line fit 8, 2 and 1 pixels per byte at depths 0, 1 and 2, rounded up to a multiple of
// 64. For example, 832 pixels at depth 0 are 104 bytes, rounded up to 128; at 100 dpi, 416 pixels
// at depth 1 are 208 bytes, rounded up to 256.
TEST(Qv600Lines, BytesPerLineAndLinesPerDepthAndResolution) {
  struct Case {
    int depth, dpi, w6;
    uint32_t bytes, lines;
  } cases[] = {{0, 200, 1203, 128, 1200}, {1, 200, 1203, 448, 1202}, {2, 200, 1203, 832, 1203},
               {0, 100, 1203, 64, 601},   {1, 100, 1203, 256, 601},  {2, 100, 1203, 448, 601}};
  for (const Case& c : cases) {
    // Line counts are given per case: from 1203 at 200 dpi, 1200, 1202 and 1203 by depth; at 100
    // dpi, 601 for each depth.
    const qv60x::LineGeometry g = qv60x::Qv600Lines(832, c.depth, c.dpi, c.w6);
    EXPECT_EQ(g.bytesPerLine, c.bytes) << c.depth << " " << c.dpi;
    EXPECT_EQ(g.lines, c.lines) << c.depth << " " << c.dpi;
  }
  // Colour: three planes each rounded up to 64 bytes.
  EXPECT_EQ(qv60x::Qv605Lines(800, 3, 200, false, 10).bytesPerLine, 2496u);
  // At 200 dpi, 800 pixels round up to 832 bytes per plane, and 3 × 832 = 2496. At 100 dpi, 400
  // round up to 448 per plane.
  EXPECT_EQ(qv60x::Qv605Lines(800, 3, 100, false, 10).bytesPerLine, 3u * 448u);
  // Depth 4 gives no line size.
  EXPECT_EQ(qv60x::Qv605Lines(832, 4, 200, false, 10).bytesPerLine, 0u);
}

TEST_F(FirstSeriesModels, MechanicalIniRulesAndWriteBack) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  dir_.Write("mech.ini",
             "[SCAN]\nPath Length=300\n[FRONT IMG MODULE]\nPosition=333\n[ADC FRONT]\nOffset=-5\n"
             "[ADC REAR]\nOffset=40\nGain=70\n[MICR HEAD]\nPosition=101\n[MOTOR]\nAccel.#03 Speed=77\n");
  const std::string file = dir_.File("mech.ini");
  ASSERT_EQ(m->SetMechConfig(file.c_str(), 1), 1);
  EXPECT_EQ(device_->Block(64)[11], 333 - 256);  // above the path length: the default
  // The front ADC offset -5 is written into block 66 as 37 and read back below as -5.
  EXPECT_EQ(device_->Block(66)[1], 37);
  // The rear offset 40 and gain 70 land in block 67 as 31 and 63, and the offset reads back as 31.
  EXPECT_EQ(device_->Block(67)[1], 31);
  EXPECT_EQ(device_->Block(67)[4], 63);
  // With a second argument of 1, the written block also reaches the device's stored copy.
  EXPECT_EQ(device_->StoredBlock(66), device_->Block(66));
  const std::string out = dir_.File("out.ini");
  // Reads back into a file that does not exist yet, which the section-order checks below depend
  // on.
  ASSERT_EQ(m->GetMechConfig(out.c_str(), 1), 1);
  EXPECT_EQ(platform::GetPrivateProfileIntA("ADC FRONT", "Offset", 99, out.c_str()), -5);
  EXPECT_EQ(platform::GetPrivateProfileIntA("ADC REAR", "Offset", 99, out.c_str()), 31);
  // The MICR head position and the motor speed make the round trip unchanged.
  EXPECT_EQ(platform::GetPrivateProfileIntA("MICR HEAD", "Position", 0, out.c_str()), 101);
  EXPECT_EQ(platform::GetPrivateProfileIntA("MOTOR", "Accel.#03 Speed", 0, out.c_str()), 77);
  // A new file has its sections in the table's order.
  const std::string text = dir_.Read("out.ini");
  EXPECT_LT(text.find("[REAR IMG MODULE]"), text.find("[ADC FRONT]"));
  EXPECT_LT(text.find("[ADC REAR]"), text.find("[MICR HEAD]"));
  EXPECT_LT(text.find("[PRINTER]"), text.find("[MOTOR]"));
}

TEST_F(FirstSeriesModels, EndorsementBlockColumnsAndWidthChecks) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  // Three columns, twelve rows of 4 bytes: column 0 inked on every row, column 2 on rows 0 and 11.
  Bytes bits(12 * 4, 0);
  // Byte 0 of each 4-byte row holds the columns from its top bit down: 0x80 is column 0 and 0x20
  // is column 2.
  for (int r = 0; r < 12; ++r) bits[static_cast<size_t>(r) * 4] = 0x80;
  bits[0] |= 0x20;
  bits[11 * 4] |= 0x20;
  ASSERT_EQ(m->PrintBitmap(bits.data(), 3, 12, 0x0123, 2), 1);
  // The command is 96, then the position 0x0123 big-endian, then bytes 0, 2, 0. After that comes
  // one little-endian 16-bit word per column with row r at bit r: 0x0FFF, 0 and 0x0801.
  EXPECT_EQ(device_->LastPrint(), (Bytes{96, 0x01, 0x23, 0, 2, 0, 0xFF, 0x0F, 0, 0, 0x01, 0x08}));
  // Without flags bit 1 a nozzle fires where the bit is 0.
  ASSERT_EQ(m->PrintBitmap(bits.data(), 3, 12, 0, 0), 1);
  // Inverted, column 0 becomes 0, column 1 becomes 0x0FFF and column 2 becomes 0x07FE.
  EXPECT_EQ(device_->LastPrint(), (Bytes{96, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x0F, 0xFE, 0x07}));
  // Missing rows print no ink; impossible widths are refused before anything is sent.
  ASSERT_EQ(m->PrintBitmap(bits.data(), 3, 2, 0, 0), 1);
  // With two rows, only bits 0 and 1 of each word can be set: 0, 0x0003 and 0x0002.
  EXPECT_EQ(device_->LastPrint(), (Bytes{96, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0x02, 0}));
  NewCommands();
  // A negative width, a width too large, or null bits with columns to print each return 0.
  EXPECT_EQ(m->PrintBitmap(bits.data(), -1, 12, 0, 0), 0);
  EXPECT_EQ(m->PrintBitmap(bits.data(), 0x7FFFFFF0, 12, 0, 0), 0);
  EXPECT_EQ(m->PrintBitmap(nullptr, 3, 12, 0, 0), 0);
  EXPECT_TRUE(NewCommands().empty());
  // Zero columns with null bits is accepted and sends the 6-byte header alone.
  ASSERT_EQ(m->PrintBitmap(nullptr, 0, 12, 0, 0), 1);
  EXPECT_EQ(device_->LastPrint(), (Bytes{96, 0, 0, 0, 0, 0}));
}

TEST_F(FirstSeriesModels, MicrSampleCountRoundsDownToWholeReads) {
  auto m = Connect<Qv600>(sim::Model::kQv600);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("MICR Enable=0\n").c_str(), nullptr), 1);
  m->SetEventMode(1);
  sim::FirstSeriesDocument d;
  d.lineCount = 0;
  // 80000 bytes of 0x11, so each 16-bit sample reads 0x1111.
  d.samples.assign(80000, 0x11);
  device_->QueueDocument(d);
  ASSERT_EQ(m->EnableScan(1), 1);
  // Status word 9 claims 40000 for the samples.
  device_->SetStatusWord(9, 40000);
  ASSERT_EQ(Tick(*m), 1);
  // 65408 is 511 × 128 bytes, fewer than the 80000 bytes the document holds.
  EXPECT_EQ(m->micrSamples().byteCount, 65408);
  EXPECT_EQ(m->micrSamples().samples[0], 0x1111);
}

TEST_F(FirstSeriesModels, Qv605StoreLoadsTwelveTablesAndRecallReturnsThem) {
  auto m = Connect<Qv605>(sim::Model::kQv605);
  dir_.Write("mech.ini",
             "[FRONT IMG SENSOR]\nType=2\nN. total pixel=3000\nFirst pixel #=10\nN. valid pixel=832\n"
             "[REAR IMG SENSOR]\nType=2\nFirst pixel #=900\n[LIGHT]\nRear G coeff.=300\nFront R coeff.=17\n");
  const std::string file = dir_.File("mech.ini");
  Bytes table(832, 0);  // a rear table: the rear module's 832 valid pixels
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(m->LoadMechConfigFromIni(file.c_str()), 1);
  // The module has 832 pixels although the file gives 3000 in total. Its valid count is 822, ten
  // fewer than the file's 832, matching first pixel 10.
  EXPECT_EQ(m->module(0).pixels, 832);
  EXPECT_EQ(m->module(0).valid, 822);
  // A rear first pixel of 900 is not kept; the module starts at 0.
  EXPECT_EQ(m->module(1).first, 0);
  // Snapshots of a front and a rear table, to show that setting table 19 leaves its neighbours
  // alone.
  const Bytes front13(m->colourTable(13).begin(), m->colourTable(13).end());
  const Bytes rear20(m->colourTable(20).begin(), m->colourTable(20).end());
  NewCommands();
  ASSERT_EQ(m->SetCfgData(19, table.data(), static_cast<int>(table.size())), 1);
  EXPECT_TRUE(NewCommands().empty());  // memory only until the store
  // 5 × 3 = 15, the value written at index 5.
  EXPECT_EQ(m->colourTable(19)[5], 15);
  EXPECT_EQ(Bytes(m->colourTable(13).begin(), m->colourTable(13).end()), front13);
  EXPECT_EQ(Bytes(m->colourTable(20).begin(), m->colourTable(20).end()), rear20);
  // A null file with 1 stores the tables held in memory; the simulator counts one table load.
  ASSERT_EQ(m->SetMechConfig(nullptr, 1), 1);
  EXPECT_EQ(device_->tableLoads(), 1);
  EXPECT_EQ(device_->StoredBlock(82)[5], 15);
  // Block 88 holds the light coefficients: Front R 17 at byte 0, and Rear G 300 at byte 4 as 255.
  EXPECT_EQ(device_->StoredBlock(88)[0], 17);
  EXPECT_EQ(device_->StoredBlock(88)[4], 255);
  Bytes back(832, 0);
  ASSERT_EQ(m->GetMechConfig(dir_.File("out.ini").c_str(), 1), 1);
  ASSERT_EQ(m->GetCfgData(19, back.data(), static_cast<int>(back.size())), 1);
  // After the recall, table 19 reads back exactly as written.
  EXPECT_EQ(back, table);
}

// The linear stretch of a black and a white level, entry i.
int Stretch(int black, int white, int i) {
  // Entry 0 is always 0.
  if (i == 0) return 0;
  // Strictly between the levels, the scale is linear with integer division. For example, black 20,
  // white 200 and entry 100 give 255 * 80 / 180 = 113.
  if (i > black && i < white) return 255 * (i - black) / (white - black);
  // Entries at or above white give 255; entries at or below black give 0.
  return i > black ? 255 : 0;
}

TEST_F(FirstSeriesModels, Qv605AssemblersTakeTheTablesAndMixGreyByTheIntensities) {
  // White and black of each colour channel: tables 13/14 red, 15/16 green, 17/18 blue (rear 19-24).
  const int levels[6] = {200, 20, 100, 10, 250, 40};
  const char* intensities =
      "FRONT_IMG RED Intensity=50\nFRONT_IMG GREEN Intensity=30\nFRONT_IMG BLU Intensity=20\n"
      "REAR_IMG RED Intensity=10\nREAR_IMG GREEN Intensity=10\nREAR_IMG BLU Intensity=80\n";
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    auto m = Connect<Qv605>(sim::Model::kQv605);
    // The front module's first pixel 10 leaves it 822 valid pixels and the rear 832, as the loops
    // below assume.
    dir_.Write("mech.ini", "[FRONT IMG SENSOR]\nType=2\nFirst pixel #=10\n[REAR IMG SENSOR]\nType=2\n");
    ASSERT_EQ(m->LoadMechConfigFromIni(dir_.File("mech.ini").c_str()), 1);
    for (int side = 0; side < 2; ++side) {
      const int valid = side == 0 ? 822 : 832;
      for (int t = 0; t < 6; ++t) {
        Bytes table(static_cast<size_t>(valid), static_cast<uint8_t>(levels[t] + side));
        ASSERT_EQ(m->SetCfgData(13 + side * 6 + t, table.data(), valid), 1);
      }
      Bytes white(static_cast<size_t>(valid), 230), black(static_cast<size_t>(valid), 5);
      // Tables 1 and 2 (3 and 4 for the rear) carry whole white and black lines of 230 and 5.
      ASSERT_EQ(m->SetCfgData(side == 0 ? 1 : 3, white.data(), valid), 1);
      ASSERT_EQ(m->SetCfgData(side == 0 ? 2 : 4, black.data(), valid), 1);
    }
    const std::string config = std::string(intensities) + (colour ? "FRONT_IMG Color=1\n" : "");
    ASSERT_EQ(m->InitDeviceFromFile(WriteConfig(config).c_str(), nullptr), 1);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      const CLoadScanLines& l = m->assembler(side);
      const int valid = side == 0 ? 822 : 832;
      EXPECT_EQ(l.GetScanType(), 3);
      EXPECT_EQ(l.GetCalibratedPixels(), valid);
      // Kind 2c is channel c's black, 2c + 1 its white; beyond the table the constructor's levels stay.
      const int kindOf[6] = {3, 2, 5, 4, 7, 6};
      for (int t = 0; t < 6; ++t) {
        // The last valid pixel of each kind holds its table's level; table 13, the red white, is
        // kind 3.
        EXPECT_EQ(l.GetCalibrationLine(static_cast<unsigned>(kindOf[t]))[static_cast<size_t>(valid) - 1],
                  levels[t] + side);
      }
      EXPECT_EQ(l.GetCalibrationLine(1)[0], 230);
      EXPECT_EQ(l.GetCalibrationLine(0)[0], 5);
      // Index valid, just past the table, keeps 255 from the constructor.
      EXPECT_EQ(l.GetCalibrationLine(3)[static_cast<size_t>(valid)], 255);
      const int W[3] = {levels[0] + side, levels[2] + side, levels[4] + side};
      const int B[3] = {levels[1] + side, levels[3] + side, levels[5] + side};
      for (int i : {0, 30, 100, 180, 255}) {
        SCOPED_TRACE(i);
        if (colour) {
          for (int plane = 0; plane < 3; ++plane) {
            // In colour, each plane stretches between its own channel's black and white.
            EXPECT_EQ(l.GetLookupTable(plane, 7)[static_cast<size_t>(i)], Stretch(B[plane], W[plane], i));
          }
        } else {
          // Ratios front (50, 30, 20), rear (10, 10, 80).
          const int w[3] = {side == 0 ? 50 : 10, side == 0 ? 30 : 10, side == 0 ? 20 : 80};
          // Front: white is (50 × 200 + 30 × 100 + 20 × 250) / 100 = 180 and black is (50 × 20 +
          // 30 × 10 + 20 × 40) / 100 = 21, so entry 100 maps to 255 × 79 / 159 = 126.
          const int white = (w[0] * W[0] + w[1] * W[1] + w[2] * W[2]) / 100;
          // On the rear, the same sums give white 231 and black 36.
          const int black = (w[0] * B[0] + w[1] * B[1] + w[2] * B[2]) / 100;
          EXPECT_EQ(l.GetLookupTable(0, 7)[static_cast<size_t>(i)], Stretch(black, white, i));
        }
      }
    }
    // Reset as in the first test, so the next iteration attaches a fresh device.
    transport_.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
  }
}

// Faults of a document's data phases on demand (the samples, the front image) and of a status reply:
// a read lost once while the scanner still holds its data is asked again before the document's events
// go out; one lost again, or whose data left the scanner, costs only its own data, with the device
// error visible at the document's status change; the next document scans whole with the feeder's code
// line.
using DataInFault = sim::FirstSeriesDevice::DataInFault;
struct DataFaultCase {
  const char* name;
  uint8_t opcode;  // 11 image (the front comes first), 12 samples; 0: the status reply comes back empty
  DataInFault fault;
  size_t bytes;  // kShort: what the scanner sends
  int times;     // data phases in a row that fail
  // The sequence the faulty document's tick must raise.
  std::vector<int> events;
  int frontWidth;  // -1: no front image
  bool codeLine;   // the code line is read
};

class DataFaults : public FirstSeriesModels, public ::testing::WithParamInterface<DataFaultCase> {};

TEST_P(DataFaults, LoseOnlyTheirOwnDataAndTheNextDocumentScans) {
  const DataFaultCase& c = GetParam();
  auto m = Connect<Qv600>(sim::Model::kQv600);
  ASSERT_EQ(m->InitDeviceFromFile(WriteConfig("CROP_IMAGE Enable=0\n").c_str(), nullptr), 1);
  m->SetEventMode(1);
  // Two cheques feed the device in turn: record 0 is the faulty document and record 1 the one
  // after it.
  sim::documents::DocumentStack stack(41);
  stack.AddCheque();
  stack.AddCheque();
  auto feeder = std::make_shared<sim::Qv60xDocumentFeeder>(std::move(stack), sim::Qv60xLayout{});
  device_->SetDocumentSource(feeder);

  ASSERT_EQ(m->EnableScan(1), 1);
  ClearEvents();
  if (c.opcode == 0) {
    // Refusing the status block empties the reply: the tick returns 0 and raises nothing. The next
    // tick, with the block allowed again, goes on.
    device_->SetBlockReadRefused(sim::Qv60xDevice::kStatusBlock, true);
    EXPECT_EQ(Tick(*m), 0) << "an empty status reply is refused";
    EXPECT_TRUE(Events().empty());
    device_->SetBlockReadRefused(sim::Qv60xDevice::kStatusBlock, false);
  } else {
    // Otherwise, the next `times` data phases of this opcode fail in the given way.
    device_->FailNextDataIn(c.opcode, c.fault, c.bytes, c.times);
  }
  ASSERT_EQ(Tick(*m), 1);
  EXPECT_EQ(Events(), c.events);
  const void* front = reinterpret_cast<void*>(ValueOf(4));
  if (c.frontWidth < 0) {
    EXPECT_EQ(front, nullptr);
  } else {
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(static_cast<int>(platform::bytes::GetLe32(static_cast<const uint8_t*>(front) + 4)),
              c.frontWidth);
  }
  const char* line = reinterpret_cast<const char*>(ValueOf(3));
  // The code line counts as read only when it matches the feeder's first record.
  EXPECT_EQ(line != nullptr && std::string(line) == feeder->feeder().RecordOf(0)->codeLine, c.codeLine);
  // A document short of a side or of its code line says so; a whole one does not.
  int status = 0, errors = 0;
  ASSERT_EQ(m->GetStatus(&status, &errors), 1);
  // Whole means the front arrived, the code line was read and the front was not short; a short
  // front still carries the device error.
  const bool whole = c.frontWidth >= 0 && c.codeLine && c.fault != DataInFault::kShort;
  EXPECT_EQ((static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE) != 0, !whole);
  EXPECT_EQ((static_cast<uint32_t>(status) & QV6_STATUS_ERROR) != 0, !whole);

  ClearEvents();
  ASSERT_EQ(Tick(*m), 1);  // the host polls on and sees the ready marks drop
  // Only status changes may follow.
  for (int e : Events()) EXPECT_EQ(e, 2) << "nothing of the document is raised again";
  ASSERT_EQ(m->EnableScan(1), 1);
  ClearEvents();
  ASSERT_EQ(Tick(*m), 1);
  // The second document gives the full sequence and its own code line.
  EXPECT_EQ(Events(), (std::vector<int>{6, 3, 4, 5, 2}));
  line = reinterpret_cast<const char*>(ValueOf(3));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), feeder->feeder().RecordOf(1)->codeLine);
  ASSERT_EQ(m->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, 0u) << "the next document is whole";
}

// One failed read is asked again and loses nothing. Two failures lose the code line, or the front
// image with its event 4, leaving 6, 3, 5, 2. A short front of 100 × 832 + 500 bytes keeps 100
// whole lines, giving width 100; 500 bytes make no whole line and no front.
INSTANTIATE_TEST_SUITE_P(
    OnDemand, DataFaults,
    ::testing::Values(
        DataFaultCase{"EmptySamples", 12, DataInFault::kEmpty, 0, 1, {6, 3, 4, 5, 2}, 1200, true},
        DataFaultCase{"EmptySamplesTwice", 12, DataInFault::kEmpty, 0, 2, {6, 3, 4, 5, 2}, 1200, false},
        DataFaultCase{"SamplesTimeOut", 12, DataInFault::kTimeOut, 0, 1, {6, 3, 4, 5, 2}, 1200, true},
        DataFaultCase{"SamplesTimeOutTwice", 12, DataInFault::kTimeOut, 0, 2, {6, 3, 4, 5, 2}, 1200, false},
        DataFaultCase{"EmptyFrontImage", 11, DataInFault::kEmpty, 0, 1, {6, 3, 4, 5, 2}, 1200, true},
        DataFaultCase{"EmptyFrontImageTwice", 11, DataInFault::kEmpty, 0, 2, {6, 3, 5, 2}, -1, true},
        DataFaultCase{"FrontImageTimesOut", 11, DataInFault::kTimeOut, 0, 1, {6, 3, 4, 5, 2}, 1200, true},
        DataFaultCase{"FrontImageTimesOutTwice", 11, DataInFault::kTimeOut, 0, 2, {6, 3, 5, 2}, -1, true},
        // The scanner sent part of the front: nothing is left to ask for; the lines that came stand, and the
        // document carries the device error (the status words gave more lines).
        DataFaultCase{
            "ShortFrontImage", 11, DataInFault::kShort, 100 * 832 + 500, 1, {6, 3, 4, 5, 2}, 100, true},
        DataFaultCase{"ShortFrontImageEmpty", 11, DataInFault::kShort, 500, 1, {6, 3, 5, 2}, -1, true},
        DataFaultCase{"EmptyStatusReply", 0, DataInFault::kNone, 0, 1, {6, 3, 4, 5, 2}, 1200, true}),
    [](const ::testing::TestParamInfo<DataFaultCase>& p) { return std::string(p.param.name); });

TEST(IntensityDrop, ScalesFromTheSideItsModuleStarts) {
  CDib grey;
  ASSERT_EQ(grey.Create(4, 1, 8, 200), 1);
  std::fill_n(grey.GetBits(), 4, 100);
  // With false, pixel k is scaled by 1 + 0.1 × k, so 100 becomes 100, 110, 120 and 130.
  qv60x::CorrectIntensityDrop(grey, 0.1, false);
  EXPECT_EQ(Bytes(grey.GetBits(), grey.GetBits() + 4), (Bytes{100, 110, 120, 130}));
  std::fill_n(grey.GetBits(), 4, 200);
  // With true, the scale grows from the other end: 200 × 1.3 = 260, clipped to 255, then 240, 220
  // and 200.
  qv60x::CorrectIntensityDrop(grey, 0.1, true);
  EXPECT_EQ(Bytes(grey.GetBits(), grey.GetBits() + 4), (Bytes{255, 240, 220, 200}));
  CDib nibbles;
  ASSERT_EQ(nibbles.Create(4, 1, 4, 200), 1);
  // Two bytes of 4-bit pixels, holding four pixels of 9.
  std::fill_n(nibbles.GetBits(), 2, 0x99);
  qv60x::CorrectIntensityDrop(nibbles, 0.5, false);
  EXPECT_EQ(Bytes(nibbles.GetBits(), nibbles.GetBits() + 2), (Bytes{0x99, 0xEE}));
  // A factor of 0 leaves the data as it was.
  qv60x::CorrectIntensityDrop(nibbles, 0.0, false);
  EXPECT_EQ(nibbles.GetBits()[1], 0xEE);
}

}  // namespace
}  // namespace qv6
