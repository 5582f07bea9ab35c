// The first-series template's device blocks: section reads and writes, and the encoding and parsing of the
// blocks the series shares (block 34, printer, serial port, image modules, ADC, pixel tables, motor, paper
// path, magnetic head and printer positions).
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/byte_order.h"
#include "qv6/qv60x/scanner_device_template.h"
#include "qv60x_status_bits.h"

namespace qv6 {

using namespace qv60x;
namespace bytes = platform::bytes;

namespace {

// Moves the series' device blocks between the model's fields and the scanner. Each block travels
// behind a head holding its number, a zero byte and a big-endian 16-bit data length, with the data
// starting at kBlockHead. WriteSection and WriteBulkSection encode a block through
// BuildDeviceBlock into an 8192-byte buffer and send it by block write or bulk write. ReadSection
// and ReadSectionData read a reply and decode it with ParseDeviceBlock. A model such as Qv605
// handles its own blocks in these two functions and passes the rest on.
constexpr size_t kBuildBuffer = 8192;

}  // namespace

int ScannerDeviceTemplate::WriteSection(uint8_t block) {
  std::vector<uint8_t> buffer(kBuildBuffer, 0);
  const size_t n = BuildDeviceBlock(block, buffer);
  // Zero means the block is unknown or did not fit, so nothing is sent.
  if (n == 0) return 0;
  return commands_.WriteBlock(block, buffer.data(), n);
}

int ScannerDeviceTemplate::WriteBulkSection(uint8_t block) {
  std::vector<uint8_t> buffer(kBuildBuffer, 0);
  const size_t n = BuildDeviceBlock(block, buffer);
  if (n == 0) return 0;
  return commands_.WriteBulkData(buffer.data(), n);
}

int ScannerDeviceTemplate::ReadSection(uint8_t block) {
  std::vector<uint8_t> buffer(kSectionBuffer, 0);
  int received = 0;
  if (!commands_.ReadBlock(block, buffer.data(), buffer.size(), &received)) return 0;
  // Replies shorter than a head are rejected; otherwise the parse decides the result.
  if (received < static_cast<int>(kBlockHead)) return 0;
  return ParseDeviceBlock(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(received)));
}

// Hands the block's data to the caller as well as parsing it. *received stays 0 on failure, and
// the parse result does not change the return value.
int ScannerDeviceTemplate::ReadSectionData(uint8_t block, uint8_t* buffer, size_t length, size_t* received) {
  *received = 0;
  std::vector<uint8_t> reply(length + kBlockHead, 0);
  int n = 0;
  if (!commands_.ReadBlock(block, reply.data(), reply.size(), &n)) return 0;
  if (n < static_cast<int>(kBlockHead)) return 0;
  const size_t data = static_cast<size_t>(n) - kBlockHead;
  if (data > length) return 0;
  std::memcpy(buffer, reply.data() + kBlockHead, data);
  *received = data;
  ParseDeviceBlock(std::span<const uint8_t>(reply.data(), static_cast<size_t>(n)));
  return 1;
}

size_t ScannerDeviceTemplate::BuildDeviceBlock(uint8_t block, std::span<uint8_t> out) {
  std::vector<uint8_t> d;
  auto put16 = [&d](uint16_t v) {
    d.push_back(static_cast<uint8_t>(v >> 8));
    d.push_back(static_cast<uint8_t>(v));
  };
  auto put32 = [&](uint32_t v) {
    put16(static_cast<uint16_t>(v >> 16));
    put16(static_cast<uint16_t>(v));
  };
  switch (block) {
    case kBlock34:
      d.assign(block34_.begin(), block34_.end());
      break;
    case kPrinterBlock: {
      // Byte 0 packs enable in bit 7, density in bits 4–6 and intensity in bits 1–3: enable,
      // density 3 and intensity 5 give 0xBA. A zero byte and eight zero bytes follow, making the
      // 10 bytes the parse requires.
      const int enable = config_.printerEnable != 0 ? 1 : 0;
      d = {static_cast<uint8_t>(enable << 7 | (config_.printerDensity & 7) << 4 |
                                (config_.printerIntensity & 7) << 1),
           0};
      put32(0);
      put32(0);
      break;
    }
    case kSerialBlock:
      // 4 + 2 + 2 + 2 makes the 10 bytes the parse requires.
      put32(static_cast<uint32_t>(config_.baudRate));
      put16(static_cast<uint16_t>(config_.parity));
      put16(static_cast<uint16_t>(config_.charLen));
      put16(static_cast<uint16_t>(config_.stopBits));
      break;
    case kFrontModule:
    case kRearModule: {
      const ModuleRecord& m = modules_[block - kFrontModule];
      put16(m.resolution);
      // Type goes to bits 5–7 and the direction flag, bit 3, to bit 4; the parse reverses both.
      // With the five words this makes 14 bytes.
      d.push_back(static_cast<uint8_t>((m.flags & 7) << 5 | (m.flags & 8) << 1));
      d.push_back(0);
      for (uint16_t v : {m.pixels, m.first, m.valid, m.position, m.drop}) put16(v);
      break;
    }
    case kFrontAdc:
    case kRearAdc:
      d.assign(adc_[block - kFrontAdc].begin(), adc_[block - kFrontAdc].end());
      break;
    case 68:
    case 69:
    case 70:
    case 71:
      d = pixelTables_[block - kFirstPixelTable];
      break;
    case kMotorBlock:
      put16(motor_.start);
      put32(motor_.steps);
      for (const auto& step : motor_.accel) {
        put16(step[0]);
        put16(step[1]);
      }
      break;
    case kPathBlock:
      for (uint16_t v : path_) put16(v);
      break;
    case kMicrHeadBlock:
      for (uint16_t v : micrHead_) put16(v);
      break;
    case kPrinterPosBlock:
      for (uint16_t v : printerPos_) put16(v);
      break;
    default:
      return 0;
  }
  // The data length must fit the head's 16-bit field.
  if (kBlockHead + d.size() > out.size() || d.size() > 0xFFFF) return 0;
  out[0] = block;
  out[1] = 0;
  bytes::PutBe16(&out[2], static_cast<uint16_t>(d.size()));
  std::copy(d.begin(), d.end(), out.begin() + kBlockHead);
  return kBlockHead + d.size();
}

int ScannerDeviceTemplate::ParseDeviceBlock(std::span<const uint8_t> reply) {
  if (reply.size() < kBlockHead) return 0;
  const uint8_t block = reply[0];
  // Bounded by the head, the reply and the block's own size.
  const size_t length = std::min<size_t>(bytes::GetBe16(&reply[2]), reply.size() - kBlockHead);
  const uint8_t* d = reply.data() + kBlockHead;
  auto need = [length](size_t n) { return length >= n; };
  switch (block) {
    // Block 1 and the serial-in block are accepted without reading. Printer and serial blocks need
    // 10 bytes, but nothing from them is stored.
    case 1:
    case kSerialInBlock:
      return 1;
    case kBlock34:
      if (!need(10)) return 0;
      std::copy_n(d, 10, block34_.begin());
      return 1;
    case kPrinterBlock:
    case kSerialBlock:
      return need(10) ? 1 : 0;
    case kFrontModule:
    case kRearModule: {
      if (!need(14)) return 0;
      ModuleRecord& m = modules_[block - kFrontModule];
      m.resolution = bytes::GetBe16(d);
      m.flags = static_cast<uint16_t>((d[2] >> 5) & 7) | static_cast<uint16_t>((d[2] >> 1) & 8);
      m.pixels = bytes::GetBe16(d + 4);
      m.first = bytes::GetBe16(d + 6);
      m.valid = bytes::GetBe16(d + 8);
      m.position = bytes::GetBe16(d + 10);
      m.drop = bytes::GetBe16(d + 12);
      return 1;
    }
    case kFrontAdc:
    case kRearAdc:
      if (!need(10)) return 0;
      std::copy_n(d, 10, adc_[block - kFrontAdc].begin());
      return 1;
    case 68:
    case 69:
    case 70:
    case 71: {
      // A short reply updates only the table's start, and a longer one is cut to the table's size,
      // so the table must be sized before it is read.
      std::vector<uint8_t>& table = pixelTables_[block - kFirstPixelTable];
      std::copy_n(d, std::min(length, table.size()), table.begin());
      return 1;
    }
    case kMotorBlock:
      // 134 bytes hold the start word, the 32-bit step count and 32 pairs of 16-bit values.
      if (!need(134)) return 0;
      motor_.start = bytes::GetBe16(d);
      motor_.steps = bytes::GetBe32(d + 2);
      for (size_t i = 0; i < motor_.accel.size(); ++i) {
        motor_.accel[i] = {bytes::GetBe16(d + 6 + 4 * i), bytes::GetBe16(d + 8 + 4 * i)};
      }
      return 1;
    case kPathBlock:
    case kMicrHeadBlock:
      if (!need(4)) return 0;
      (block == kPathBlock ? path_ : micrHead_) = {bytes::GetBe16(d), bytes::GetBe16(d + 2)};
      return 1;
    case kPrinterPosBlock:
      if (!need(16)) return 0;
      for (size_t i = 0; i < printerPos_.size(); ++i) printerPos_[i] = bytes::GetBe16(d + 2 * i);
      return 1;
    default:
      return 0;
  }
}

}  // namespace qv6
