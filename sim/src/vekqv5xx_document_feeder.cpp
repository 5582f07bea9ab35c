// The VEKQv5xx device side of the document feeder.
#include "sim/vekqv5xx_document_feeder.h"

#include <algorithm>
#include <cstring>

#include "sim/documents/channel_lights.h"
#include "sim/micr/sample_format.h"

namespace sim {
namespace {

using documents::ColourMode;

// Index of the byte in the host's acquisition block that Feed reads; a value of 3 there selects
// colour.
constexpr size_t kPlanesAt = 3;
// Used as the lead lines of both sides, and reported as the first line of each fed document.
constexpr int kLeadLines = 8;

// Looks up the series format by name, and falls back to the first listed format when none matches.
const sim::micr::SeriesFormat& VekSamples() {
  for (const sim::micr::SeriesFormat& f : sim::micr::SeriesFormats()) {
    if (std::strcmp(f.series, "VEKQv5xx") == 0) return f;
  }
  return sim::micr::SeriesFormats().front();
}

// Only the device name and the kept-document count pass on; every other FeederOptions field keeps
// its default.
FeederOptions FeederOptionsOf(const VekQv5xxFeederOptions& o) {
  FeederOptions f;
  f.deviceName = o.deviceName;
  f.keptDocuments = o.keptDocuments;
  return f;
}

}  // namespace

VekQv5xxFeederOptions VekQv5xxDefaultFeederOptions(bool direction) {
  VekQv5xxFeederOptions o;
  o.front = {0, 832, 896, false, 0};
  o.rear = {0, 832, 896, true, 0};
  o.frontLeadLines = kLeadLines;
  o.rearLeadLines = kLeadLines;
  o.sampleRate = VekSamples().rate;
  o.sampleRateAltTiming = VekSamples().rate;
  o.direction = direction;
  // With the direction bit clear the document meets the sensors and the head from its other end.
  o.mirroredSides = !direction;
  return o;
}

VekQv5xxFeedFormat::VekQv5xxFeedFormat(VekQv5xxFeederOptions options)
    : Qv64xFeedFormat(options), direction_(options.direction) {}

// The rate is the same for every colour mode.
int VekQv5xxFeedFormat::SampleRate(ColourMode /*mode*/) const {
  return VekSamples().rate;
}

std::vector<uint8_t> VekQv5xxFeedFormat::SampleBytes(const documents::Document& document,
                                                     ColourMode /*mode*/) const {
  std::vector<uint8_t> bytes = document.MagneticBytes(VekSamples(), layout().mirroredSides);
  // With the direction bit set, every sample byte is inverted, e.g. 0x0F becomes 0xF0.
  if (direction_) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
  }
  return bytes;
}

// feeder_ reads options_, not the moved-from parameter, so options_ must be initialised before
// feeder_ (member declaration order).
VekQv5xxDocumentFeeder::VekQv5xxDocumentFeeder(documents::DocumentStack stack, VekQv5xxFeederOptions options)
    : options_(std::move(options)),
      feeder_(std::move(stack), std::make_shared<VekQv5xxFeedFormat>(options_), FeederOptionsOf(options_)) {}

std::optional<VekFedDocument> VekQv5xxDocumentFeeder::Feed(std::span<const uint8_t> acquisition) {
  // A block of 3 bytes or fewer is fed in grey.
  const bool colour = acquisition.size() > kPlanesAt && acquisition[kPlanesAt] == 3;
  // The sequence wraps from 255 to 1 and skips 0 (0→1, 254→255, 255→1). It is stored only after a
  // document was taken, so a failed feed leaves it unchanged.
  const uint8_t next = sequence_ >= 255 ? 1 : static_cast<uint8_t>(sequence_ + 1);
  // The sensors are lit as the host's channel records say, whatever order it put them in.
  std::array<std::vector<documents::ChannelLight>, 2> lights;
  for (int side = 0; side < 2; ++side) {
    auto lit = documents::LightsFromAcquisitionBlock(acquisition, side, documents::kVekQv5xxChannelRecords);
    // A side whose records yield no lights keeps an empty list.
    if (lit) lights[static_cast<size_t>(side)] = std::move(*lit);
  }
  const std::optional<DocumentFeeder::Taken> taken =
      feeder_.Feed(next, colour ? ColourMode::kColourAltTiming : ColourMode::kGrey, 0, 0, std::move(lights));
  if (!taken) return std::nullopt;
  sequence_ = next;
  VekFedDocument d;
  // Takes the longer side and never goes below 0, then rounds up to even: 37 becomes 38, 38 stays
  // 38.
  const int lines = std::max({taken->documentLines[0], taken->documentLines[1], 0});
  d.lines = Clamp16(static_cast<size_t>((lines + 1) & ~1));
  d.firstLine = static_cast<uint16_t>(options_.frontLeadLines);
  // Reported as 2-byte samples: 1000 sample bytes give 500.
  d.samples = Clamp16(taken->sampleBytes / 2);
  // A double feed is reported to the host as a jam.
  d.jam = taken->faults.jam || taken->faults.doubleFeed;
  return d;
}

// Samples and Image always serve the document fed last, through sequence_.
std::vector<uint8_t> VekQv5xxDocumentFeeder::Samples() {
  return feeder_.Samples(sequence_);
}

std::vector<uint8_t> VekQv5xxDocumentFeeder::Image(int side, int firstLine, int endLine, int lineBytes) {
  documents::TransferRequest request;
  request.firstLine = firstLine;
  request.endLine = endLine;
  request.firstPixel = 0;
  request.endPixel = lineBytes;
  return feeder_.Image(sequence_, side, request);
}

}  // namespace sim
