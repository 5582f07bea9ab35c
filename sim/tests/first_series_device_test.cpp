// The first series' device side through the first-series transport: the identity block read, block
// writes and reads, bulk data armed by a data-in command, and the raw lines of a queued document.
#include "sim/first_series_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/device_registry.h"
#include "platform/clock.h"
#include "sim/catalog.h"
#include "sim/qv60x_device.h"
#include "transport/bulk_layer.h"
#include "transport/scanner_interface.h"

namespace sim {
namespace {

class FirstSeriesDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::driver::DeviceRegistry::Instance().Reset();
    qv6::BulkLayer::Reset();
    device = std::static_pointer_cast<FirstSeriesDevice>(AttachScanner(Model::kQv600));
    ASSERT_EQ(scanner.Open(), 1);
  }
  void TearDown() override {
    scanner.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
  }

  platform::ScopedClock clock{platform::ScopedClock::Virtual{0, true}};
  std::shared_ptr<FirstSeriesDevice> device;
  qv6::ScannerInterface scanner;
};

TEST_F(FirstSeriesDeviceTest, IdentityBlockComesBehindAFourByteHead) {
  const uint8_t command[5] = {8, 1, 0, 0, 0};
  uint8_t reply[256] = {};
  int length = 0;
  ASSERT_EQ(scanner.Transact(command, 5, reply, sizeof reply, &length), 1);
  auto block = device->identity().EncodeBlock();
  ASSERT_EQ(length, static_cast<int>(block.size() + 4));
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ((reply[2] << 8) | reply[3], static_cast<int>(block.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply + 4)), "KWL Ltd - Norda");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply + 4 + 16)), "Orvisca Scanner Qv600");
}

TEST_F(FirstSeriesDeviceTest, BlockWriteThenReadAndUnknownBlockIsEmpty) {
  const uint8_t write[9] = {9, 40, 0, 0, 4, 0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(scanner.SendCommand(write, sizeof write), 1);
  EXPECT_EQ(device->Block(40), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  const uint8_t read[5] = {8, 40, 0, 0, 0};
  uint8_t reply[16] = {};
  int length = 0;
  ASSERT_EQ(scanner.Transact(read, 5, reply, sizeof reply, &length), 1);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(reply[7], 0xEF);

  const uint8_t unknown[5] = {8, 77, 0, 0, 0};
  EXPECT_EQ(scanner.Transact(unknown, 5, reply, sizeof reply, &length), 0);
  EXPECT_EQ(device->Commands().size(), 2u + 3u);  // the empty reply was asked for three times
}

TEST_F(FirstSeriesDeviceTest, SampleCommandArmsTheBulkRead) {
  const uint8_t samples[5] = {12, 0, 0, 0x27, 0x10};  // 10000 bytes
  ASSERT_EQ(scanner.SendCommand(samples, 5), 1);
  std::vector<uint8_t> buffer(10000, 0xEE);
  int read = 0;
  ASSERT_EQ(scanner.Read(buffer.data(), 10000, &read), 1);
  EXPECT_EQ(read, 10000);
  EXPECT_EQ(buffer, std::vector<uint8_t>(10000, 0));

  std::vector<uint8_t> chunk(100, 0x5A);
  int written = 0;
  ASSERT_EQ(scanner.Write(chunk.data(), 100, &written), 1);
  EXPECT_EQ(device->BulkReceived(), chunk);
}

// The raw lines of a queued document, pixel by pixel as the scanner samples them: window pixel j reads
// sensor pixel start + j * step of every `along`-th sensor line, and reads nothing past the sensor line
// or past the bytes the document holds (its last line here stops short).
struct RawCase {
  const char* name;
  Model model;
  uint8_t depthCode;   // in the settings block: 3 colour (QV605 only)
  uint8_t depthFlags;  // of the read command: 1 one bit, 2 four bits, 3 eight bits
  bool full;           // 200 dpi across the line (else every second pixel)
  uint32_t start;
  uint32_t end;
};

class FirstSeriesRawLines : public ::testing::TestWithParam<RawCase> {
 protected:
  void TearDown() override {
    scanner.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
  }

  platform::ScopedClock clock{platform::ScopedClock::Virtual{0, true}};
  qv6::ScannerInterface scanner;
};

TEST_P(FirstSeriesRawLines, WindowAtEachDepthMatchesTheSensorPixels) {
  const RawCase& c = GetParam();
  platform::driver::DeviceRegistry::Instance().Reset();
  qv6::BulkLayer::Reset();
  auto device = std::static_pointer_cast<Qv60xDevice>(AttachScanner(c.model));
  ASSERT_EQ(scanner.Open(), 1);

  constexpr uint32_t kPixels = Qv60xDevice::kPixels;
  constexpr int kLines = 9;
  FirstSeriesDocument d;
  d.lineCount = kLines;
  for (int side = 0; side < 2; ++side) {
    auto& lines = d.lines[static_cast<size_t>(side)];
    lines.resize((kLines - 1) * kPixels + 301);
    for (size_t i = 0; i < lines.size(); ++i)
      lines[i] = static_cast<uint8_t>((i / kPixels) * 53 + i % kPixels * 7 + 1);
  }
  const std::vector<uint8_t> sensor = d.lines[0];
  device->QueueDocument(d);

  // The front settings block behind its own head, as the host writes it: depth code and window.
  std::vector<uint8_t> settings(5 + 4 + 18, 0);
  settings[0] = 9;
  settings[1] = 32;
  settings[4] = 4 + 18;
  settings[5] = 32;
  settings[8] = 18;
  uint8_t* block = settings.data() + 9;
  block[0] = static_cast<uint8_t>(c.depthCode << 4);
  for (int k = 0; k < 4; ++k) {
    block[10 + k] = static_cast<uint8_t>(c.start >> (24 - 8 * k));
    block[14 + k] = static_cast<uint8_t>(c.end >> (24 - 8 * k));
  }
  ASSERT_EQ(scanner.SendCommand(settings.data(), settings.size()), 1);
  const uint8_t feedOn[5] = {15, 1, 1, 0, 0};
  ASSERT_EQ(scanner.SendCommand(feedOn, 5), 1);

  const bool colour = c.depthCode == 3;
  const uint32_t bits = c.depthFlags == 1 ? 1 : c.depthFlags == 2 ? 4 : 8;
  const uint32_t step = c.full ? 1 : 2;
  const uint32_t along = colour ? 2 : step;
  const uint32_t pixels = (c.end - c.start) / step;
  const uint32_t plane = (pixels * bits / 8 + 63) / 64 * 64;
  const uint32_t bpl = colour ? 3 * plane : plane;
  const uint32_t lines = kLines / along;
  std::vector<uint8_t> expected(lines * bpl, 0);
  for (uint32_t l = 0; l < lines; ++l) {
    uint8_t* line = expected.data() + l * bpl;
    for (uint32_t j = 0; j < pixels; ++j) {
      const uint32_t p = c.start + j * step;
      const size_t at = size_t{l} * along * kPixels + p;
      if (p >= kPixels || at >= sensor.size()) continue;
      const uint8_t v = sensor[at];
      if (colour) {
        line[j] = line[plane + j] = line[2 * plane + j] = v;
      } else if (bits == 8) {
        line[j] = v;
      } else if (bits == 4) {
        line[j / 2] |= j % 2 == 0 ? (v & 0xF0) : v >> 4;
      } else if (v >= 128) {
        line[j / 8] |= 0x80 >> (j % 8);
      }
    }
  }

  const uint32_t count = lines * bpl + 3 * bpl;  // more than the document holds
  const uint8_t read[5] = {11, static_cast<uint8_t>(1 | c.depthFlags << 2 | (c.full ? 0x10 : 0)),
                           static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 8),
                           static_cast<uint8_t>(count)};
  ASSERT_EQ(scanner.SendCommand(read, 5), 1);
  std::vector<uint8_t> buffer(count, 0xEE);
  int received = 0;
  ASSERT_EQ(scanner.Read(buffer.data(), count, &received), 1);
  ASSERT_EQ(received, static_cast<int>(expected.size()));
  buffer.resize(expected.size());
  EXPECT_EQ(buffer, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FirstSeriesRawLines,
    ::testing::Values(RawCase{"Grey", Model::kQv600, 2, 3, true, 40, 700},
                      RawCase{"GreyHalfPastTheSensor", Model::kQv600, 2, 3, false, 101, 900},
                      RawCase{"SixteenOddWidth", Model::kQv600, 1, 2, true, 3, 834},
                      RawCase{"BlackAndWhiteHalf", Model::kQv600, 0, 1, false, 7, 812},
                      RawCase{"ColourPastTheSensor", Model::kQv605, 3, 3, false, 250, 1000},
                      RawCase{"WindowBeyondTheSensor", Model::kQv600, 2, 3, true, 840, 900}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sim
