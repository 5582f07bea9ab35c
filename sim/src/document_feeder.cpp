// The series-neutral hopper of the simulated scanners, and the contact-sensor feed format.
#include "sim/document_feeder.h"

#include <algorithm>

#include "driver/device_registry.h"

namespace sim {

using documents::ColourMode;
using documents::Side;

// The side's assembly comes from the format's own HostAssemblyOf, so each format only has to
// supply that.
documents::ExpectedImage FeedFormat::HostImage(const documents::SideScan& scan,
                                               const documents::TransferRequest& request, Side side,
                                               ColourMode mode, int dpi) const {
  return documents::AssembleSide(scan, request, HostAssemblyOf(side, mode, dpi));
}

// This base form ignores the depth and gives the same image as HostImage.
documents::ExpectedImage FeedFormat::HostImageAtDepth(const documents::SideScan& scan,
                                                      const documents::TransferRequest& request, Side side,
                                                      ColourMode mode, int dpi, int /*depthBits*/) const {
  return HostImage(scan, request, side, mode, dpi);
}

// Each side uses its own sensor layout and lead-line count; the mirroring flag is shared by both.
std::array<documents::SideScan, 2> ContactSensorFormat::Scans(const documents::Document& document,
                                                              ColourMode mode) const {
  const ContactSensorLayout& o = layout_;
  return {documents::ScanOf(document, Side::kFront, o.front, mode, o.mirroredSides, o.frontLeadLines),
          documents::ScanOf(document, Side::kRear, o.rear, mode, o.mirroredSides, o.rearLeadLines)};
}

std::vector<uint8_t> ContactSensorFormat::RawLines(const documents::SideScan& scan,
                                                   const documents::TransferRequest& request) const {
  return documents::RenderRawLines(scan, request);
}

int ContactSensorFormat::SampleRate(ColourMode mode) const {
  // The alternative-timing colour mode has its own rate; every other mode uses the normal one.
  return mode == ColourMode::kColourAltTiming ? layout_.sampleRateAltTiming : layout_.sampleRate;
}

std::vector<uint8_t> ContactSensorFormat::SampleBytes(const documents::Document& document,
                                                      ColourMode mode) const {
  return document.MagneticBytes(SampleRate(mode), layout_.mirroredSides);
}

documents::HostAssembly ContactSensorFormat::HostAssemblyOf(Side side, ColourMode mode, int dpi) const {
  return documents::HostAssemblyOf(side, mode, dpi, layout_.mirroredSides);
}

DocumentFeeder::DocumentFeeder(documents::DocumentStack stack, std::shared_ptr<const FeedFormat> format,
                               FeederOptions options)
    : stack_(std::move(stack)), format_(std::move(format)), options_(std::move(options)) {
  // Clamped so at least one document keeps its faces and at least as many records are kept as
  // documents. For example, options of {0, 0} become {1, 1}, and {3, 2} become {3, 3}.
  options_.keptDocuments = std::max<size_t>(options_.keptDocuments, 1);
  options_.keptRecords = std::max(options_.keptRecords, options_.keptDocuments);
}

void DocumentFeeder::Push(documents::Document document) {
  std::lock_guard lock(mutex_);
  stack_.Push(std::move(document));
}

size_t DocumentFeeder::Waiting() const {
  std::lock_guard lock(mutex_);
  return stack_.Size();
}

size_t DocumentFeeder::FedCount() const {
  std::lock_guard lock(mutex_);
  // The total ever fed, because records dropped from the front are still counted in dropped_.
  return dropped_ + fed_.size();
}

// Searches backwards from the newest entry, over at most keptDocuments entries. The first entry
// with the sequence number decides the result, so a match whose faces are gone gives null rather
// than an older match.
DocumentFeeder::Entry* DocumentFeeder::Newest(uint8_t sequence) {
  // Only the newest documents keep their faces; an older one with the same sequence number is not it.
  const size_t look = std::min(fed_.size(), options_.keptDocuments);
  for (size_t i = 0; i < look; ++i) {
    Entry& e = fed_[fed_.size() - 1 - i];
    if (e.record.sequence == sequence) return e.document ? &e : nullptr;
  }
  return nullptr;
}

const DocumentFeeder::Entry* DocumentFeeder::At(size_t index) const {
  // Indexes count every document ever fed. For example, with dropped_ 5 and three kept entries,
  // only 5 to 7 resolve.
  if (index < dropped_ || index - dropped_ >= fed_.size()) return nullptr;
  return &fed_[index - dropped_];
}

std::array<documents::SideScan, 2> DocumentFeeder::ScansOf(const documents::Document& document,
                                                           const Record& record) const {
  std::array<documents::SideScan, 2> scans = format_->Scans(document, record.mode);
  // A positive lines-per-inch value recorded at the feed overrides both sides' values from the
  // format; zero or less keeps them.
  if (record.linesPerInch > 0) {
    for (documents::SideScan& scan : scans) scan.linesPerInch = record.linesPerInch;
  }
  return scans;
}

// Returns nullopt when the stack is empty. Otherwise the popped document's record takes the next
// overall index, and the document moves into a shared pointer that Find callers can keep after its
// faces are dropped here.
std::optional<DocumentFeeder::Taken> DocumentFeeder::Feed(
    uint8_t sequence, ColourMode mode, int linesPerInch, int depthBits,
    std::array<std::vector<documents::ChannelLight>, 2> hostLights) {
  std::lock_guard lock(mutex_);
  std::optional<documents::Document> next = stack_.Pop();
  if (!next) return std::nullopt;
  Entry entry;
  Record& r = entry.record;
  r.index = dropped_ + fed_.size();
  r.sequence = sequence;
  r.codeLine = next->codeLine;
  r.font = next->font;
  r.faults = next->faults;
  r.mode = mode;
  r.sampleRate = format_->SampleRate(mode);
  r.linesPerInch = linesPerInch;
  r.depthBits = depthBits;
  r.hostLights = std::move(hostLights);
  entry.seed = next->seed;
  entry.cheque = next->cheque;
  entry.document = std::make_shared<const documents::Document>(std::move(*next));

  Taken taken;
  taken.index = r.index;
  taken.faults = r.faults;
  const std::array<documents::SideScan, 2> scans = ScansOf(*entry.document, r);
  for (size_t s = 0; s < 2; ++s) taken.documentLines[s] = scans[s].DocumentLines();
  // Sample bytes are made now only for a document that feeds cleanly; otherwise the taken sample
  // count keeps its default and Samples makes the bytes on request.
  if (!r.faults.jam && !r.faults.doubleFeed) {
    entry.samples = format_->SampleBytes(*entry.document, mode);
    taken.sampleBytes = entry.samples.size();
  }
  if (r.faults.unplugMidDocument) {
    // The next call the host makes finds the scanner gone.
    platform::driver::Fault unplug;
    unplug.kind = platform::driver::FaultKind::kUnplug;
    unplug.on = platform::driver::CallKind::kAnyIo;
    platform::driver::DeviceRegistry::Instance().AddFault(options_.deviceName, unplug);
  }

  fed_.push_back(std::move(entry));
  // Once more than keptDocuments entries exist, the entry just outside that window loses its
  // faces. For example, with keptDocuments 2 and three entries, the oldest is cleared.
  if (fed_.size() > options_.keptDocuments) {
    Entry& old = fed_[fed_.size() - 1 - options_.keptDocuments];
    old.document.reset();
    // Swapped out, not assigned empty: an assignment keeps the vector's storage, which every record
    // would then hold (the sample bytes, some 17 kB a cheque) for as long as the record is kept.
    std::vector<uint8_t>().swap(old.samples);
  }
  // Records beyond keptRecords leave from the front, and dropped_ grows by one each so that
  // indexes stay stable.
  while (fed_.size() > options_.keptRecords) {
    fed_.pop_front();
    ++dropped_;
  }
  return taken;
}

// Counts each request and returns a copy of the stored bytes; an unknown sequence or a document
// without faces gives an empty vector.
std::vector<uint8_t> DocumentFeeder::Samples(uint8_t sequence) {
  std::lock_guard lock(mutex_);
  Entry* e = Newest(sequence);
  if (e == nullptr) return {};
  ++e->record.sampleRequests;
  // Made at the feed, but for a document that jams or double-feeds.
  if (e->samples.empty()) e->samples = format_->SampleBytes(*e->document, e->record.mode);
  return e->samples;
}

// Side 0 is the front and 1 the rear; any other side gives an empty result. The request is stored
// for ExpectedImages before the lines are rendered.
std::vector<uint8_t> DocumentFeeder::Image(uint8_t sequence, int side,
                                           const documents::TransferRequest& request) {
  std::lock_guard lock(mutex_);
  if (side != 0 && side != 1) return {};
  Entry* e = Newest(sequence);
  if (e == nullptr) return {};
  e->record.transfers[static_cast<size_t>(side)] = request;
  // The front-transfer fault is added once per document, however often the front is requested.
  if (side == 0 && e->record.faults.frontTransferFails && !e->record.frontTransferFailed) {
    // The host's next call is the fetch of these lines: the driver fails it.
    e->record.frontTransferFailed = true;
    platform::driver::Fault failure;
    failure.kind = platform::driver::FaultKind::kFail;
    failure.on = platform::driver::CallKind::kAnyIo;
    platform::driver::DeviceRegistry::Instance().AddFault(options_.deviceName, failure);
  }
  documents::SideScan scan = ScansOf(*e->document, e->record)[static_cast<size_t>(side)];
  const std::vector<documents::ChannelLight>& lit = e->record.hostLights[static_cast<size_t>(side)];
  // Lights chosen by the host replace the scan's own lights only when some were given for that
  // side.
  if (!lit.empty()) scan.lights = documents::LinesLitBy(lit);
  return format_->RawLines(scan, request);
}

std::optional<DocumentFeeder::Record> DocumentFeeder::RecordOf(size_t index) const {
  std::lock_guard lock(mutex_);
  const Entry* e = At(index);
  if (e == nullptr) return std::nullopt;
  return e->record;
}

// Newest is non-const, so it is reached through a const_cast. out receives the record part, the
// shared document and freshly made scans.
bool DocumentFeeder::Find(uint8_t sequence, Fed* out) const {
  std::lock_guard lock(mutex_);
  Entry* e = const_cast<DocumentFeeder*>(this)->Newest(sequence);
  if (e == nullptr) return false;
  static_cast<Record&>(*out) = e->record;
  out->document = e->document;
  out->scans = ScansOf(*out->document, e->record);
  return true;
}

// Copies what it needs under the lock and renders outside it. Returns nullopt for a dropped
// record, for faces that are gone without cheque options, or when either side has not been
// transferred yet.
std::optional<std::array<documents::ExpectedImage, 2>> DocumentFeeder::ExpectedImages(size_t index,
                                                                                      int dpi) const {
  Record record;
  std::shared_ptr<const documents::Document> document;
  uint32_t seed = 0;
  std::optional<documents::ChequeOptions> cheque;
  {
    std::lock_guard lock(mutex_);
    const Entry* e = At(index);
    if (e == nullptr) return std::nullopt;
    record = e->record;
    document = e->document;
    seed = e->seed;
    cheque = e->cheque;
  }
  // A synthetic cheque whose faces were dropped is made again from its seed.
  if (!document && cheque)
    document = std::make_shared<const documents::Document>(documents::MakeCheque(seed, *cheque));
  if (!document || !record.transfers[0] || !record.transfers[1]) return std::nullopt;
  const std::array<documents::SideScan, 2> scans = ScansOf(*document, record);
  std::array<documents::ExpectedImage, 2> out;
  // Each side is rendered with the request the host made for it in Image and with the recorded
  // depth, then both are passed together to CutBothToLarger.
  for (size_t s = 0; s < 2; ++s) {
    out[s] = format_->HostImageAtDepth(scans[s], *record.transfers[s], static_cast<documents::Side>(s),
                                       record.mode, dpi, record.depthBits);
  }
  documents::CutBothToLarger(out[0], out[1]);
  return out;
}

}  // namespace sim
