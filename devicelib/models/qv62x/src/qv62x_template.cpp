// The QV62x template: status block and API words, polling and events, the serial port, the feeder
// commands, the photo-out thresholds and the host jam check.
#include "qv6/qv62x/qv62x_template.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/log.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "qv6/later/later_blocks.h"
#include "qv6/later/line_edges.h"
#include "qv6/models/correction_tables.h"
#include "qv6/models/document_events.h"
#include "qv6/qv6dll.h"

namespace qv6 {

using namespace qv62x;
using later::kImFrontGoodPixels;
using later::kImFrontSensor;
using later::kImRearGoodPixels;
using later::kImRearSensor;
using later::kSensorTopDown;

namespace {

constexpr size_t kFraming = 4;
constexpr size_t kBuildBuffer = 2048;
constexpr unsigned kLogJam = 90;

// API status bits.
constexpr uint32_t kApiError = 0x8;
constexpr uint32_t kApiFeedSensor = 0x10;
constexpr uint32_t kApiWaitForSort = 0x4000000;
constexpr uint32_t kApiConnected = 0x80000000u;
constexpr uint32_t kApiRs232Ready = 0x800000;
constexpr uint32_t kApiMicrReady = 0x100000;
constexpr uint32_t kApiFrontReady = 0x200000;
constexpr uint32_t kApiRearReady = 0x400000;
constexpr uint32_t kErrorJam = 0x80;
constexpr int64_t kDeviceScanning = 0x4;
constexpr int64_t kDeviceScanEnable = 0x80;

}  // namespace

// The scanner keeps its fault bits across a feed.
ScannerQV62xDeviceTemplate::ScannerQV62xDeviceTemplate(Qv62xCommands& commands, Model model)
    : DeviceModel(HeldEnable::Calls::kLastWins, FaultAtFeed::kKept),
      commands_(commands),
      blocks_(Qv62xBlockTable()),
      tables_(BlankCorrectionTables(kTables, kTableBytes)),
      photoOut_(8, std::vector<uint8_t>(kPhotoOutBytes, 0)),
      averages_(8, std::vector<uint8_t>(kPhotoOutBytes, 0)) {
  FillMechDefaults(blocks_, model);
}

// ---- Blocks ----

int ScannerQV62xDeviceTemplate::SendDeviceBlock(uint16_t type) {
  std::array<uint8_t, kBuildBuffer> buffer{};
  size_t length = BuildDeviceBlock(blocks_, type, buffer);
  if (length == 0) return 0;
  return commands_.SendBlock(buffer.data(), length);
}

int ScannerQV62xDeviceTemplate::ReadDeviceBlock(uint16_t type, size_t length) {
  transferBuffer_.assign(length + kFraming, 0);
  malformedReply_ = false;
  if (!commands_.ReceiveBlock(type, transferBuffer_.data(), transferBuffer_.size())) return 0;
  // A reply framed as another block answers no request of ours (a garbled transfer): parsed as it says,
  // it would overwrite that block's settings, or leave counts and ready marks the scanner never sent.
  if (platform::bytes::GetBe16(transferBuffer_.data()) != type) {
    malformedReply_ = true;
    return 0;
  }
  int result = ParseDeviceBlock(blocks_, transferBuffer_, length);
  if (type == kBlockImageModule) ClampGoodPixels();
  return result;
}

int ScannerQV62xDeviceTemplate::ReadStatusBlock() {
  auto& status = blocks_.Fields(kBlockStatus);
  std::fill(status.begin(), status.end(), 0);
  const int result = ReadDeviceBlock(kBlockStatus, kStatusBytes);
  if (result && earlierDocument_) {
    bool shown = false;
    for (size_t field : {size_t{kStImageState}, size_t{kStMicrState}}) {
      if (blocks_.Get(kBlockStatus, field) != kDataReady) continue;
      shown = true;
      blocks_.Set(kBlockStatus, field, 0);
    }
    // A garbled reply may show it gone: only two reads in a row that do let it go.
    if (earlierGone_.Read(!shown)) earlierDocument_ = false;
  }
  return result;
}

void ScannerQV62xDeviceTemplate::ClampGoodPixels() {
  // The calibration tables hold 2048 pixels; a larger count would index past them.
  for (size_t f : {size_t{kImFrontGoodPixels}, size_t{kImRearGoodPixels}}) {
    if (blocks_.Get(kBlockImageModule, f) > static_cast<int64_t>(kTableBytes)) {
      blocks_.Set(kBlockImageModule, f, kTableBytes);
    }
  }
}

int ScannerQV62xDeviceTemplate::GoodPixels(int side) const {
  return static_cast<int>(blocks_.Get(kBlockImageModule, side == 0 ? kImFrontGoodPixels : kImRearGoodPixels));
}

bool ScannerQV62xDeviceTemplate::LaterSensor(int side) const {
  const int64_t front = blocks_.Get(kBlockImageModule, later::kImFrontPosition);
  const int64_t rear = blocks_.Get(kBlockImageModule, later::kImRearPosition);
  return side == 0 ? rear < front : front < rear;
}

// ---- Status ----

void ScannerQV62xDeviceTemplate::ComposeReadyBit(int side, uint32_t bit, uint32_t* status, uint32_t* errors) {
  const bool enabled = (side == 0 ? config_.front.enable : config_.rear.enable) != 0;
  const bool held = acquired_[static_cast<size_t>(side)] && imagesComplete_;
  if (eventMode_ != 0) {
    if (held) *status |= bit;
    return;
  }
  const bool ready = blocks_.Get(kBlockStatus, kStImageState) == kDataReady;
  if (!held && (!enabled || !ready)) {
    *status &= ~bit;
  } else if (!jamCheck_) {
    *status |= bit;
  } else {
    // The caller polls: the document is fetched, checked and cropped before its bit shows. A side held
    // shows once its document passed the check, whether or not the scanner still offers the data.
    if (!held) {
      NoteImagesFetch();
      GetImages(scanMode_);
      if (imageMissing_) NoteFetchFailed();
    }
    if (noJam_ && acquired_[static_cast<size_t>(side)] && imagesComplete_) {
      *status |= bit;
    } else if (!noJam_) {
      *status |= kApiError;
      *errors |= kErrorJam;
    }
  }
}

int ScannerQV62xDeviceTemplate::GetStatus(int* status, int* errors) {
  if (status != nullptr) *status = 0;
  if (errors != nullptr) *errors = 0;
  const KeptBlock kept(blocks_, kBlockStatus, hold_.Fetching());  // the fetch goes on from it
  if (!ReadStatusBlock()) return 0;
  size_t waiting = static_cast<size_t>(blocks_.Get(kBlockStatus, kStSerialCount));
  if (waiting != 0 && !FillRs232Ring(waiting)) return 0;
  const auto s = static_cast<uint32_t>(blocks_.Get(kBlockStatus, kStStatus));
  uint32_t st = (s & 0x0FFF) | ((s & 0x8000) ? kApiWaitForSort : 0) | kApiConnected;
  uint32_t er = static_cast<uint32_t>(blocks_.Get(kBlockStatus, kStError)) & 0xFFFF;
  if (!ring_.empty()) st |= kApiRs232Ready;
  if (eventMode_ != 0) {
    if (micrDecoded_) st |= kApiMicrReady;
  } else if (micrDecoded_ || blocks_.Get(kBlockStatus, kStMicrState) == kDataReady) {
    st |= kApiMicrReady;
  }
  ComposeReadyBit(0, kApiFrontReady, &st, &er);
  ComposeReadyBit(1, kApiRearReady, &st, &er);
  // A document that lost its images, or an enable made inside the last one's events that failed since.
  if (imageMissing_ || hold_.failed()) {
    st |= kApiError;
    er |= QV6_ERRORS_DEVICE;
  }
  if (jamCheck_ && !noJam_) {
    st |= kApiError;
    st &= ~(kApiFrontReady | kApiRearReady);
    er |= kErrorJam;
    blocks_.Set(kBlockStatus, kStImageState, kImageJammed);
  }
  // A document at the feed sensor settles the calibration; the next enable calibrates after it left.
  if (st & kApiFeedSensor) {
    if (selfCalibration_ == SelfCalibration::kRun) selfCalibration_ = SelfCalibration::kSeen;
  } else if (selfCalibration_ == SelfCalibration::kSeen) {
    selfCalibration_ = SelfCalibration::kDue;
  }
  if (status != nullptr) *status = static_cast<int>(st);
  if (errors != nullptr) *errors = static_cast<int>(er);
  return 1;
}

int ScannerQV62xDeviceTemplate::ServicePending() {
  while (reprocessPending_) {
    reprocessPending_ = false;
    GetImages(scanMode_);
  }
  return 1;
}

int ScannerQV62xDeviceTemplate::PollStatus() {
  // A malformed reply is no lost link: the next tick reads the status again.
  if (!ReadStatusBlock()) return malformedReply_ ? 1 : 0;
  size_t waiting = static_cast<size_t>(blocks_.Get(kBlockStatus, kStSerialCount));
  if (waiting != 0) FillRs232Ring(waiting);
  std::vector<uint8_t> wire = EncodePayload(blocks_, kBlockStatus, ByteOrder::kBig);
  std::array<uint8_t, 20> snapshot{};
  std::copy_n(wire.begin(), snapshot.size(), snapshot.begin());
  // A change shows in the status word, the error word, the image state or the MICR state.
  auto same = [&](size_t at, size_t n) {
    return std::equal(&snapshot[at], &snapshot[at] + n, &snapshot_[at]);
  };
  // After a fetch the snapshot is stale: the scanner dropped the marks it shows, and a document fed at
  // once after it raises them again, which would compare equal and never be fetched.
  // So is a feed sent since: a document that fails as the last one did (a double feed after a double
  // feed) shows the very words that one showed, and a host waiting for its status change would wait.
  // And a fault kept for the document is raised whatever the words show now.
  if (haveSnapshot_ && waiting == 0 && !fetched_ && !feedSent_ && !FaultToRaise() && same(0, 4) &&
      same(6, 1) && same(16, 1))
    return 1;
  feedSent_ = false;
  snapshot_ = snapshot;
  haveSnapshot_ = true;
  OnStatusChanged();
  return 1;
}

void ScannerQV62xDeviceTemplate::OnStatusChanged() {
  fetched_ = false;
  if (initialised_) {
    HeldEnable::Fetch fetch(hold_);
    // The scanner's states leave 2 once the host has read the samples and the raw data. The samples are
    // read once a document: a failed read raised its events with no code line already, and reading again
    // while the scanner still shows them would raise them again.
    // Samples of a document that ended already are set aside, as read: the next feed drops them
    // (DropStaleSamples).
    if (blocks_.Get(kBlockStatus, kStMicrState) == kDataReady && !samplesRead_) {
      samplesRead_ = true;
      if (FedDataDeliverable()) {
        NoteFetch();
        ReadMicr();
        fetched_ = true;
      }
    }
    // Raw data already here was read before. A raw read that failed its tries ended the document with
    // its error, within this tick: the scanner may still offer the data, but fetched later it would come
    // as a second delivery after the document's status change.
    if (blocks_.Get(kBlockStatus, kStImageState) == kDataReady && !rawGivenUp_) {
      const bool held = raw_.read;
      NoteFetch();
      GetImages(scanMode_);
      fetched_ = fetched_ || (!held && raw_.read);
    }
  }
  // Its raw data read, given up or stopped with a fault (kept, should a stop have cleared it), the document
  // ends with this event 2, decided with every series'. It is not kept open across ticks between its
  // samples and its raw data: an enable made meanwhile finds the document inside and waits for it
  // (HoldWhileFedDocumentInside).
  AtStatusChange found;
  found.imagesIn = raw_.read || rawGivenUp_;
  found.fault = ConfirmedFault((blocks_.Get(kBlockStatus, kStStatus) & kApiError) != 0,
                               [this]() -> std::optional<bool> {
                                 if (!ReadStatusBlock()) return std::nullopt;
                                 return (blocks_.Get(kBlockStatus, kStStatus) & kApiError) != 0;
                               });
  found.error = rawGivenUp_ || imageMissing_ || found.fault;
  DecideAtStatusChange(found);
  Raise(QV6_EVENT_STATUS, 0);
  // An enable the host sent from inside this document's events goes out now that the document is read. It
  // was answered 1: should it fail, the status shows the error and a second status change tells the host.
  if (!hold_.CarryOut([this](const HeldEnable::Request& held) { return RunHeldCall(held); }))
    Raise(QV6_EVENT_STATUS, 0);
}

void ScannerQV62xDeviceTemplate::Raise(int event, intptr_t value) {
  if (eventMode_ == 0) {
    g_Log.Write(kLogEvent, DocumentEventText(event));
    return;
  }
  RaiseEvent(event, value, DocumentEventText(event));
}

int ScannerQV62xDeviceTemplate::SetEventMode(int mode) {
  // What the host asked for inside the last mode's events is not carried out in the new one.
  hold_.Reset();
  eventMode_ = mode;
  ForgetMissingImage();
  imagesComplete_ = false;
  acquired_ = {};
  micrDecoded_ = false;
  config_.micrSaveSamples = 0;
  reprocess_ = {};
  return 0;
}

// ---- Feeder ----

int ScannerQV62xDeviceTemplate::SendCommand(uint8_t opcode, std::initializer_list<uint8_t> parameters) {
  DeviceCommandRequest request;
  request.opcode = opcode;
  std::copy_n(parameters.begin(), std::min(parameters.size(), request.p.size()), request.p.begin());
  const int sent = commands_.SendCommand(request);
  // Any feed this connection starts ends the set-aside, the QV620's restoring feed after its
  // calibration included: the ready marks that follow are of a document it fed.
  // It does not refuse to feed on an error: one still showing (a QV702 keeps it until its clear) is an
  // earlier document's.
  if (sent && opcode == later::kOpFeed && request.p[0] == 1) {
    earlierDocument_ = false;
    // Only a feed brings samples of a new document: a stop, or an enable that failed before its feed,
    // leaves the last document's samples read (the scanner may still offer them after a request that
    // failed, and they would raise that document's events a second time).
    samplesRead_ = false;
    NoteFeed(-1, (blocks_.Get(kBlockStatus, kStStatus) & kApiError) != 0);
  }
  return sent;
}

void ScannerQV62xDeviceTemplate::ForgetDocumentPieces() {
  acquired_ = {};
  micrDecoded_ = false;
  reprocess_ = {};
  imagesComplete_ = config_.cropEnable == 0;
}

int ScannerQV62xDeviceTemplate::ScanEnableBit() const {
  return (blocks_.Get(kBlockStatus, kStStatus) & kDeviceScanEnable) != 0 ? 1 : 0;
}

std::optional<bool> ScannerQV62xDeviceTemplate::ReadWhetherFedDocumentInside(
    const HeldEnable::Request& request) {
  if (!ReadStatusBlock()) return std::nullopt;
  // The document passing, its data offered, or its samples asked for already.
  const bool document = samplesRead_ || (blocks_.Get(kBlockStatus, kStStatus) & kDeviceScanning) ||
                        blocks_.Get(kBlockStatus, kStImageState) == kDataReady ||
                        blocks_.Get(kBlockStatus, kStMicrState) == kDataReady;
  return WaitsForFedDocument(request,
                             {false, document, (blocks_.Get(kBlockStatus, kStStatus) & kApiError) != 0});
}

HeldEnable::FedDocument ScannerQV62xDeviceTemplate::HoldWhileFedDocumentInside(
    const HeldEnable::Request& request) {
  using Found = HeldEnable::FedDocument;
  if (!initialised_) return Found::kGoOn;
  auto inside = [&] { return ReadWhetherFedDocumentInside(request); };
  return DecideOverFedDocument(request, eventMode_ == 0, inside);
}

int ScannerQV62xDeviceTemplate::EnableScan(int on) {
  // Sent from inside a document's events: the feed would take the next document in over this one's data.
  if (hold_.Hold(on)) return 1;
  // Sent while the document of the last feed is on its way or its data waits (from the host's own thread,
  // or a second enable in a row): the scanner would take the next one in over its data, and the state
  // below is this document's until it ends. The enable waits for that.
  if (on) {
    if (const std::optional<int> answer = HeldEnable::AnswerOf(HoldWhileFedDocumentInside({on})))
      return *answer;
  }
  noJam_ = true;
  if (on) ForgetRawData();
  // The error of a side it lost shows until the host's next enable, disable or clear; the pieces it holds
  // stay the document's until the next feed (ForgetDocumentPieces).
  ForgetMissingImage();
  if (!initialised_) on = 0;
  // A document still passing finishes first (at most 5 s on the monotonic clock).
  if (!ReadStatusBlock()) return 0;
  const uint64_t deadline = platform::DeadlineAfter(kScanningWaitMs);
  while (blocks_.Get(kBlockStatus, kStStatus) & kDeviceScanning) {
    if (platform::NowMs() > deadline) break;
    platform::Sleep(10);
    if (!ReadStatusBlock()) return 0;
  }
  if (on) {
    if (!ClearEndedFaultBeforeFeed((blocks_.Get(kBlockStatus, kStStatus) & kApiError) != 0,
                                   [this] { return ClearScannerFault() && ReadStatusBlock(); }))
      return 0;
    if (!DropStaleSamples()) return 0;
    if (!PrepareScan()) return 0;
    if (selfCalibration_ == SelfCalibration::kDue) {
      selfCalibration_ = SelfCalibration::kRun;
      if (!SelfCalib(0)) return 0;
    }
  }
  const uint8_t sorter = on ? static_cast<uint8_t>(config_.sorterEnable != 0 ? 1 : 0) : 0;
  const int sent = SendCommand(later::kOpFeed, {static_cast<uint8_t>(on ? 1 : 0), sorter, 0, 0, 0});
  feedSent_ = feedSent_ || (on && sent);
  return sent;
}

bool ScannerQV62xDeviceTemplate::DropStaleSamples() {
  if (!samplesRead_ || blocks_.Get(kBlockStatus, kStMicrState) != kDataReady) return true;
  const auto count = static_cast<size_t>(std::max<int64_t>(blocks_.Get(kBlockStatus, kStSamples), 0));
  std::vector<uint8_t> dropped(kSampleBufferBytes, 0);
  commands_.ReadSamples(dropped.data(), std::min(2 * count, kMaxSampleBytes));
  // The request may have failed again: the feed waits until the scanner no longer offers them.
  return ReadStatusBlock() && blocks_.Get(kBlockStatus, kStMicrState) != kDataReady;
}

int ScannerQV62xDeviceTemplate::EjectDocument(int /*value*/) {
  return SendCommand(later::kOpEject, {});
}

int ScannerQV62xDeviceTemplate::ClearPowerOnFlag() {
  return SendCommand(later::kOpClearPowerOn, {});
}

// The scanner's stop is its clear.
int ScannerQV62xDeviceTemplate::ClearErrors() {
  EndDocumentWhoseErrorWasRead();
  if (const std::optional<int> answer = HeldAnswer(HeldEnable::Request::ClearErrors())) return *answer;
  return EnableScan(0);
}

std::optional<int> ScannerQV62xDeviceTemplate::HeldAnswer(const HeldEnable::Request& request) {
  if (hold_.Hold(request)) return 1;
  return HeldEnable::AnswerOf(HoldWhileFedDocumentInside(request));
}

int ScannerQV62xDeviceTemplate::SetDestinationPocket(int /*pocket*/) {
  return 1;
}

// ---- Serial port ----

int ScannerQV62xDeviceTemplate::FillRs232Ring(size_t count) {
  return commands_.ReceiveSerial(count, kRs232ReadPiece, ring_);
}

int ScannerQV62xDeviceTemplate::Rs232Tx(const void* data, int length) {
  if (length <= 0) return 1;
  std::array<uint8_t, kRs232TxMax> buffer{};
  size_t n = std::min(static_cast<size_t>(length), kRs232TxMax);
  std::memcpy(buffer.data(), data, n);
  return commands_.Rs232Send(buffer.data(), n);
}

int ScannerQV62xDeviceTemplate::Rs232Rx(void* buffer, int* count) {
  if (count == nullptr) return 1;
  size_t capacity = *count > 0 ? static_cast<size_t>(*count) : 0;
  *count = static_cast<int>(ring_.Take({static_cast<uint8_t*>(buffer), buffer != nullptr ? capacity : 0}));
  return 1;
}

int ScannerQV62xDeviceTemplate::ReadIdentity(uint8_t* buffer, size_t size) {
  return commands_.Identify(buffer, size);
}

// ---- Photo-out thresholds and the jam check ----

std::span<const uint8_t> ScannerQV62xDeviceTemplate::PhotoOut(int side, int channel) const {
  return photoOut_[static_cast<size_t>((side != 0 ? 4 : 0) + channel)];
}

std::span<const uint8_t> ScannerQV62xDeviceTemplate::Averages(int side, int channel) const {
  return averages_[static_cast<size_t>((side != 0 ? 4 : 0) + channel)];
}

std::vector<uint8_t>& ScannerQV62xDeviceTemplate::AverageTable(int side, int channel) {
  return averages_[static_cast<size_t>((side != 0 ? 4 : 0) + channel)];
}

int ScannerQV62xDeviceTemplate::ProcessChannelTables(int thresholdOffset) {
  for (int side = 0; side < 2; ++side) {
    const int n = std::clamp(GoodPixels(side), 0, static_cast<int>(kTableBytes));
    const bool topDown =
        (blocks_.Get(kBlockImageModule, side == 0 ? kImFrontSensor : kImRearSensor) & kSensorTopDown) != 0;
    const int base = side == 0 ? kFirstTableTag : kFirstTableTag + 8;
    for (int channel = 0; channel < 4; ++channel) {
      // Grey: tags 256/257; red, green, blue: the pairs that follow.
      const auto& white = tables_[static_cast<size_t>(base - kFirstTableTag + 2 * channel)];
      const auto& black = tables_[static_cast<size_t>(base - kFirstTableTag + 2 * channel + 1)];
      const auto& average = averages_[static_cast<size_t>(side * 4 + channel)];
      auto& out = photoOut_[static_cast<size_t>(side * 4 + channel)];
      for (int i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(topDown ? n - 1 - i : i);
        const int w = white[k];
        const int b = black[k];
        const int level = std::min(255, thresholdOffset + 2 * average[k]);
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(b + level * (w - b) / 255);
      }
    }
  }
  return 1;
}

int ScannerQV62xDeviceTemplate::CheckJam(int mode, unsigned count, unsigned step, unsigned tripPixels) {
  JamSide sides[2];
  for (int s = 0; s < 2; ++s) {
    sides[s].lineStart = FindLineStart(s);
    sides[s].lineEnd = FindLineEnd(s);
    sides[s].later = LaterSensor(s);
    for (int c = 0; c < 4; ++c) sides[s].thresholds[c] = PhotoOut(s, c);
  }
  JamReason reason = JamReason::kNone;
  JamResult result = qv62x::CheckJam(raw_, mode, count, step, tripPixels, sides[0], sides[1], &reason);
  if (reason == JamReason::kNotEntered) g_Log.Write(kLogJam, "JAM ERROR: document not entered in CIS\n");
  if (reason == JamReason::kNotExited) g_Log.Write(kLogJam, "JAM ERROR: document not exited from CIS\n");
  return static_cast<int>(result);
}

int ScannerQV62xDeviceTemplate::FindLineStart(int side) const {
  const int base = side == 0 ? kFirstTableTag : kFirstTableTag + 8;
  return later::FindLineStart(Table(base), Table(base + 1), GoodPixels(side));
}

int ScannerQV62xDeviceTemplate::FindLineEnd(int side) const {
  const int base = side == 0 ? kFirstTableTag : kFirstTableTag + 8;
  return later::FindLineEnd(Table(base), Table(base + 1), GoodPixels(side));
}

std::span<const uint8_t> ScannerQV62xDeviceTemplate::Table(int tag) const {
  int i = tag - kFirstTableTag;
  if (i < 0 || i >= kTables) return {};
  return tables_[static_cast<size_t>(i)];
}

}  // namespace qv6
