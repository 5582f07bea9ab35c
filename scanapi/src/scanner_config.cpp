// The scanner section of the API INI file (the family, the SCSI adapters and the adapter and target to use)
// and the store of the adapter and target the start settles on.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini_search.h"
#include "platform/ini.h"
#include "zarn/api_state.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"

namespace zarn {

// Stores the INI path, derives the QV8 config paths, reads the SCSI and scanner settings into the
// parameter table and returns the adapter count. A null iniPath takes the table's path, an empty
// one keeps the stored path, and one of 256 or more characters is cut to kIniPathMax.
int funcReadScannerConfig(const char* iniPath, const char* cfgPath, int* family, int* adapter, int* target) {
  ApiState& api = Api();
  if (iniPath == nullptr) {
    api.readIniPath = TableParamString(param::kIniPath);
  } else if (std::strlen(iniPath) >= 256) {
    api.readIniPath.assign(iniPath, kIniPathMax);
  } else if (iniPath[0] != '\0') {
    api.readIniPath = iniPath;
  }
  // The 11 covers a trailing backslash plus either ten-character file name; "D:\scan" gives
  // "D:\scan\qv8cfg.tmp" and "D:\scan\qv8cfg.cfg".
  if (cfgPath != nullptr && cfgPath[0] != '\0' && std::strlen(cfgPath) + 11 < 256) {
    std::string dir = cfgPath;
    if (dir.back() != '\\') dir += '\\';
    api.qv8TmpFile = dir + "qv8cfg.tmp";
    api.qv8CfgFile = dir + "qv8cfg.cfg";
  }
  const int adapterId = platform::GetPrivateProfileIntA("SCSI", "Adapter ID", 0, iniPath);
  const int targetId = platform::GetPrivateProfileIntA("SCSI", "Target ID", 2, iniPath);
  const int adapters = platform::GetPrivateProfileIntA("SCSI", "Adapters", 4, iniPath);
  // The table value wins only when it is the QV600 or QV800 family; anything else, including text
  // that atoi reads as 0, falls back to the INI's Type, default 400.
  int f = std::atoi(TableParamString(param::kScannerType).c_str());
  if (f != kFamilyQv600 && f != kFamilyQv800)
    f = platform::GetPrivateProfileIntA("SCANNER", "Type", 400, iniPath);
  if (family != nullptr) *family = f;
  ZARNSetParam(param::kScsiAdapters, adapters);
  ZARNSetParam(param::kScsiAdapterId, adapterId);
  ZARNSetParam(param::kScsiTargetId, targetId);
  // Only the low byte is handed back: an Adapter ID of 258 gives adapter 2, while the parameter
  // table keeps 258.
  if (adapter != nullptr) *adapter = adapterId & 0xFF;
  if (target != nullptr) *target = targetId & 0xFF;
  return adapters;
}

int funcReadScannerConfigDefault() {
  int family = 0, adapter = 0, target = 0;
  return funcReadScannerConfig(nullptr, nullptr, &family, &adapter, &target);
}

int funcZARNSetAdapterTarget(const char*, int adapter, int target) {
  return ApiFrame("funcZARNSetAdapterTarget", [&] {
    // The adapter stays set when the target then fails; either failure returns kBadParameter552.
    if (funcTableSetParam(param::kScsiAdapterId, adapter) < 0) return kBadParameter552;
    if (funcTableSetParam(param::kScsiTargetId, target) < 0) return kBadParameter552;
    return 0;
  });
}

}  // namespace zarn
