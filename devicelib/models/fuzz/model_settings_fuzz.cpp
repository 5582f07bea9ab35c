// Fuzz entry for the values the models read from their settings files: any bytes as the mechanical
// settings file of a QV600 and a QV605 (the sensors' calibration: "Gain" and "Offset", and the QV605's
// per-colour gains and offsets, sensor geometry and light coefficients) and as the descriptor file whose
// "FIRMW_LOAD_MODE" decides the QV640's firmware download. Every calibration value must land in the
// converter's range and come back unchanged through a save and a load; the load mode must give a decision
// the firmware rule allows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dll_app.h"
#include "platform/paths.h"
#include "qv6/later/firmware_update.h"
#include "qv6/qv60x/qv60x_models.h"
#include "qv6/qv64x/qv640_model.h"
#include "testkit/fuzz/fuzz_scratch.h"

namespace {

using testkit::fuzz::Check;
using testkit::fuzz::ScratchFolder;

const char* const kFiles[] = {"mech.ini", "saved.ini"};

void Write(const std::string& file, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// A model's converter settings as the device would get them: the gain and offset bytes of both sides.
template <class Model>
class Calibrated : public Model {
 public:
  using Model::Model;
  std::array<int, 16> Converter() const {
    std::array<int, 16> v{};
    for (int side = 0; side < 2; ++side) {
      for (int k = 0; k < 4; ++k) {
        v[side * 8 + k] = this->AdcGain(side, kGainBytes[k]);
        v[side * 8 + 4 + k] = this->AdcOffset(side, kOffsetBytes[k]);
      }
    }
    return v;
  }
  static constexpr int kGainBytes[4] = {4, 9, 5, 6};
  static constexpr int kOffsetBytes[4] = {1, 8, 2, 3};
};

template <class Model>
void LoadSaveLoad(Model& model, const std::string& file, const std::string& saved) {
  if (!model.LoadMechConfigFromIni(file.c_str())) return;
  const auto loaded = model.Converter();
  for (int side = 0; side < 2; ++side) {
    for (int k = 0; k < 4; ++k) {
      Check(loaded[side * 8 + k] >= 0 && loaded[side * 8 + k] <= 63);
      Check(loaded[side * 8 + 4 + k] >= -31 && loaded[side * 8 + 4 + k] <= 31);
    }
  }
  std::remove(saved.c_str());
  Check(model.SaveMechConfigToIni(saved.c_str()) != 0);
  Check(model.LoadMechConfigFromIni(saved.c_str()) != 0);
  Check(model.Converter() == loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // settings files are small; keep the work per input bounded
  // The descriptor file is looked up by bare name: the scratch folder stands for the system folder.
  static const bool inFolder = [] {
    platform::SetFolder(platform::Folder::kWindows, ScratchFolder());
    return true;
  }();
  (void)inFolder;
  const testkit::fuzz::InScratchFolder scratch;
  // One model of each for every run: each load sets every value the checks read.
  static qv6::ScannerInterface transport;  // never opened: the settings files are all that is read
  static auto* qv600 = new Calibrated<qv6::Qv600>(transport);
  static auto* qv605 = new Calibrated<qv6::Qv605>(transport);

  const std::string file = ScratchFolder() + "/" + kFiles[0];
  const std::string saved = ScratchFolder() + "/" + kFiles[1];
  Write(file, data, size);
  // A rewrite within the file clock's resolution must still be read.
  platform::WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
  LoadSaveLoad(*qv600, file, saved);
  LoadSaveLoad(*qv605, file, saved);

  Write(ScratchFolder() + "/" + qv6::DefaultDescriptorNames().file, data, size);
  platform::WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
  const int mode = qv6::Qv640::LoadMode();
  for (int bits = 0; bits < 8; ++bits) {
    for (const uint64_t version : {uint64_t{0}, uint64_t{0x01020304}, ~uint64_t{0}}) {
      qv6::FirmwareFacts facts;
      facts.packageLoaded = (bits & 1) != 0;
      facts.textsUsable = (bits & 2) != 0;
      facts.packageHoldsTexts = (bits & 4) != 0;
      facts.fileVersion = version;
      facts.scannerVersion = 0x01020304;
      const qv6::FirmwareDecision d = qv6::Qv64xFirmwareRule(mode, facts);
      Check(!(d.download && d.fail));
      Check(!d.download || facts.packageLoaded);
      Check(d.fpgaOpenValue == (mode == 1 ? 0 : 1));
      // Modes other than 1 to 3 never replace the firmware of a scanner whose texts can be read.
      if (mode < 1 || mode > 3) Check(!d.download || !facts.textsUsable);
    }
  }
  return 0;
}
