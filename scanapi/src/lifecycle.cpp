// Start and shut-down of the Zarn API: which line it drives, the QV600 line's start with its MICR-method
// rules, the QV800 line's SCSI search, and the status call.
#include "zarn/lifecycle.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ini_search.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "scsi_search.h"
#include "zarn/analysis.h"
#include "zarn/api_state.h"
#include "zarn/error_maps.h"
#include "zarn/ini_config.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/qv600_services.h"
#include "zarn/qv800.h"
#include "zarn/statistics.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// The caller's flag (ZARNSetFlag), cleared by ZARNExit; nothing in the API reads it.
bool g_zarnFlag = false;
std::string g_dllPath;

bool MethodIsKr() {
  return TableParamString(param::kMicrMethod).rfind("KR", 0) == 0;
}

// Identifies the connected scanner: the type (up to 5 tries), then the serial-number read that applies the
// model's settings and sets the type code. Not negative on success.
int Identify(int* model, int* family) {
  int r = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    r = QV600GetScannerType(model, family);
    if (r >= 0) break;
    platform::Sleep(1);
  }
  if (r < 0) return r;
  char serial[kIdentityBlockSize] = {};
  int documents = 0, minutes = 0;
  const int typeCode = QV600GetScannerSerialNumber(serial, sizeof serial, &documents, &minutes);
  return typeCode < 0 ? typeCode : r;
}

// The MICR font of the API INI file when kMicrFont is unset (0): 1 (E13B) or another value.
int IniMicrFont(const char* ini) {
  int v = platform::GetPrivateProfileIntA("ACQ. SETUP", "MICR: font", 65535, ini);
  if (v == 65535) v = platform::GetPrivateProfileIntA("ACQ. SETUP", "MICR: Font", 65535, ini);
  if (v == 65535) v = platform::GetPrivateProfileIntA("Setup", "MICR: Font", 1, ini);
  return v;
}

struct Qv600Start {
  int connection;      // the last connection result
  int identification;  // negative: identification failed and the connection is closed
};

// Connects, identifies the scanner and applies the MICR-method rules, reconnecting when the method
// changes. The fallback start switches to "KWL" without reading the INI font and stops at a failed
// reconnection, so it never reports success without a connection.
Qv600Start StartQv600Line(ApiState& api, bool fallback) {
  Qv600Start start{funcQV600Init(api.zarnIniPath.c_str(), api.zarnCfgPath.c_str()), 0};
  if (start.connection < 0) return start;
  int identified = 0, family = 0;
  start.identification = Identify(&identified, &family);
  if (start.identification < 0) {
    funcQV600Exit();
    return start;
  }
  // The QV600 and QV605 deliver no magnetic samples for the template decoder: "KR" falls back to "KWL".
  if (MethodIsKr() && (identified == model::kQv600 || identified == model::kQv605)) {
    funcTableSetParamString(param::kMicrMethod, "KWL");
    start.connection = Qv600Reconnect();
    if (fallback && start.connection < 0) return start;
  }
  if (MethodIsKr() && funcTableGetParam(param::kMicrFont) == 0) {
    if (!fallback && IniMicrFont(api.zarnIniPath.c_str()) == 1) {
      ZARNSetParam(param::kMicrFont, 1);
    } else {
      funcTableSetParamString(param::kMicrMethod, "KWL");
      start.connection = Qv600Reconnect();
    }
  }
  return start;
}

// Loads the parameters, checks the scanner's status and starts the services; 1 or a failure.
int FinishQv600Start(ApiState& api, ScsiIds& ids) {
  int r = funcQV800GetIniFile(api.zarnIniPath.c_str(), api.zarnCfgPath.c_str(), &ids);
  if (r < 0) return r;
  TraceAt(2, "After funcQV800GetIniFile");
  r = ZarnStatus();
  if (r < 0) {
    api.scannerFamily = kScannerMissing;
    return r;
  }
  if (funcTableGetParam(param::kStatistics) != 0) {
    r = Statistics().Init(api.scannerFamily);
    if (r < 0) return r;
  }
  r = Manager().Init();
  TraceAt(2, "FerloInit => %d", r);
  api.zarnInitialised = true;
  return 1;
}

}  // namespace

int ZARNInit() {
  return ApiFrame("ZARNInit", [&] {
    TraceAt(1, "ZARNInit Version %d", kApiVersion);
    ApiState& api = Api();
    if (api.zarnInitialised) return kAlreadyInitialised;
    // The parameter code reaches the back-ends through their hooks, and the QV600 line's printers through
    // their install point, from the first INI load on.
    BindBackends();
    InstallEndorsementPrinters();
    int adapter = 0, target = 0;
    api.zarnIniPath = TableParamString(param::kIniPath);
    api.zarnCfgPath = TableParamString(param::kCfgPath);
    g_dllPath = TableParamString(param::kDllPath);
    if (api.zarnIniPath != "NOINI" && !FindIniFile(api.zarnIniPath)) return kNoIniFile;
    funcTableSetParamString(param::kIniPath, api.zarnIniPath.c_str());
    TraceAt(2, "ini %s", api.zarnIniPath.c_str());
    TraceAt(2, "Cfg %s", api.zarnCfgPath.c_str());
    TraceAt(2, "DLL %s", g_dllPath.c_str());
    const int adapters = funcReadScannerConfig(api.zarnIniPath.c_str(), api.zarnCfgPath.c_str(),
                                               &api.scannerFamily, &adapter, &target);
    if (adapters < 0) return adapters;
    TraceAt(2, "iNumAdapters %d, iScannerType %d", adapters, api.scannerFamily);
    ScsiIds ids;

    if (IsQv600Line(api.scannerFamily)) {
      const Qv600Start start = StartQv600Line(api, false);
      if (start.identification < 0) return start.identification;
      TraceAt(2, "After funcQV600Init");
      if (start.connection >= 0) return FinishQv600Start(api, ids);
    }

    api.scannerFamily = kScannerMissing;
    TraceAt(1, "Before funcLoadQV8DLL");
    g_dllPath = TableParamString(param::kDllPath);
    const int loaded = Qv800().Load(kFamilyQv800, g_dllPath.c_str());
    TraceAt(2, "After funcLoadQV8DLL");
    if (loaded >= 0) {
      api.scannerFamily = Qv800().GetScsiInfo(adapter, target);
      TraceAt(2, "After funcGetSCSIInfo %d", api.scannerFamily);
      if (api.scannerFamily <= 0) {
        TraceAt(2, "UnknownScanner Type");
        bool searching = true;
        for (int a = 0; a < adapters && searching; ++a) {
          for (int t = 0; t < 8 && searching; ++t) {
            const int f = Qv800().GetScsiInfo(a, t);
            api.scannerFamily = f;
            TraceAt(2, "funcGetSCSIInfo(%d,%d) => %d", a, t, f);
            if (f == kFamilyQv800 || f == kFamilyQv800b || f == kFamilyQv800c || f == 3 || f == 2) {
              adapter = a;
              target = t;
              searching = f == 3 || f == 2;
            }
          }
        }
      }
      TraceAt(2, "Before funcZARNSetAdapterTarget");
      funcZARNSetAdapterTarget(api.zarnIniPath.c_str(), adapter, target);
      api.scannerFamily = Qv800().GetScsiInfo(adapter, target);
      TraceAt(2, "After funcGetSCSIInfo");
    }
    TraceAt(1, "Mid iScannerType %d", api.scannerFamily);

    if (api.scannerFamily < 0) {
      const Qv600Start start = StartQv600Line(api, true);
      if (start.identification < 0) return start.identification;
      if (start.connection < 0) return kScannerMissing;
      api.scannerFamily = kFamilyQv600;
      return FinishQv600Start(api, ids);
    }

    if (funcTableSetParam(param::kScsiAdapterId, adapter) < 0 ||
        funcTableSetParam(param::kScsiTargetId, target) < 0)
      return kBadParameter552;
    if (int r = funcQV800GetIniFile(api.zarnIniPath.c_str(), api.zarnCfgPath.c_str(), &ids); r < 0) return r;
    if (funcTableGetParam(param::kStatistics) != 0) {
      if (int r = Statistics().Init(api.scannerFamily); r < 0) return r;
    }
    Manager().Init();
    api.zarnInitialised = true;
    const int f = api.scannerFamily;
    if (f == 10 || f == kFamilyQv800 || f == kFamilyQv800b || f == kFamilyQv800c)
      ZARNSetParamString(param::kMicrMethod, "KWL");
    TraceAt(1, "Leaving ZARNInit");
    return 1;
  });
}

int ZARNInitPath(const char* dllPath, const char* iniPath, const char* cfgPath) {
  return ApiFrame("ZARNInitPath", [&] {
    TraceAt(1, "ZARNInitPath Called");
    auto store = [](int id, const char* text) {
      if (text == nullptr) return;
      const size_t n = std::strlen(text);
      if (n >= 1 && n <= 256) funcTableSetParamString(id, text);
    };
    store(param::kIniPath, iniPath);
    store(param::kCfgPath, cfgPath);
    store(param::kDllPath, dllPath);
    return ZARNInit();
  });
}

int ZARNExit() {
  return ApiFrame("ZARNExit", [&] {
    TraceAt(1, "ZARNExit Called");
    ApiState& api = Api();
    if (!api.zarnInitialised) return kInitScannerError;
    // A QV840 sorting from its input pocket is left set to the first pocket.
    if (ScannerHas(ModelTrait::kPockets) && funcTableGetParam(param::kSorter) == 1 &&
        funcTableGetParam(param::kSorterInput) == 1) {
      TraceAt(1, "Before VEKSetPocket");
      VEKSetPocket(0);
      TraceAt(1, "after VEKSetPocket");
    }
    TraceAt(1, "before funcQV600Disable()");
    TraceAt(1, "before VEKScanReleaseMemory");
    VEKScanReleaseMemory();
    // A failed save is reported, but the API still closes: returning with the back-end open would leave
    // the caller able neither to exit nor to start again.
    int saveResult = 0;
    if (funcTableGetParam(param::kStatistics) != 0)
      saveResult = std::min(Statistics().Save(api.scannerFamily), 0);
    TraceAt(1, "before FerloExit()");
    Manager().Exit();
    TraceAt(1, "after FerloExit()");
    TraceAt(1, "before funcQV600Exit()");
    if (IsQv600Line(api.scannerFamily)) funcQV600Exit();
    TraceAt(1, "before QVCloseScan()");
    if (IsQv800Line(api.scannerFamily)) {
      if (int r = Qv800().CloseScan(); r != 0) return funcConvertStatus(r);
    }
    TraceAt(1, "before funcUnLoadQV8DLL");
    const int result = Qv800().Unload(3);
    api.zarnInitialised = false;
    g_zarnFlag = false;
    TraceAt(1, "ZARNExit -- done");
    funcWriteApiLog("EXIT");
    return saveResult < 0 ? saveResult : result;
  });
}

int ZarnStatus() {
  return ApiFrame("ZarnStatus", [&] {
    TraceAt(1, "ZarnStatus Called");
    const int family = Api().scannerFamily;
    int r = kZarnNotInitialised;
    if (IsQv800Line(family)) {
      r = funcQV800CheckStatus();
    } else if (IsQv600Line(family)) {
      r = funcQV600Status();
    }
    TraceAt(2, "ZarnStatus %d", r);
    return r;
  });
}

int ZARNSetFlag(int value) {
  return ApiFrame("ZARNSetFlag", [&] {
    g_zarnFlag = value == 1;
    return 1;
  });
}

void ResetLifecycleForTests() {
  g_zarnFlag = false;
  ForgetFoundScsiScanner();
  g_dllPath.clear();
  InstallQv800Line(nullptr);
  InstallScannerStatistics(nullptr);
  InstallScannerManager(nullptr);
  SetInfoBoxHook(nullptr);
  SetMessageBeepHook(nullptr);
}

}  // namespace zarn
