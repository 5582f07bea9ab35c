// The settings files a program the end-to-end suites play writes into its working folder before it opens
// a connection: the library's poll period, and the scan configuration it loads with QV6InitDeviceFromFile.
#pragma once

#include <string>

namespace sim::testing {

// The poll period the program sets (Qv6ExtendedSetup.ini in the working folder).
inline constexpr int kPollMs = 5;

// The scan configuration's file, as the program hands it to QV6InitDeviceFromFile.
inline constexpr const char* kScanIni = "scan.ini";

// Writes both files into the current folder: `resolution` 100 asks the scanner's host for 100 dpi;
// `scanKeys` are more lines of the scan configuration ("KEY=value\r\n" each).
void WriteHostSettings(int resolution, const std::string& scanKeys = {});

// The resolution the suites scan at: grey at 100 dpi (300 on the RM70s, which keep their sensors').
int CheapestResolution(const std::string& model);

}  // namespace sim::testing
