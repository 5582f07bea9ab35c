// The later series' protocol family: vendor-request dispatch, identification, blocks, EEPROM, serial
#include "platform/byte_order.h"
// port, FPGA, controller memory and pipes.
#include <algorithm>

#include "sim/later_series_device.h"

namespace sim {
namespace {

// Request codes, read from byte 4 of the control block.
constexpr uint8_t kCodeToDevice = 0x11;
constexpr uint8_t kCodeToHost = 0x21;
constexpr uint8_t kCodeFpgaOpen = 0x40;
constexpr uint8_t kCodeEepromCursor = 0x44;
constexpr uint8_t kCodeControl41 = 0x41;
constexpr uint8_t kCodeControl42 = 0x42;
constexpr uint8_t kCodeControl43 = 0x43;

// Targets of codes 0x11 and 0x21, read from the index word in bytes 8 and 9.
constexpr uint16_t kIndexFpga = 1;
constexpr uint16_t kIndexBlock = 2;
constexpr uint16_t kIndexCommand = 3;
constexpr uint16_t kIndexEeprom = 4;
constexpr uint16_t kIndexSerial = 5;

// A block reply opens with a big-endian type and a big-endian payload length.
constexpr size_t kBlockHead = 4;

// Moves up to out.size() bytes from the front of the queue and returns how many; an empty queue
// gives 0.
size_t Take(std::deque<uint8_t>& queue, std::span<uint8_t> out) {
  size_t n = std::min(out.size(), queue.size());
  std::copy_n(queue.begin(), n, out.begin());
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

}  // namespace

// The EEPROM starts as eepromSize bytes of 0xFF, with the cursor at 0.
LaterSeriesDevice::LaterSeriesDevice(Identity identity, IdentificationCodes codes, size_t eepromSize)
    : ScannerDevice(std::move(identity)), codes_(codes), eeprom_(eepromSize, 0xFF) {}

// Every path runs under mutex_; the helpers it calls do not lock again.
platform::driver::Reply LaterSeriesDevice::Control(uint32_t code, std::span<const uint8_t> in,
                                                   std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  switch (code) {
    case kIoctlIdentify: {
      // The identification request carries the command-packet block (direction 0, code 0x11, index 3).
      if (in.size() < kControlBlock || in[0] != 0 || in[4] != kCodeToDevice ||
          platform::bytes::GetLe16(&in[8]) != kIndexCommand) {
        return platform::driver::Reply::Fail(platform::driver::kErrorInvalidParameter);
      }
      auto reply = codes_.EncodeReply();
      // Codes that do not fit the host's buffer are cut.
      size_t n = std::min(reply.size(), out.size());
      std::copy_n(reply.begin(), n, out.begin());
      return platform::driver::Reply::Done(n);
    }
    case kIoctlVendorRequest:
      return VendorRequest(in, out);
    case kIoctlPipeWrite: {
      if (in.size() < 4) return platform::driver::Reply::Fail(platform::driver::kErrorInvalidParameter);
      // The pipe number is the LE16 in bytes 0 and 1; the data travels in the call's buffer, which
      // is recorded whole.
      pipeOut_[platform::bytes::GetLe16(&in[0])].Add(out);
      return platform::driver::Reply::Done(out.size());
    }
    case kIoctlPipeRead:
      if (in.size() < 4) return platform::driver::Reply::Fail(platform::driver::kErrorInvalidParameter);
      return PipeRead(platform::bytes::GetLe16(&in[0]), out);
    default:
      return platform::driver::Reply::Fail(platform::driver::kErrorInvalidFunction);
  }
}

// Reads only the call, so it takes no lock. A call that passes the check is handed to StartsFeed
// with its data buffer.
bool LaterSeriesDevice::FeedsDocument(const platform::driver::CallView& call) const {
  // A command packet travels in the data buffer of a host-to-device vendor request (index 3).
  const std::span<const uint8_t> in = call.in;
  if (call.kind != platform::driver::CallKind::kControl || call.code != kIoctlVendorRequest ||
      in.size() < kControlBlock || in[0] != 0 || in[4] != kCodeToDevice ||
      platform::bytes::GetLe16(&in[8]) != kIndexCommand) {
    return false;
  }
  return StartsFeed(call.buffer);
}

platform::driver::Reply LaterSeriesDevice::VendorRequest(std::span<const uint8_t> in,
                                                         std::span<uint8_t> out) {
  // Control block: byte 0 is the direction, byte 1 must be 2 and byte 2 must be 0, byte 4 is the
  // code, bytes 6 and 7 the value (LE), bytes 8 and 9 the index (LE).
  if (in.size() < kControlBlock || in[1] != 2 || in[2] != 0)
    return platform::driver::Reply::Fail(platform::driver::kErrorInvalidParameter);
  uint8_t direction = in[0];
  uint8_t code = in[4];
  uint16_t value = platform::bytes::GetLe16(&in[6]);
  uint16_t index = platform::bytes::GetLe16(&in[8]);
  // Direction 1 reads from the device; any other value writes, with the call's buffer as the data.
  if (direction == 1) return DeviceToHost(code, value, index, out);
  return HostToDevice(code, value, index, out);
}

platform::driver::Reply LaterSeriesDevice::DeviceToHost(uint8_t code, uint16_t value, uint16_t index,
                                                        std::span<uint8_t> out) {
  // Every device-to-host read must use code 0x21.
  if (code != kCodeToHost) return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
  switch (index) {
    case kIndexBlock: {
      std::vector<uint8_t> payload;
      // Room is kept for the 4-byte head. With a 10-byte buffer and a 20-byte payload, the payload
      // is cut to 6 bytes, the head says 6, and 10 bytes are returned.
      size_t capacity = out.size() > kBlockHead ? out.size() - kBlockHead : 0;
      if (!BlockPayload(value, capacity, &payload))
        return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
      // Framing: type and payload length big-endian; a reply cut to the host's buffer says so in its length.
      payload.resize(std::min(payload.size(), capacity));
      std::vector<uint8_t> block = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
                                    static_cast<uint8_t>(payload.size() >> 8),
                                    static_cast<uint8_t>(payload.size())};
      block.insert(block.end(), payload.begin(), payload.end());
      size_t n = std::min(block.size(), out.size());
      std::copy_n(block.begin(), n, out.begin());
      return platform::driver::Reply::Done(n);
    }
    case kIndexEeprom: {
      // Reads go on from the cursor shared with writes and move it forward; once at the end, a
      // read returns 0 bytes.
      size_t n = std::min(out.size(), eeprom_.size() - std::min(eepromCursor_, eeprom_.size()));
      std::copy_n(eeprom_.begin() + static_cast<std::ptrdiff_t>(eepromCursor_), n, out.begin());
      eepromCursor_ += n;
      return platform::driver::Reply::Done(n);
    }
    case kIndexSerial:
      // Gives bytes queued by QueueSerialIn, front first.
      return platform::driver::Reply::Done(Take(serialIn_, out));
    default:
      return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
  }
}

platform::driver::Reply LaterSeriesDevice::HostToDevice(uint8_t code, uint16_t value, uint16_t index,
                                                        std::span<const uint8_t> data) {
  switch (code) {
    case kCodeToDevice:
      switch (index) {
        case kIndexFpga:
          // FPGA data is refused until code 0x40 has opened a load; each chunk is appended.
          if (!fpgaOpen_) return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
          fpga_.insert(fpga_.end(), data.begin(), data.end());
          return platform::driver::Reply::Done(data.size());
        case kIndexBlock:
          // Blocks and command packets are recorded before their hook, so refused ones still show
          // up.
          blocksReceived_.Add(data);
          if (!OnBlock(data)) return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
          return platform::driver::Reply::Done(data.size());
        case kIndexCommand:
          commandsReceived_.Add(data);
          if (!OnCommandPacket(data))
            return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
          return platform::driver::Reply::Done(data.size());
        case kIndexEeprom: {
          // Writes stop at the end of the EEPROM and report only the bytes stored.
          size_t n = std::min(data.size(), eeprom_.size() - std::min(eepromCursor_, eeprom_.size()));
          std::copy_n(data.begin(), n, eeprom_.begin() + static_cast<std::ptrdiff_t>(eepromCursor_));
          eepromCursor_ += n;
          return platform::driver::Reply::Done(n);
        }
        case kIndexSerial:
          serialOut_.Add(data);
          return platform::driver::Reply::Done(data.size());
        default:
          return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
      }
    case kCodeEepromCursor:
      // Puts the shared EEPROM cursor back to 0 for both reads and writes.
      eepromCursor_ = 0;
      return platform::driver::Reply::Done(0);
    case kCodeFpgaOpen:
      fpgaOpen_ = true;
      fpgaOpenValue_ = value;
      // Opening a load drops any earlier image and records the value.
      fpga_.clear();
      return platform::driver::Reply::Done(0);
    case kCodeFirmwareHigh:
    case kCodeMemoryWrite:
      // Data is kept per address in value, replacing whatever that address held; a memory write to
      // the CPU reset address also sets the reset state from whether its first byte is nonzero.
      memory_[value].assign(data.begin(), data.end());
      if (code == kCodeMemoryWrite && value == kCpuResetAddress && !data.empty()) cpuInReset_ = data[0] != 0;
      return platform::driver::Reply::Done(data.size());
    case kCodeControl41:
    case kCodeControl42:
    case kCodeControl43:
      // These codes carry no data; OnControlRequest accepts or refuses them.
      if (!OnControlRequest(code, value, index))
        return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
      return platform::driver::Reply::Done(0);
    default:
      return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
  }
}

platform::driver::Reply LaterSeriesDevice::PipeRead(uint16_t pipe, std::span<uint8_t> out) {
  // An empty pipe answers with a zero-length packet.
  return platform::driver::Reply::Done(Take(pipeIn_[pipe], out));
}

// The identity block always comes from identity_, ahead of any stored block of that type. An
// unknown type returns false, which fails the host's read. capacity is ignored here.
bool LaterSeriesDevice::BlockPayload(uint16_t type, size_t capacity, std::vector<uint8_t>* payload) {
  (void)capacity;
  if (type == kIdentityBlock) {
    *payload = identity_.EncodeBlock();
    return true;
  }
  auto it = blocks_.find(type);
  if (it == blocks_.end()) return false;
  *payload = it->second;
  return true;
}

IdentificationCodes LaterSeriesDevice::codes() const {
  std::lock_guard lock(mutex_);
  return codes_;
}

void LaterSeriesDevice::SetCodes(IdentificationCodes codes) {
  std::lock_guard lock(mutex_);
  codes_ = codes;
}

void LaterSeriesDevice::SetBlock(uint16_t type, std::vector<uint8_t> payload) {
  std::lock_guard lock(mutex_);
  blocks_[type] = std::move(payload);
}

std::vector<std::vector<uint8_t>> LaterSeriesDevice::BlocksReceived() const {
  std::lock_guard lock(mutex_);
  return blocksReceived_.Packets();
}

std::vector<std::vector<uint8_t>> LaterSeriesDevice::CommandsReceived() const {
  std::lock_guard lock(mutex_);
  return commandsReceived_.Packets();
}

void LaterSeriesDevice::QueuePipeData(uint16_t pipe, std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  auto& queue = pipeIn_[pipe];
  queue.insert(queue.end(), data.begin(), data.end());
  // The queue is padded with zeros to a whole number of kPipePacket packets: kPipePacket + 1 bytes
  // queue 2 * kPipePacket. Empty data adds nothing.
  size_t padded = (data.size() + kPipePacket - 1) / kPipePacket * kPipePacket;
  queue.insert(queue.end(), padded - data.size(), 0);
}

void LaterSeriesDevice::ClearPipeData(uint16_t pipe) {
  std::lock_guard lock(mutex_);
  pipeIn_[pipe].clear();
}

std::vector<uint8_t> LaterSeriesDevice::PipeReceived(uint16_t pipe) const {
  std::lock_guard lock(mutex_);
  auto it = pipeOut_.find(pipe);
  // Returns a copy; a pipe never written gives an empty vector.
  return it == pipeOut_.end() ? std::vector<uint8_t>{} : it->second.Bytes();
}

std::vector<uint8_t> LaterSeriesDevice::Eeprom() const {
  std::lock_guard lock(mutex_);
  return eeprom_;
}

void LaterSeriesDevice::SetEeprom(std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  eeprom_ = std::move(bytes);
  // A new image resets the cursor, so the next access starts at byte 0.
  eepromCursor_ = 0;
}

void LaterSeriesDevice::QueueSerialIn(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  serialIn_.insert(serialIn_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> LaterSeriesDevice::SerialOut() const {
  std::lock_guard lock(mutex_);
  return serialOut_.Bytes();
}

std::optional<uint16_t> LaterSeriesDevice::FpgaOpenValue() const {
  std::lock_guard lock(mutex_);
  // Empty until a host-to-device request with code 0x40.
  return fpgaOpenValue_;
}

std::vector<uint8_t> LaterSeriesDevice::FpgaImage() const {
  std::lock_guard lock(mutex_);
  return fpga_;
}

bool LaterSeriesDevice::CpuInReset() const {
  std::lock_guard lock(mutex_);
  return cpuInReset_;
}

}  // namespace sim
