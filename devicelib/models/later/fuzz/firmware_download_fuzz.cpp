// Fuzz entry for the later series' firmware step at connection: a model identifies the simulated scanner
// and starts up, so the firmware package beside its configured name is weighed against the scanner's
// texts and, when the rule says so, the loader, the firmware records and the FPGA image go out, while the
// driver layer fails the calls the input names: the scanner's answers to the records, to the controller's
// reset, to the reopen after it and to the identification that picks the FPGA image.
//
// Layout:
//   byte 0   bits 0-2 the model (QV630 with a loader, QV640 by its load mode, RM 70 without a loader and
//            with its 0x3FFF split, KQv8, QV702 with the QV62x FPGA transfer); bit 3 the scanner runs
//            firmware (else only its boot loader); bit 4 no package; bit 5 a package without FPGA images;
//            bits 6-7 opens that fail after each download while the scanner comes back (0, 1, 3, never)
//   byte 1   bits 0-1 the running scanner's version text: the package's, an older one, the boot
//            loader's, none; bits 2-3 the QV640's load mode in the descriptor file (2, 1, 3, 0); bit 4
//            a diagnostics dialog takes the step's texts and its firmware row
//   byte 2   data bytes per firmware record, less one (bits 0-3)
//   byte 3   the high byte of the firmware's load address (the low byte is 0x80)
//   byte 4   the number of driver faults that follow (bits 0-1), 5 bytes each (sim_session.h, AddFaults)
// The rest is the firmware image; without one, an image carrying the model's maker and version texts.
// Nothing may be read beyond a buffer, and a start-up that reports the scanner ready must not leave its
// controller held in reset, whatever calls the driver failed. Only a fault the driver reports as success on
// a device-control call (no bytes moved, a write cut short) can hide a release the scanner never took; an
// input with one is not held to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/dll_app.h"
#include "devicelib/models/fuzz/sim_session.h"
#include "diag/diagnostic_popup.h"
#include "identity/identity_block.h"
#include "platform/paths.h"
#include "qv6/kqv8x/kqv8_model.h"
#include "qv6/qv62x/qv62x_models.h"
#include "qv6/qv63x/qv63x_models.h"
#include "qv6/qv64x/qv640_model.h"
#include "qv6/vekqv5xx/vekqv500_model.h"
#include "sim/catalog.h"
#include "sim/firmware_package_builder.h"
#include "sim/later_series_device.h"
#include "sim/qv62x_device.h"
#include "sim/qv63x_device.h"
#include "testkit/fuzz/fuzz_scratch.h"
#include "transport/driver_interface.h"

namespace {

constexpr size_t kHeaderBytes = 5;
constexpr const char* kPackageVersion = "1.2.3.4";

constexpr sim::Model kModels[] = {sim::Model::kQv630, sim::Model::kQv640, sim::Model::kRm70,
                                  sim::Model::kKQv8, sim::Model::kQv702};

// The package the model looks for, made of the input: the standard loader and FPGA images, and the
// firmware image loaded from the input's address in records of the input's size.
void WritePackage(const sim::ModelInfo& info, const uint8_t* h, std::span<const uint8_t> image) {
  std::error_code ignored;
  std::filesystem::remove(info.firmwarePackage, ignored);
  if (h[0] & 0x10) return;
  sim::PackageParts parts = sim::StandardPackage(info.manufacturer, kPackageVersion);
  const std::vector<uint8_t> own = sim::FirmwareImage(info.manufacturer, kPackageVersion);
  parts.firmware = sim::RecordList(static_cast<uint16_t>((h[3] << 8) | 0x80), image.empty() ? own : image,
                                   size_t{1} + (h[2] & 0x0F));
  if (h[0] & 0x20) parts.fpga1 = parts.fpga2 = {};
  testkit::fuzz::Check(sim::WritePackage(info.firmwarePackage, parts));
}

// The descriptor file, looked up by bare name in the system folder, which the scratch folder stands for.
void WriteDescriptor(uint8_t code) {
  static const bool inFolder = [] {
    platform::SetFolder(platform::Folder::kWindows, testkit::fuzz::ScratchFolder());
    return true;
  }();
  (void)inFolder;
  static constexpr int kLoadModes[] = {2, 1, 3, 0};
  const std::string path = testkit::fuzz::ScratchFolder() + "/" + qv6::DefaultDescriptorNames().file;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  testkit::fuzz::Check(f != nullptr);
  std::fprintf(f, "[%s]\r\nFIRMW_LOAD_MODE=%d\r\n", qv6::DefaultDescriptorNames().section.c_str(),
               kLoadModes[code & 3]);
  std::fclose(f);
}

// The connection's diagnostics dialog: the firmware row (the package's versions among it) is made only
// for one.
class DialogView : public qv6::FirmwareUpdateView {
 public:
  void SetStatusText(const char* text) override { texts_ += text != nullptr ? text : ""; }
  void AddFirmwareRow(const qv6::DiagnosticFirmwareRow& row) override {
    texts_ += row.file + row.version + row.path + row.scannerVersion;
  }

 private:
  std::string texts_;
};

// How the scanner comes back after a download: opens that fail first.
void SetReenumeration(sim::LaterSeriesDevice& device, const std::string& name, uint8_t code) {
  static constexpr uint32_t kFailedOpens[] = {0, 1, 3, UINT32_MAX};
  const uint32_t failed = kFailedOpens[code & 3];
  if (auto* qv63x = dynamic_cast<sim::Qv63xDevice*>(&device)) qv63x->SetReenumeration(name, failed);
  if (auto* qv62x = dynamic_cast<sim::Qv62xDevice*>(&device)) qv62x->SetReenumeration(name, failed);
}

// Whether a fault reports a device-control call as done while the scanner took nothing of it: no bytes
// moved, or a write cut short.
bool HidesAControlWrite(const std::vector<platform::driver::Fault>& faults) {
  using platform::driver::CallKind;
  using platform::driver::FaultKind;
  return std::any_of(faults.begin(), faults.end(), [](const platform::driver::Fault& f) {
    return (f.kind == FaultKind::kZeroBytes || f.kind == FaultKind::kShort) &&
           (f.on == CallKind::kAnyIo || f.on == CallKind::kControl);
  });
}

template <class Model, class Transport>
void StartUp(sim::LaterSeriesDevice& device, const sim::ModelInfo& info, bool dialog,
             std::span<const uint8_t> faults) {
  Transport transport;
  if (!transport.Open()) return;
  {
    Model model(transport);
    qv6::fuzz::AddFaults(sim::DefaultDeviceName(info.series), faults);
    const bool releaseHidden = HidesAControlWrite(qv6::fuzz::DecodeFaults(faults));
    // The texts come from the scanner's identity, as the connection reads them.
    std::vector<uint8_t> identity(256, 0);
    model.ReadIdentity(identity.data(), identity.size());
    qv6::CQv6Info texts(identity.data(), identity.size());
    DialogView view;
    qv6::ModelStartUp start;
    start.firmwareView = dialog ? &view : nullptr;
    start.firmwareFile = info.firmwarePackage;
    start.state = texts.state();
    start.version = texts.version();
    start.manufacturer = texts.manufacturer();
    // A ready scanner runs: its controller is released (a failed release fails the download).
    if (model.StartUp(start) != 0 && !releaseHidden) testkit::fuzz::Check(!device.CpuInReset());
  }
  transport.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const size_t which = (data[0] & 7) % std::size(kModels);
  const sim::ModelInfo& info = sim::Info(kModels[which]);
  const size_t faultBytes =
      std::min(static_cast<size_t>(data[4] & 3) * qv6::fuzz::kFaultBytes, size - kHeaderBytes);
  const std::span<const uint8_t> faults(data + kHeaderBytes, faultBytes);
  const std::span<const uint8_t> image(data + kHeaderBytes + faultBytes, size - kHeaderBytes - faultBytes);

  // The package is found by its bare name, as the descriptor gives it.
  testkit::fuzz::InScratchFolder here;
  WritePackage(info, data, image);
  WriteDescriptor(static_cast<uint8_t>(data[1] >> 2));
  qv6::fuzz::SimSession session;
  const bool running = (data[0] & 0x08) != 0;
  auto device = std::static_pointer_cast<sim::LaterSeriesDevice>(
      sim::AttachScanner(kModels[which], {}, running ? sim::Firmware::kRunning : sim::Firmware::kBootLoader));
  if (running) {
    static constexpr const char* kVersions[] = {kPackageVersion, "1.0.0.0", "99.99.99.99", ""};
    sim::Identity identity = device->identity();
    identity.version = kVersions[data[1] & 3];
    device->SetIdentity(identity);
  }
  const bool dialog = (data[1] & 0x10) != 0;
  SetReenumeration(*device, sim::DefaultDeviceName(info.series), static_cast<uint8_t>(data[0] >> 6));
  switch (which) {
    case 0:
      StartUp<qv6::Qv630, qv6::ScannerQV63xInterface>(*device, info, dialog, faults);
      break;
    case 1:
      StartUp<qv6::Qv640, qv6::ScannerQV64xInterface>(*device, info, dialog, faults);
      break;
    case 2:
      StartUp<qv6::VEKQv500, qv6::ScannerVEKQv5xxInterface>(*device, info, dialog, faults);
      break;
    case 3:
      StartUp<qv6::KQv8, qv6::ScannerKQv8xInterface>(*device, info, dialog, faults);
      break;
    default:
      StartUp<qv6::Qv702, qv6::ScannerQV62xInterface>(*device, info, dialog, faults);
      break;
  }
  return 0;
}
