// The QV640 model and its EEPROM image.
#include "qv6/qv64x/qv640_model.h"

#include "app/dll_app.h"
#include "platform/ini.h"
#include "qv6/later/firmware_update.h"
#include "qv6/later/later_blocks.h"

namespace qv6 {

// Builds the QV640 model over its own command set, EEPROM access and image, which are constructed
// first as a private base so the template can take references to them. GetDefaultSection serves
// the defaults of the QV64x block table, and the firmware step reads FIRMW_LOAD_MODE on each call
// and hands a rule built from it to the later-series update.
size_t Qv64xMechFile::GetDefaultSection(int tag, uint8_t* buffer, size_t length) {
  return CopyDefaultSection(tag, buffer, length, later::Qv64xBlockTable(), &qv64x::FillQv640Defaults);
}

Qv640::Qv640(DriverDeviceInterface& transport)
    : Qv640Parts(transport), ScannerQV63xDeviceTemplate(Qv640Parts::commands, Qv64xSeriesTraits()) {
  SetMechFile(&(this->Qv640Parts::mechFile));
  // Until the scanner's image is read, the model works with its defaults.
  qv64x::FillQv640Defaults(blocks());
}

int Qv640::LoadMode() {
  const DescriptorNames names = DefaultDescriptorNames();
  return platform::GetPrivateProfileIntA(names.section.c_str(), "FIRMW_LOAD_MODE", kDefaultLoadMode,
                                         names.file.c_str());
}

FirmwareOutcome Qv640::EnsureFirmware(const char* firmwareFile, const char* state, const char* version,
                                      const char* manufacturer) {
  // Read on every call, so an INI edited between connects takes effect at the next one.
  const int mode = LoadMode();
  FirmwareUpdateOptions options;
  options.rule = [mode](const FirmwareFacts& facts) { return Qv64xFirmwareRule(mode, facts); };
  options.view = firmwareView();
  return RunLaterFirmwareUpdate(ScannerQV63xDeviceTemplate::commands(), firmwareFile, state, version,
                                manufacturer, options);
}

}  // namespace qv6
