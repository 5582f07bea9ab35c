// The QV9120 model.
#include "qv6/qv9120/qv9120_model.h"

#include "qv6/later/later_blocks.h"

namespace qv6 {

// Builds a QV63x model with the QV840 default set and ORs the two pocket-full sensor bits into the
// inherited status word.
Qv9120::Qv9120(DriverDeviceInterface& transport)
    : Qv63xModel(transport, {true, false, true, qv63x::DefaultSet::kQv840}, Qv9120SeriesTraits()) {}

later::StatusWords Qv9120::ComposeStatus() const {
  later::StatusWords w = ScannerQV63xDeviceTemplate::ComposeStatus();
  const auto sensor = static_cast<uint16_t>(blocks().Get(kBlockStatus, later::kSensor));
  // Each bit is tested on its own, so both pockets can show full at once.
  if (sensor & later::kSensorPocket0Full) w.status |= QV6_STATUS_POCKET0_FULL;
  if (sensor & later::kSensorPocket1Full) w.status |= QV6_STATUS_POCKET1_FULL;
  return w;
}

}  // namespace qv6
