// The QV600 model: image settings blocks, fixed image modules, the mechanical configuration file and
// the grey image path. The QV605 builds on it (qv605_model.cpp).
#include <algorithm>
#include <cstring>
#include <string>

#include "app/log.h"
#include "platform/byte_order.h"
#include "platform/ini.h"
#include "qv6/later/scan_config.h"
#include "qv6/qv60x/qv60x_models.h"
#include "qv60x_status_bits.h"

namespace qv6 {

using namespace qv60x;
namespace bytes = platform::bytes;

namespace {

// Bit of status word 0 that selects the auxiliary side settings (auxFront and auxRear) for the
// current document, as ImagesExpected and GetImages read it.
constexpr uint16_t kAuxSet = 0x100;
// Every QV600 image module line carries this many pixels, and SetUpAssemblers and
// LoadMechConfigFromIni both use it.
constexpr int kModePixels = 832;

// Keeps only the low 16 bits of v, so 70000 becomes 4464 and -1 becomes 65535.
int Clamp16(int v) {
  return static_cast<uint16_t>(v);
}

}  // namespace

namespace qv60x {

// A negative width counts as 0. At 200 dpi with depth code 2, width 832 and w6 1000, a line is 832
// bytes (already a multiple of 64) and there are 1000 lines. Depth code 0 gives 104 bytes, rounded
// up to 128, and w6 1003 becomes 1000 lines. At 100 dpi, depth code 2 gives 416 bytes, rounded up
// to 448, and half of w6. The total stays 0 here; GetImages fills it in.
LineGeometry Qv600Lines(int width, int depthCode, int resolution, int w6) {
  const auto wd = static_cast<uint32_t>(std::max(width, 0));
  LineGeometry g;
  const uint32_t w = static_cast<uint32_t>(w6);
  if (resolution == 200) {
    g.bytesPerLine = depthCode == 0 ? wd / 8 : depthCode == 1 ? wd / 2 : wd;
    g.lines = depthCode == 0 ? (w & ~7u) : depthCode == 1 ? (w & ~1u) : w;
  } else {
    g.bytesPerLine = depthCode == 0 ? wd / 16 : depthCode == 1 ? wd / 4 : wd / 2;
    g.lines = w / 2;
  }
  g.bytesPerLine = RoundUp64(g.bytesPerLine);
  return g;
}

// A 128-byte line at 1 bit holds 1024 pixels, so an 832-pixel window gives 832. A line at 24 bits
// holds a third of its bytes per plane. Zero or negative bits give 0, and so does a negative
// window.
int LinePixels(const LineGeometry& g, int bits, int windowPixels) {
  if (bits <= 0) return 0;
  const uint64_t held =
      bits == 24 ? g.bytesPerLine / 3 : uint64_t{g.bytesPerLine} * 8 / static_cast<uint64_t>(bits);
  return static_cast<int>(std::min<uint64_t>(held, static_cast<uint64_t>(std::max(windowPixels, 0))));
}

}  // namespace qv60x

// Unlike the protected constructor, this one sends sub-command 1 with argument 0 twice once the
// command object exists.
Qv600::Qv600(ScannerInterface& transport) : Qv600(std::make_unique<Qv600Commands>(transport), false) {
  commandsObject->DeviceCommand(1, 0);
  commandsObject->DeviceCommand(1, 0);
}

// CommandsHolder is the first base, so commandsObject is built before ScannerDeviceTemplate takes
// a reference to it. The image pointers are the side loaders themselves, and the module positions
// match ReadCommonMech's defaults.
Qv600::Qv600(std::unique_ptr<Qv600Commands> commands, bool /*colour*/)
    : CommandsHolder(std::move(commands)), ScannerDeviceTemplate(*commandsObject) {
  dib_ = {&loaders_[0], &loaders_[1]};
  modules_[0].position = 333;
  modules_[1].position = 403;
}

// Any side other than 0 counts as the rear.
int Qv600::SideEnabled(bool aux, int side) const {
  const SideConfig& c =
      aux ? (side == 0 ? config_.auxFront : config_.auxRear) : (side == 0 ? config_.front : config_.rear);
  return c.enable;
}

// The status word chooses which pair of side configurations decides whether images are expected.
bool Qv600::ImagesExpected() const {
  const bool aux = (w_[0] & kAuxSet) != 0;
  return SideEnabled(aux, 0) != 0 || SideEnabled(aux, 1) != 0;
}

// The front uses pixel tables 0 and 1 (blocks 68 and 69), and the rear uses tables 2 and 3 (blocks
// 70 and 71).
void Qv600::SetUpAssemblers() {
  for (int side = 0; side < 2; ++side) {
    CPICLoadScanLines& l = loaders_[static_cast<size_t>(side)];
    l.SetFormatFlags(side == 0 ? 2 : 1026);
    l.SetPixelsPerLine(kModePixels);
    // Only the tables' own bytes: the rest of each line keeps its constructor level.
    l.SetCalibrationLine(pixelTable(side == 0 ? 0 : 2), 1);
    l.SetCalibrationLine(pixelTable(side == 0 ? 1 : 3), 0);
    l.SetScanType(3);
    l.SetCalibratedPixels(kModePixels);
  }
}

// A file that fails to load returns 0 and leaves initialised_ as it was. The assemblers are set up
// even when the sections failed to reach the scanner.
int Qv600::InitDeviceFromFile(const char* file, const char* section) {
  if (!LoadCfgFromIni(file, section)) return 0;
  const int prepared = PrepareScan();
  SetUpAssemblers();
  // Sections that did not all reach the scanner leave it unconfigured (see the later series).
  initialised_ = prepared != 0;
  return prepared;
}

// Depth code 0 gives 1 bit, 1 gives 4 bits, and any other code gives 8 bits.
int Qv600::SetImageType(int side) {
  const int bits = depthCode_ == 0 ? 1 : depthCode_ == 1 ? 4 : 8;
  CPICLoadScanLines& l = loaders_[side != 0 ? 1 : 0];
  l.SetBitsPerPixel(bits);
  l.SetResolution(resolution_);
  return 1;
}

void* Qv600::GetImageBuffer(int side) {
  return dib_[side != 0 ? 1 : 0]->GetDibPtr();
}

// The resolution and depth come from the front configuration alone, and all four settings blocks
// share them. With the QV600's MaxDepthCode of 2, a greyCode of 5 becomes 2. Writing stops at the
// first failed block: later blocks stay unsent, SetImageType is skipped and the result is 0.
int Qv600::PrepareScan() {
  resolution_ = config_.front.resolution;
  depthCode_ = std::min(config_.front.greyCode, MaxDepthCode());
  FillSettings(kFrontSettings, config_.front, depthCode_, 200);
  FillSettings(kRearSettings, config_.rear, depthCode_, 200);
  FillSettings(kAuxFrontSettings, config_.auxFront, depthCode_, 200);
  FillSettings(kAuxRearSettings, config_.auxRear, depthCode_, 200);
  for (uint8_t block : {kFrontSettings, kAuxFrontSettings, kRearSettings, kAuxRearSettings, kBlock34,
                        kPrinterBlock, kSerialBlock}) {
    if (!WriteSection(block)) return 0;
  }
  SetImageType(0);
  SetImageType(1);
  return 1;
}

int Qv600::SendImageSettings() {
  // The QV600 takes depth codes 0 to 2 only, so a requested code above that is capped before the
  // shared block goes out.
  if (newImage_.greyCode > 2) newImage_.greyCode = 2;
  return ScannerDeviceTemplate::SendImageSettings();
}

qv60x::LineGeometry Qv600::Lines(int width) const {
  // The line count is status word 6, as the scanner reports it.
  return Qv600Lines(width, depthCode_, resolution_, w_[6]);
}

// The buffer only grows, so one large read keeps its memory for later documents.
int Qv600::ReadSide(int side, const LineGeometry& g, int width) {
  const auto s = static_cast<size_t>(side);
  const uint32_t total = g.total;
  // Room for the request (the image cap keeps it below 4 MiB) rather than a fixed 4 MiB: only the whole
  // lines received are ever read, and a fresh model no longer clears megabytes it never uses.
  if (buffer_.size() < total) buffer_.assign(total, 0);
  int received = 0;
  // Recorded before the read, so the value stays even when the read fails.
  lastRequest_ = total;
  // The scanner numbers sides from 1: 1 is front, 2 is rear.
  if (!commands_.ReadImage(buffer_.data(), total, &received, side + 1, resolution_, depthCode_, 0)) return 0;
  // Only the lines that arrived whole are built.
  const uint32_t lines = std::min(g.lines, static_cast<uint32_t>(std::max(received, 0)) / g.bytesPerLine);
  if (lines == 0) return 0;
  // Fewer bytes than the status words' lines make: the side's end is missing, and the document says so.
  if (static_cast<uint32_t>(received) < total) incomplete_ = true;
  const int bits = depthCode_ == 0 ? 1 : depthCode_ == 1 ? 4 : 8;
  CPICLoadScanLines& l = loaders_[s];
  int first = FirstValidPixel(side);
  int w = width;
  if (resolution_ == 100) {
    first /= 2;
    w /= 2;
  }
  // The assembler's pixel range starts at 1. With a first valid pixel of 10, w 832 and pixels 832,
  // the range is 11 to min(842, 832) = 832.
  first += 1;
  const int pixels = LinePixels(g, bits, w);
  l.SetPixelsPerLine(pixels);
  l.SetBitsPerPixel(bits);
  l.SetResolution(resolution_);
  l.SetBytesPerRawLine(static_cast<int>(g.bytesPerLine));
  l.SetNumberOfLines(static_cast<int>(lines));
  l.SetLineBuffer(buffer_.data(), buffer_.size());
  const int last = std::min(first + w - 1, pixels);
  if (last < first) return 0;
  return l.BuildImage(1, first, last) != 0 && l.GetDibPtr() != nullptr ? 1 : 0;
}

// Reprocess flags are taken and cleared at entry, so each reprocess request is served by one call
// only.
int Qv600::GetImages() {
  g_Log.Write(kLogDocument, "Start GetImages\n");
  const bool again[2] = {reprocess_[0], reprocess_[1]};
  reprocess_[0] = reprocess_[1] = false;
  const bool aux = (w_[0] & kAuxSet) != 0;
  bool want[2];
  for (int side = 0; side < 2; ++side) want[side] = SideEnabled(aux, side) != 0 || again[side];
  // The width follows the rear only when the rear alone is reprocessed.
  const int width = ComputeWidth(aux, again[1] && !again[0] ? 1 : 0);
  LineGeometry g = Lines(width);
  const uint64_t total = uint64_t{g.bytesPerLine} * g.lines;
  // At 832 bytes by 6000 lines, 4,992,000 bytes are capped to 0x3F0000 (4,128,768), so at most
  // 4962 whole lines are built.
  g.total = static_cast<uint32_t>(std::min<uint64_t>(total, ImageCap()));
  // Nothing to read: the call succeeds with no image events.
  if (g.total == 0) {
    g_Log.Write(kLogDocument, "End GetImages\n");
    return 1;
  }
  const uint16_t mark[2] = {kW3FrontRead, kW3RearRead};
  for (int side = 0; side < 2; ++side) {
    if (!want[side] || (sideFailed_[side] && !again[side])) continue;
    // A side already marked read in status word 3 is skipped. A reprocess reads it again only on a
    // model with depth code 3.
    if ((w_[3] & mark[side]) && !(again[side] && MaxDepthCode() == 3)) continue;
    // The side is marked read before the fetch, so a failed side is not asked for again by a later
    // call.
    w_[3] = static_cast<uint16_t>(w_[3] | mark[side]);
    // A side whose image cannot be built stays unread, with no event: the document carries the error
    // before any of its image events goes out.
    if (!FetchSide(side, [&] { return ReadSide(side, g, width); })) {
      // A failed reprocess leaves the document's error state alone.
      if (!again[side]) sideFailed_[side] = incomplete_ = true;
      continue;
    }
    sideRead_[side] = true;
    // A side that came only after the other was cropped and handed over (its first read was lost) is
    // cropped on its own and handed over too.
    const bool late = !again[side] && config_.cropEnable != 0 && imagesFinal_;
    if (late) CropToHeight(*dib_[side], FindDocumentHeight(croppers_[side], *dib_[side], resolution_));
    // Events go out at once when reprocessing, when cropping is off, or for a late side. Otherwise
    // they wait for the joint crop below.
    if (again[side] || config_.cropEnable == 0 || late) {
      Raise(side == 0 ? QV6_EVENT_FRONT_IMAGE : QV6_EVENT_REAR_IMAGE,
            reinterpret_cast<intptr_t>(GetImageBuffer(side)));
    }
  }
  // Both sides are cropped together, with an empty bitmap standing in for a side not read.
  // imagesFinal_ is set before the events, so a side arriving afterwards takes the late path.
  if (!again[0] && !again[1] && config_.cropEnable != 0 && !imagesFinal_) {
    CDib empty;
    // The sides read now: a callback of the first event may already start the next document.
    const bool read[2] = {sideRead_[0], sideRead_[1]};
    CDib& front = read[0] ? *dib_[0] : empty;
    CDib& rear = read[1] ? *dib_[1] : empty;
    const int dpi = resolution_;
    CropBothSides(croppers_[0], front, dpi, croppers_[1], rear, dpi);
    imagesFinal_ = true;
    if (read[0]) Raise(QV6_EVENT_FRONT_IMAGE, reinterpret_cast<intptr_t>(GetImageBuffer(0)));
    if (read[1]) Raise(QV6_EVENT_REAR_IMAGE, reinterpret_cast<intptr_t>(GetImageBuffer(1)));
  }
  g_Log.Write(kLogDocument, "End GetImages\n");
  return 1;
}

// ---- Blocks ----

size_t Qv600::BuildDeviceBlock(uint8_t block, std::span<uint8_t> out) {
  // Layout: byte 0 packs the threshold (bits 0-3), depth code (4-6) and word bit 0 (bit 7).
  // Threshold 5, depth 2 and bit 0 set give 0xA5. Byte 1 carries word bits 8-9 in its top two
  // bits, and bytes 2-9 stay zero. The 32-byte form puts the three ratios at 22-24 and moves the
  // later fields four bytes on.
  if (block != kFrontSettings && block != kRearSettings && block != kAuxFrontSettings &&
      block != kAuxRearSettings) {
    return ScannerDeviceTemplate::BuildDeviceBlock(block, out);
  }
  const size_t length = SettingsLength();
  // An output too small for the head and data gives 0 and writes nothing.
  if (out.size() < kBlockHead + length) return 0;
  const ImageSettings& s = settings(block);
  uint8_t* d = out.data() + kBlockHead;
  std::memset(d, 0, length);
  d[0] = static_cast<uint8_t>(s.threshold() | s.depthCode() << 4 | (s.word & 1) << 7);
  d[1] = static_cast<uint8_t>(((s.word >> 8) & 3) << 6);
  bytes::PutBe32(d + 10, s.start);
  bytes::PutBe32(d + 14, s.end);
  bytes::PutBe16(d + 18, s.resolution);
  bytes::PutBe16(d + 20, 200);
  if (length == 28) {
    bytes::PutBe16(d + 22, s.contrast);
    bytes::PutBe16(d + 24, s.iniPos);
    bytes::PutBe16(d + 26, s.endPos);
  } else {
    d[22] = s.ratios[0];
    d[23] = s.ratios[1];
    d[24] = s.ratios[2];
    bytes::PutBe16(d + 26, s.contrast);
    bytes::PutBe16(d + 28, s.iniPos);
    bytes::PutBe16(d + 30, s.endPos);
  }
  out[0] = block;
  out[1] = 0;
  bytes::PutBe16(&out[2], static_cast<uint16_t>(length));
  return kBlockHead + length;
}

int Qv600::ParseDeviceBlock(std::span<const uint8_t> reply) {
  if (reply.size() < kBlockHead) return 0;
  const uint8_t block = reply[0];
  if (block != kFrontSettings && block != kRearSettings && block != kAuxFrontSettings &&
      block != kAuxRearSettings) {
    return ScannerDeviceTemplate::ParseDeviceBlock(reply);
  }
  const size_t length = SettingsLength();
  // Both the declared length and the bytes actually present must cover the layout.
  if (std::min<size_t>(bytes::GetBe16(&reply[2]), reply.size() - kBlockHead) < length) return 0;
  const uint8_t* d = reply.data() + kBlockHead;
  ImageSettings& s = settings_[SettingsIndex(block)];
  // Bits 10-15 of the stored word are kept, and the rest is unpacked as BuildDeviceBlock packed
  // it: 0xA5 gives bit 0, depth 2 and threshold 5. The fixed 200 at bytes 20-21 is not read back.
  s.word = static_cast<uint16_t>((s.word & 0xFC00) | (d[0] >> 7) | ((d[0] >> 4) & 7) << 1 | (d[0] & 15) << 4 |
                                 ((d[1] >> 6) & 3) << 8);
  s.start = bytes::GetBe32(d + 10);
  s.end = bytes::GetBe32(d + 14);
  s.resolution = bytes::GetBe16(d + 18);
  if (length == 28) {
    s.contrast = bytes::GetBe16(d + 22);
    s.iniPos = bytes::GetBe16(d + 24);
    s.endPos = bytes::GetBe16(d + 26);
  } else {
    std::copy_n(d + 22, 3, s.ratios);
    s.contrast = bytes::GetBe16(d + 26);
    s.iniPos = bytes::GetBe16(d + 28);
    s.endPos = bytes::GetBe16(d + 30);
  }
  return 1;
}

int Qv600::TransferMechSections(int write) {
  // Every block is tried even after a failure; the result is 1 only when all succeeded.
  int ok = 1;
  if (write) {
    for (uint8_t b : {kFrontModule, kRearModule, kFrontAdc, kRearAdc}) ok &= WriteSection(b);
    // The four pixel tables go through the bulk path.
    for (uint8_t b = 68; b <= 71; ++b) ok &= WriteBulkSection(b);
    for (uint8_t b = kMotorBlock; b <= kPrinterPosBlock; ++b) ok &= WriteSection(b);
  } else {
    for (uint8_t b = kFrontModule; b <= kPrinterPosBlock; ++b) ok &= ReadSection(b);
  }
  return ok;
}

// ---- Mechanical configuration file ----

int Qv600::CommonMechIni(const char* file, bool save,
                         const std::function<void(platform::IniDocument&)>& modelSections) {
  // On saving, the model's sections go between the rear module position and the MICR head, and
  // each acceleration step i gives keys such as "Accel.#07 Speed" and "Accel.#07 Num".
  const std::string name = later::CurrentDirectoryName(file);
  if (save) {
    return platform::EditProfile(
               name.c_str(),
               [&](platform::IniDocument& doc) {
                 doc.Set("SCAN", "Path Length", std::to_string(path_[0]));
                 doc.Set("FRONT IMG MODULE", "Position", std::to_string(modules_[0].position));
                 doc.Set("REAR IMG MODULE", "Position", std::to_string(modules_[1].position));
                 if (modelSections) modelSections(doc);
                 doc.Set("MICR HEAD", "Position", std::to_string(micrHead_[0]));
                 doc.Set("PRINTER", "Position", std::to_string(printerPos_[0]));
                 char key[40];  // room for any index the format can print
                 for (size_t i = 0; i < motor_.accel.size(); ++i) {
                   std::snprintf(key, sizeof key, "Accel.#%02zu Speed", i);
                   doc.Set("MOTOR", key, std::to_string(motor_.accel[i][0]));
                   std::snprintf(key, sizeof key, "Accel.#%02zu Num", i);
                   doc.Set("MOTOR", key, std::to_string(motor_.accel[i][1]));
                 }
               })
               ? 1
               : 0;
  }
  // Every key from one look at the file, not a look per key.
  platform::ReadProfile(name.c_str(), [&](const platform::IniDocument& doc) { ReadCommonMech(doc); });
  // Loading always reports success.
  return 1;
}

void Qv600::ReadCommonMech(const platform::IniDocument& doc) {
  auto get = [&](const char* section, const char* key, int def) {
    return platform::ProfileInt(doc, section, key, def);
  };
  const int path = get("SCAN", "Path Length", 450);
  path_ = {static_cast<uint16_t>(path), 50};
  auto position = [&](const char* section, int def) {
    const int v = get(section, "Position", def);
    // A position past the path length falls back to its default: with a path of 400, a rear module
    // at 420 becomes 403.
    return static_cast<uint16_t>(v > path ? def : v);
  };
  modules_[0].position = position("FRONT IMG MODULE", 333);
  modules_[1].position = position("REAR IMG MODULE", 403);
  micrHead_ = {position("MICR HEAD", 101), 25000};
  printerPos_ = {position("PRINTER", 300), 60, 5, 2, 120, 16, 900, 40};
  // The motor's start and step count are fixed, whatever the file holds, and missing acceleration
  // keys become 0.
  motor_.start = 2800;
  motor_.steps = 15;
  char key[40];  // room for any index the format can print
  for (size_t i = 0; i < motor_.accel.size(); ++i) {
    std::snprintf(key, sizeof key, "Accel.#%02zu Speed", i);
    motor_.accel[i][0] = static_cast<uint16_t>(Clamp16(get("MOTOR", key, 0)));
    std::snprintf(key, sizeof key, "Accel.#%02zu Num", i);
    motor_.accel[i][1] = static_cast<uint16_t>(Clamp16(get("MOTOR", key, 0)));
  }
}

int Qv600::LoadMechConfigFromIni(const char* file) {
  if (!CommonMechIni(file, false)) return 0;
  const std::string name = later::CurrentDirectoryName(file);
  platform::ReadProfile(name.c_str(), [&](const platform::IniDocument& doc) {
    const char* sections[2] = {"ADC FRONT", "ADC REAR"};
    for (int side = 0; side < 2; ++side) {
      // Bytes 0 and 7 of each converter block are fixed. The gain (default 16) is spread over
      // bytes 4, 5, 6 and 9, and the offset (default 0) over bytes 1, 2, 3 and 8.
      adc_[static_cast<size_t>(side)][0] = 0x33;
      adc_[static_cast<size_t>(side)][7] = 0;
      SetAdcGain(side, platform::ProfileInt(doc, sections[side], "Gain", 16), {4, 5, 6, 9});
      SetAdcOffset(side, platform::ProfileInt(doc, sections[side], "Offset", 0), {1, 2, 3, 8});
    }
  });
  // The QV600's modules are fixed: 832 pixels from the first, 200 dpi, the rear scanning the other way.
  for (int side = 0; side < 2; ++side) {
    // The module positions read from the file stay; only the geometry is reset, and flag 8 sets
    // the rear's scan-direction bit.
    ModuleRecord& m = modules_[static_cast<size_t>(side)];
    m.resolution = 200;
    m.flags = side == 0 ? 0 : 8;
    m.pixels = kModePixels;
    m.first = 0;
    m.valid = kModePixels;
  }
  return 1;
}

int Qv600::SaveMechConfigToIni(const char* file) {
  return CommonMechIni(file, true, [&](platform::IniDocument& doc) {
    const char* sections[2] = {"ADC FRONT", "ADC REAR"};
    for (int side = 0; side < 2; ++side) {
      // Reads back one byte of each spread-out value (gain byte 4, offset byte 1), matching how
      // LoadMechConfigFromIni wrote them.
      doc.Set(sections[side], "Gain", std::to_string(AdcGain(side, 4)));
      doc.Set(sections[side], "Offset", std::to_string(AdcOffset(side, 1)));
    }
  });
}

}  // namespace qv6
