// Fuzz entry for the driver-file rows InitDeviceFromFile reads: bytes 0-1 choose the dialect (each flag of
// the rules, so every series' key set and more), the rest is the file text. The load must bring every
// value into range, scan the rear and auxiliary sides like the front, and keep the font within its
// length; writing the loaded values back and loading them again must give the same configuration.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ini.h"
#include "qv6/later/scan_config.h"
#include "testkit/fuzz/fuzz_scratch.h"

namespace {

using testkit::fuzz::Check;

void CheckSide(const qv6::later::SideConfig& side, bool sensor300) {
  Check(side.resolution == 100 || side.resolution == 200 || (sensor300 && side.resolution == 300));
  Check(side.greyCode >= 0 && side.greyCode <= 2);
}

bool SameSide(const qv6::later::SideConfig& a, const qv6::later::SideConfig& b) {
  return a.enable == b.enable && a.color == b.color && a.red == b.red && a.green == b.green &&
         a.blue == b.blue && a.greyCode == b.greyCode && a.threshold == b.threshold &&
         a.resolution == b.resolution && a.bottom == b.bottom && a.top == b.top && a.contrast == b.contrast &&
         a.iniPos == b.iniPos && a.endPos == b.endPos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;  // driver files are small; keep the work per input bounded
  // A bare name in the scratch folder as the current one keeps each key's path walk to one step.
  const testkit::fuzz::InScratchFolder scratch;
  const char* file = "scan.ini";
  std::FILE* f = std::fopen(file, "wb");
  if (f == nullptr) std::abort();
  if (size > 2 && std::fwrite(data + 2, 1, size - 2, f) != size - 2) std::abort();
  std::fclose(f);
  // A rewrite within the file clock's resolution must still be read.
  platform::WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);

  const unsigned bits = static_cast<unsigned>(data[0]) | static_cast<unsigned>(data[1]) << 8;
  qv6::later::ScanConfigRules rules;
  rules.sensor300 = (bits & 1u) != 0;
  rules.readFranker = (bits & 2u) != 0;
  rules.writeFranker = (bits & 4u) != 0;
  rules.photoOut = (bits & 8u) != 0;
  rules.saveSamplesWritten = (bits & 16u) != 0;
  rules.colourTwoOnly = (bits & 32u) != 0;
  rules.noFeedSolenoid = (bits & 64u) != 0;
  rules.scanModeKeys = (bits & 128u) != 0;
  rules.colourFlag = (bits & 256u) != 0;
  rules.scanPositions = (bits & 512u) != 0;
  rules.auxSides = (bits & 1024u) != 0;
  rules.feedKeys = (bits & 2048u) == 0;
  rules.baudFallback = (bits & 4096u) != 0 ? 38400 : 9600;
  rules.stopBitsTwo = (bits & 8192u) != 0;
  rules.cropFirst = (bits & 16384u) != 0;
  rules.fontAfterPrinter = (bits & 32768u) != 0;
  rules.fontChars = rules.cropFirst ? 1023 : 1024;

  qv6::later::ScanConfig c;
  Check(qv6::later::LoadScanConfig(file, nullptr, &c, rules));
  CheckSide(c.front, rules.sensor300);
  CheckSide(c.rear, rules.sensor300);
  Check(c.rear.resolution == c.front.resolution && c.rear.greyCode == c.front.greyCode);
  Check(c.rear.bottom == c.front.bottom && c.rear.top == c.front.top);
  Check(c.printerFont.size() <= rules.fontChars);
  Check(c.scanMode <= 3);
  Check(c.micrGain >= 10 && c.micrGain <= 1000);
  if (rules.auxSides) {
    for (const qv6::later::SideConfig* aux : {&c.auxFront, &c.auxRear}) {
      Check(aux->resolution == c.front.resolution && aux->greyCode == c.front.greyCode);
    }
  }

  Check(qv6::later::SaveScanConfig(file, nullptr, c, rules));
  platform::WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
  qv6::later::ScanConfig again;
  Check(qv6::later::LoadScanConfig(file, nullptr, &again, rules));
  Check(SameSide(again.front, c.front) && SameSide(again.rear, c.rear));
  Check(again.cropEnable == c.cropEnable && again.micrEnable == c.micrEnable && again.micrFont == c.micrFont);
  Check(again.micrSpaces == c.micrSpaces && again.printerEnable == c.printerEnable);
  Check(again.printerIntensity == c.printerIntensity && again.printerDensity == c.printerDensity);
  Check(again.baudRate == c.baudRate && again.parity == c.parity && again.charLen == c.charLen);
  Check(again.stopBits == c.stopBits && again.scanMode == c.scanMode && again.micrGain == c.micrGain);
  return 0;
}
