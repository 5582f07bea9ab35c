// The QV63x models.
#include "qv6/qv63x/qv63x_models.h"

namespace qv6 {

Qv63xModel::Qv63xModel(DriverDeviceInterface& transport, const Qv63xModelFlags& flags,
                       const LaterSeriesTraits& traits)
    : Qv63xModelParts(transport, flags.defaults),
      ScannerQV63xDeviceTemplate(Qv63xModelParts::commands, traits),
      flags_(flags) {
  SetMechFile(&(this->Qv63xModelParts::mechFile));
  // Until the scanner's image is read, the model works with its defaults.
  qv63x::FillMechDefaults(blocks(), flags.defaults);
}

int Qv63xModel::GetPrintParameter(int position1, int position2) {
  return flags_.firstPrintPosition ? position1 : position2;
}

}  // namespace qv6
