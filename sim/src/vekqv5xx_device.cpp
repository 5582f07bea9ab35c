// The simulated VEKQv5xx scanner: its status block, commands, data requests and controller.
#include "sim/vekqv5xx_device.h"

#include "platform/byte_order.h"
#include "sim/catalog.h"

namespace sim {
namespace {

// Byte of the acquisition block that Potentiometer reports.
constexpr size_t kPotentiometerAt = 2;
// Product code of the boot-loader identity. Only a device created with it gets a firmware loader.
constexpr uint8_t kBootProduct = 24;
// The series splits controller memory here: the area above takes the running-controller write, the area at
// or below it only the memory write while the controller is held.
constexpr uint16_t kLowAddressLimit = 0x3FFF;

}  // namespace

VekQv5xxDevice::VekQv5xxDevice(Identity identity, IdentificationCodes codes)
    : LaterSeriesTemplate(kVekQv5xxTraits, std::move(identity), codes) {
  if (codes.product == kBootProduct) {
    // Matches the device's model text against the catalog. If several models match, the last one's
    // running codes are used.
    for (const ModelInfo& info : AllModels()) {
      // No loader on this series: the first records its boot loader takes are the firmware.
      if (this->identity().model == info.modelText) {
        firmware_ = FirmwareLoader(FirmwareLoader::Stage::kLoader, info.running);
      }
    }
  }
}

platform::driver::Reply VekQv5xxDevice::Control(uint32_t code, std::span<const uint8_t> in,
                                                std::span<uint8_t> out) {
  std::lock_guard lock(mutex_);
  // A firmware record on the wrong side of the split, or out of order, is refused: the high records go
  // first with their own request, then the low ones while the controller is held. A released controller
  // ends the download.
  if (!firmware_.inReset()) lowRecordsSent_ = false;
  // Only vendor requests whose control block has byte 0 equal to 0 are checked. The request code
  // is byte 4, and the address is little-endian in bytes 6 and 7. For example, 0x00 then 0x40
  // gives 0x4000, which is above the split.
  if (code == kIoctlVendorRequest && in.size() >= kControlBlock && in[0] == 0) {
    const auto address = static_cast<uint16_t>(in[6] | (in[7] << 8));
    // A high write is refused at or below the split, or once any low record has been accepted.
    if (in[4] == kCodeFirmwareHigh && (address <= kLowAddressLimit || lowRecordsSent_))
      return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
    // The CPU reset address is exempt. Any other memory write must be at or below the split and
    // arrive while the controller is held. The first one accepted closes the high stage.
    if (in[4] == kCodeMemoryWrite && address != kCpuResetAddress) {
      if (address > kLowAddressLimit || !firmware_.inReset())
        return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
      lowRecordsSent_ = true;
    }
  }
  platform::driver::Reply reply = LaterSeriesTemplate::Control(code, in, out);
  // Only successful firmware or memory writes reach the loader, and only after the base template
  // has answered them.
  if (!reply.ok || code != kIoctlVendorRequest || in.size() < kControlBlock || in[0] != 0) return reply;
  if (in[4] != kCodeFirmwareHigh && in[4] != kCodeMemoryWrite) return reply;
  const auto address = static_cast<uint16_t>(in[6] | (in[7] << 8));
  // When the loader reports that firmware is running and at least one download has happened, the
  // identity becomes the running one. Its state becomes "OK", its texts come from the firmware
  // image when readable, and its codes switch to the running codes.
  if (auto started = firmware_.OnMemoryWrite(address, out)) {
    if (*started == FirmwareLoader::Stage::kFirmware && firmware_.firmwareDownloads() > 0) {
      Identity running = identity();
      running.state = "OK";
      if (auto texts = FirmwareLoader::TextsOf(firmware_.firmwareImage())) {
        running.manufacturer = texts->manufacturer;
        running.version = texts->version;
      }
      SetIdentity(running);
      SetCodes(firmware_.runningCodes());
    }
  }
  return reply;
}

bool VekQv5xxDevice::BlockPayload(uint16_t type, size_t capacity, std::vector<uint8_t>* payload) {
  if (type != kStatusBlock) return LaterSeriesTemplate::BlockPayload(type, capacity, payload);
  // Layout: three flag bytes, then the words big-endian from byte 3. statusLength_ can only
  // shorten the block.
  std::vector<uint8_t> p(kVekQv5xxTraits.statusBlockSize, 0);
  p[0] = s0_;
  p[1] = s1_;
  p[2] = s2_;
  for (size_t i = 0; i < words_.size(); ++i) platform::bytes::PutBe16(&p[3 + 2 * i], words_[i]);
  if (statusLength_) p.resize(std::min(*statusLength_, p.size()));
  *payload = std::move(p);
  return true;
}

void VekQv5xxDevice::StartFeed() {
  s0_ |= kVekEnabled;
  s0_ &= static_cast<uint8_t>(~kVekFeeding);
  // The enable bit stays set when no document is fed, so the scanner keeps waiting.
  if (!source_) return;
  const Fault fault = fault_;
  // The pending fault is used up by this start, even when the hopper turns out to be empty.
  fault_ = Fault::kNone;
  std::optional<VekFedDocument> doc = source_->Feed(acquisition_);
  if (!doc) return;
  // Each start feed takes one document and ends the feed.
  s0_ &= static_cast<uint8_t>(~kVekEnabled);
  s0_ = static_cast<uint8_t>((s0_ & ~kVekDirection) | (source_->Direction() ? kVekDirection : 0));
  // A forced fault or a jam sets the error bit together with either the insert-error or the jam
  // bit. Every case except an insert error also sets the exit sensor. s2_ is zeroed so nothing
  // reads as ready.
  if (fault != Fault::kNone || doc->jam) {
    s0_ |= kVekError | (fault == Fault::kInsertError ? kVekInsertError : kVekJam);
    if (fault != Fault::kInsertError) s1_ |= kVekSensorExit;
    s2_ = 0;
    return;
  }
  // Words 0 and 1 both carry the line count, and word 3 is left as it was.
  words_[0] = words_[1] = doc->lines;
  words_[2] = doc->firstLine;
  words_[4] = doc->samples;
  // s2_ is rebuilt from scratch. Hold-back bits set earlier are applied here, and only at a feed
  // that succeeds.
  s2_ = static_cast<uint8_t>(kVekLengthValid | kVekImagesReady | (doc->samples != 0 ? kVekSamplesReady : 0) |
                             holdBack_ | (same_ ? kVekSameDocument : 0));
}

bool VekQv5xxDevice::StartsFeed(std::span<const uint8_t> packet) const {
  // Opcode 1 with 1 after it starts the feed; anything else stops it.
  return packet.size() >= kFeedPacket && packet[1] == 1 && packet[2] == 1;
}

bool VekQv5xxDevice::OnCommandPacket(std::span<const uint8_t> packet) {
  if (packet.size() < 2) return false;
  const uint8_t opcode = packet[1];
  // p(i) reads packet[1 + i] and gives 0 past the end, so p(1) is byte 2 and p(2) is byte 3.
  auto p = [&packet](size_t i) { return packet.size() > 1 + i ? packet[1 + i] : uint8_t{0}; };
  switch (opcode) {
    case 1:
      // A feed command cut short is refused, as the scanner stalls a packet shorter than its opcode's.
      if (packet.size() < kFeedPacket) return false;
      if (p(1) == 1) {
        // The start parameter recorded is byte 3 of the packet.
        starts_.push_back(p(2));
        StartFeed();
      } else {
        s0_ &= static_cast<uint8_t>(~(kVekEnabled | kVekFeeding));
      }
      break;
    case 2:
      // Ejects are only recorded; the flags are not changed.
      ejects_.push_back(p(2));
      break;
    case 3:
      s0_ &= static_cast<uint8_t>(~kVekPowerOn);
      break;
    case 8:
      // Clears every error bit and the exit sensor, but leaves s2_ untouched.
      s0_ &= static_cast<uint8_t>(~(kVekError | kVekInsertError | kVekJam));
      s1_ &= static_cast<uint8_t>(~kVekSensorExit);
      break;
    case 12:
      // A big-endian value from bytes 3 and 4, or 0 for bytes the packet lacks.
      frankings_.push_back(static_cast<uint16_t>((p(2) << 8) | p(3)));
      break;
    default:
      break;
  }
  return true;
}

bool VekQv5xxDevice::OnBlock(std::span<const uint8_t> block) {
  if (block.size() < 4) return false;
  const auto type = static_cast<uint16_t>((block[0] << 8) | block[1]);
  std::span<const uint8_t> payload = block.subspan(4);
  if (type == kBlockAcquisition) {
    acquisition_.assign(payload.begin(), payload.end());
  } else if (type == kBlockSamples && source_) {
    ClearPipeData(kSamplesPipe);
    QueuePipeData(kSamplesPipe, source_->Samples());
    // The samples-ready bit drops once samples are requested, unless keepReady_ is set.
    if (!keepReady_) s2_ &= static_cast<uint8_t>(~kVekSamplesReady);
  } else if (type == kBlockImageTransfer && source_ && payload.size() >= 11) {
    const int side = payload[0] != 0 ? 1 : 0;
    const int first = platform::bytes::GetBe16(&payload[3]);
    const int end = platform::bytes::GetBe16(&payload[5]);
    const int length = platform::bytes::GetBe16(&payload[9]);
    ClearPipeData(static_cast<uint16_t>(side));
    QueuePipeData(static_cast<uint16_t>(side), source_->Image(side, first, end, length));
    // Images-ready drops only after a rear-side request, so the front is expected to be read
    // first.
    if (side == 1 && !keepReady_) s2_ &= static_cast<uint8_t>(~kVekImagesReady);
  }
  return true;
}

void VekQv5xxDevice::SetDocumentSource(std::shared_ptr<VekQv5xxDocumentSource> source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}

void VekQv5xxDevice::SetFlags(uint8_t s0, uint8_t s1, uint8_t s2) {
  std::lock_guard lock(mutex_);
  s0_ = s0;
  s1_ = s1;
  s2_ = s2;
}

std::array<uint8_t, 3> VekQv5xxDevice::Flags() const {
  std::lock_guard lock(mutex_);
  return {s0_, s1_, s2_};
}

void VekQv5xxDevice::SetWord(size_t index, uint16_t value) {
  std::lock_guard lock(mutex_);
  if (index < words_.size()) words_[index] = value;
}

void VekQv5xxDevice::SetStatusLength(std::optional<size_t> length) {
  std::lock_guard lock(mutex_);
  statusLength_ = length;
}

void VekQv5xxDevice::SetHoldBack(uint8_t bits) {
  std::lock_guard lock(mutex_);
  // Only the two hold bits are kept, and they appear in s2_ at the next successful feed.
  holdBack_ = bits & (kVekHoldImages | kVekHoldSamples);
}

void VekQv5xxDevice::ReleaseHoldBack() {
  std::lock_guard lock(mutex_);
  // Clears the hold bits from the current status only. holdBack_ is kept, so the next feed sets
  // them again.
  s2_ &= static_cast<uint8_t>(~(kVekHoldImages | kVekHoldSamples));
}

void VekQv5xxDevice::SetKeepReadyBits(bool keep) {
  std::lock_guard lock(mutex_);
  keepReady_ = keep;
}

void VekQv5xxDevice::SetSameDocument(bool same) {
  std::lock_guard lock(mutex_);
  same_ = same;
  // The scanner knows at once that the document came back.
  s2_ = static_cast<uint8_t>(same ? s2_ | kVekSameDocument : s2_ & ~kVekSameDocument);
}

void VekQv5xxDevice::FailNextFeed(Fault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

std::vector<uint8_t> VekQv5xxDevice::StartParameters() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<uint8_t> VekQv5xxDevice::EjectParameters() const {
  std::lock_guard lock(mutex_);
  return ejects_;
}

std::vector<uint16_t> VekQv5xxDevice::Frankings() const {
  std::lock_guard lock(mutex_);
  return frankings_;
}

std::optional<uint8_t> VekQv5xxDevice::Potentiometer() const {
  std::lock_guard lock(mutex_);
  // Unknown until an acquisition block of at least 3 bytes has arrived.
  if (acquisition_.size() <= kPotentiometerAt) return std::nullopt;
  return acquisition_[kPotentiometerAt];
}

int VekQv5xxDevice::FirmwareDownloads() const {
  std::lock_guard lock(mutex_);
  return firmware_.firmwareDownloads();
}

}  // namespace sim
