// The QV62x device side of the document feeder.
#include "sim/qv62x_document_feeder.h"

#include <algorithm>

namespace sim {
namespace {

// Document line, counted after the lead-in, from which Raw blanks both sides when an entry jam is
// asked for.
constexpr int kEntryLine = 60;

}  // namespace

// The rear sensor scans top-down unless qv602 is set, and the transport is reversed only when
// qv702 is set. For example, qv602=false and qv702=true give rearTopDown=true and
// reversedTransport=true.
Qv62xLayout Qv62xLayoutOf(bool qv602, bool qv702) {
  Qv62xLayout layout;
  layout.rearTopDown = !qv602;
  layout.reversedTransport = qv702;
  return layout;
}

// The feeder holds the same format object as format_, so the layout and line counts read through
// format_ match what the feeder renders.
Qv62xDocumentFeeder::Qv62xDocumentFeeder(documents::DocumentStack stack, Qv62xLayout layout,
                                         FeederOptions options)
    : format_(std::make_shared<Qv62xFeedFormat>(layout)),
      feeder_(std::move(stack), format_, std::move(options)) {}

std::optional<Qv62xFed> Qv62xDocumentFeeder::Feed(bool colour) {
  const auto mode = colour ? documents::ColourMode::kColour : documents::ColourMode::kGrey;
  // sequence_ is incremented before the feed is tried, so a call that finds the hopper empty still
  // uses up a number. Samples and Raw always read the latest number.
  auto taken = feeder_.Feed(++sequence_, mode);
  if (!taken) return std::nullopt;
  Qv62xFed fed;
  fed.jam = taken->faults.jam;
  fed.doubleFeed = taken->faults.doubleFeed;
  fed.unplug = taken->faults.unplugMidDocument;
  DocumentFeeder::Fed document;
  // When the fed document can't be found, only the fault flags are reported, and lines_ and jam_
  // keep the values from the earlier feed.
  if (!feeder_.Find(sequence_, &document)) return fed;
  const Qv62xLayout& o = format_->layout();
  // Lines are cut to 16 bits, and Raw uses this count to size its transfer.
  lines_ = static_cast<uint16_t>(format_->ImageLines(document.scans, mode));
  jam_ = fed.jam;
  fed.lines = lines_;
  fed.distance = static_cast<uint16_t>(o.distance);
  fed.leadIn = static_cast<uint16_t>(o.leadIn);
  fed.trailing = static_cast<uint16_t>(o.trailing);
  // A jammed sheet's samples still come (the host reads them); only a double feed has no data.
  fed.samples = static_cast<uint16_t>(
      std::min<size_t>(format_->SampleBytes(*document.document, mode).size() / 2, 0xFFFF));
  return fed;
}

std::vector<uint8_t> Qv62xDocumentFeeder::Samples() {
  return feeder_.Samples(sequence_);
}

// Interleaves front and rear bytes over the whole transfer. For example, with 2 pixels and 3
// lines, each side gives 6 bytes and the result has 12: pairs[0]=front[0], pairs[1]=rear[0],
// pairs[2]=front[1], and so on.
std::vector<uint8_t> Qv62xDocumentFeeder::Raw(bool entryJam) {
  // No image has been taken since the last feed that found its document, so there is nothing to
  // send.
  if (lines_ == 0) return {};
  const documents::TransferRequest whole = format_->WholeTransfer(lines_);
  const std::vector<uint8_t> front = feeder_.Image(sequence_, 0, whole);
  const std::vector<uint8_t> rear = feeder_.Image(sequence_, 1, whole);
  const Qv62xLayout& o = format_->layout();
  const size_t p = static_cast<size_t>(o.pixels);
  const size_t total = static_cast<size_t>(whole.endLine);
  // If either side comes back short of the whole transfer, the result is empty, never a partial
  // pairing.
  if (front.size() < total * p || rear.size() < total * p) return {};
  std::vector<uint8_t> pairs(2 * total * p);
  for (size_t i = 0; i < total * p; ++i) {
    pairs[2 * i] = front[i];
    pairs[2 * i + 1] = rear[i];
  }
  // Overwrites both sides of every line from `from` to the end. Each line is 2*p bytes once
  // interleaved.
  auto fill = [&](size_t from, uint8_t value) {
    for (size_t line = from; line < total; ++line) {
      std::fill_n(pairs.begin() + static_cast<std::ptrdiff_t>(2 * line * p), 2 * p, value);
    }
  };
  // A jammed sheet still lies under the sensors when the data ends.
  if (jam_) fill(total - static_cast<size_t>(o.trailing), kPaper);
  // An entry jam: nothing reaches the sensors from the document's line 60 on.
  if (entryJam) fill(static_cast<size_t>(o.leadIn + kEntryLine), documents::kBackground);
  return pairs;
}

}  // namespace sim
