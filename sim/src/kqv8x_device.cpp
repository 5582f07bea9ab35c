// The simulated KQv8x scanner: its status block, framing and EEPROM.
#include "sim/kqv8x_device.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "sim/kqv8x_eeprom.h"

namespace sim {
namespace {

// Type 39 is logged in the transcript alongside image-transfer and sample blocks.
constexpr uint16_t kBlockHostBuffer = 39;

}  // namespace

KQv8xDevice::KQv8xDevice(Identity identity, IdentificationCodes codes)
    : Qv63xDevice(std::move(identity), codes, kKQv8xTraits) {
  // The base set up its boot loader by the QV63x product codes.
  InitFirmware();
  // The image is padded with 0xFF, or cut, to the traits' EEPROM size; SetEeprom also puts the
  // EEPROM cursor back to 0.
  std::vector<uint8_t> eeprom = KQv8xEepromImage(kKQv8xLitEdges, this->identity().serial);
  eeprom.resize(kKQv8xTraits.eepromSize, 0xFF);
  SetEeprom(std::move(eeprom));
}

// Big-endian layout: state, sensor and error words at 0, 2 and 4, then the first document record
// in bytes 6 to 19, then the count of serial bytes waiting at 20, which stops at 0xFFFF. A set
// statusLength_ cuts the block shorter.
std::vector<uint8_t> KQv8xDevice::StatusPayload() const {
  std::vector<uint8_t> p(traits().statusBlockSize, 0);
  platform::bytes::PutBe16(&p[0], state_);
  platform::bytes::PutBe16(&p[2], sensor_);
  platform::bytes::PutBe16(&p[4], error_);
  const DocumentRecord& d = records_[0];
  p[6] = d.spare;
  p[7] = d.sequence;
  platform::bytes::PutBe16(&p[8], d.word);
  platform::bytes::PutBe16(&p[10], d.width);
  platform::bytes::PutBe16(&p[12], d.lines);
  platform::bytes::PutBe16(&p[14], d.firstFront);
  platform::bytes::PutBe16(&p[16], d.firstRear);
  platform::bytes::PutBe16(&p[18], d.samples);
  platform::bytes::PutBe16(&p[20], static_cast<uint16_t>(std::min<size_t>(SerialWaiting(), 0xFFFF)));
  if (statusLength_) p.resize(std::min(*statusLength_, p.size()));
  return p;
}

// The transcript keeps at most kTranscriptEntries entries and drops the oldest first. Clearing
// lastPipe_ makes the next pipe call start a new entry instead of adding to the last one.
void KQv8xDevice::Note(std::string entry) {
  if (transcript_.size() >= kTranscriptEntries) transcript_.pop_front();
  transcript_.push_back(std::move(entry));
  lastPipe_.clear();
}

bool KQv8xDevice::OnBlock(std::span<const uint8_t> block) {
  if (block.size() < 4) return false;
  // The type is the big-endian word in bytes 0 and 1; the payload follows the 4-byte head.
  const auto type = static_cast<uint16_t>((block[0] << 8) | block[1]);
  std::span<const uint8_t> payload = block.subspan(4);
  if (type == kBlockImageTransfer || type == kBlockSamples || type == kBlockHostBuffer) {
    std::string entry = std::to_string(type);
    entry += ':';
    // An entry is the type and the first payload byte, or "-" when there is none; for example
    // "39:1".
    entry += payload.empty() ? std::string("-") : std::to_string(payload[0]);
    Note(std::move(entry));
  }
  if (type == kBlockSamples) {
    // Begin: the samples of the document in the scanner; end: nothing more to send.
    if (source_ && !payload.empty() && payload[0] == 1) {
      ClearPipeData(kSamplesPipe);
      QueuePipeData(kSamplesPipe, source_->Samples(lastFed_));
    }
    return true;
  }
  // The closing image block leaves the data of the side alone.
  if (type == kBlockImageTransfer && !payload.empty() && payload[0] == 0) return true;
  return Qv63xDevice::OnBlock(block);
}

platform::driver::Reply KQv8xDevice::Control(uint32_t code, std::span<const uint8_t> in,
                                             std::span<uint8_t> out) {
  platform::driver::Reply reply = Qv63xDevice::Control(code, in, out);
  // Only successful pipe calls are logged, as 'w' or 'r', then the pipe number from byte 0, then a
  // byte count.
  if ((code == kIoctlPipeWrite || code == kIoctlPipeRead) && in.size() >= 4 && reply.ok) {
    std::lock_guard lock(mutex_);
    std::string pipe(1, code == kIoctlPipeWrite ? 'w' : 'r');
    pipe += std::to_string(in[0]);
    // The count is the length of the call's buffer, not the number of bytes the reply moved.
    size_t bytes = out.size();  // the data either way
    // Back-to-back calls on one pipe merge into one entry: r2:4096 followed by another 4096-byte
    // r2 leaves r2:8192.
    const bool more = pipe == lastPipe_ && !transcript_.empty();
    if (more) {
      const std::string& last = transcript_.back();
      // The number after the colon of the last entry, which this method wrote, is added to this
      // call's count.
      bytes += std::stoull(last.substr(last.find(':') + 1));
      transcript_.pop_back();
    }
    std::string entry = pipe;
    entry += ':';
    entry += std::to_string(bytes);
    Note(std::move(entry));
    lastPipe_ = pipe;
  }
  return reply;
}

std::vector<std::string> KQv8xDevice::Transcript() const {
  std::lock_guard lock(mutex_);
  return {transcript_.begin(), transcript_.end()};
}

void KQv8xDevice::ClearTranscript() {
  std::lock_guard lock(mutex_);
  transcript_.clear();
  lastPipe_.clear();
}

}  // namespace sim
