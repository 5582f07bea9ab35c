// The scan configuration file the device library loads: the driver rows and the firmware rows, refreshed
// from the parameter tables and written as an INI file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ini.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// Section name of every driver row; funcQV600SetMicrConfig writes its key under its own literal,
// so that key lands in this section only while both spell it the same.
constexpr const char* kSection = "QV600 CONFIG";

// Driver keys whose ids have no parameter in the table: reading them fails, so their rows keep the defaults.
constexpr int kDriverRearScanEndPos = 203;  // "REAR_IMG Scan EndPos", both rows
constexpr int kDriverRs232BaudRate = 204;   // "RS232 BaudeRate"
constexpr int kDriverRs232Parity = 205;     // "RS232 Parity"
constexpr int kDriverRs232CharLen = 206;    // "RS232 CharLen"
constexpr int kDriverRs232StopBits = 207;   // "RS232 StopBits"

// Each row is {parameter id, section, key, default, value}: SetConfigData fills the value and
// WriteDriverFileRows writes it under the key. The gray-level and resolution parameters each feed
// a front row and a rear row, and the id -1 row ends every loop over the table.
QV600DriverIniRow g_driverRows[] = {
    {param::kFrontOnly, kSection, "FRONT_IMG Enable", 0, 0},
    {param::kFrontImgColour, kSection, "FRONT_IMG Color", 0, 0},
    {param::kFrontImgRedIntensity, kSection, "FRONT_IMG RED Intensity", 100, 0},
    {param::kFrontImgGreenIntensity, kSection, "FRONT_IMG GREEN Intensity", 100, 0},
    {param::kFrontImgBlueIntensity, kSection, "FRONT_IMG BLU Intensity", 100, 0},
    {param::kGray256, kSection, "FRONT_IMG GrayLevels", 1, 0},
    {param::kFrontBwThreshold, kSection, "FRONT_IMG BW Threshold", 8, 0},
    {param::kResolution, kSection, "FRONT_IMG Resolution", 1, 0},
    {param::kFrontImgBottom, kSection, "FRONT_IMG Bottom", 0, 0},
    {param::kFrontImgTop, kSection, "FRONT_IMG Top", 1100, 0},
    {param::kFrontImgContrast, kSection, "FRONT_IMG Contrast", 100, 0},
    {param::kFrontAndRear, kSection, "REAR_IMG Enable", 1, 0},
    {param::kRearImgColour, kSection, "REAR_IMG Color", 0, 0},
    {param::kRearImgRedIntensity, kSection, "REAR_IMG RED Intensity", 100, 0},
    {param::kRearImgGreenIntensity, kSection, "REAR_IMG GREEN Intensity", 100, 0},
    {param::kRearImgBlueIntensity, kSection, "REAR_IMG BLU Intensity", 100, 0},
    {param::kGray256, kSection, "REAR_IMG GrayLevels", 1, 0},
    {param::kRearBwThreshold, kSection, "REAR_IMG BW Threshold", 8, 0},
    {param::kResolution, kSection, "REAR_IMG Resolution", 1, 0},
    {param::kRearImgBottom, kSection, "REAR_IMG Bottom", 0, 0},
    {param::kRearImgTop, kSection, "REAR_IMG Top", 1100, 0},
    {param::kRearImgContrast, kSection, "REAR_IMG Contrast", 100, 0},
    {param::kMicrEnable, kSection, "MICR Enable", 0, 0},
    {param::kMicrFont, kSection, "MICR Font", 1, 0},
    {param::kMicrFormat, kSection, "MICR Spaces", 2, 0},
    {param::kInkJetPrinter, kSection, "PRINTER Enable", 0, 0},
    {param::kPrinterIntensity, kSection, "PRINTER Intensity", 90, 0},
    {param::kPrinterXpixeld, kSection, "PRINTER Density", 4, 0},
    {param::kDoubleFeedDetect, kSection, "DOUBLE FEED Enable", 1, 0},
    {param::kDoubleFeedLength, kSection, "DOUBLE FEED Length", 20, 0},
    {param::kDoubleFeedDelay, kSection, "DOUBLE FEED Delay", 5, 0},
    {param::kImageCrop, kSection, "CROP_IMAGE Enable", 0, 0},
    {param::kPhotoOutWhiteThreshold, kSection, "PHOTO OUT White Threshold", 40, 0},
    {param::kPhotoOutWhiteTolerance, kSection, "PHOTO OUT White Tolerance", 15, 0},
    {param::kPhotoOutEnable, kSection, "PHOTO OUT Enable", 1, 0},
    // Id 200 is also a table parameter (the VEKSCAN rear threshold): unlike 203-207, these rows carry its
    // value, as the driver file always has.
    {param::kVekScanRearThreshold, kSection, "FRONT_IMG Scan IniPos", 0, 0},
    {param::kVekScanRearThreshold, kSection, "FRONT_IMG Scan IniPos", 0, 0},
    {kDriverRearScanEndPos, kSection, "REAR_IMG Scan EndPos", 0, 0},
    {kDriverRearScanEndPos, kSection, "REAR_IMG Scan EndPos", 0, 0},
    {kDriverRs232BaudRate, kSection, "RS232 BaudeRate", 38400, 0},
    {kDriverRs232Parity, kSection, "RS232 Parity", 0, 0},
    {kDriverRs232CharLen, kSection, "RS232 CharLen", 8, 0},
    {kDriverRs232StopBits, kSection, "RS232 StopBits", 1, 0},
    {param::kSorter, kSection, "SORTER Enable", 0, 0},
    {param::kFeedSolenoidMode, kSection, "Feed Solenoid Mode", 0, 0},
    {param::kLowLevelDebug, kSection, "LOG Messages", 0, 0},
    {param::kScanMode, kSection, "SCAN Mode", 0, 0},
    {param::kMicrGain, kSection, "MICR Gain (x0.01)", 100, 0},
    {param::kMicrAgc, kSection, "MICR AGC", 0, 0},
    {param::kFrankerMode, kSection, "FrankerMode", 0, 0},
    {param::kFrankerSmartModeBadQtyAllowed, kSection, "FrankerSmartModeBadQtyAllowed", 0, 0},
    {param::kFrankerRightMargin, kSection, "FrankerRightMargin", 50, 0},
    {param::kFrankerLength, kSection, "FrankerLength", 280, 0},
    {-1, "", "", 0, 0},
};
// Adding or removing a row also needs kDriverIniRows changed, or this fails to compile.
static_assert(sizeof g_driverRows / sizeof g_driverRows[0] == kDriverIniRows + 1);

// Target of every write; funcKWLWriteIniFileQV600 and ResetDriverFileForTests put this same
// default back.
std::string szQV600CfgFile = ".\\qv6cfg.tmp";

// The driver's form of a parameter value. Negative values are converted like any other (a resolution code
// of -1 is 200 dpi, an ink-jet figure of -1 is 4); only a negative result falls back to the row default.
// The density is scaled in 64 bits: any int times 2/3 fits an int again, the product need not.
int DriverValue(int id, int v) {
  // Worked values: gray code 0 gives 16 levels and any other code gives 256; printer intensity 90
  // gives 4 and 100 gives 5; density 6 gives 4, and density 1 gives 0, which is below 1, so 4.
  switch (id) {
    // A front value of 0 takes the rear parameter, so with both at 0 the row is 0, and a negative
    // rear value ends in the row default.
    case param::kFrontOnly:
      return v == 0 ? ZARNGetParam(param::kFrontAndRear) : v;  // the front is scanned for either side setting
    case param::kGray256:
      return v == 0 ? 16 : 256;
    case param::kResolution:
      // Only codes 0 and 4 are singled out: 0 maps to 100, 4 to 300, and 1, 2, -1 or any other
      // code to 200.
      return v == 0 ? 100 : v == 4 ? 300 : 200;
    case param::kPrinterIntensity:
      return v / 20 < 1 ? 4 : v / 20;
    case param::kPrinterXpixeld: {
      const long long scaled = static_cast<long long>(v) * 2 / 3;
      return scaled < 1 ? 4 : static_cast<int>(scaled);
    }
    default:
      return v;
  }
}

}  // namespace

// The span includes the id -1 terminator, so a caller walking it sees kDriverIniRows + 1 entries.
std::span<QV600DriverIniRow> QV600DriverIniTable() {
  return {g_driverRows, kDriverIniRows + 1};
}
// The pointer belongs to the stored string and stops being valid once the name is changed again.
const char* Qv600DriverFileName() {
  return szQV600CfgFile.c_str();
}
void SetQv600DriverFileName(const char* name) {
  // A null name leaves an empty file name, not the default that funcKWLWriteIniFileQV600 falls
  // back to.
  szQV600CfgFile = name != nullptr ? name : "";
}

// Refreshes every row's value in place and always returns 0; WriteDriverFileRows calls it first,
// so each write starts from the current parameters.
int SetConfigData() {
  for (int i = 0; i < 200 && g_driverRows[i].id != -1; ++i) {
    QV600DriverIniRow& row = g_driverRows[i];
    int v = DriverValue(row.id, ZARNGetParam(row.id));
    // The fallback acts on the converted value: a printer intensity of -40 converts to 4 and is
    // kept, while a negative value passed through unchanged is replaced by the row default.
    if (v < 0) v = row.defaultValue;
    row.value = v;
  }
  FirmwareFileRow* rows = QV600FirmwareTable();
  // At most 20 firmware rows are visited, fewer if the id -1 terminator comes first.
  for (int i = 0; i < 20 && rows[i].id != -1; ++i) {
    const char* text = funcTableGetParamString(rows[i].id);
    // A missing or empty path leaves the row's earlier value, so a path kept by an earlier call
    // survives.
    if (text == nullptr || text[0] == '\0') continue;
    std::string v = text;
    // Only ASCII a-z are raised, whatever the locale.
    for (char& c : v)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Only the first six firmware rows go through RenameFirmwareForRow, which receives the row
    // index.
    if (i < 6) v = RenameFirmwareForRow(v, i);
    // The check runs after renaming, so it bounds the copy below to at most 256 bytes with the
    // terminator.
    if (v.size() > 255) {
      TraceAt(1, "Firmware path for %s longer than 255 characters, not kept", rows[i].key);
      continue;
    }
    std::memcpy(rows[i].value, v.c_str(), v.size() + 1);
  }
  TraceAt(1, "SetConfigData");
  return 0;
}

// Remembers the file name for later calls (funcQV600SetMicrConfig writes to it too), writes both
// tables, then asks the device library to update. A null name, or one of 256 or more characters,
// falls back to the default.
int funcKWLWriteIniFileQV600(const char* fileName) {
  TraceAt(1, "funcKWLWriteIniFileQV600#0:");
  if (fileName != nullptr && std::strlen(fileName) < 256) {
    szQV600CfgFile = fileName;
  } else {
    szQV600CfgFile = ".\\qv6cfg.tmp";
  }
  // A failed write returns here, before funcQV600Update, so the device is not asked to reload a
  // partly written file.
  if (WriteDriverFileRows() < 0) return kDiskReadWrite;
  TraceAt(1, "funcKWLWriteIniFileQV600#1:");
  // The update's own result is what the caller receives.
  const int r = funcQV600Update(0x102);
  TraceAt(2, "funcKWLWriteIniFileQV600#2:");
  return r;
}

// Every row is attempted even after a write fails; `written` collects the failures, so one failed
// key makes the whole call return kDiskReadWrite.
int WriteDriverFileRows() {
  SetConfigData();
  bool written = true;
  // 16 bytes hold any int in decimal, the longest being "-2147483648" with its terminator.
  char number[16];
  for (int i = 0; i < 200 && g_driverRows[i].id != -1; ++i) {
    const QV600DriverIniRow& row = g_driverRows[i];
    std::snprintf(number, sizeof number, "%d", row.value);
    written &= platform::WritePrivateProfileStringA(row.section, row.key, number, szQV600CfgFile.c_str());
  }
  const FirmwareFileRow* rows = QV600FirmwareTable();
  for (int i = 0; i < 20 && rows[i].id != -1; ++i) {
    // Firmware rows with no path are not written, which leaves any value already in the file for
    // that key.
    if (rows[i].value[0] == '\0') continue;
    written &= platform::WritePrivateProfileStringA(rows[i].section, rows[i].key, rows[i].value,
                                                    szQV600CfgFile.c_str());
  }
  // Reloading a file that was not written would configure the device from stale values.
  if (!written) {
    TraceAt(1, "Driver configuration file %s not written", szQV600CfgFile.c_str());
    return kDiskReadWrite;
  }
  return 0;
}

// Unlike the write loops, this one has no 20-row cap and relies on the -1 terminator; the driver
// loop also zeroes the terminator's value.
void ResetDriverFileForTests() {
  szQV600CfgFile = ".\\qv6cfg.tmp";
  for (auto& row : g_driverRows) row.value = 0;
  FirmwareFileRow* rows = QV600FirmwareTable();
  for (int i = 0; rows[i].id != -1; ++i) rows[i].value[0] = '\0';
}

// Sends one MICR or scan-mode value to the device when its library is loaded, and stores it under
// the matching driver key; any other id writes nothing, and the result is 1 in every case. The
// parameter table is not touched, so a later WriteDriverFileRows writes the parameter's value over
// this key again. A null or overlong name keeps the current file instead of restoring the default.
int funcQV600SetMicrConfig(const char* file, int id, int value) {
  if (file != nullptr && std::strlen(file) < 256) SetQv600DriverFileName(file);
  // Copied, so the target stays fixed for this call.
  const std::string target = Qv600DriverFileName();
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  const int index = Qv600().connection.load();
  const char* key = nullptr;
  switch (id) {
    case param::kMicrGain:
      if (Qv6Loaded()) Qv6().QV6SetConfig_MicrGain(index, value, 0);
      key = "MICR Gain (x0.01)";
      break;
    case param::kMicrAgc:
      if (Qv6Loaded()) Qv6().QV6SetConfig_MicrAgc(index, value, 0);
      key = "MICR AGC";
      break;
    case param::kScanMode:
      if (Qv6Loaded()) Qv6().QV6SetConfig_ScanMode(index, value);
      key = "SCAN Mode";
      break;
    default:
      return 1;
  }
  // The file is written even when the library is not loaded, and a failed write is not reported.
  platform::WritePrivateProfileStringA("QV600 CONFIG", key, text, target.c_str());
  return 1;
}

}  // namespace zarn
