// The first-series template's image settings: a side's window in sensor pixels, the settings blocks filled
// from the scan configuration, image widths, the first valid pixel, and the ADC gains and offsets.
#include <algorithm>
#include <initializer_list>

#include "qv6/qv60x/scanner_device_template.h"

namespace qv6 {

using namespace qv60x;

// Positions in tenths of a millimetre become pixels at the module's resolution: 254 tenths is one
// inch. A negative position counts back from the valid width. With valid 1728 at 200 dpi, start
// 127 gives 100 and end 1000 gives 787, rounded up to 788. A start out of range falls back to 0,
// and an end not after the start or past valid falls back to valid.
void ScannerDeviceTemplate::SetWindow(ImageSettings& s, int side, int startPos, int endPos) const {
  const ModuleRecord& m = modules_[side != 0 ? 1 : 0];
  const int valid = m.valid;
  auto pixel = [&](int position) {
    const int p = position * m.resolution / 254;
    return position < 0 ? valid + p : p;
  };
  int start = pixel(startPos) & ~1;
  if (start < 0 || start >= valid) start = 0;
  int end = pixel(endPos);
  end += end & 1;
  if (end <= start || end > valid) end = valid;
  s.start = static_cast<uint32_t>(start);
  s.end = static_cast<uint32_t>(end);
}

void ScannerDeviceTemplate::FillSettings(uint8_t block, const SideConfig& c, int depthCode, int resolution) {
  ImageSettings& s = settings_[SettingsIndex(block)];
  const int side = block == kRearSettings || block == kAuxRearSettings ? 1 : 0;
  // Bits 0 and 10 to 15 are kept and bits 8 to 9 cleared. The depth code goes into bits 1 to 3 and
  // the threshold into 4 to 7, so depth 2 with threshold 5 sets 0x54.
  s.word = static_cast<uint16_t>((s.word & 0xFC01) | (depthCode & 7) << 1 | (c.threshold & 15) << 4);
  s.resolution = static_cast<uint16_t>(resolution);
  s.contrast = static_cast<uint16_t>(c.contrast);
  s.iniPos = static_cast<uint16_t>(c.iniPos);
  s.endPos = static_cast<uint16_t>(c.endPos);
  SetWindow(s, side, c.bottom, c.top);
}

int ScannerDeviceTemplate::ComputeWidth(bool aux, int side) const {
  const uint8_t block =
      aux ? (side == 0 ? kAuxFrontSettings : kAuxRearSettings) : (side == 0 ? kFrontSettings : kRearSettings);
  const ImageSettings& s = settings_[SettingsIndex(block)];
  // A window whose end lies before its start counts as width 0.
  return std::max(static_cast<int>(s.end) - static_cast<int>(s.start), 0);
}

// Returns the first of the first 32 pixels where the white table exceeds the black table by more
// than 64, or 32 when none does.
int ScannerDeviceTemplate::FirstValidPixel(int side) const {
  const auto& white = pixelTables_[side != 0 ? 2 : 0];
  const auto& black = pixelTables_[side != 0 ? 3 : 1];
  for (size_t i = 0; i < 32 && i < white.size() && i < black.size(); ++i) {
    if (white[i] > black[i] + 64) return static_cast<int>(i);
  }
  return 32;
}

void ScannerDeviceTemplate::SetAdcGain(int side, int gain, std::initializer_list<int> bytes) {
  // Gains outside 0 to 63 are clamped before being written to each listed ADC byte.
  const auto v = static_cast<uint8_t>(std::clamp(gain, 0, 63));
  for (int b : bytes) adc_[static_cast<size_t>(side)][static_cast<size_t>(b)] = v;
}

void ScannerDeviceTemplate::SetAdcOffset(int side, int offset, std::initializer_list<int> bytes) {
  const int o = std::clamp(offset, -31, 31);
  // Offsets are stored as sign and magnitude: the value is clamped to ±31, and a negative one is
  // stored as 32 plus its size, so -5 becomes 37; AdcOffset turns 37 back into -5 and reads 32 as
  // 0.
  const auto v = static_cast<uint8_t>(o < 0 ? 32 - o : o);
  for (int b : bytes) adc_[static_cast<size_t>(side)][static_cast<size_t>(b)] = v;
}

int ScannerDeviceTemplate::AdcOffset(int side, int byte) const {
  const int v = adc_[static_cast<size_t>(side)][static_cast<size_t>(byte)];
  return v > 32 ? 32 - v : v == 32 ? 0 : v;
}

}  // namespace qv6
