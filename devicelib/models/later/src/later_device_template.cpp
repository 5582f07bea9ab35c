// The later-series template: blocks on the wire, status words, feed sequence numbers, events and the
// serial port.
#include "qv6/later/later_device_template.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "app/log.h"
#include "device/confirmed_read.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "qv6/later/command_packet.h"
#include "qv6/later/franker.h"
#include "qv6/models/correction_tables.h"
#include "qv6/models/document_events.h"

namespace qv6 {
namespace {

constexpr size_t kBuildBuffer = 2048;
constexpr size_t kFraming = 4;
constexpr uint32_t kStopSettleMs = 30;

}  // namespace

using namespace later;

ScannerQV63xDeviceTemplate::ScannerQV63xDeviceTemplate(Qv63xCommands& commands,
                                                       const LaterSeriesTraits& traits)
    : commands_(commands),
      traits_(traits),
      blocks_(traits.blocks),
      hostBuffer_(traits.hostBufferSize, 0),
      tables_(BlankCorrectionTables(kCorrectionTables, traits.correctionTableSize)) {
  blocks_.Set(kBlockImageTransfer, kTrTwo, 2);
}

// ---- Blocks on the wire ----

int ScannerQV63xDeviceTemplate::SendDeviceBlock(uint16_t type) {
  std::array<uint8_t, kBuildBuffer> buffer{};
  size_t length = BuildDeviceBlock(blocks_, type, buffer);
  if (length == 0) return 0;
  return commands_.SendBlock(buffer.data(), length);
}

int ScannerQV63xDeviceTemplate::ReadDeviceBlock(uint16_t type, size_t length) {
  transferBuffer_.assign(length + kFraming, 0);
  malformedReply_ = false;
  replyCutShort_ = false;
  size_t received = 0;
  if (!commands_.ReceiveBlock(type, transferBuffer_.data(), transferBuffer_.size(), &received)) return 0;
  replyCutShort_ = received < transferBuffer_.size();
  // A reply framed as another block answers no request of ours (a garbled transfer): parsed as it says,
  // it would overwrite that block's settings, or leave counts and ready marks the scanner never sent.
  if (platform::bytes::GetBe16(transferBuffer_.data()) != type) {
    malformedReply_ = true;
    return 0;
  }
  return ParseDeviceBlock(blocks_, transferBuffer_, length);
}

int ScannerQV63xDeviceTemplate::ReadStatusBlock() {
  auto& status = blocks_.Fields(kBlockStatus);
  std::fill(status.begin(), status.end(), 0);
  if (!ReadDeviceBlock(kBlockStatus, traits_.statusSize)) return 0;
  if (traits_.statusRecords.size() == 1) {
    const size_t base = traits_.statusRecords[0];
    const bool aside = earlierRecord_.Read(DataShown(static_cast<uint16_t>(status[base + kRecWord])),
                                           RecordFields(status, base));
    std::copy_n(status.begin() + static_cast<std::ptrdiff_t>(base), lastRecord_.size(), lastRecord_.begin());
    if (recordAtFeed_) {
      // The feed's document is in the record once the record changed, or once the scanner ended the
      // feed by itself (it does so with the document it takes in; a connection numbers its feeds from the
      // same start as the last one did, so a document of the same size may show the very same record).
      std::array<int64_t, kRecFields> now = lastRecord_;
      now[kRecWord] = (*recordAtFeed_)[kRecWord];
      const bool feedEnded = (status[kState] & kStateEnabled) == 0 && !stoppedSinceFeed_;
      if (now != *recordAtFeed_ || feedEnded) recordAtFeed_.reset();
    }
    // A document fed under an earlier connection is none of this one's, nor is the last document still
    // shown after a feed: no ready marks, no errors.
    if (aside || recordAtFeed_) status[base + kRecWord] = 0;
    // The one record is always the current document's, whatever number the scanner put in it.
    status[base + kRecSequence] = expected_;
  } else {
    status[kState] = WithIdleBit(static_cast<uint16_t>(status[kState]), sent_, expected_);
  }
  return 1;
}

std::optional<size_t> ScannerQV63xDeviceTemplate::DocumentRecord(uint8_t n) const {
  for (size_t base : traits_.statusRecords) {
    if (blocks_.Get(kBlockStatus, base + kRecSequence) == n) return base;
  }
  return std::nullopt;
}

std::optional<uint16_t> ScannerQV63xDeviceTemplate::DocumentWord(uint8_t n) const {
  auto record = DocumentRecord(n);
  if (!record) return std::nullopt;
  return static_cast<uint16_t>(blocks_.Get(kBlockStatus, *record + kRecWord));
}

// ---- Status ----

StatusWords ScannerQV63xDeviceTemplate::ComposeStatus() const {
  return ComposeStatusWords(CurrentStatusInputs());
}

StatusWords ScannerQV63xDeviceTemplate::StatusWordsNow() const {
  StatusWords w = ComposeStatus();
  // Without it a caller would take the document for complete, its missing side for one not scanned; or
  // take an enable made inside the last document's events, answered 1 and failed since, for one that fed.
  if (imageMissing_ || hold_.failed()) {
    w.errors |= QV6_ERRORS_DEVICE;
    w.status |= QV6_STATUS_ERROR;
  }
  return w;
}

StatusInputs ScannerQV63xDeviceTemplate::CurrentStatusInputs() const {
  StatusInputs in;
  in.state = static_cast<uint16_t>(blocks_.Get(kBlockStatus, kState));
  in.sensor = static_cast<uint16_t>(blocks_.Get(kBlockStatus, kSensor));
  in.error = static_cast<uint16_t>(blocks_.Get(kBlockStatus, kError));
  in.currentDocument = DocumentWord(expected_);
  in.sent = sent_;
  in.expected = expected_;
  in.ringNotEmpty = !ring_.empty();
  in.eventMode = eventMode_;
  in.micrHeld = micrHeld_;
  in.frontHeld = frontHeld_;
  in.rearHeld = rearHeld_;
  in.imagesFinal = imagesFinal_;
  in.frontEnabled = config_.front.enable != 0;
  in.rearEnabled = config_.rear.enable != 0;
  return in;
}

int ScannerQV63xDeviceTemplate::GetStatus(int* status, int* errors) {
  if (status != nullptr) *status = 0;
  if (errors != nullptr) *errors = 0;
  const KeptBlock kept(blocks_, kBlockStatus, hold_.Fetching());  // the fetch goes on from it
  if (!ReadStatusBlock()) return 0;
  // The host's words, cut short, would show no record and no state in the zeros behind the cut: a host
  // without events would take them for its document's end with nothing left to take, and its code line and
  // sides would go untaken with no error. The read fails as a driver failure does; the next one tells.
  if (replyCutShort_) return 0;
  size_t waiting = static_cast<size_t>(blocks_.Get(kBlockStatus, traits_.serialCountField));
  if (waiting != 0 && !FillRs232Ring(waiting)) return 0;
  StatusWords w = StatusWordsNow();
  if (status != nullptr) *status = static_cast<int>(w.status);
  if (errors != nullptr) *errors = static_cast<int>(w.errors);
  return 1;
}

int ScannerQV63xDeviceTemplate::ServicePending() {
  // A new-image request of a host with events: its side's event comes from this thread, for the document
  // it was made after, unless the host has moved on since (its images are another document's now).
  if (newImagePending_ && configured_ && eventMode_ != 0 && (newImageFlags_[0] || newImageFlags_[1]) &&
      lastImageSequence_ == newImageOf_)
    GetImages(newImageOf_, colourMode_);
  newImagePending_ = false;
  return 1;
}

int ScannerQV63xDeviceTemplate::PollStatus() {
  // A malformed reply is no lost link: the next tick reads the status again.
  if (!ReadStatusBlock()) return malformedReply_ ? 1 : 0;
  size_t waiting = static_cast<size_t>(blocks_.Get(kBlockStatus, traits_.serialCountField));
  if (waiting != 0) FillRs232Ring(waiting);
  // The snapshot keeps what a change shows in: the three words and the two document words.
  std::array<uint8_t, kStatusBlockSize> snapshot{};
  std::vector<uint8_t> wire = EncodePayload(blocks_, kBlockStatus, ByteOrder::kBig);
  std::copy_n(wire.begin(), std::min(kStatusWordsBytes, wire.size()), snapshot.begin());
  for (size_t r = 0; r < traits_.statusRecords.size(); ++r) {
    const size_t at = DocumentRecordByte(r) + kRecordWordByte;
    if (at + 2 <= wire.size() && at + 2 <= snapshot.size())
      std::copy_n(wire.begin() + at, 2, snapshot.begin() + at);
  }
  // A fault kept for the document is raised whatever the words show now.
  if (haveSnapshot_ && snapshot == snapshot_ && waiting == 0 && expected_ == snapshotExpected_ &&
      !FaultToRaise())
    return 1;
  snapshot_ = snapshot;
  snapshotExpected_ = expected_;
  haveSnapshot_ = true;
  OnStatusChanged();
  return 1;
}

void ScannerQV63xDeviceTemplate::OnStatusChanged() {
  // The document this change is about: an enable from inside its events must not move the host on to the
  // next one before its images are read.
  const uint8_t sequence = expected_;
  auto record = DocumentRecord(sequence);
  AtStatusChange found;
  if (configured_ && record) {
    HeldEnable::Fetch fetch(hold_);
    auto word = static_cast<uint16_t>(blocks_.Get(kBlockStatus, *record + kRecWord));
    // The samples are read once a document: a failed read raised its events 6 and 3 with no code line
    // and marked the document, and reading again at a later change would raise them again. Their count
    // is taken once a second read repeats it. A change read that the next reads do not repeat came
    // garbled (its ready marks and fault bits with it): nothing it shows is acted on nor raised, and the
    // next poll decides again.
    if (lastMicrSequence_ != sequence && (word & traits_.documentBits.samplesReady)) {
      const std::optional<int> samples = RepeatedSamples(sequence);
      if (!samples) {
        haveSnapshot_ = false;
        return;
      }
      NoteFetch();
      ReadMicr(sequence, *samples);
      lastMicrSequence_ = sequence;
    }
    if (lastImageSequence_ != sequence && (word & traits_.documentBits.frontReady) &&
        (word & traits_.documentBits.rearReady)) {
      NoteFetch();
      GetImages(sequence, colourMode_);
    }
    found.samplesIn = lastMicrSequence_ == sequence;
    found.imagesIn = lastImageSequence_ == sequence;
    // Stopped with a fault or by the host, the document ends with this event 2 too; a fault one reply
    // shows stands only when the next read shows one too (ConfirmedFault).
    const auto faultShown = [this](uint16_t documentWord) {
      return (documentWord & (kDocStopped | kDocInsertError | kDocDoubleFeed | kDocJam)) != 0 ||
             (blocks_.Get(kBlockStatus, kState) & kStateError) != 0;
    };
    found.fault = ConfirmedFault(faultShown(word), [&]() -> std::optional<bool> {
      if (!ReadStatusBlock()) return std::nullopt;
      return faultShown(DocumentWord(sequence).value_or(0));
    });
  }
  found.error = (StatusWordsNow().status & QV6_STATUS_ERROR) != 0;
  found.inHand = InHand(sequence);
  DecideAtStatusChange(found);
  Raise(QV6_EVENT_STATUS, 0);
  // An enable the host sent from inside this document's events goes out now that the document is read. It
  // was answered 1: should it fail, the status shows the error and a second status change tells the host.
  if (!hold_.CarryOut([this](const HeldEnable::Request& held) { return RunHeldCall(held); }))
    Raise(QV6_EVENT_STATUS, 0);
}

void ScannerQV63xDeviceTemplate::Raise(int event, intptr_t value) {
  const char* text =
      event == QV6_EVENT_STATUS && traits_.documentLogLines ? nullptr : DocumentEventText(event);
  if (eventMode_ == 0) {
    g_Log.Write(kLogEvent, text);
    return;
  }
  RaiseEvent(event, value, text);
}

int ScannerQV63xDeviceTemplate::SetEventMode(int mode) {
  // What the host asked for inside the last mode's events is not carried out in the new one.
  hold_.Reset();
  eventMode_ = mode;
  imagesFinal_ = false;
  frontHeld_ = false;
  rearHeld_ = false;
  micrHeld_ = false;
  imageMissing_ = false;
  newImageFlags_ = {};
  config_.micrSaveSamples = 0;
  return 0;
}

// ---- Feeding ----

int ScannerQV63xDeviceTemplate::SendCommand(uint8_t opcode, std::initializer_list<uint8_t> parameters) {
  DeviceCommandRequest request;
  request.opcode = opcode;
  std::copy_n(parameters.begin(), std::min(parameters.size(), request.p.size()), request.p.begin());
  return commands_.SendCommand(request);
}

int ScannerQV63xDeviceTemplate::SendFramingBlock(uint16_t type, int value) {
  blocks_.Set(type, 0, value);
  return SendDeviceBlock(type);
}

int ScannerQV63xDeviceTemplate::UploadDeviceBuffer() {
  if (!traits_.framedTransfers) {
    if (!SendFramingBlock(kBlockHostBuffer, 0)) return 0;
    return commands_.UploadBuffer(hostBuffer_.data(), hostBuffer_.size());
  }
  // The closing block goes out whatever happened, so the scanner never waits for the rest of an upload.
  int result = SendFramingBlock(kBlockHostBuffer, 1);
  if (result) result = commands_.UploadBuffer(hostBuffer_.data(), hostBuffer_.size());
  const int closed = SendFramingBlock(kBlockHostBuffer, 0);
  return result && closed ? 1 : 0;
}

int ScannerQV63xDeviceTemplate::ReadMicrData(uint8_t sequence, uint8_t* buffer, size_t length) {
  if (!traits_.framedTransfers) {
    if (!SendFramingBlock(kBlockMicrRequest, sequence)) return 0;
    return commands_.ReadSamples(buffer, length);
  }
  if (!SendFramingBlock(kBlockMicrRequest, 1)) return 0;
  const int read = commands_.ReadSamples(buffer, length);
  const int closed = SendFramingBlock(kBlockMicrRequest, 0);
  return read && closed ? 1 : 0;
}

int ScannerQV63xDeviceTemplate::StartFeed(bool ahead) {
  int uploaded = UploadDeviceBuffer();
  if (!uploaded) return uploaded;
  uint8_t old = sent_;
  sent_ = NextSequence(sent_);
  int result = SendCommand(kOpFeed, {1, sent_, static_cast<uint8_t>(config_.sorterEnable), 0, 0});
  if (!result) sent_ = old;
  if (result) {
    earlierRecord_.Fed();
    if (traits_.statusRecords.size() == 1) recordAtFeed_ = lastRecord_;
    stoppedSinceFeed_ = false;
    if (ahead) {
      NoteFeedAhead(sent_);
    } else {
      NoteFeed(sent_);
    }
  }
  return result;
}

void ScannerQV63xDeviceTemplate::TakeFedAheadInHand() {
  expected_ = NextSequence(expected_);
  NoteFedAheadInHand();
}

void ScannerQV63xDeviceTemplate::ForgetDocumentPieces() {
  frontHeld_ = rearHeld_ = micrHeld_ = false;
  imageMissing_ = false;
  newImageFlags_ = {};
  imagesFinal_ = config_.cropEnable == 0;
}

std::optional<bool> ScannerQV63xDeviceTemplate::ReadWhetherFedDocumentInside(
    const HeldEnable::Request& request) {
  if (!ReadStatusBlock()) return std::nullopt;
  // Still enabled: the scanner waits for a document. Otherwise the feed ended with the document it took.
  const auto state = static_cast<uint16_t>(blocks_.Get(kBlockStatus, kState));
  return WaitsForFedDocument(request, {(state & kStateEnabled) != 0, true, (state & kStateError) != 0});
}

HeldEnable::FedDocument ScannerQV63xDeviceTemplate::HoldWhileFedDocumentInside(
    const HeldEnable::Request& request) {
  // Unread, the document may be inside: going on could feed over it.
  auto inside = [&] { return ReadWhetherFedDocumentInside(request); };
  return DecideOverFedDocument(request, eventMode_ == 0, inside);
}

std::optional<int> ScannerQV63xDeviceTemplate::HeldAnswer(const HeldEnable::Request& request) {
  if (hold_.Hold(request)) return 1;
  return HeldEnable::AnswerOf(HoldWhileFedDocumentInside(request));
}

int ScannerQV63xDeviceTemplate::EnableScan(int on) {
  // Sent from inside a document's events: the host would move on to the next document before this one's
  // images are read.
  if (hold_.Hold(on)) return 1;
  bool start = on != 0 && configured_;
  // Sent between the feed and the first fetch of a document (from the host's own thread, or a second
  // enable in a row): the scanner ended the feed with that document, and a new one would take the next in
  // over it.
  if (start) {
    if (const std::optional<int> answer = HeldEnable::AnswerOf(HoldWhileFedDocumentInside({on})))
      return *answer;
  }
  // The error of a side it lost shows until the host's next enable or disable; the pieces it holds stay
  // the document's until the next feed (ForgetDocumentPieces).
  imageMissing_ = false;
  if (start) {
    int status = 0;
    int errors = 0;
    if (!GetStatus(&status, &errors) || (static_cast<uint32_t>(status) & QV6_STATUS_ERROR)) return 0;
    int result = 1;
    bool enabled = blocks_.Get(kBlockStatus, kState) & kStateEnabled;
    // A reply that shows the scanner still waiting for the last feed's document (so that nothing is fed)
    // must be confirmed: on one garbled reply's word the enable would answer 1 for a feed it never sent.
    if (enabled && sent_ == expected_) {
      const std::optional<bool> waiting = ConfirmedRead([this]() -> std::optional<bool> {
        if (!ReadStatusBlock()) return std::nullopt;
        return (blocks_.Get(kBlockStatus, kState) & kStateEnabled) != 0;
      });
      if (!waiting) return 0;
      enabled = *waiting;
    }
    // A document an early scan fed ahead becomes the one in hand; else the enable feeds, unless the scanner
    // still waits for the last feed's document.
    if (sent_ != expected_) {
      TakeFedAheadInHand();
    } else if (!enabled) {
      result = StartFeed(false);
      if (result) expected_ = NextSequence(expected_);
    }
    if (expected_ == 0) expected_ = 1;
    return result;
  }
  // The scanner still waiting for a document when the stop goes out takes none in for the last feed. With
  // one record, which shows no feed's number, only the state read before the stop tells; the last read may
  // be garbled or older than the document the scanner took in since, which withdrawn on its word would be
  // forgotten (the next enable would feed over it): two fresh reads in a row must show it still waiting.
  bool waiting = false;
  if (traits_.statusRecords.size() == 1 && sent_ == expected_ &&
      (blocks_.Get(kBlockStatus, kState) & kStateEnabled) != 0) {
    const std::optional<bool> still = ConfirmedRead(
        [this]() -> std::optional<bool> {
          if (!ReadStatusBlock()) return std::nullopt;
          return (blocks_.Get(kBlockStatus, kState) & kStateEnabled) != 0;
        },
        kReadsAroundOneGarbled);
    waiting = still && *still;
  }
  stoppedSinceFeed_ = true;
  int result = commands_.StopFeed();
  platform::Sleep(kStopSettleMs);
  if (!result) return result;
  result = ReadStatusBlock();
  if (!result) return result;
  if (traits_.statusRecords.size() == 1) {
    if (waiting) NoteFeedWithdrawn();
    sent_ = expected_;
    return result;
  }
  auto record = DocumentRecord(sent_);
  if (sent_ == expected_) {
    // No record of the feed: the stop caught it before the scanner took a document in. One garbled reply
    // shows records the scanner never had, and withdrawn on its word the document it took would be
    // forgotten (the next enable would feed over it): two reads in a row must show none.
    if (!record) {
      const std::optional<bool> none = ConfirmedRead(
          [this]() -> std::optional<bool> {
            if (!ReadStatusBlock()) return std::nullopt;
            return !DocumentRecord(sent_).has_value();
          },
          kReadsAroundOneGarbled);
      if (none && *none) NoteFeedWithdrawn();
    }
    return result;
  }
  // A feed ahead (an early scan's) the stop caught before the scanner took a document in fed none. One it
  // took in (its record shows its data or its fault) is still the next document in hand, whatever the stop
  // marks on its record: the host's next enable takes it, and its events come. One garbled reply shows
  // records the scanner never had, so none taken in must show on two reads in a row; on doubt the document
  // stays fed ahead.
  const auto& bits = traits_.documentBits;
  const uint16_t taken =
      bits.samplesReady | bits.frontReady | bits.rearReady | kDocInsertError | kDocDoubleFeed | kDocJam;
  const auto noneTakenIn = [&] {
    const auto shown = DocumentRecord(sent_);
    return !shown || (blocks_.Get(kBlockStatus, *shown + kRecWord) & taken) == 0;
  };
  if (!noneTakenIn()) return result;
  const std::optional<bool> none = ConfirmedRead(
      [&]() -> std::optional<bool> {
        if (!ReadStatusBlock()) return std::nullopt;
        return noneTakenIn();
      },
      kReadsAroundOneGarbled);
  if (none && *none) {
    NoteFeedAheadWithdrawn();
    sent_ = expected_;
  }
  return result;
}

int ScannerQV63xDeviceTemplate::EnableEarlyScan() {
  if (!configured_) return 0;
  // It leaves the expected number as it is, so the events that follow are still the document's in hand.
  // Whether it waits (for a clear held, or elsewhere than inside a document's events, as an enable does for
  // a document whose record is still to be read) the held calls decide.
  if (const std::optional<int> answer = HeldAnswer(HeldEnable::Request::EarlyScan())) return *answer;
  int status = 0;
  int errors = 0;
  if (!GetStatus(&status, &errors)) return 0;
  auto s = static_cast<uint32_t>(status);
  if ((s & QV6_STATUS_ERROR) || !(s & QV6_STATUS_EARLY_SCAN)) return 0;
  return StartFeed(true);
}

int ScannerQV63xDeviceTemplate::ClearErrors() {
  // Made while a document the scanner took in has not ended (a host a feed ahead of the document it
  // clears for): the clear would take that document's error away before its status change shows it.
  EndDocumentWhoseErrorWasRead();
  if (configured_) {
    if (const std::optional<int> answer = HeldAnswer(HeldEnable::Request::ClearErrors())) return *answer;
  }
  imageMissing_ = false;
  hold_.ForgetFailure();
  uint8_t parameter = expected_;
  if (traits_.statusRecords.size() == 1) {
    // One record: nothing to tell the documents apart by.
    if (ReadStatusBlock()) parameter = 0;
  } else if (ReadStatusBlock()) {
    auto record = DocumentRecord(expected_);
    if (record) {
      auto word = static_cast<uint16_t>(blocks_.Get(kBlockStatus, *record + kRecWord));
      if ((word & (kDocInsertError | kDocDoubleFeed | kDocJam)) == 0) return EnableScan(0);
      size_t other = *record == kRecordA ? kRecordB : kRecordA;
      auto otherSequence = static_cast<uint8_t>(blocks_.Get(kBlockStatus, other + kRecSequence));
      if (NextSequence(otherSequence) == expected_) parameter = 0;  // the newer of the two
    } else {
      parameter = 0;
    }
  }
  int result = SendCommand(kOpClearErrors, {parameter});
  if (result && expected_ != sent_) TakeFedAheadInHand();
  return result;
}

int ScannerQV63xDeviceTemplate::Frank(int value) {
  if (!traits_.franker) return kNoFranker;
  return commands_.SendCommand(FrankRequest(expected_, value));
}

int ScannerQV63xDeviceTemplate::EjectDocument(int /*value*/) {
  return SendCommand(kOpEject, {});
}

int ScannerQV63xDeviceTemplate::ClearPowerOnFlag() {
  return SendCommand(kOpClearPowerOn, {});
}

int ScannerQV63xDeviceTemplate::SetDestinationPocket(int pocket) {
  return SendCommand(kOpPocket, {expected_, static_cast<uint8_t>(pocket != 0 ? 1 : 0)});
}

int ScannerQV63xDeviceTemplate::MaintenanceMode(int value) {
  return SendCommand(kOpMaintenance, {static_cast<uint8_t>(value != 0 ? 1 : 0), 0});
}

int ScannerQV63xDeviceTemplate::GetOperatingMode(int* mode) {
  if (mode != nullptr) *mode = static_cast<int>(blocks_.Get(kBlockTransport, kTsOperatingMode));
  return 1;
}

// ---- Serial port ----

int ScannerQV63xDeviceTemplate::FillRs232Ring(size_t count) {
  return commands_.ReceiveSerial(count, kRs232ReadPiece, ring_);
}

int ScannerQV63xDeviceTemplate::Rs232Tx(const void* data, int length) {
  if (length <= 0) return 1;
  std::array<uint8_t, kRs232TxMax + 10> buffer{};
  size_t n = std::min(static_cast<size_t>(length), kRs232TxMax);
  std::memcpy(buffer.data(), data, n);
  return commands_.Rs232Send(buffer.data(), n);
}

int ScannerQV63xDeviceTemplate::Rs232Rx(void* buffer, int* count) {
  if (count == nullptr) return 1;
  size_t capacity = *count > 0 ? static_cast<size_t>(*count) : 0;
  *count = static_cast<int>(ring_.Take({static_cast<uint8_t*>(buffer), buffer != nullptr ? capacity : 0}));
  return 1;
}

int ScannerQV63xDeviceTemplate::StartUp(const ModelStartUp& start) {
  firmwareView_ = start.firmwareView;
  const int result = UpdateFirmware(start.firmwareFile, start.state, start.version, start.manufacturer);
  if (result) SkipRecordsOfEarlierConnections();
  if (result) SetAsideEarlierDocument();
  return result;
}

void ScannerQV63xDeviceTemplate::SkipRecordsOfEarlierConnections() {
  // The scanner keeps its document records across connections: a cheque fed under the previous one (scanning
  // left on when it closed) is still shown with the number that connection gave it. A record present now was
  // started by no feed of ours, so it is old; numbered from the same start, this connection would reach that
  // number within a feed or two and take the record for its new document. Numbering starts past every
  // number the records show, so neither the current number nor the next two feeds' can match one before
  // the scanner has overwritten both records.
  // A garbled reply must not decide: the records are taken from two reads that agree. In doubt the
  // scanner may hold any document (one the last connection lost is then reported rather than forgotten).
  // A record that shows a document's data or its fault shows a document the scanner took in: one the last
  // connection lost (a jam fed ahead by an early scan, whose events were still to come) is reported.
  // Numbering keeps clear of every number any read showed, and in doubt of what one more read shows: a
  // number passed over costs nothing, while one a record still shows is taken for this connection's own
  // document once a feed of that number takes nothing in (an empty hopper leaves the records as they are).
  if (traits_.statusRecords.size() < 2) return;
  const auto& bits = traits_.documentBits;
  const uint16_t takenIn =
      bits.samplesReady | bits.frontReady | bits.rearReady | kDocInsertError | kDocDoubleFeed | kDocJam;
  std::array<bool, 256> shown{};
  const auto noteShown = [&] {
    for (size_t base : traits_.statusRecords)
      shown[static_cast<uint8_t>(blocks_.Get(kBlockStatus, base + kRecSequence))] = true;
  };
  const auto held = ConfirmedRead(
      [&]() -> std::optional<std::vector<int>> {
        if (!ReadStatusBlock()) return std::nullopt;
        noteShown();
        std::vector<int> sequences;
        for (size_t base : traits_.statusRecords) {
          if (blocks_.Get(kBlockStatus, base + kRecWord) & takenIn)
            sequences.push_back(static_cast<int>(blocks_.Get(kBlockStatus, base + kRecSequence)));
        }
        return sequences;
      },
      kReadsAroundOneGarbled);
  if (held) {
    heldAtStart_ = *held;
  } else {
    heldAtStart_.push_back(-1);
    if (ReadStatusBlock()) noteShown();
  }
  for (int step = 0; step < 256; ++step) {
    const uint8_t next = NextSequence(sent_);
    if (!shown[sent_] && !shown[next] && !shown[NextSequence(next)]) break;
    sent_ = next;
  }
  expected_ = sent_;
}

void ScannerQV63xDeviceTemplate::SetAsideEarlierDocument() {
  // As with two records: a document the scanner holds when the connection starts was fed under an earlier
  // one (scanning left on when it closed) and was that connection's to read. Taken for the current
  // document, it would be delivered by a connection that never fed it. It is set aside until this
  // connection feeds or the scanner puts another document in the record.
  // A garbled reply must not decide: the record is taken from two reads that agree. In doubt the scanner
  // may hold one: a document the last connection lost is then reported rather than forgotten, and whatever
  // data the scanner shows is set aside.
  if (traits_.statusRecords.size() != 1) return;
  auto& status = blocks_.Fields(kBlockStatus);
  const size_t base = traits_.statusRecords[0];
  const auto record = ConfirmedRead(
      [&]() -> std::optional<std::vector<int64_t>> {
        std::fill(status.begin(), status.end(), 0);
        if (!ReadDeviceBlock(kBlockStatus, traits_.statusSize)) return std::nullopt;
        return std::vector<int64_t>(status.begin() + static_cast<std::ptrdiff_t>(base),
                                    status.begin() + static_cast<std::ptrdiff_t>(base + kRecFields));
      },
      kReadsAroundOneGarbled);
  using AtStart = decltype(earlierRecord_)::AtStart;
  if (!record) {
    heldAtStart_.push_back(-1);
    earlierRecord_.Start(AtStart::kDoubt);
    return;
  }
  if (!DataShown(static_cast<uint16_t>(status[base + kRecWord]))) {
    earlierRecord_.Start(AtStart::kNone);
    return;
  }
  heldAtStart_.push_back(-1);
  earlierRecord_.Start(AtStart::kShown, RecordFields(status, base));
}

bool ScannerQV63xDeviceTemplate::DataShown(uint16_t word) const {
  const auto& bits = traits_.documentBits;
  return (word & (bits.samplesReady | bits.frontReady | bits.rearReady)) != 0;
}

std::array<int64_t, kRecFields - kRecWidth> ScannerQV63xDeviceTemplate::RecordFields(
    const std::vector<int64_t>& status, size_t base) {
  std::array<int64_t, kRecFields - kRecWidth> fields{};
  std::copy_n(status.begin() + static_cast<std::ptrdiff_t>(base + kRecWidth), fields.size(), fields.begin());
  return fields;
}

bool ScannerQV63xDeviceTemplate::HeldEarlierDocument(int sequence) const {
  return std::ranges::any_of(heldAtStart_, [sequence](int held) { return held == sequence || held < 0; });
}

int ScannerQV63xDeviceTemplate::ReadIdentity(uint8_t* buffer, size_t size) {
  return commands_.Identify(buffer, size);
}

}  // namespace qv6
