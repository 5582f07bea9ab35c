// Fuzz entry point of the VEKQv5xx magnetic read and its gain: a host that polls asks for the code line of
// a document whose sample count, status word 4, is the first two bytes, any 16-bit value, so the read's
// own bound decides how many samples it takes. The scanner sends the bytes from byte 4 on as the samples;
// the automatic gain runs over them from the gain of bytes 2-3 (set as a host sets it, so the model's
// range applies), and the potentiometer is worked out for the gain it leaves with byte 2 as the head's
// calibration factor. Nothing is read beyond a buffer, the samples handed over are read in full, and the
// gain the automatic gain leaves is 0, the one it started from, or 255.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devicelib/models/fuzz/scan_cycle_harness.h"
#include "devicelib/models/fuzz/sim_session.h"
#include "qv6/vekqv5xx/vekqv500_model.h"
#include "qv6/vekqv5xx/vekqv5xx_blocks.h"
#include "sim/catalog.h"
#include "sim/vekqv5xx_device.h"
#include "transport/driver_interface.h"

namespace {

constexpr size_t kHeaderBytes = 4;

// The code line is the other targets' concern: decoding the samples would cost most of a run.
constexpr const char* kConfigs[] = {"MICR Enable=0\r\n"};

class InputSamples : public sim::VekQv5xxDocumentSource {
 public:
  explicit InputSamples(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<sim::VekFedDocument> Feed(std::span<const uint8_t>) override { return std::nullopt; }
  std::vector<uint8_t> Samples() override { return {bytes_.begin(), bytes_.end()}; }
  std::vector<uint8_t> Image(int, int, int, int) override { return {}; }
  bool Direction() const override { return false; }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv6;
  if (size < kHeaderBytes) return 0;
  static const fuzz::ScanConfigs configs(kConfigs);

  fuzz::SimSession session;
  auto device = std::static_pointer_cast<sim::VekQv5xxDevice>(sim::AttachScanner(sim::Model::kRm70));
  device->SetDocumentSource(
      std::make_shared<InputSamples>(std::span<const uint8_t>(data + kHeaderBytes, size - kHeaderBytes)));
  ScannerVEKQv5xxInterface transport;
  if (!transport.Open()) return 0;
  {
    VEKQv500 model(transport);
    EventTable events;
    fuzz::BindEvents(model, events, 0);
    if (model.InitDeviceFromFile(configs.Path(0).c_str(), nullptr) == 1) {
      model.SetConfig_MicrGain(fuzz::Word(data + 2), 0);
      model.SetConfig_MicrAgc(1, 0);
      model.blocks().Set(kBlockMicrHead, vekqv5xx::kMhGainCalib, data[2]);
      device->SetWord(4, static_cast<uint16_t>(fuzz::Word(data)));
      device->SetFlags(0, 0, sim::kVekSamplesReady);
      model.GetMicrCodelinePtr();
      // A polling host gets no event: the record the event would hand over is read instead.
      fuzz::ReadSamples(model.micrSamples());
      const uint32_t gain = model.currentGain();
      testkit::fuzz::Check(gain == 0 || gain == model.baseGain() || gain == 255);
      model.ConfigMicrGainOffset();
    }
  }
  transport.Close();
  return 0;
}
