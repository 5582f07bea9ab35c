// The first-series template's document cycle: scan enable, eject, the new-image request and its settings,
// the image and code-line getters an application polls with, and the magnetic read with its decode.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/log.h"
#include "platform/byte_order.h"
#include "platform/paths.h"
#include "qv6/qv60x/scanner_device_template.h"
#include "qv60x_status_bits.h"

namespace qv6 {

using namespace qv60x;
namespace bytes = platform::bytes;

namespace {

constexpr size_t kCodeLineLimit = 64;
constexpr char kReject = '@';
constexpr const char* kSamplesFile = "Qv6MICRSamples.dat";

}  // namespace

// An enable from one of a document's callbacks runs once the document's last event went out.
int ScannerDeviceTemplate::EnableScan(int on) {
  if (hold_.Hold(on)) return 1;
  if (const std::optional<int> answer = HoldOverUnreadDocument({on, std::nullopt})) return *answer;
  const int scan = initialised_ ? on : 0;
  if (scan == 1 && !ClearShownFaultBeforeFeed()) return 0;
  ClearDocument();
  const int result = scan == 1 ? PrepareScan() : 1;
  if (!result) return 0;
  armed_ = scan == 1;
  return Fed(scan, commands_.DeviceCommand(1, scan));
}

// The scanner clears a fault only at a feed-off: an enable after an ended document's fault showed (held
// until its event 2, or made after it) would feed the next document with that fault's bits.
bool ScannerDeviceTemplate::ClearShownFaultBeforeFeed() {
  return ClearEndedFaultBeforeFeed(faultShown_,
                                   [this] { return Fed(0, commands_.DeviceCommand(1, 0)) != 0; });
}

// The scanner drops the data it holds at a feed-on. Its last feed's document may be inside with nothing
// of it read yet: taken in since the last poll (a status read from the host's thread draws it in as well),
// when the host enabled twice in a row, or switched the feeder off and on again at once, or polls without
// events and has not fetched it. What becomes of the enable is decided where every series decides it
// (DecideOverFedDocument): a host with events waits for the document's last event 2, which the next poll
// raises, as an enable made inside its events does (a feeder switched off meanwhile takes nothing in); a
// host without events is refused. The scanner not having taken the document in yet, the enable goes on:
// the feeder already runs, and one document comes for both.
std::optional<int> ScannerDeviceTemplate::HoldOverUnreadDocument(const HeldEnable::Request& request) {
  if (request.on != 1 || !initialised_) return std::nullopt;
  return HeldEnable::AnswerOf(
      DecideOverFedDocument(request, eventMode_ == 0, [this] { return ReadWhetherFedDocumentInside(); }));
}

std::optional<bool> ScannerDeviceTemplate::ReadWhetherFedDocumentInside() {
  if (!ReadStatus()) return std::nullopt;
  return !SetAside() && (HoldsDocumentData() || FaultStatus());
}

int ScannerDeviceTemplate::Fed(int scan, int sent) {
  // A feed of this connection's own ends the set-aside: the data that follows is of a document it fed.
  if (scan == 1 && sent) {
    NoteFeed();
    earlierDocument_.Fed();
  }
  if (scan == 0 && sent) faultShown_ = false;
  return sent;
}

int ScannerDeviceTemplate::EnablePartialScan(int on, int mask) {
  if (hold_.Hold(HeldEnable::Request{on, mask})) return 1;
  if (const std::optional<int> answer = HoldOverUnreadDocument({on, mask})) return *answer;
  const int scan = initialised_ ? on : 0;
  if (scan == 1 && !ClearShownFaultBeforeFeed()) return 0;
  ClearDocument();
  if (scan == 1) {
    config_.micrEnable = (mask >> 1) & 1;
    config_.printerEnable = (mask >> 2) & 1;
    config_.front.enable = (mask >> 3) & 1;
    config_.rear.enable = (mask >> 4) & 1;
    if (!PrepareScan()) return 0;
  }
  armed_ = scan == 1;
  return Fed(scan, commands_.DeviceCommand(4, scan, mask));
}

int ScannerDeviceTemplate::EjectDocument(int /*value*/) {
  return commands_.DeviceCommand(2);
}

int ScannerDeviceTemplate::ClearPowerOnFlag() {
  return commands_.DeviceCommand(3);
}

int ScannerDeviceTemplate::ReadNewImage(const NewImageRequest& request) {
  reprocess_[request.Rear() ? 1 : 0] = true;
  newImage_ = request;
  // Values go into block fields and the image paths: keep them inside what the model takes.
  newImage_.greyCode = std::clamp(request.greyCode, 0, MaxDepthCode());
  newImage_.threshold = std::clamp(request.threshold, 0, 15);
  newImage_.resolution = request.resolution == 100 ? 100 : 200;
  pending_ = true;
  if (eventMode_ == 0) {
    HeldEnable::Fetch fetch(hold_);
    SendImageSettings();
    GetImages();
  }
  return 1;
}

int ScannerDeviceTemplate::SendImageSettings() {
  pending_ = false;
  const int side = newImage_.Rear() ? 1 : 0;
  depthCode_ = newImage_.greyCode;
  resolution_ = newImage_.resolution;
  SideConfig c = side == 0 ? config_.front : config_.rear;
  c.threshold = newImage_.threshold;
  c.contrast = 100;
  // The caller's window is in tenths of a millimetre, as the configuration's: the same encoder turns it
  // into sensor pixels.
  c.bottom = newImage_.bottom;
  c.top = newImage_.top;
  const uint8_t main = side == 0 ? kFrontSettings : kRearSettings;
  const uint8_t aux = side == 0 ? kAuxFrontSettings : kAuxRearSettings;
  for (uint8_t block : {main, aux}) FillSettings(block, c, depthCode_, resolution_);
  SetImageType(side);
  WriteSection(aux);
  if (WriteSection(main)) w_[3] &= static_cast<uint16_t>(~(side == 0 ? kW3FrontRead : kW3RearRead));
  return 1;
}

// Without events the caller polls: a side not yet read is fetched when the scanner reports images ready.
void* ScannerDeviceTemplate::ImageDIBPtr(int side) {
  const size_t i = static_cast<size_t>(side);
  const uint32_t bit = side == 0 ? QV6_STATUS_FRONT_READY : QV6_STATUS_REAR_READY;
  if (sideRead_[i] && imagesFinal_) return HandOver(GetImageBuffer(side), bit);
  if (eventMode_ != 0) return nullptr;
  if (!ReadStatus()) {
    NoteFetchFailed(false);
    return nullptr;
  }
  if (SetAside() || !(w_[3] & kW3ImagesReady)) return nullptr;
  HeldEnable::Fetch fetch(hold_);
  NoteImagesFetch();
  GetImages();
  if (incomplete_) NoteFetchFailed();
  if (sideRead_[i] && imagesFinal_) return HandOver(GetImageBuffer(side), bit);
  return nullptr;
}

void* ScannerDeviceTemplate::GetFrontImageDIBPtr() {
  return ImageDIBPtr(0);
}

void* ScannerDeviceTemplate::GetRearImageDIBPtr() {
  return ImageDIBPtr(1);
}

const char* ScannerDeviceTemplate::GetMicrCodelinePtr() {
  if (micrDone_) return HandOver(codeLine_, QV6_STATUS_MICR_READY);
  if (eventMode_ != 0) return nullptr;
  if (!ReadStatus()) {
    NoteFetchFailed(false);
    return nullptr;
  }
  if (SetAside() || w_[8] != kSamplesReady) return nullptr;
  HeldEnable::Fetch fetch(hold_);
  NoteFetch();
  ReadMicr();
  if (incomplete_) NoteFetchFailed();
  if (micrDone_) return HandOver(codeLine_, QV6_STATUS_MICR_READY);
  return nullptr;
}

int ScannerDeviceTemplate::ReadMicr() {
  g_Log.Write(kLogDocument, "Start ReadMicr\n");
  const int asked = w_[9] < 32719 ? 2 * w_[9] : kMaxSampleBytes;
  const int count = asked / 64 * 64;
  // A read the driver lost (an error, or fewer bytes than asked for) leaves the samples with the scanner
  // while it still shows them ready: asked once more, so the document raises its events 6 and 3 once.
  auto read = [&] {
    samples_.assign(static_cast<size_t>(count / 2), 0);
    int received = 0;
    return commands_.ReadSamples(samples_.data(), static_cast<uint32_t>(count), &received) != 0 &&
           received >= count;
  };
  bool ok = read();
  if (!ok && ReadStatus() && w_[8] == kSamplesReady) ok = read();
  if (config_.micrSaveSamples != 0) {
    std::FILE* f = std::fopen(platform::ResolvePath(kSamplesFile).c_str(), "wb");
    if (f != nullptr) {
      for (uint16_t s : samples_) {
        uint8_t le[2];
        bytes::PutLe16(le, s);
        std::fwrite(le, 1, 2, f);
      }
      std::fclose(f);
    }
  }
  samplesRecord_.samples = samples_.data();
  samplesRecord_.byteCount = count;
  Raise(QV6_EVENT_MICR_SAMPLES, reinterpret_cast<intptr_t>(&samplesRecord_));
  if (config_.micrEnable != 0 && asked >= 64) {
    codeLine_ = nullptr;
    if (ok) {
      const int font = config_.micrFont == 0 ? 1 : config_.micrFont == 1 ? 2 : 0;
      micr_.DecodeSamples(samples_.data(), static_cast<unsigned>(count / 2), font, 0, 0);
      if (const char* line = micr_.GetCodeline(config_.micrSpaces, kReject)) {
        codeLineText_.fill('\0');
        std::strncpy(codeLineText_.data(), line, kCodeLineLimit);
        codeLine_ = codeLineText_.data();
        g_Log.WriteFormatted(kLogDocument, "%s\n", codeLine_);
      }
    } else {
      // No code line: the document is incomplete, and says so with its events.
      incomplete_ = true;
    }
    micrDone_ = true;
    Raise(QV6_EVENT_MICR, reinterpret_cast<intptr_t>(codeLine_));
  }
  g_Log.Write(kLogDocument, "End ReadMicr\n");
  return ok ? 1 : 0;
}

}  // namespace qv6
