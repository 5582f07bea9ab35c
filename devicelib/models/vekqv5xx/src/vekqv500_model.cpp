// The VEKQv5xx template's own operations, the VEKQv500 model and its EEPROM image.
#include "qv6/vekqv5xx/vekqv500_model.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "app/log.h"
#include "device/confirmed_read.h"
#include "platform/clock.h"
#include "qv6/later/channel_settings.h"
#include "qv6/later/franker.h"
#include "qv6/vekqv5xx/vekqv5xx_blocks.h"

namespace qv6 {
namespace {

using namespace later;
using namespace vekqv5xx;

constexpr uint16_t kTransferOrder[] = {kBlockImageModule, kBlockMotor, kBlockTransport, kBlockMicrHead,
                                       kBlockPrinterSection};
constexpr uint16_t kImageOrder[] = {kBlockTransport, kBlockMicrHead, kBlockImageModule, kBlockPrinterSection,
                                    kBlockMotor};
constexpr size_t kTableBytes = 2048;
constexpr uint16_t kChangedBlocks[] = {kBlockPrinter, kBlockAcquisition, kBlockDoubleFeed};
constexpr uint32_t kStopSettleMs = 30;
constexpr uint32_t kFeedPollMs = 10;
constexpr unsigned kLogGain = 90;
constexpr const char kGainConversionLine[] =
    "Gain conversion. Gain=%d, Pot=%d (0x%02x). (ScannerVEKQv5xxDeviceTemplate::ConfigMicrGainOffset)\r\n";
constexpr int64_t kPrinterKeptBit = 0x80;
// Print columns per 100 tenths of a millimetre, by density.
constexpr uint64_t kColumnsPer10Mm[8] = {10, 13, 17, 22, 29, 37, 48, 62};
// The channel record bytes the image settings fill; the others are the head's (ConfigMicrGainOffset).
constexpr size_t kImageRecordBytes[] = {4, 5, 6, 7, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};

// The sensor is read at 300 dpi and handed out as read.
int KeepResolution(CLoadScanLines& /*image*/, int /*colourMode*/, int /*resolution*/) {
  return ScannerVEKQv5xxDeviceTemplate::kOutputResolution;
}

// Start-feed parameter by scan mode.
uint8_t StartParameter(int scanMode) {
  switch (scanMode) {
    case 1:
      return 3;
    case 2:
      return 0;
    case 3:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

const LaterSeriesTraits& VEKQv5xxSeriesTraits() {
  static const LaterSeriesTraits traits = [] {
    LaterSeriesTraits t{VEKQv5xxBlockTable(), VEKQv5xxMechIniBindings(), kTransferOrder, kImageOrder,
                        kTableBytes};
    t.scanRules.sensor300 = true;
    t.scanRules.readFranker = true;
    t.scanRules.scanModeKeys = true;
    t.sensorDpi = 300;
    t.fullWidthTransfer = true;
    t.micrRates = {ScannerVEKQv5xxDeviceTemplate::kMicrRate, ScannerVEKQv5xxDeviceTemplate::kMicrRate};
    t.franker = true;
    t.statusSize = vekqv5xx::kStatusBlockSize;
    t.statusRecords = {};                // no document records: the flags and words describe the one document
    t.serialCountField = kStatusFields;  // no serial port: reads as 0
    t.resample = &KeepResolution;
    t.keepsConfigurationText = true;
    return t;
  }();
  return traits;
}

size_t VEKQv5xxMechFile::GetDefaultSection(int tag, uint8_t* buffer, size_t length) {
  return CopyDefaultSection(tag, buffer, length, VEKQv5xxBlockTable(), &FillVEKQv500Defaults);
}

// ---- ScannerVEKQv5xxDeviceTemplate ----

ScannerVEKQv5xxDeviceTemplate::ScannerVEKQv5xxDeviceTemplate(Qv63xCommands& commands)
    : ScannerQV63xDeviceTemplate(commands, VEKQv5xxSeriesTraits()) {
  // The block caches start empty, so the first preparation of a connection sends every block: a cache
  // started with zeros would hold back an all-zero printer or acquisition block the scanner never had.
}

uint8_t ScannerVEKQv5xxDeviceTemplate::StatusByte(size_t i) const {
  return static_cast<uint8_t>(blocks().Get(kBlockStatus, i));
}

uint8_t ScannerVEKQv5xxDeviceTemplate::potentiometer() const {
  return static_cast<uint8_t>(blocks().Get(kBlockAcquisition, kAcqPotentiometer));
}

bool ScannerVEKQv5xxDeviceTemplate::Direction() const {
  return (StatusByte(kS0) & kS0Direction) != 0;
}

bool ScannerVEKQv5xxDeviceTemplate::ImagesSuppressed() const {
  return scanMode_ == 3 && Direction();
}

std::array<int64_t, 4> ScannerVEKQv5xxDeviceTemplate::DocumentWords() const {
  return {blocks().Get(kBlockStatus, kWordLinesHeld), blocks().Get(kBlockStatus, kWordDocumentLines),
          blocks().Get(kBlockStatus, kWordFirstLine), blocks().Get(kBlockStatus, kWordSamples)};
}

int ScannerVEKQv5xxDeviceTemplate::ReadStatusBlock() {
  auto& status = blocks().Fields(kBlockStatus);
  std::fill(status.begin(), status.end(), 0);
  if (!ReadDeviceBlock(kBlockStatus, vekqv5xx::kStatusBlockSize)) return 0;
  // The scanner let go of it, or holds another document now (a garbled reply may say so too); words
  // unknown, only data no longer shown tells. A document fed under an earlier connection is none of this
  // one's: its data is not offered, nor data first shown before this connection fed (EarlierDocument).
  if (earlierDocument_.Read((StatusByte(kS2) & (kS2SamplesReady | kS2ImagesReady)) != 0, DocumentWords()))
    blocks().Set(kBlockStatus, kS2, StatusByte(kS2) & ~(kS2SamplesReady | kS2ImagesReady));
  if (StatusByte(kS2) & kS2LengthValid) {
    // Tenths of a millimetre; a colour scan's lines are planes, three to a line.
    const auto lines = static_cast<uint32_t>(blocks().Get(kBlockStatus, kWordDocumentLines));
    documentLength_ = lines * 254u / static_cast<uint32_t>(scanResolution_);
    if (planeDivisor_ == 3) documentLength_ /= 3;
  }
  return 1;
}

StatusWords ScannerVEKQv5xxDeviceTemplate::ComposeStatus() const {
  vekqv5xx::StatusInputs in;
  in.s0 = StatusByte(kS0);
  in.s1 = StatusByte(kS1);
  in.s2 = StatusByte(kS2);
  in.eventMode = eventMode_;
  in.scanMode = scanMode_;
  in.micrHeld = micrHeld_;
  in.frontHeld = frontHeld_;
  in.rearHeld = rearHeld_;
  in.imagesFinal = imagesFinal_;
  in.frontEnabled = config_.front.enable != 0;
  in.rearEnabled = config_.rear.enable != 0;
  return vekqv5xx::ComposeStatusWords(in);
}

int ScannerVEKQv5xxDeviceTemplate::GetStatus(int* status, int* errors) {
  if (status != nullptr) *status = 0;
  if (errors != nullptr) *errors = 0;
  const KeptBlock kept(blocks(), kBlockStatus, hold_.Fetching());  // the fetch goes on from it
  if (!ReadStatusBlock()) return 0;
  const StatusWords w = StatusWordsNow();
  if (status != nullptr) *status = static_cast<int>(w.status);
  if (errors != nullptr) *errors = static_cast<int>(w.errors);
  return 1;
}

int ScannerVEKQv5xxDeviceTemplate::SetEventMode(int mode) {
  eventMode_ = mode;
  return ScannerQV63xDeviceTemplate::SetEventMode(mode);
}

// ---- Feeding ----

int ScannerVEKQv5xxDeviceTemplate::EnableScan(int on) {
  // Sent from inside a document's events: the feed would take the next document in over this one's data.
  if (hold_.Hold(on)) return 1;
  const bool enable = on != 0 && configured_;
  // A document still on its way is let through first, for at most five seconds.
  const uint64_t start = platform::NowMs();
  int read = ReadStatusBlock();
  while (read && (StatusByte(kS0) & kS0Feeding) && platform::NowMs() - start <= kFeedWaitMs) {
    platform::Sleep(kFeedPollMs);
    read = ReadStatusBlock();
  }
  // Through, but not read yet (an enable from the host's own thread, or a second one in a row): the
  // enable waits for the document's end; its flags stay the document's until then. A status read that
  // failed here decides nothing: the decision reads the status again, and fails the enable in doubt.
  if (enable) {
    if (const std::optional<int> answer = HeldEnable::AnswerOf(HoldWhileFedDocumentInside({on})))
      return *answer;
  }
  // The error of a side it lost goes; the pieces it holds stay the document's until the next feed.
  imageMissing_ = false;
  if (enable) {
    int status = 0;
    int errors = 0;
    const int result = GetStatus(&status, &errors);
    if (!result || (static_cast<uint32_t>(status) & QV6_STATUS_ERROR)) return 0;
    if (StatusByte(kS0) & (kS0Enabled | kS0Feeding)) return result;
    return EnableNextScan();
  }
  const int stopped = commands().StopFeed();
  platform::Sleep(kStopSettleMs);
  if (!stopped) return 0;
  const int status = ReadStatusBlock();
  // Stopped with nothing of the last feed's document shown: the scanner took none in. One garbled reply
  // shows nothing as well, and withdrawn on its word the document the scanner took would be forgotten (the
  // next enable would feed over it): two reads in a row must show nothing; on doubt the document stays.
  const auto nothingShown = [this] {
    return (StatusByte(kS2) & (kS2SamplesReady | kS2ImagesReady)) == 0 && StatusByte(kS0) < kS0Error;
  };
  if (status && FedDocumentOpen() && nothingShown()) {
    const std::optional<bool> none = ConfirmedRead(
        [&]() -> std::optional<bool> {
          if (!ReadStatusBlock()) return std::nullopt;
          return nothingShown();
        },
        kReadsAroundOneGarbled);
    if (none && *none) NoteFeedWithdrawn();
  }
  return status;
}

int ScannerVEKQv5xxDeviceTemplate::EnableNextScan() {
  if (!(StatusByte(kS2) & kS2SameDocument)) {
    g_Log.WriteFormatted(kLogGain,
                         "New doc, reset gain=%d, old=%d (ScannerVEKQv5xxDeviceTemplate::EnableNextScan)\r\n",
                         static_cast<int>(baseGain_), static_cast<int>(currentGain_));
    currentGain_ = baseGain_;
    documentLength_ = 0;
  }
  PrepareScan();
  if (!UploadDeviceBuffer()) return 0;
  // A feed the transport did not deliver feeds nothing: the enable fails.
  if (!SendCommand(kOpFeed, {1, StartParameter(scanMode_), 0, 0, 0})) return 0;
  // Only a feed that went out starts a document whose data are still to fetch.
  samplesFetched_ = false;
  imagesFetched_ = false;
  feedSent_ = true;
  earlierDocument_.Fed();
  NoteFeed();
  return 1;
}

void ScannerVEKQv5xxDeviceTemplate::SetAsideEarlierDocument() {
  // No records: the flags and words describe the one document the scanner holds. One whose data is ready
  // when the connection starts was fed under an earlier connection (scanning left on when it closed) and
  // was that one's to read; this connection neither fetches nor reports it.
  // A garbled reply must not decide: the start rests on two reads that agree. In doubt the scanner may hold
  // one: a document the last connection lost is then reported rather than forgotten, and whatever data the
  // scanner shows is set aside (taken for this connection's own, the report's document would be delivered
  // after it).
  // The start reads the status as the scanner shows it: nothing is set aside or held back yet.
  using Words = std::optional<std::array<int64_t, 4>>;
  using AtStart = decltype(earlierDocument_)::AtStart;
  auto& status = blocks().Fields(kBlockStatus);
  const std::optional<Words> held = ConfirmedRead(
      [&]() -> std::optional<Words> {
        std::fill(status.begin(), status.end(), 0);
        if (!ReadDeviceBlock(kBlockStatus, vekqv5xx::kStatusBlockSize)) return std::nullopt;
        if (!(StatusByte(kS2) & (kS2SamplesReady | kS2ImagesReady))) return Words{};
        return Words{DocumentWords()};
      },
      kReadsAroundOneGarbled);
  if (held && !*held) {
    earlierDocument_.Start(AtStart::kNone);
    return;
  }
  if (held) {
    earlierDocument_.Start(AtStart::kShown, **held);
  } else {
    earlierDocument_.Start(AtStart::kDoubt);
  }
  heldAtStart_.push_back(-1);
}

int ScannerVEKQv5xxDeviceTemplate::UploadDeviceBuffer() {
  std::span<const uint8_t> host = hostBuffer();
  if ((StatusByte(kS2) & kS2SameDocument) && !Direction()) {
    // The same document comes back the other way: its endorsement is printed from its other end.
    const auto density = static_cast<size_t>((blocks().Get(kBlockPrinter, kPrinterControl) >> 1) & 7);
    const size_t columns = std::min<uint64_t>(kColumnsPer10Mm[density] * documentLength_ / 100, kHostColumns);
    std::vector<uint8_t> reversed(host.size(), 0);
    for (size_t i = 0; i < columns && 2 * (columns - i) <= host.size(); ++i) {
      const size_t from = 2 * (columns - 1 - i);
      reversed[2 * i] = host[from];
      reversed[2 * i + 1] = host[from + 1];
    }
    if (!SendDeviceBlock(kBlockHostBuffer)) return 0;
    return commands().UploadBuffer(reversed.data(), reversed.size());
  }
  if (!SendDeviceBlock(kBlockHostBuffer)) return 0;
  return commands().UploadBuffer(host.data(), host.size());
}

int ScannerVEKQv5xxDeviceTemplate::EjectDocument(int kind) {
  uint8_t m = 0;
  if (kind == 2) {
    m = 2;
  } else if (kind != 1) {
    m = scanMode_ == 1 || scanMode_ == 2 ? 2 : 0;
  }
  SendCommand(kOpEject, {0, m});
  return 1;
}

HeldEnable::FedDocument ScannerVEKQv5xxDeviceTemplate::HoldWhileFedDocumentInside(
    const HeldEnable::Request& request) {
  // Still enabled or feeding: no document of the feed is through yet (the scanner ends a feed with the
  // document it took). Showing an error: an enable fails on it, while a clear waits until the document's
  // status change has shown it.
  auto inside = [&]() -> std::optional<bool> {
    if (!ReadStatusBlock()) return std::nullopt;
    const uint8_t s0 = StatusByte(kS0);
    if (s0 & (kS0Enabled | kS0Feeding)) return false;
    return !(s0 >= kS0Error && request.call != HeldEnable::Call::kClearErrors);
  };
  return DecideOverFedDocument(request, eventMode_ == 0, inside);
}

int ScannerVEKQv5xxDeviceTemplate::ClearErrors() {
  // Made while a document through the scanner has not ended: it would take that document's error away
  // before its status change shows it.
  EndDocumentWhoseErrorWasRead();
  if (configured_) {
    if (const std::optional<int> answer = HeldAnswer(HeldEnable::Request::ClearErrors())) return *answer;
  }
  imageMissing_ = false;
  hold_.ForgetFailure();
  if (ReadStatusBlock() && StatusByte(kS0) < kS0Error) return EnableScan(0);
  SendCommand(kOpClearErrors, {0});
  return 1;
}

int ScannerVEKQv5xxDeviceTemplate::GetOperatingMode(int* mode) {
  if (mode != nullptr) *mode = static_cast<int>(blocks().Get(kBlockTransport, kPaOperatingMode));
  return 1;
}

// ---- Gain, AGC, scan mode, franker ----

int ScannerVEKQv5xxDeviceTemplate::SetConfig_MicrGain(int gain, int /*ignored*/) {
  baseGain_ = currentGain_ = ClampGain(gain);
  return 1;
}

int ScannerVEKQv5xxDeviceTemplate::SetConfig_MicrAgc(int enable, int /*ignored*/) {
  agc_ = enable != 0;
  return 1;
}

int ScannerVEKQv5xxDeviceTemplate::SetConfig_ScanMode(int mode) {
  scanMode_ = mode;
  return 1;
}

int ScannerVEKQv5xxDeviceTemplate::Frank(int value) {
  commands().SendCommand(FrankRequest(0, value & 0xFFFF));
  return 1;
}

int ScannerVEKQv5xxDeviceTemplate::ConfigMicrGainOffset() {
  const OffsetCode offset =
      HeadOffsetCode(static_cast<int>(blocks().Get(kBlockMicrHead, vekqv5xx::kMhOffset)));
  for (size_t r = 0; r < 4; ++r) {
    const std::pair<size_t, uint8_t> bytes[] = {
        {0, 0x00}, {1, 0x69}, {2, 0x10},         {3, 0xC0},
        {8, 0x40}, {9, 0x00}, {14, offset.code}, {15, offset.magnitude}};
    for (auto [at, value] : bytes) blocks().Set(kBlockAcquisition, RecordByte(r, at), value);
  }
  const uint8_t pot =
      Potentiometer(static_cast<int>(blocks().Get(kBlockMicrHead, vekqv5xx::kMhGainCalib)), currentGain_);
  blocks().Set(kBlockAcquisition, kAcqPotentiometer, pot);
  g_Log.WriteFormatted(kLogGain, kGainConversionLine, static_cast<int>(currentGain_), pot, pot);
  return 1;
}

// ---- Configuration ----

int ScannerVEKQv5xxDeviceTemplate::InitDeviceFromFile(const char* file, const char* section) {
  const std::string name = CurrentDirectoryName(file);
  const char* s = section != nullptr && *section != '\0' ? section : kDefaultScanSection;
  ScanConfig loaded;
  if (file == nullptr || !LoadScanConfig(file, s, &loaded, traits().scanRules)) return 0;
  g_Log.LoadSettings(name.c_str(), s);
  config_ = loaded;
  scanMode_ = config_.scanMode;
  baseGain_ = config_.micrGain;
  agc_ = config_.micrAgc != 0;
  SaveScanConfig(file, s, config_, traits().scanRules);
  g_Log.SaveSettings(name.c_str(), s);
  const int result = PrepareScan();
  PrepareLineLoaders();
  // Settings that did not all reach the scanner leave it unconfigured (see the later series).
  configured_ = result != 0;
  return result;
}

int ScannerVEKQv5xxDeviceTemplate::PrepareScan() {
  ConfigMicrGainOffset();
  SetupMicr(kMicrRate);
  colour_ = config_.front.color != 0;
  planeDivisor_ = colour_ ? 3 : 2;
  scanResolution_ = colour_ ? 100 : 300;
  colourMode_ = colour_ ? 2 : 0;  // three plane lines per group
  blocks().Set(kBlockAcquisition, kAcqImageWord, colour_ ? 3 * scanResolution_ : scanResolution_);
  blocks().Set(kBlockAcquisition, kAcqPlanes, colour_ ? 3 : 1);

  // The image settings are those of the shared channel records, one byte further down (no length byte).
  BlockValues shared(Qv63xBlockTable());
  for (size_t f = 0; f < kImFields; ++f) shared.Set(kBlockImageModule, f, blocks().Get(kBlockImageModule, f));
  PrepareChannelRecords(shared);
  std::array<int, 3> front{};
  std::array<int, 3> rear{};
  ComputeColorRatios(static_cast<unsigned>(config_.front.red), static_cast<unsigned>(config_.front.green),
                     static_cast<unsigned>(config_.front.blue), &front[0], &front[1], &front[2]);
  ComputeColorRatios(static_cast<unsigned>(config_.rear.red), static_cast<unsigned>(config_.rear.green),
                     static_cast<unsigned>(config_.rear.blue), &rear[0], &rear[1], &rear[2]);
  for (int r = 0; r < 4; ++r) {
    if (colour_) {
      // The three plane lines of a group come green, blue, red, as on the other later series.
      const later::ColourRecord& c = later::kColourMode2Records[r];
      for (later::Side side : {later::Side::kFront, later::Side::kRear}) {
        ComputeChannelSettings(shared, side, r, c.red, c.green, c.blue, c.contrast, c.flags);
      }
    } else {
      ComputeChannelSettings(shared, later::Side::kFront, r, front[0], front[1], front[2],
                             config_.front.contrast, 0);
      ComputeChannelSettings(shared, later::Side::kRear, r, rear[0], rear[1], rear[2], config_.rear.contrast,
                             0);
    }
    for (size_t b : kImageRecordBytes) {
      const auto from = kAcqChannelBytes + static_cast<size_t>(r) * later::kChannelRecordSize + b + 1;
      blocks().Set(kBlockAcquisition, RecordByte(static_cast<size_t>(r), b),
                   shared.Get(kBlockAcquisition, from));
    }
  }

  const int64_t kept = blocks().Get(kBlockPrinter, kPrinterControl) & kPrinterKeptBit;
  blocks().Set(kBlockPrinter, kPrinterControl,
               kept | (config_.printerEnable & 1) | ((config_.printerDensity << 1) & 0x0E) |
                   ((config_.printerIntensity << 4) & 0x70));
  blocks().Set(kBlockPrinter, 1, 0);
  blocks().Set(kBlockPrinter, 2, 0);
  blocks().Set(kBlockDoubleFeed, kFrMode, config_.franker.mode);
  blocks().Set(kBlockDoubleFeed, kFrAllowance, config_.franker.allowance);
  if (!SendChangedBlocks()) return 0;
  SendCommand(kOpConfigApplied, {});
  return 1;
}

int ScannerVEKQv5xxDeviceTemplate::SendChangedBlocks() {
  int result = 1;
  for (size_t i = 0; i < std::size(kChangedBlocks); ++i) {
    std::vector<uint8_t> payload = EncodePayload(blocks(), kChangedBlocks[i], ByteOrder::kBig);
    if (sent_[i] && *sent_[i] == payload) continue;
    // Remembered only once the scanner has it, so a failed send is tried again next time.
    if (SendDeviceBlock(kChangedBlocks[i])) {
      sent_[i] = std::move(payload);
    } else {
      result = 0;
    }
  }
  return result;
}

int ScannerVEKQv5xxDeviceTemplate::SetCfgData(int type, const void* data, int length) {
  if (type == 11 && length >= 3 && data != nullptr) {
    const auto* in = static_cast<const uint8_t*>(data);
    // A start feed from the application: the images it brings are final as they come.
    if (in[1] == kOpFeed && (in[2] == 2 || in[2] == 3)) imagesFinal_ = true;
    if (in[1] == kOpFeed && in[2] != 0) earlierDocument_.Fed();
    return commands().SendRawCommand(in, static_cast<size_t>(length));
  }
  // No double-feed sensors on this series.
  if (type == 28 || type == 29) return 0;
  return ScannerQV63xDeviceTemplate::SetCfgData(type, data, length);
}

// ---- Polling and the document's data ----

int ScannerVEKQv5xxDeviceTemplate::PollStatus() {
  // A malformed reply is no lost link: the next tick reads the status again.
  if (!ReadStatusBlock()) return malformedReply_ ? 1 : 0;
  // Samples shown ready without their count: a reply cut short shows them so, and the image counts, which
  // come before the sample count, may be cut off too. Nothing is decided on one such reply: taken as it
  // came, the images would fail on their counts and end the document with an error (or, read whole, end
  // it without its samples), and the samples a later tick fetches would raise its events 6 and 3 after
  // its last event 2. The status is read again at once; a scanner that shows them so twice in a row is
  // taken at its word. A failed read decides nothing either: the next tick reads again.
  if (SamplesToFetch() && !SamplesCounted() && !ReadStatusBlock()) return 1;
  // The change key: the flag bytes and word 5; the counts and lines in between do not count.
  std::vector<uint8_t> wire = EncodePayload(blocks(), kBlockStatus, ByteOrder::kBig);
  std::array<uint8_t, vekqv5xx::kStatusBlockSize> key{};
  for (size_t i : {size_t{0}, size_t{1}, size_t{2}, size_t{13}, size_t{14}}) key[i] = wire[i];
  // Data of this document not fetched yet. The scanner drops its marks once they are read; a document
  // fed at once after the host re-enabled raises them again and may compare equal to the key stored
  // before the last fetch, so waiting data counts as a change whatever the key says. The two fetched
  // flags, reset by each feed, keep a scanner that shows its marks on (or a change of another flag) from
  // reading one document twice and raising its events again.
  // While the scanner still waits enabled, the feed has taken no document in: the marks it shows then are
  // the last document's (samples whose request met a fault stay offered), fetched or failed already.
  const uint8_t s2 = StatusByte(kS2);
  const bool taken = configured_ && !(StatusByte(kS0) & kS0Enabled);
  // Samples shown ready without their count came in a reply cut short: asked for now, they would be taken
  // from the scanner and never decoded; the next tick reads the count again.
  const bool samples = SamplesToFetch() && SamplesCounted();
  const bool images = taken && (s2 & kS2ImagesReady) == kS2ImagesReady &&
                      !(s2 & (kS2HoldFront | kS2HoldRear)) && !imagesFetched_;
  // So does a feed sent since: a document that fails as the last one did (a jam after a jam) shows the
  // very bytes that one showed, and a host waiting for its status change would wait for ever.
  // And a fault kept for the document is raised whatever the bytes show now.
  if (haveKey_ && key == changeKey_ && !samples && !images && !feedSent_ && !FaultToRaise()) return 1;
  feedSent_ = false;
  changeKey_ = key;
  haveKey_ = true;
  {
    HeldEnable::Fetch fetch(hold_);
    // The samples' count is taken once a second read repeats it. A change read that the next reads do not
    // repeat came garbled (its marks and fault bits with it): nothing it shows is acted on nor raised, and
    // the next poll decides again.
    std::optional<int> count;
    if (samples && !(count = RepeatedSamples(0))) {
      haveKey_ = false;
      return 1;
    }
    if (samples || images) NoteFetch();
    if (samples) FetchMicr(*count);
    if (images) FetchImages();
  }
  // Samples read and the images still to come (held back): it stays open. Its images read, or stopped with
  // a fault, it ends with this event 2.
  AtStatusChange found;
  found.samplesIn = configured_ && samplesFetched_;
  found.imagesIn = imagesFetched_;
  // A reply garbled behind its framing may show a fault the scanner never had: it ends the document in
  // flight only when the next read shows one too (else its samples and images, still to come, would be
  // delivered after the event 2 that ended it, and a close then would leave nothing for the next
  // connection to report).
  found.fault = ConfirmedFault(StatusByte(kS0) >= kS0Error, [this]() -> std::optional<bool> {
    if (!ReadStatusBlock()) return std::nullopt;
    return StatusByte(kS0) >= kS0Error;
  });
  found.error = (StatusWordsNow().status & QV6_STATUS_ERROR) != 0;
  DecideAtStatusChange(found);
  Raise(QV6_EVENT_STATUS, 0);
  // An enable the host sent from inside this document's events goes out now that the document is read. It
  // was answered 1: should it fail, the status shows the error and a second status change tells the host.
  if (!hold_.CarryOut([this](const HeldEnable::Request& held) { return RunHeldCall(held); }))
    Raise(QV6_EVENT_STATUS, 0);
  return 1;
}

bool ScannerVEKQv5xxDeviceTemplate::SamplesCounted() const {
  return blocks().Get(kBlockStatus, kWordSamples) > 0;
}

bool ScannerVEKQv5xxDeviceTemplate::SamplesToFetch() const {
  const uint8_t s2 = StatusByte(kS2);
  return configured_ && !(StatusByte(kS0) & kS0Enabled) && (s2 & kS2SamplesReady) && !(s2 & kS2HoldSamples) &&
         !samplesFetched_;
}

std::optional<int> ScannerVEKQv5xxDeviceTemplate::OfferedSamples(uint8_t /*sequence*/) const {
  if (!(StatusByte(kS2) & kS2SamplesReady) || !SamplesCounted()) return std::nullopt;
  return static_cast<int>(blocks().Get(kBlockStatus, kWordSamples));
}

int ScannerVEKQv5xxDeviceTemplate::FetchMicr(int count) {
  samplesFetched_ = true;
  return ReadMicr(0, count);
}

int ScannerVEKQv5xxDeviceTemplate::FetchImages() {
  imagesFetched_ = true;
  return GetImages(0, colourMode_);
}

void ScannerVEKQv5xxDeviceTemplate::AdjustSamples(std::span<uint16_t> samples) {
  const bool direction = Direction();
  if (direction != (sampleDirection_ != 0)) std::reverse(samples.begin(), samples.end());
  if (direction) {
    for (uint16_t& s : samples) s = static_cast<uint16_t>(~s);
  }
}

void ScannerVEKQv5xxDeviceTemplate::AfterSamples(std::span<const uint16_t> samples) {
  if (!agc_) {
    currentGain_ = baseGain_;
    return;
  }
  const AgcResult r = RunAgc(samples, currentGain_);
  g_Log.WriteFormatted(kLogGain, "oldGain=%d, Min=%d, Max=%d, clipNeg=%d, clipPos=%d, NewGain=%d",
                       static_cast<int>(currentGain_), r.minimum, r.maximum, r.clipNegative, r.clipPositive,
                       static_cast<int>(r.gain));
  currentGain_ = r.gain;
}

int ScannerVEKQv5xxDeviceTemplate::GetImages(uint8_t sequence, int colourMode) {
  if (ImagesSuppressed()) return 1;
  // The line order follows the direction this document ran.
  SetImageType(0);
  SetImageType(1);
  return ScannerQV63xDeviceTemplate::GetImages(sequence, colourMode);
}

bool ScannerVEKQv5xxDeviceTemplate::SideRunsBackward(int side) const {
  const bool usual = Direction() == (sampleDirection_ != 0);
  return side == 0 ? !usual : usual;
}

std::optional<ScannerQV63xDeviceTemplate::DocumentExtent> ScannerVEKQv5xxDeviceTemplate::DocumentExtentOf(
    uint8_t /*sequence*/, int side) const {
  // Word 1 lines from word 2; never more than the scanner holds (word 0, whole pairs).
  const auto held = static_cast<int>(blocks().Get(kBlockStatus, kWordLinesHeld) & ~int64_t{1});
  const int lines = std::min(static_cast<int>(blocks().Get(kBlockStatus, kWordDocumentLines)), held);
  if (lines <= 0) return std::nullopt;
  DocumentExtent e;
  e.width = Geometry(side).goodPixels;
  e.firstLine = static_cast<int>(blocks().Get(kBlockStatus, kWordFirstLine));
  e.lineCount = lines;
  return e;
}

const char* ScannerVEKQv5xxDeviceTemplate::GetMicrCodelinePtr() {
  if (micrHeld_) return ScannerQV63xDeviceTemplate::GetMicrCodelinePtr();
  if (eventMode_ != 0) return nullptr;
  if (!ReadStatusBlock()) {
    NoteFetchFailedInHand(false);
    return nullptr;
  }
  if (!(StatusByte(kS2) & kS2SamplesReady)) {
    NoteShownPieceMissingInHand(QV6_STATUS_MICR_READY);
    return nullptr;
  }
  // Shown ready without their count (a reply cut short), the samples are not asked for: the scanner would
  // let go of them, and nothing would be decoded. The count is taken once a second read repeats it; a
  // status that cannot be read, or tells nothing for sure, fails the fetch as a failed read does.
  if (!SamplesCounted()) {
    NoteFetchFailedInHand(false);
    return nullptr;
  }
  const std::optional<std::optional<int>> samples = ConfirmedSamples(0);
  if (!samples) {
    NoteFetchFailedInHand(false);
    return nullptr;
  }
  if (!*samples) {
    NoteShownPieceMissingInHand(QV6_STATUS_MICR_READY);
    return nullptr;
  }
  NoteFetch();
  const int read = ReadMicr(0, **samples);
  if (imageMissing_) NoteFetchFailedInHand();
  if (!read) return nullptr;
  return micrHeld_ ? ScannerQV63xDeviceTemplate::GetMicrCodelinePtr() : nullptr;
}

void ScannerVEKQv5xxDeviceTemplate::FetchImagesForHost(uint32_t readyBit) {
  if (eventMode_ != 0) return;
  if (!ReadStatusBlock()) {
    NoteFetchFailedInHand(false);
    return;
  }
  if ((StatusByte(kS2) & kS2ImagesReady) != kS2ImagesReady) {
    NoteShownPieceMissingInHand(readyBit);
    return;
  }
  NoteImagesFetch();
  GetImages(0, colourMode_);
  if (imageMissing_) NoteFetchFailedInHand();
}

void* ScannerVEKQv5xxDeviceTemplate::GetFrontImageDIBPtr() {
  if (!(frontHeld_ && imagesFinal_)) FetchImagesForHost(QV6_STATUS_FRONT_READY);
  return HandOverInHand(frontHeld_ && imagesFinal_ ? GetImageBuffer(0) : nullptr, QV6_STATUS_FRONT_READY);
}

void* ScannerVEKQv5xxDeviceTemplate::GetRearImageDIBPtr() {
  if (!(rearHeld_ && imagesFinal_)) FetchImagesForHost(QV6_STATUS_REAR_READY);
  return HandOverInHand(rearHeld_ && imagesFinal_ ? GetImageBuffer(1) : nullptr, QV6_STATUS_REAR_READY);
}

int ScannerVEKQv5xxDeviceTemplate::ReadNewImage(const NewImageRequest& request) {
  newImage_ = request;
  newImagePending_ = true;
  newImageFlags_ = {!newImage_.Rear(), newImage_.Rear()};
  if (eventMode_ == 0 && ReadStatusBlock() && (StatusByte(kS2) & kS2ImagesReady) == kS2ImagesReady) {
    GetImages(0, colourMode_);
  }
  return 1;
}

// ---- VEKQv500 ----

VEKQv500::VEKQv500(DriverDeviceInterface& transport)
    : VEKQv500Parts(transport), ScannerVEKQv5xxDeviceTemplate(VEKQv500Parts::commands) {
  SetMechFile(&(this->VEKQv500Parts::mechFile));
  sampleDirection_ = 1;
  // Until the scanner's image is read, the model works with its defaults.
  FillVEKQv500Defaults(blocks());
}

}  // namespace qv6
