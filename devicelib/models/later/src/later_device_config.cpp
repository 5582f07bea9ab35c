// The later-series template's configuration: the scan configuration and the settings blocks it becomes,
// the mechanical sections with their INI file and EEPROM records, configuration data exchanged with the
// application, and the double-feed sensor calibration.
#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "identity/identity_block.h"
#include "platform/clock.h"
#include "qv6/later/channel_settings.h"
#include "qv6/later/firmware_update.h"
#include "qv6/later/later_device_template.h"
#include "qv6/models/mech_config_steps.h"

namespace qv6 {

using namespace later;

namespace {

// Bytes requested for block info 4 in GetCfgData type 11, and the length its answer is padded to.
constexpr size_t kInfo4Request = 16;
constexpr size_t kInfo5Bytes = 10;
// Sample reads are sized in whole packets of this many bytes, plus one spare packet.
constexpr size_t kReadRounding = 512;
// Upper bound on PWM steps in CalibrateDoubleFeed, so a sensor reading that never settles still
// ends the search.
constexpr int kCalibrationPasses = 64;

}  // namespace

// ---- Scan configuration ----

int ScannerQV63xDeviceTemplate::InitDeviceFromFile(const char* file, const char* section) {
  std::string name = CurrentDirectoryName(file);
  // A null or empty section falls back to the default scan section.
  const char* s = section != nullptr && *section != '\0' ? section : kDefaultScanSection;
  ScanConfig loaded;
  // config_ is replaced only after a successful load: a null file or failed load returns 0 and
  // leaves config_, the blocks and the scanner untouched.
  if (file == nullptr || !LoadScanConfig(file, s, &loaded, traits_.scanRules)) return 0;
  g_Log.LoadSettings(name.c_str(), s);
  config_ = loaded;
  // The accepted configuration is written back to the same file section right after loading.
  SaveScanConfig(file, s, config_, traits_.scanRules);
  g_Log.SaveSettings(name.c_str(), s);
  int result = PrepareScan();
  // The applied notice goes out only when PrepareScan sent every changed block; a failed send
  // keeps result at 0.
  if (result) result = SendCommand(kOpConfigApplied, {0, 0});
  // The loaders take the correction tables here only: tables changed later apply from the next
  // initialisation, not from the next document.
  PrepareLineLoaders();
  // Settings that did not all reach the scanner leave it unconfigured: a feed would scan with others than
  // the host's (sides of another size), and the host was told the initialisation failed.
  configured_ = result != 0;
  return result;
}

void ScannerQV63xDeviceTemplate::PrepareAcquisition() {
  PrepareChannelRecords(blocks_);
  // Front colour 0 gives mode 0; colour 2, or the alternative timing, gives mode 2; any other
  // value gives mode 1. Only the front side's colour decides, for both sides.
  colourMode_ = config_.front.color == 0                                  ? 0
                : (config_.front.color == 2 || AlternativeColourTiming()) ? 2
                                                                          : 1;
  int line = colourMode_ == 0 ? traits_.sensorDpi : 100;
  // Colour modes start from 100: mode 1 sets 200 (doubled, low bit cleared, so always even) and
  // mode 2 sets 300. Mode 0 sets the sensor's dpi unchanged.
  blocks_.Set(kBlockAcquisition, kAcqLineSetting,
              colourMode_ == 0   ? line
              : colourMode_ == 1 ? (2 * line) & ~1
                                 : 3 * line);
  blocks_.Set(kBlockAcquisition, kAcqRecordCount, colourMode_ == 2 ? 3 : 4);
  // Every channel record is computed for both sides. In colour modes the record index r selects a
  // fixed table entry, so each mode table needs kChannelRecords entries.
  for (int r = 0; r < static_cast<int>(kChannelRecords); ++r) {
    for (Side side : {Side::kFront, Side::kRear}) {
      const SideConfig& sc = side == Side::kFront ? config_.front : config_.rear;
      if (colourMode_ == 0) {
        int red = 0, green = 0, blue = 0;
        ComputeColorRatios(static_cast<unsigned>(sc.red), static_cast<unsigned>(sc.green),
                           static_cast<unsigned>(sc.blue), &red, &green, &blue);
        // Mode 0 uses the side's own ratios and contrast, with no flags.
        ComputeChannelSettings(blocks_, side, r, red, green, blue, sc.contrast, 0);
      } else {
        const ColourRecord& c = (colourMode_ == 1 ? kColourMode1Records : kColourMode2Records)[r];
        ComputeChannelSettings(blocks_, side, r, c.red, c.green, c.blue, c.contrast, c.flags);
      }
    }
  }
}

void ScannerQV63xDeviceTemplate::SetupMicr(int rate) {
  micr_.Setup(3, 0, 0, 0, rate, 0, 0.13);
}

int ScannerQV63xDeviceTemplate::PrepareScan() {
  PrepareAcquisition();
  // Bit 0 is enable, bits 1–3 density and bits 4–6 intensity. Enable 1, density 3 and intensity 2
  // give 1|6|32 = 39. Out-of-range values are masked: density 9 gives 18&14 = 2.
  int control = (config_.printerEnable & 1) | ((config_.printerDensity << 1) & 0x0E) |
                ((config_.printerIntensity << 4) & 0x70);
  blocks_.Set(kBlockPrinter, kPrinterControl, control);
  blocks_.Set(kBlockPrinter, 1, 0);
  blocks_.Set(kBlockPrinter, 2, 0);
  blocks_.Set(kBlockDoubleFeed, kDfDelay, config_.doubleFeedDelay);
  blocks_.Set(kBlockDoubleFeed, kDfEnable, config_.doubleFeedEnable);
  blocks_.Set(kBlockDoubleFeed, kDfSolenoid, config_.feedSolenoidMode);
  // Only a block that carries the franker settings takes them.
  blocks_.Set(kBlockDoubleFeed, kDfFrankerMode, config_.franker.mode);
  blocks_.Set(kBlockDoubleFeed, kDfFrankerAllowance, config_.franker.allowance);
  blocks_.Set(kBlockSerialPort, kSerBaud, config_.baudRate);
  blocks_.Set(kBlockSerialPort, kSerParity, config_.parity);
  blocks_.Set(kBlockSerialPort, kSerCharLen, config_.charLen);
  blocks_.Set(kBlockSerialPort, kSerStopBits, config_.stopBits);
  // The head's signal is sampled faster under the alternative colour timing (on a 200 dpi sensor).
  SetupMicr(traits_.micrRates[colourMode_ == 2 ? 1 : 0]);
  // A failed send returns 0 before image types are set and before any applied notice.
  if (!SendChangedConfig()) return 0;
  SetImageType(0);
  SetImageType(1);
  // This notice has no parameters and its result is ignored. InitDeviceFromFile sends another with
  // {0, 0}.
  if (traits_.configAppliedInPrepare) SendCommand(kOpConfigApplied, {});
  return 1;
}

int ScannerQV63xDeviceTemplate::SendChangedConfig() {
  // Each block is encoded big-endian. On a franker model, the franker bytes are appended to the
  // double-feed block's payload, so a franker change alone makes that block's payload differ.
  const auto payload = [this](uint16_t type) {
    std::vector<uint8_t> bytes = EncodePayload(blocks_, type, ByteOrder::kBig);
    if (type == kBlockDoubleFeed && traits_.franker) {
      // A franker setting that changed sends the block again, whether or not the block carries it.
      auto franker = config_.franker.Bytes();
      bytes.insert(bytes.end(), franker.begin(), franker.end());
    }
    return bytes;
  };
  // sentConfig_ gets the settings-block list, the payload builder and the sender; its result is
  // returned unchanged.
  return sentConfig_.SendChanged(kSettingsBlocks, payload,
                                 [this](uint16_t type) { return SendDeviceBlock(type); });
}

// ---- Mechanical configuration ----

int ScannerQV63xDeviceTemplate::SetMechConfig(const char* file, int flag) {
  return SetMechConfigSteps(*this, file, flag);
}

int ScannerQV63xDeviceTemplate::GetMechConfig(const char* file, int flag) {
  return GetMechConfigSteps(*this, file, flag);
}

int ScannerQV63xDeviceTemplate::LoadMechConfigFromIni(const char* file) {
  return LoadMechIni(file, traits_.mechIni, blocks_) ? 1 : 0;
}

int ScannerQV63xDeviceTemplate::SaveMechConfigToIni(const char* file) {
  return SaveMechIni(file, traits_.mechIni, blocks_) ? 1 : 0;
}

int ScannerQV63xDeviceTemplate::TransferMechSections(int send) {
  int result = 1;
  // Every listed block is tried even after one fails, so a single failure does not stop the rest.
  // When reading, a type without a layout counts as failed.
  for (uint16_t type : traits_.mechTransferOrder) {
    const BlockLayout* layout = traits_.blocks.Find(type);
    int ok = send ? SendDeviceBlock(type) : (layout != nullptr && ReadDeviceBlock(type, layout->size));
    if (!ok) result = 0;
  }
  return result;
}

int ScannerQV63xDeviceTemplate::ReadMechImage() {
  if (mechFile_ == nullptr) return 0;
  for (uint16_t type : traits_.mechImageOrder) {
    const BlockLayout* layout = traits_.blocks.Find(type);
    if (layout == nullptr) continue;
    // The record starts zero-filled, so a shorter stored record decodes with zeros behind it.
    // Types without a layout are skipped.
    std::vector<uint8_t> record(layout->size, 0);
    mechFile_->GetRecord(type, record.data(), record.size());
    DecodePayload(blocks_, type, record, ByteOrder::kLittle);
  }
  // Runs after every block is decoded and before the correction tables are loaded.
  FixupMechConfig();
  for (int i = 0; i < kCorrectionTables; ++i) {
    auto& table = tables_[static_cast<size_t>(i)];
    mechFile_->GetRecord(kFirstTableTag + i, table.data(), table.size());
  }
  return 1;
}

int ScannerQV63xDeviceTemplate::WriteMechImage() {
  if (mechFile_ == nullptr) return 0;
  std::array<uint8_t, 256> identity{};
  // The image is initialised with the serial taken from the scanner's identify reply.
  if (!commands_.Identify(identity.data(), identity.size())) return 0;
  CQv6Info info(identity.data(), identity.size());
  if (!mechFile_->InitImage(info.serial())) return 0;
  for (uint16_t type : traits_.mechImageOrder) {
    std::vector<uint8_t> record = EncodePayload(blocks_, type, ByteOrder::kLittle);
    // The first record that cannot be added ends the write with 0, and the image is not synced.
    if (!mechFile_->AddRecord(type, record.data(), static_cast<int>(record.size()))) return 0;
  }
  // Every table is stored with the front's good-pixel count, never beyond the table.
  size_t length = CorrectionLength(kFirstTableTag);
  // kFirstTableTag is a front tag, so every table, rear ones included, takes the front length.
  for (int i = 0; i < kCorrectionTables; ++i) {
    if (!mechFile_->AddRecord(kFirstTableTag + i, tables_[static_cast<size_t>(i)].data(),
                              static_cast<int>(length))) {
      return 0;
    }
  }
  return mechFile_->SyncImage();
}

// ---- Connection start-up ----

FirmwareOutcome ScannerQV63xDeviceTemplate::EnsureFirmware(const char* firmwareFile, const char* state,
                                                           const char* version, const char* manufacturer) {
  FirmwareUpdateOptions options;
  options.view = firmwareView_;
  return RunLaterFirmwareUpdate(commands_, firmwareFile, state, version, manufacturer, options);
}

void ScannerQV63xDeviceTemplate::ShowFirmwareStatus(const char* text) {
  if (firmwareView_ != nullptr) firmwareView_->SetStatusText(text);
}

int ScannerQV63xDeviceTemplate::UpdateFirmware(const char* firmwareFile, const char* state,
                                               const char* version, const char* manufacturer) {
  const FirmwareOutcome firmware = EnsureFirmware(firmwareFile, state, version, manufacturer);
  // A refused update returns 0 before any status text is shown.
  if (firmware == FirmwareOutcome::kRefused) return 0;
  // After a failed download the configuration steps are skipped, but their texts still show.
  int result = firmware == FirmwareOutcome::kReady ? 1 : 0;
  ShowFirmwareStatus("Loading configuration");
  // An image that could not be read fails the start-up (DeviceMechFile::ReadFailed); the next one reads
  // again.
  if (result && mechFile_ != nullptr && !mechFile_->SyncImage() && mechFile_->ReadFailed()) result = 0;
  if (!traits_.keepsConfigurationText) ShowFirmwareStatus("");
  // Reads the mechanical configuration with no file and flag 1.
  if (result) result = GetMechConfig(nullptr, 1);
  if (traits_.showsDownloadDone) ShowFirmwareStatus("Download done");
  // The scanner hears that its configuration is loaded only once it is.
  if (result) result = SendCommand(kOpMechLoaded, {});
  return result;
}

// ---- Configuration data ----

int ScannerQV63xDeviceTemplate::CorrectionTag(int type) const {
  // Types 1–2 map to offsets 0–1, 13–18 to 2–7, 3–4 to 8–9, and 19–24 to 10–15. Type 15 gives
  // kFirstTableTag + 4. Any other type gives 0, which the callers' if treats as no table.
  if (type == 1 || type == 2) return kFirstTableTag + type - 1;
  if (type >= 13 && type <= 18) return kFirstTableTag + 2 + type - 13;
  if (type == 3 || type == 4) return kFirstTableTag + 8 + type - 3;
  if (type >= 19 && type <= 24) return kFirstTableTag + 10 + type - 19;
  return 0;
}

size_t ScannerQV63xDeviceTemplate::CorrectionLength(int tag) const {
  // Offsets 0–7 (types 1, 2 and 13–18) are front tables; the rest are rear.
  bool front = tag < kFirstTableTag + 8;
  auto count =
      static_cast<size_t>(blocks_.Get(kBlockImageModule, front ? kImFrontGoodPixels : kImRearGoodPixels));
  // A good-pixel count larger than the table is capped at the table size.
  return std::min(count, traits_.correctionTableSize);
}

std::span<const uint8_t> ScannerQV63xDeviceTemplate::CorrectionTable(int tag) const {
  int i = tag - kFirstTableTag;
  // Tags outside the table range give an empty span.
  if (i < 0 || i >= kCorrectionTables) return {};
  return tables_[static_cast<size_t>(i)];
}

size_t ScannerQV63xDeviceTemplate::ImageModuleBytes() const {
  const BlockLayout* layout = traits_.blocks.Find(kBlockImageModule);
  return layout != nullptr ? layout->size : 0;
}

int ScannerQV63xDeviceTemplate::GetCfgData(int type, void* buffer, int length) {
  if (length < 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  auto capacity = static_cast<size_t>(length);
  // The buffer is zeroed except for type 11, whose first two bytes carry the caller's request
  // checked below.
  if (type != 11 && out != nullptr) std::memset(out, 0, capacity);
  if (int tag = CorrectionTag(type)) {
    size_t n = CorrectionLength(tag);
    // A buffer shorter than the table's current length fails, already zeroed.
    if (capacity < n) return 0;
    std::memcpy(out, tables_[static_cast<size_t>(tag - kFirstTableTag)].data(), n);
    return 1;
  }
  switch (type) {
    case 5:
    case 6: {
      // The image module is read fresh from the scanner, then handed out little-endian, cut to the
      // buffer.
      if (!ReadDeviceBlock(kBlockImageModule, ImageModuleBytes())) return 0;
      std::vector<uint8_t> members = EncodePayload(blocks_, kBlockImageModule, ByteOrder::kLittle);
      std::memcpy(out, members.data(), std::min(capacity, members.size()));
      return 1;
    }
    case 11: {
      // Type 11 requires the caller to put 4 then 0 in the first two bytes.
      if (capacity < 2 || out[0] != 4 || out[1] != 0) return 0;
      if (!ReadDeviceBlock(kBlockInfo4, kInfo4Request)) return 0;
      std::vector<uint8_t> members = EncodePayload(blocks_, kBlockInfo4, ByteOrder::kLittle);
      members.resize(kInfo4Request, 0);  // the six bytes behind the ten defined ones read 0
      std::memcpy(out, members.data(), std::min(capacity, members.size()));
      return 1;
    }
    case 12: {
      // The bulk read fills whole 512-byte packets: read into our own buffer, hand out what fits.
      size_t n = std::min(capacity, kSampleBufferBytes);
      // n = 1000 rounds up to 1024 plus one packet, giving 1536 bytes. n = 0 gives 512.
      std::vector<uint8_t> samples((n + kReadRounding - 1) / kReadRounding * kReadRounding + kReadRounding,
                                   0);
      if (!commands_.ReadSamples(samples.data(), n)) return 0;
      std::memcpy(out, samples.data(), n);
      return 1;
    }
    case 25:
      // Type 25 is accepted and does nothing.
      return 1;
    case 28:
    case 29: {
      uint8_t value = 0;
      // Type 28 calibrates sensor 0 and type 29 sensor 1. The value is stored only if the buffer
      // has room.
      if (!CalibrateDoubleFeed(type - 28, &value)) return 0;
      if (capacity >= 1) out[0] = value;
      return 1;
    }
    case 30: {
      if (!ReadDeviceBlock(kBlockInfo5, kInfo5Bytes)) return 0;
      std::vector<uint8_t> members = EncodePayload(blocks_, kBlockInfo5, ByteOrder::kLittle);
      std::memcpy(out, members.data(), std::min(capacity, members.size()));
      return 1;
    }
    default:
      return 0;
  }
}

int ScannerQV63xDeviceTemplate::SetCfgData(int type, const void* data, int length) {
  if (length < 0) return 0;
  const auto* in = static_cast<const uint8_t*>(data);
  auto count = static_cast<size_t>(length);
  if (int tag = CorrectionTag(type)) {
    size_t n = CorrectionLength(tag);
    // Data shorter than the table's length fails without touching it; only the first n bytes of
    // longer data are used.
    if (count < n) return 0;
    std::memcpy(tables_[static_cast<size_t>(tag - kFirstTableTag)].data(), in, n);
    return 1;
  }
  switch (type) {
    case 5:
    case 6:
      // Data longer than the image module layout is cut to it before decoding. The block is then
      // sent to the scanner.
      DecodePayload(blocks_, kBlockImageModule, {in, std::min(count, ImageModuleBytes())},
                    ByteOrder::kLittle);
      return SendDeviceBlock(kBlockImageModule);
    case 11: {
      // Copied so the sequence byte can be rewritten without touching the caller's data.
      std::vector<uint8_t> packet(in, in + count);
      // A start feed from the application takes over the sequence numbers; its packet is looked at only
      // as far as it goes.
      if (count >= 4 && packet[1] == kOpFeed && (packet[2] == 2 || packet[2] == 3)) {
        // With expected_ 5, a packet numbered 5 goes out as NextSequence(5). Any other number is
        // kept as is. Either way both counters take it.
        if (packet[3] == expected_) packet[3] = NextSequence(packet[3]);
        sent_ = expected_ = packet[3];
        imagesFinal_ = true;
      }
      return commands_.SendRawCommand(packet.data(), packet.size());
    }
    case 28:
    case 29:
      if (count < 1) return 0;
      // Type 28 sets double-feed PWM 0 and type 29 sets PWM 1. The transport block is then sent.
      blocks_.Set(kBlockTransport, type == 28 ? kTsPwmDoubleFeed0 : kTsPwmDoubleFeed1, in[0]);
      return SendDeviceBlock(kBlockTransport);
    case 30:
      return 1;
    default:
      return 0;
  }
}

int ScannerQV63xDeviceTemplate::CalibrateDoubleFeed(int sensor, uint8_t* result) {
  // The lowest PWM at which the sensor sees no double feed: halving steps that turn back at each change.
  SendCommand(kOpDoubleFeedPwm, {64, 64});
  platform::Sleep(100);
  int v = 64;
  int s = 64;
  const int64_t bit = traits_.doubleFeedBits[sensor == 0 ? 0 : 1];
  for (int pass = 0; pass < kCalibrationPasses; ++pass) {
    auto pwm = static_cast<uint8_t>(v);
    // Only the sensor under calibration gets v; the other is held at 64.
    if (!SendCommand(kOpDoubleFeedPwm, {sensor == 0 ? pwm : uint8_t{64}, sensor == 0 ? uint8_t{64} : pwm}))
      return 0;
    platform::Sleep(500);
    if (!ReadStatusBlock()) return 0;
    bool b = (blocks_.Get(kBlockStatus, kSensor) & bit) != 0;
    // By default the step reverses and halves. Trace: at 64 a feed is seen, so it goes up by 64 to
    // 128. Clear there, it steps −32 to 96. Seen there, it steps +16 to 112, and so on.
    int step = -s / 2;
    bool last = false;
    // Clear right after a +1 step: v is the result.
    if (!b && s == 1) break;
    if (!b && s <= 0) {
      step = s;
      // The search also ends when v already sits at the bound it is moving towards.
      last = v <= 0;
    } else if (b && s >= 0) {
      step = s;
      last = v >= 255;
    }
    v = std::clamp(v + step, 0, 255);
    s = step;
    if (last) break;
  }
  *result = static_cast<uint8_t>(v);
  return 1;
}

}  // namespace qv6
