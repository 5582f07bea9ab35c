// The later series' controller firmware download, shared by the series that boot into a loader.
#include "sim/controller_firmware.h"

#include "driver/device_registry.h"
#include "sim/catalog.h"

namespace sim {

// Resets the loader to its boot-loader stage with the running codes of the table row whose model
// text equals the device's identity model. If no row matches, the loader is left as it was.
void ControllerFirmware::Boot() {
  const std::string model = device_.identity().model;
  for (const ModelInfo& info : AllModels()) {
    if (model == info.modelText) {
      loader_ = FirmwareLoader(FirmwareLoader::Stage::kBootLoader, info.running);
      return;
    }
  }
}

void ControllerFirmware::OnControl(const platform::driver::Reply& reply, uint32_t code,
                                   std::span<const uint8_t> in, std::span<uint8_t> out) {
  // Only successful vendor-request calls whose control block is complete and starts with a zero
  // byte are considered.
  if (!reply.ok || code != LaterSeriesDevice::kIoctlVendorRequest ||
      in.size() < LaterSeriesDevice::kControlBlock || in[0] != 0)
    return;
  if (in[4] != LaterSeriesDevice::kCodeFirmwareHigh && in[4] != LaterSeriesDevice::kCodeMemoryWrite) return;
  // The target address is little-endian in bytes 6 and 7; for example, 0x00 then 0xE6 gives
  // 0xE600.
  auto address = static_cast<uint16_t>(in[6] | (in[7] << 8));
  // The out buffer is handed to the loader as the written bytes; a release of the CPU reset yields
  // the stage it starts in.
  if (auto started = loader_.OnMemoryWrite(address, out)) OnStarted(*started);
}

// Swaps in the running identity only when the firmware stage starts after at least one download.
// runningState_ is given the codes still set before SetCodes replaces them with the loader's
// running codes. Manufacturer and version change only when the image holds readable texts.
void ControllerFirmware::OnStarted(FirmwareLoader::Stage stage) {
  if (stage == FirmwareLoader::Stage::kFirmware && loader_.firmwareDownloads() > 0) {
    Identity running = device_.identity();
    if (running.state == "BOOT") running.state = runningState_(device_.codes());
    if (auto texts = FirmwareLoader::TextsOf(loader_.firmwareImage())) {
      running.manufacturer = texts->manufacturer;
      running.version = texts->version;
    }
    device_.SetIdentity(running);
    device_.SetCodes(loader_.runningCodes());
  }
  // The controller's restart drops it off the bus for a while.
  if (!reenumerateName_.empty() && reenumerateOpens_ > 0) {
    platform::driver::Fault gone;
    gone.kind = platform::driver::FaultKind::kFail;
    gone.on = platform::driver::CallKind::kOpen;
    gone.error = platform::driver::kErrorFileNotFound;
    // UINT32_MAX is passed on as a count of 0; any other value is passed unchanged.
    gone.count = reenumerateOpens_ == UINT32_MAX ? 0 : reenumerateOpens_;
    platform::driver::DeviceRegistry::Instance().AddFault(reenumerateName_, gone);
  }
}

FirmwareLoader::Stage ControllerFirmware::stage() const {
  // stage and downloads take the lock that SetReenumeration also takes.
  std::lock_guard lock(lock_);
  return loader_.stage();
}

int ControllerFirmware::downloads() const {
  std::lock_guard lock(lock_);
  return loader_.firmwareDownloads();
}

// An empty name or a zero count leaves OnStarted adding no open fault.
void ControllerFirmware::SetReenumeration(std::string name, uint32_t failedOpens) {
  std::lock_guard lock(lock_);
  reenumerateName_ = std::move(name);
  reenumerateOpens_ = failedOpens;
}

}  // namespace sim
