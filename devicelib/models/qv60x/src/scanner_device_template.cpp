// The first-series template: construction, status words, polling and events, and the serial ring the
// status reads fill. The other topics have their own files: blocks, document cycle, configuration, image
// settings and endorsement (qv60x_*.cpp).
#include "qv6/qv60x/scanner_device_template.h"

#include <algorithm>
#include <array>
#include <span>

#include "qv60x_status_bits.h"

namespace qv6 {

using namespace qv60x;

namespace {

constexpr int kStatusReads = 10;
constexpr size_t kStatusWords = 11;
constexpr size_t kSerialPiece = 128;

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

const char* EventText(int event) {
  switch (event) {
    case 2:
      return "Status Chg\n";
    case 3:
      return "Micr Rdy";
    case 4:
      return "FrontImg Rdy\n";
    case 5:
      return "RearImg Rdy\n";
    default:
      return "MicrSamples Rdy\n";
  }
}

bool SameStatus(const std::array<uint16_t, kStatusWords>& a, const std::array<uint16_t, kStatusWords>& b) {
  for (size_t i : {0, 1, 2, 3, 4, 5, 7, 8, 10}) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// A disable is how this series clears an error: a host clearing and enabling inside one event needs both,
// in order. The scanner clears a fault only at a feed-off, and feeds over one it still shows.
ScannerDeviceTemplate::ScannerDeviceTemplate(Qv600Commands& commands)
    : DeviceModel(HeldEnable::Calls::kInOrder, FaultAtFeed::kKept), commands_(commands) {
  micr_.Setup(2, 0, 0, 0, 0, 0, 0.13);
  modules_[1].flags = 0x8;
  for (auto& table : pixelTables_) table.assign(modules_[0].pixels, 0);
  for (auto& adc : adc_) adc = {0x33, 0, 0, 0, 16, 16, 16, 0, 0, 16};
}

size_t ScannerDeviceTemplate::SettingsIndex(uint8_t block) {
  switch (block) {
    case kRearSettings:
      return 1;
    case kAuxFrontSettings:
      return 2;
    case kAuxRearSettings:
      return 3;
    default:
      return 0;
  }
}

void ScannerDeviceTemplate::Raise(int event, intptr_t value) {
  RaiseEvent(event, value, EventText(event));
}

int ScannerDeviceTemplate::StartUp(const ModelStartUp& /*start*/) {
  const int result = TransferMechSections(0);
  // The scanner keeps a document's data across connections. Data ready now is of a document fed under an
  // earlier connection (scanning left on when it closed), which was that one's to deliver: this one sets
  // it aside until it feeds itself or the scanner lets go of it. A garbled reply must not decide: the
  // start rests on two replies that agree. In doubt the scanner may hold one: a document the last
  // connection lost is then reported rather than forgotten, and whatever data the scanner shows is set
  // aside.
  if (!result) return result;
  using AtStart = decltype(earlierDocument_)::AtStart;
  earlierDocument_.Start(AtStart::kNone);
  if (!ReadStatus() || !statusConfirmed_) {
    earlierDocument_.Start(AtStart::kDoubt);
  } else if (HoldsDocumentData()) {
    earlierDocument_.Start(AtStart::kShown);
  }
  heldAtStart_ = earlierDocument_.active();
  return result;
}

bool ScannerDeviceTemplate::HoldsDocumentData() const {
  // Images stay shown ready once read; the read marks tell whether a side is still to be sent.
  const uint16_t read = kW3FrontRead | kW3RearRead;
  return w_[8] == kSamplesReady || ((w_[3] & kW3ImagesReady) != 0 && (w_[3] & read) != read);
}

// ---- Status and polling ----

int ScannerDeviceTemplate::ReadStatus() {
  std::array<uint16_t, kStatusWords> last{};
  bool haveLast = false;
  bool any = false;
  statusConfirmed_ = false;
  for (int i = 0; i < kStatusReads; ++i) {
    std::array<uint8_t, kSectionBuffer> reply{};
    int n = 0;
    if (!commands_.ReadBlock(kStatusBlock, reply.data(), reply.size(), &n)) continue;
    // A reply without its head and all eleven words is no status.
    if (n < static_cast<int>(kBlockHead + 2 * kStatusWords)) continue;
    std::array<uint16_t, kStatusWords> words{};
    for (size_t k = 0; k < kStatusWords; ++k) {
      uint8_t hi = reply[kBlockHead + 2 * k];
      uint8_t lo = reply[kBlockHead + 2 * k + 1];
      if (k < 3) {
        hi = ReverseBits(hi);
        lo = ReverseBits(lo);
      }
      words[k] = static_cast<uint16_t>(hi << 8 | lo);
    }
    w_ = words;
    any = true;
    if (haveLast && SameStatus(last, words)) {
      statusConfirmed_ = true;
      break;
    }
    last = words;
    haveLast = true;
  }
  // The earlier connection's document is let go once two status reads in a row show no data.
  if (any) earlierDocument_.Read(HoldsDocumentData());
  // Kept for the document's event 2: a host without events has none, and reads the fault as it shows.
  if (any && eventMode_ != 0) KeepFault(w_[0], w_[1]);
  // Whatever read it (a poll, the host's status read, an enable's decision), data of the last feed's
  // document shows that the scanner took it in.
  if (any && FedDocumentOpen() && HoldsDocumentData()) NoteTakenIn();
  return any ? 1 : 0;
}

bool ScannerDeviceTemplate::FaultStatus() const {
  return (w_[0] & QV6_STATUS_ERROR) != 0 || FaultToRaise();
}

int ScannerDeviceTemplate::DrainSerial() {
  size_t remaining = w_[10];
  std::array<uint8_t, kSerialPiece> piece{};
  while (remaining > 0) {
    size_t got = 0;
    if (!ReadSectionData(kSerialInBlock, piece.data(), std::min(remaining, kSerialPiece), &got) || got == 0)
      break;
    ring_.Append(std::span<const uint8_t>(piece.data(), got));
    remaining -= std::min(remaining, got);
  }
  return 1;
}

int ScannerDeviceTemplate::GetStatus(int* status, int* errors) {
  *status = 0;
  *errors = 0;
  if (!ReadStatus()) return 0;
  if (w_[10] != 0 && !DrainSerial()) return 0;
  uint32_t s = w_[0] | 0x80000000u;
  if (!ring_.empty()) s |= 0x800000;
  const bool frontEnabled = config_.front.enable != 0;
  const bool rearEnabled = config_.rear.enable != 0;
  if (eventMode_ != 0) {
    if (micrDone_) s |= 0x100000;
    if (sideRead_[0] && imagesFinal_) s |= 0x200000;
    if (sideRead_[1] && imagesFinal_) s |= 0x400000;
  } else {
    const bool ready = (w_[3] & kW3ImagesReady) != 0;
    if (micrDone_ || w_[8] == kSamplesReady) s |= 0x100000;
    if ((sideRead_[0] && imagesFinal_) || (frontEnabled && ready)) s |= 0x200000;
    if ((sideRead_[1] && imagesFinal_) || (rearEnabled && ready)) s |= 0x400000;
  }
  uint32_t e = w_[1];
  AddKeptFault(&s, &e);
  if (incomplete_ || hold_.failed()) {
    s |= QV6_STATUS_ERROR;
    e |= QV6_ERRORS_DEVICE;
  }
  *status = static_cast<int>(s);
  *errors = static_cast<int>(e);
  return 1;
}

int ScannerDeviceTemplate::PollStatus() {
  if (!ReadStatus()) return 0;
  if (w_[10] != 0) DrainSerial();
  const bool same =
      w_[0] == previous_[0] && w_[1] == previous_[1] && w_[3] == previous_[3] && w_[8] == previous_[8];
  // After a fetch the previous status is stale: the scanner dropped the marks it shows, and a document
  // fed at once after it raises them again, which would compare equal and never be fetched. A fault
  // answering a new enable (a jam after a jam) is the new document's, raised as well: a host waiting for
  // the status change would wait for ever. So is data answering it: the last status change may have shown
  // a document set aside (one an earlier connection fed, still held as this one came up), whose data the
  // feed dropped, and the new document shows the very same words.
  const bool newFault = (armed_ && (w_[0] & QV6_STATUS_ERROR) != 0) || FaultToRaise();
  const bool newData = armed_ && HoldsDocumentData();
  if (same && w_[10] == 0 && !fetched_ && !newFault && !newData) return 1;
  previous_ = w_;
  RaiseEvents();
  return 1;
}

int ScannerDeviceTemplate::RaiseEvents() {
  {
    HeldEnable::Fetch fetch(hold_);
    fetched_ = false;
    armed_ = false;
    if (eventMode_ != 0 && !SetAside()) {
      if (w_[8] == kSamplesReady && !samplesTaken_) {
        NoteFetch();
        ReadMicr();
        samplesTaken_ = true;
        fetched_ = true;
      }
      if (w_[3] & kW3ImagesReady) {
        // GetImages marks each side it asks the scanner for; sides marked already are not asked again.
        const uint16_t marks = w_[3] & (kW3FrontRead | kW3RearRead);
        NoteFetch();
        GetImages();
        imagesTaken_ = true;
        fetched_ = fetched_ || (w_[3] & (kW3FrontRead | kW3RearRead)) != marks;
      }
    }
    // What this status change found of the document: whether it stays open across ticks (samples read,
    // images the host asked for still to come) and whether it ends here is decided with every series'.
    AtStatusChange found;
    found.samplesIn = eventMode_ != 0 && samplesTaken_;
    found.imagesIn = imagesTaken_;
    found.fault = FaultStatus();
    found.error = found.fault || incomplete_;
    found.imagesToCome = ImagesExpected();
    found.dataShown = HoldsDocumentData();
    DecideAtStatusChange(found);
    if (found.fault) faultShown_ = (w_[0] & QV6_STATUS_ERROR) != 0;
    Raise(QV6_EVENT_STATUS, 0);
  }
  CarryOutHeld();
  return 1;
}

bool ScannerDeviceTemplate::FetchSide(int side, const std::function<int()>& read) {
  if (read()) return true;
  // The scanner still offers the side (images ready, the side not marked sent) when nothing of it left.
  const uint16_t mark = side == 0 ? kW3FrontRead : kW3RearRead;
  const uint16_t local = w_[3];
  bool fetched = false;
  if (ReadStatus() && (w_[3] & kW3ImagesReady) != 0 && (w_[3] & mark) == 0) fetched = read() != 0;
  // The marks this fetch set stand for the sides already asked for.
  w_[3] = static_cast<uint16_t>(w_[3] | (local & (kW3FrontRead | kW3RearRead)));
  return fetched;
}

void ScannerDeviceTemplate::CarryOutHeld() {
  // In order, once the document is complete; none of them raises an event, so none is held again. One
  // that fails was answered 1 already: a status change sends the host to the status words.
  const bool done = hold_.CarryOut([this](const HeldEnable::Request& held) { return RunHeldCall(held); });
  if (!done) Raise(QV6_EVENT_STATUS, 0);
}

void ScannerDeviceTemplate::ClearDocument() {
  ForgetShownFault();
  incomplete_ = false;
}

void ScannerDeviceTemplate::ForgetDocumentPieces() {
  sideFailed_[0] = sideFailed_[1] = false;
  sideRead_[0] = sideRead_[1] = false;
  micrDone_ = samplesTaken_ = imagesTaken_ = false;
  reprocess_[0] = reprocess_[1] = false;
  imagesFinal_ = config_.cropEnable == 0;
}

int ScannerDeviceTemplate::ServicePending() {
  {
    HeldEnable::Fetch fetch(hold_);
    while (pending_) {
      SendImageSettings();
      GetImages();
    }
  }
  CarryOutHeld();
  return 1;
}

int ScannerDeviceTemplate::SetEventMode(int mode) {
  // What the host asked for inside the last mode's events is not carried out in the new one.
  hold_.Reset();
  eventMode_ = mode;
  ClearDocument();
  ForgetDocumentPieces();
  imagesFinal_ = false;
  config_.micrSaveSamples = 0;
  return 0;
}

// ---- Serial port ----

int ScannerDeviceTemplate::Rs232Tx(const void* data, int length) {
  if (length <= 0) return 1;
  return commands_.Rs232Tx(static_cast<const uint8_t*>(data), static_cast<size_t>(length));
}

int ScannerDeviceTemplate::Rs232Rx(void* buffer, int* count) {
  const int capacity = std::max(*count, 0);
  *count = static_cast<int>(
      ring_.Take(std::span<uint8_t>(static_cast<uint8_t*>(buffer), static_cast<size_t>(capacity))));
  return 1;
}

}  // namespace qv6
