// The first series' protocol family: command blocks, block reads and writes, and the bulk pipes.
#include "sim/first_series_device.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace sim {
namespace {

constexpr uint8_t kOpImageRead = 11;
constexpr uint8_t kOpSampleRead = 12;
// Commands shorter than this are rejected; byte 0 is the opcode and bytes 1 to 4 its argument.
constexpr size_t kCommandLength = 5;
// A scanner never sends more than this in one data phase; larger requests get this much.
constexpr uint32_t kMaxBulkIn = 1u << 24;

}  // namespace

// Every command of at least five bytes is recorded, even one that is then refused. The control
// code picks the path: with a reply, only a block read is served; without one, block writes are
// stored and image or sample reads stage data for Read. Every other opcode goes only to OnCommand.
platform::driver::Reply FirstSeriesDevice::Control(uint32_t code, std::span<const uint8_t> in,
                                                   std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (in.size() < kCommandLength)
    return platform::driver::Reply::Fail(platform::driver::kErrorInvalidParameter);
  std::vector<uint8_t> command(in.begin(), in.end());
  commands_.Add(command);
  // A new command drops the pending data-in report, so OnDataInSent never fires for an earlier
  // read, even while its data still waits in bulkIn_.
  unsent_.reset();
  uint8_t opcode = in[0];

  if (code == kControlWithReply) {
    if (opcode != kOpBlockRead) return platform::driver::Reply::Fail(platform::driver::kErrorInvalidFunction);
    // OnCommand sees the read before the block is built; if it returns false, no block is read and
    // the call fails.
    if (!OnCommand(command)) return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
    return ReadBlock(in[1], out);
  }
  if (code != kControlWithoutReply)
    return platform::driver::Reply::Fail(platform::driver::kErrorInvalidFunction);

  switch (opcode) {
    case kOpBlockWrite: {
      // Block number in byte 1; the payload (a whole block for settings) follows the command. A payload
      // that opens with its own block head is stored as the head's data, so a read gives it back.
      std::span<const uint8_t> payload = in.subspan(kCommandLength);
      if (payload.size() >= 4 && payload[0] == in[1] && payload[1] == 0) {
        // Example: the payload {5, 0, 0, 3, a, b, c, d} written to block 5 stores {a, b, c}; the
        // length is capped at the bytes actually sent.
        size_t length = std::min<size_t>(platform::bytes::GetBe16(&payload[2]), payload.size() - 4);
        blocks_[in[1]].assign(payload.begin() + 4, payload.begin() + 4 + static_cast<std::ptrdiff_t>(length));
      } else {
        blocks_[in[1]].assign(payload.begin(), payload.end());
      }
      break;
    }
    case kOpImageRead:
    case kOpSampleRead: {
      // Image reads take the low 24 bits of the big-endian word in bytes 1 to 4, that is bytes 2
      // to 4. Sample reads take all 32 bits. For bytes 07 00 10 00, an image read counts 0x1000 =
      // 4096 bytes, and a sample read counts 0x07001000.
      uint32_t count = opcode == kOpImageRead ? (platform::bytes::GetBe32(&in[1]) & 0xFFFFFFu)
                                              : platform::bytes::GetBe32(&in[1]);
      std::vector<uint8_t> data;
      // An armed fault applies to this opcode only; each use counts down times and disarms it at
      // zero.
      auto fault = dataInFaults_.find(opcode);
      if (fault != dataInFaults_.end()) {
        const DataInFault kind = fault->second.kind;
        const size_t bytes = fault->second.bytes;
        if (--fault->second.times <= 0) dataInFaults_.erase(fault);
        if (kind == DataInFault::kShort) {
          data = BulkInData(command, std::min(count, kMaxBulkIn));
          // A short fault sends only the first bytes of the data, or all of it if it is shorter.
          data.resize(std::min(data.size(), bytes));
        } else {
          // Nothing left the scanner: the data stays for the host to ask again.
          timeOutNextRead_ = kind == DataInFault::kTimeOut;
        }
      } else {
        data = BulkInData(command, std::min(count, kMaxBulkIn));
      }
      // The staged data replaces, not extends, anything still unread; a fault other than a short
      // one leaves it empty.
      bulkIn_.assign(data.begin(), data.end());
      // Remembered so that the first Read returning data reports the command through OnDataInSent.
      unsent_ = command;
      break;
    }
    default:
      break;
  }
  if (!OnCommand(command)) return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
  return platform::driver::Reply::Done(0);
}

// Runs under the caller's lock. The source is chosen in order: a dynamic block, then the identity
// block, then a stored block. An empty dynamic block or an unknown block gives a zero-length
// reply.
platform::driver::Reply FirstSeriesDevice::ReadBlock(uint8_t block, std::span<uint8_t> out) {
  std::vector<uint8_t> data;
  if (auto dynamic = DynamicBlock(block)) {
    if (dynamic->empty()) return platform::driver::Reply::Done(0);
    data = std::move(*dynamic);
  } else if (block == kIdentityBlock) {
    data = identity_.EncodeBlock();
  } else {
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return platform::driver::Reply::Done(0);  // nothing to say: an empty reply
    data = it->second;
  }
  // Head: block number, 0, data length big-endian; then the data.
  std::vector<uint8_t> reply = {block, 0, static_cast<uint8_t>(data.size() >> 8),
                                static_cast<uint8_t>(data.size())};
  reply.insert(reply.end(), data.begin(), data.end());
  // A reply larger than the host's buffer is cut, so the count returned can be less than the
  // head's length plus four.
  size_t n = std::min(reply.size(), out.size());
  std::copy_n(reply.begin(), n, out.begin());
  return platform::driver::Reply::Done(n);
}

// A pending timeout fails exactly one read. Otherwise the read takes bytes from the front of
// bulkIn_, and an empty queue gives zero bytes.
platform::driver::Reply FirstSeriesDevice::Read(std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  if (timeOutNextRead_) {
    timeOutNextRead_ = false;
    return platform::driver::Reply::Fail(platform::driver::kErrorSemTimeout);
  }
  size_t n = std::min(out.size(), bulkIn_.size());
  std::copy_n(bulkIn_.begin(), n, out.begin());
  bulkIn_.erase(bulkIn_.begin(), bulkIn_.begin() + static_cast<std::ptrdiff_t>(n));
  // Only the first read that returns data reports the command, since unsent_ is cleared here.
  if (n > 0 && unsent_) {
    const std::vector<uint8_t> command = std::move(*unsent_);
    unsent_.reset();
    OnDataInSent(command);
  }
  return platform::driver::Reply::Done(n);
}

platform::driver::Reply FirstSeriesDevice::Write(std::span<const uint8_t> data) {
  std::lock_guard lock(mutex_);
  // Bulk-out data is recorded before OnBulkOut, so a refused write still appears in BulkReceived.
  bulkOut_.Add(data);
  if (!OnBulkOut(data)) return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
  return platform::driver::Reply::Done(data.size());
}

// The base gives count zero bytes whatever the command.
std::vector<uint8_t> FirstSeriesDevice::BulkInData(const std::vector<uint8_t>& command, uint32_t count) {
  (void)command;
  return std::vector<uint8_t>(count, 0);
}

void FirstSeriesDevice::SetBlock(uint8_t block, std::vector<uint8_t> data) {
  std::lock_guard lock(mutex_);
  blocks_[block] = std::move(data);
}

std::vector<uint8_t> FirstSeriesDevice::Block(uint8_t block) const {
  std::lock_guard lock(mutex_);
  auto it = blocks_.find(block);
  return it == blocks_.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<std::vector<uint8_t>> FirstSeriesDevice::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_.Packets();
}

// kNone or a times of zero or less disarms the opcode; any other call replaces the fault armed for
// it.
void FirstSeriesDevice::FailNextDataIn(uint8_t opcode, DataInFault fault, size_t bytes, int times) {
  std::lock_guard lock(mutex_);
  if (fault == DataInFault::kNone || times <= 0) {
    dataInFaults_.erase(opcode);
  } else {
    dataInFaults_[opcode] = {fault, bytes, times};
  }
}

std::vector<uint8_t> FirstSeriesDevice::BulkReceived() const {
  std::lock_guard lock(mutex_);
  return bulkOut_.Bytes();
}

}  // namespace sim
