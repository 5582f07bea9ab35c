// Preset table of the magnetic decoder.
#include "devicelib/core/micr/setup_record.h"

#include <stdexcept>

namespace qv6::micr {

namespace {
constexpr int kPresetMode = 2;

// Presets fix mode 2, minimum 0 and the shared cut-off; only kind, maximum, rate and direction
// differ.
SetupRecord Fixed(SampleKind kind, int maximum, int rate, int direction) {
  return SetupRecord{kind, kPresetMode, 0, maximum, rate, direction, kCutoff};
}
}  // namespace

SetupRecord MakeSetupRecord(PresetTable table, int preset, int mode, int minimum, int maximum, int rate,
                            int direction) {
  SetupRecord record;
  switch (preset) {
    case 1:
      record = Fixed(SampleKind::kEightBit, 255, kNominalRate, 1);
      break;
    case 2:
      record = Fixed(SampleKind::kTenBit, 1023, kNominalRate, 0);
      break;
    case 3:
      // Preset 3 alone among the shared presets keeps the caller's rate.
      record = Fixed(SampleKind::kSixteenBit, 65535, rate, 0);
      break;
    case 9:
      record = Fixed(SampleKind::kEightBit, 255, kNominalRate, 0);
      break;
    case 10:
      record = Fixed(SampleKind::kTenBit, 1023, kNominalRate, 1);
      break;
    default:
      // Preset 11 exists only in the main program's table; the device library treats it as
      // unknown.
      if (table == PresetTable::kMainProgram && preset == 11) {
        record = Fixed(SampleKind::kSixteenBit, 65535, rate, 1);
      } else {
        record = SetupRecord{SampleKind::kNone, mode, minimum, maximum, rate, direction, kCutoff};
      }
      break;
  }
  // Only sixteen-bit records are checked. kNone keeps any caller rate, and the eight- and ten-bit
  // presets use the nominal rate.
  if (record.kind == SampleKind::kSixteenBit && record.rate <= 0) {
    throw std::invalid_argument("magnetic sample rate must be positive");
  }
  return record;
}

}  // namespace qv6::micr
