// SetMechConfig and GetMechConfig as the later series and the QV62x run them. The steps are the same; the
// template supplies each: its INI load and save (LoadMechConfigFromIni, SaveMechConfigToIni), the transfer
// of the mechanical sections (TransferMechSections, 1 towards the scanner) and the EEPROM image read and
// write (ReadMechImage, WriteMechImage), each non-zero on success.
#pragma once

namespace qv6 {

// The file (when given) into the sections, the sections to the scanner, and with `flag` into its EEPROM.
template <class Template>
int SetMechConfigSteps(Template& t, const char* file, int flag) {
  if (file != nullptr && !t.LoadMechConfigFromIni(file)) return 0;
  int result = t.TransferMechSections(1);
  if (result && flag) result = t.WriteMechImage();
  return result;
}

// With `flag` the scanner's EEPROM image into the sections, sent back to it; then the sections into the
// file (when given).
template <class Template>
int GetMechConfigSteps(Template& t, const char* file, int flag) {
  int result = 1;
  if (flag) {
    if (!t.ReadMechImage() || !t.TransferMechSections(1)) return 0;
  }
  if (file != nullptr) result = t.SaveMechConfigToIni(file);
  return result;
}

}  // namespace qv6
