/*
 * Writes the poll file and scan configuration into the current folder, and picks each model's
 * cheapest scan resolution.
 */
#include "host_settings.h"

#include <fstream>

namespace sim::testing {

void WriteHostSettings(int resolution, const std::string& scanKeys) {
  std::ofstream("Qv6ExtendedSetup.ini")
      << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=" << kPollMs << "\n";
  std::ofstream(kScanIni) << "[QV600 CONFIG]\r\n"
                          << (resolution == 100 ? "FRONT_IMG Resolution=100\r\n" : "") << scanKeys;
}

int CheapestResolution(const std::string& model) {
  // A model name beginning with RM70 gives 300; every other name gives 100.
  return model.rfind("RM70", 0) == 0 ? 300 : 100;
}

}  // namespace sim::testing
