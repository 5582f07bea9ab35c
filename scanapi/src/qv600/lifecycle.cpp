// Start and shut-down of the Zarn API.
#include "zarn/lifecycle.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/service_slot.h"
#include "zarn/analysis.h"
#include "zarn/api_state.h"
#include "zarn/backend_hooks.h"
#include "zarn/error_maps.h"
#include "zarn/ferlo.h"
#include "zarn/ini_config.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/qv600_services.h"
#include "zarn/qv800.h"
#include "zarn/scan.h"
#include "zarn/scanner_info.h"
#include "zarn/statistics.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {

// The default line is the QV800 back-end over its outside library.
int Qv800Line::Load(int kind, const char* dllPath) {
  return funcLoadQV8DLL(kind, dllPath);
}
int Qv800Line::GetScsiInfo(int adapter, int target) {
  return funcGetSCSIInfo(static_cast<uint8_t>(adapter), static_cast<uint8_t>(target));
}
int Qv800Line::CloseScan() {
  // Closing is done at most once per open scan: the flag is cleared before the library call, so a
  // second call returns 0 without reaching the library, and an unbound library also counts as a
  // clean close.
  Qv800State& st = Qv8State();
  if (!st.scanOpen) return 0;
  st.scanOpen = false;
  const int32_t r = qv8::QVCloseScan();
  return r == kQv8NotBound ? 0 : r;
}
int Qv800Line::Unload(int which) {
  return funcUnLoadQV8DLL(which);
}
// The default statistics service does nothing: Init and Save report 0 and the Error and Image
// counters ignore their argument.
int ScannerStatistics::Init(int) {
  return 0;
}
int ScannerStatistics::Save(int) {
  return 0;
}
void ScannerStatistics::Error(int) {}
void ScannerStatistics::Image(int) {}
// The default manager does nothing: Init reports 0 and Exit has no effect.
int ScannerManager::Init() {
  return 0;
}
void ScannerManager::Exit() {}

namespace {

constexpr size_t kPathMax = 255;

Qv800Line g_qv800Unbound;
// Current() gives the line installed through InstallQv800Line; g_qv800Unbound is the line the slot
// starts with.
constinit platform::ServiceSlot<Qv800Line> g_qv800{g_qv800Unbound};
// Null: the statistics file service.
std::atomic<ScannerStatistics*> g_statistics{nullptr};
// Null: the scanner-manager client.
std::atomic<ScannerManager*> g_manager{nullptr};
// A null hook makes ShowInfoBox a no-op; the beep hook below works the same way for
// ApiMessageBeep.
std::atomic<InfoBoxHook> g_infoBox{nullptr};
std::atomic<MessageBeepHook> g_beep{nullptr};
// Set only by ZARNSetFlag; ZARNExit and the test reset clear it.
bool g_zarnFlag = false;
// Holds the identity from the last successful funcFindSCSIScanner; it is reset before each fill so
// no field from an earlier scanner survives.
ScsiIdentity g_foundScsi;
std::string g_dllPath;

std::string StringParam(int id) {
  const char* p = funcTableGetParamString(id);
  // A null table entry becomes the empty string, so callers can always use string operations.
  return p != nullptr ? p : "";
}

bool MethodIsKr() {
  // rfind at position 0 is a prefix test: "KR" and any method starting with it match, while "KWL"
  // and an empty method do not.
  return StringParam(param::kMicrMethod).rfind("KR", 0) == 0;
}

bool Opens(const std::string& candidate) {
  // Paths longer than kPathMax (255) or empty are refused without touching the file system, which
  // also skips the Windows candidate when the folder lookup failed.
  if (candidate.empty() || candidate.size() > kPathMax) return false;
  // Opening for reading is the existence test; the handle is closed at once.
  std::FILE* f = platform::OpenFile(candidate, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The API INI file: the given path, then "zarnscan.ini" in the Windows folder, the current folder, bare.
bool FindIniFile(std::string& path) {
  std::string windows;
  char buf[4096] = {};
  const uint32_t n = platform::GetWindowsDirectoryA(buf, sizeof buf);
  // Zero means the lookup failed, and a value of at least the buffer size means the folder name
  // did not fit; either way the Windows candidate stays empty and is refused by Opens.
  if (n > 0 && n < sizeof buf) {
    windows = buf;
    if (windows.back() != '\\') windows += '\\';
    windows += "zarnscan.ini";
  }
  // The caller's path is tried first and is replaced only when some candidate opens; on failure it
  // keeps its old value.
  for (const std::string& candidate :
       {path, windows, std::string(".\\zarnscan.ini"), std::string("zarnscan.ini")}) {
    if (Opens(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

// Identifies the connected scanner: the type (up to 5 tries), then the serial-number read that applies the
// model's settings and sets the type code. Not negative on success.
int Identify(int* model, int* family) {
  int r = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The type query is retried with a short pause up to five times; only the last result counts.
    r = QV600GetScannerType(model, family);
    if (r >= 0) break;
    platform::Sleep(1);
  }
  if (r < 0) return r;
  char serial[kIdentityBlockSize] = {};
  int documents = 0, minutes = 0;
  const int typeCode = QV600GetScannerSerialNumber(serial, sizeof serial, &documents, &minutes);
  // The serial-number result matters only when it fails; otherwise the type query's result is
  // returned.
  return typeCode < 0 ? typeCode : r;
}

int Reconnect(const ApiState& api) {
  // The back-end is closed before it is started again with the same INI and configuration paths,
  // so a changed MICR method takes effect.
  funcQV600Exit();
  return funcQV600Init(api.zarnIniPath.c_str(), api.zarnCfgPath.c_str());
}

// The MICR font of the API INI file when parameter 2 is unset: 1 (E13B) or another value.
int IniMicrFont(const char* ini) {
  // The sentinel 65535 stands for an absent key, so the lookup moves on to the capitalised key and
  // then to the "Setup" section, whose default is 1; a file with none of these keys gives 1.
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
  // Identification starts at 0, so a failed connection is told apart from a failed identification
  // by its sign alone.
  Qv600Start start{funcQV600Init(api.zarnIniPath.c_str(), api.zarnCfgPath.c_str()), 0};
  if (start.connection < 0) return start;
  int model = 0, family = 0;
  start.identification = Identify(&model, &family);
  if (start.identification < 0) {
    funcQV600Exit();
    return start;
  }
  // Models 200 and 205 do not keep a "KR" method: it is switched to "KWL" and the back-end
  // restarted.
  if (MethodIsKr() && (model == 200 || model == 205)) {
    funcTableSetParamString(param::kMicrMethod, "KWL");
    start.connection = Reconnect(api);
    // In the first start a failed reconnection is not returned here, but the method is now "KWL",
    // so the next block is skipped and ZARNInit sees the negative connection and tries the QV800
    // line.
    if (fallback && start.connection < 0) return start;
  }
  if (MethodIsKr() && funcTableGetParam(param::kMicrFont) == 0) {
    // The first start keeps "KR" only when the INI names font 1 and then sets parameter 2 to it;
    // otherwise, and always in the fallback, the method becomes "KWL" with a restart.
    if (!fallback && IniMicrFont(api.zarnIniPath.c_str()) == 1) {
      ZARNSetParam(param::kMicrFont, 1);
    } else {
      funcTableSetParamString(param::kMicrMethod, "KWL");
      start.connection = Reconnect(api);
    }
  }
  return start;
}

// Loads the parameters, checks the scanner's status and starts the services; 1 or a failure.
int FinishQv600Start(ApiState& api, ScsiIds& ids) {
  int r = funcQV800GetIniFile(api.zarnIniPath.c_str(), api.zarnCfgPath.c_str(), &ids);
  if (r < 0) return r;
  TraceAt(2, "After funcQV800GetIniFile");
  // ZarnStatus chooses its check by scannerFamily, so it works here although the API is not yet
  // marked initialised.
  r = ZarnStatus();
  if (r < 0) {
    api.scannerFamily = kScannerMissing;
    return r;
  }
  if (funcTableGetParam(param::kStatistics) != 0) {
    r = Statistics().Init(api.scannerFamily);
    if (r < 0) return r;
  }
  // The manager's result is traced only; it never stops the start.
  r = Manager().Init();
  TraceAt(2, "FerloInit => %d", r);
  // The flag is set only after the parameters, status and statistics all succeeded, so any earlier
  // failure leaves ZARNInit callable again.
  api.zarnInitialised = true;
  return 1;
}

class Qv600Hooks final : public BackendHooks {
 public:
  // The driver INI is written to the temporary file named from the configuration folder by
  // funcReadScannerConfig.
  int RewriteQv600DriverFile() override { return funcKWLWriteIniFileQV600(Api().qv8TmpFile.c_str()); }
  int Qv600SetMicrConfig(int id, int value) override { return funcQV600SetMicrConfig(nullptr, id, value); }
  int Qv600Disable() override { return funcQV600Disable(); }
  void Qv600Restart() override { Reconnect(Api()); }
  int Qv600StatusCheck() override { return funcQV600StatusCheck(); }
  int Qv800Init(const char* tmpFile, const char* cfgFile, int target, int adapter) override {
    const int32_t r =
        qv8::QVInit(tmpFile, cfgFile, static_cast<uint16_t>(target), static_cast<uint16_t>(adapter));
    // An unbound QV800 library is reported as kQv800NotInitialised rather than as its own code;
    // the next two hooks map it the same way.
    return r == kQv8NotBound ? kQv800NotInitialised : r;
  }
  int Qv800ClearErrors() override {
    const int32_t r = qv8::QVClearErrors();
    return r == kQv8NotBound ? kQv800NotInitialised : r;
  }
  int Qv800SetConfig(int value) override {
    const int32_t r = qv8::QVSetConfig(static_cast<uint16_t>(value));
    return r == kQv8NotBound ? kQv800NotInitialised : r;
  }
  int Qv800GetScsiInfo(uint8_t* adapter, uint8_t* target) override {
    // A null adapter or target pointer is read as 0.
    return funcGetSCSIInfo(adapter != nullptr ? *adapter : 0, target != nullptr ? *target : 0);
  }
  // The INI reader's closing print set-up is refused (-124) while ZARNInit runs, as the API's own call is, so
  // a start keeps the configured print mode. After start the QV600 line prints through the printers its
  // back-end installed.
  int Qv800SetPrint(int kind, int value, const char* text) override {
    if (!Api().zarnInitialised) return kZarnNotInitialised;
    return zarn::Qv800SetPrint(kind, value, text, &InstalledPrintString, &InstalledPrintBmp);
  }

 private:
  static int InstalledPrintString(const char* text, int value, int flag) {
    // These adapters give the print set-up plain function pointers that reach the printers
    // installed for the QV600 line.
    return InstalledQv600Printers().PrintString(text, value, flag);
  }
  static int InstalledPrintBmp(const char* file, int value, int flag) {
    return InstalledQv600Printers().PrintBmp(file, value, flag);
  }
};
// One static instance serves as the back-end hooks for the whole process; InstallQv600Hooks hands
// out its address.
Qv600Hooks g_qv600Hooks;

}  // namespace

void InstallQv800Line(Qv800Line* line) {
  g_qv800.Install(line);
}
void InstallScannerStatistics(ScannerStatistics* s) {
  g_statistics.store(s);
}
void InstallScannerManager(ScannerManager* m) {
  g_manager.store(m);
}
Qv800Line& Qv800() {
  return g_qv800.Current();
}
ScannerStatistics& Statistics() {
  ScannerStatistics* s = g_statistics.load();
  // Without an installed service the default StatisticsService is used; Manager below falls back
  // to FerloService the same way.
  return s != nullptr ? *s : StatisticsService();
}
ScannerManager& Manager() {
  ScannerManager* m = g_manager.load();
  return m != nullptr ? *m : FerloService();
}
void InstallQv600Hooks() {
  InstallBackendHooks(&g_qv600Hooks);
}

void SetInfoBoxHook(InfoBoxHook hook) {
  g_infoBox.store(hook);
}
void ShowInfoBox(const char* caption, const char* text) {
  // The hook is loaded once, so a hook replaced concurrently is either called whole or not at all.
  if (InfoBoxHook hook = g_infoBox.load()) hook(caption, text);
}
void SetMessageBeepHook(MessageBeepHook hook) {
  g_beep.store(hook);
}
void ApiMessageBeep(uint32_t type) {
  if (MessageBeepHook hook = g_beep.load()) hook(type);
}

int funcReadScannerConfig(const char* iniPath, const char* cfgPath, int* family, int* adapter, int* target) {
  ApiState& api = Api();
  if (iniPath == nullptr) {
    api.readIniPath = StringParam(param::kIniPath);
  } else if (std::strlen(iniPath) >= 256) {
    api.readIniPath.assign(iniPath, kPathMax);
  } else if (iniPath[0] != '\0') {
    api.readIniPath = iniPath;
  }
  // The 11 leaves room for a backslash and the ten characters of "qv8cfg.tmp" within 256; a longer
  // or missing folder keeps the earlier file names.
  if (cfgPath != nullptr && cfgPath[0] != '\0' && std::strlen(cfgPath) + 11 < 256) {
    std::string dir = cfgPath;
    if (dir.back() != '\\') dir += '\\';
    api.qv8TmpFile = dir + "qv8cfg.tmp";
    api.qv8CfgFile = dir + "qv8cfg.cfg";
  }
  const int adapterId = platform::GetPrivateProfileIntA("SCSI", "Adapter ID", 0, iniPath);
  const int targetId = platform::GetPrivateProfileIntA("SCSI", "Target ID", 2, iniPath);
  const int adapters = platform::GetPrivateProfileIntA("SCSI", "Adapters", 4, iniPath);
  // A scanner-type parameter naming neither supported family is replaced by the INI's "SCANNER"
  // Type, which defaults to 400.
  int f = std::atoi(StringParam(param::kScannerType).c_str());
  if (f != kFamilyQv600 && f != kFamilyQv800)
    f = platform::GetPrivateProfileIntA("SCANNER", "Type", 400, iniPath);
  if (family != nullptr) *family = f;
  ZARNSetParam(param::kScsiAdapters, adapters);
  ZARNSetParam(param::kScsiAdapterId, adapterId);
  ZARNSetParam(param::kScsiTargetId, targetId);
  // Only the low byte is passed back, so an adapter ID of 258 gives 2; the parameters above keep
  // the full value.
  if (adapter != nullptr) *adapter = adapterId & 0xFF;
  if (target != nullptr) *target = targetId & 0xFF;
  // The adapter count, 4 when the INI has none, is the result; callers treat a negative value as
  // failure.
  return adapters;
}

int funcReadScannerConfigDefault() {
  int family = 0, adapter = 0, target = 0;
  // With null paths the INI path comes from its parameter and the configuration file names stay as
  // they were.
  return funcReadScannerConfig(nullptr, nullptr, &family, &adapter, &target);
}

int funcFindSCSIScanner(int, uint8_t* adapter, uint8_t* target) {
  ApiState& api = Api();
  // The family is marked missing first, so every early exit below leaves no stale family behind.
  api.scannerFamily = kScannerMissing;
  const int adapters = funcTableGetParam(param::kScsiAdapters);
  uint8_t a = adapter != nullptr ? *adapter : 0;
  uint8_t t = target != nullptr ? *target : 0;
  // The given pair is probed only when the target is below 8 and the adapter below the configured
  // count.
  if (t < 8 && a < adapters) api.scannerFamily = Qv800().GetScsiInfo(a, t);
  // The bus walk is kept for a family of exactly -1, which the probes above never give.
  if (api.scannerFamily == -1) {
    for (int next = 0; next < adapters && next < 256; ++next) {
      for (int probe = 0; probe < 8; ++probe) {
        a = static_cast<uint8_t>(next);
        t = static_cast<uint8_t>(probe);
        api.scannerFamily = Qv800().GetScsiInfo(a, t);
      }
      if (api.scannerFamily != -1) break;
    }
  }
  // Any negative family, including one from the probe, ends the search as kScannerMissing.
  if (api.scannerFamily < 0) return kScannerMissing;
  uint8_t inquiry[kQv8InquirySize + 8] = {};
  // The inquiry call reads the adapter and target from the first two bytes of its buffer.
  inquiry[0] = a;
  inquiry[1] = t;
  if (const int32_t r = qv8::QVScsiIdGetInfo(inquiry); r != 0) {
    return r == kQv8NotBound ? kQv800NotInitialised : funcConvertStatus(r);
  }
  // The caller's adapter and target are updated only after the inquiry succeeded.
  if (adapter != nullptr) *adapter = a;
  if (target != nullptr) *target = t;
  ScsiIdentity& found = g_foundScsi;
  found = ScsiIdentity{};
  found.family = static_cast<int16_t>(api.scannerFamily);
  found.adapter = a;
  found.target = t;
  std::memcpy(found.vendor, inquiry + kQv8VendorOffset, sizeof found.vendor);
  std::memcpy(found.product, inquiry + kQv8ProductOffset, sizeof found.product);
  std::memcpy(found.revision, inquiry + kQv8ReleaseOffset, sizeof found.revision);
  // The result is the family found, with the inquiry's vendor, product and revision kept for
  // FoundScsiScanner.
  return api.scannerFamily;
}

const ScsiIdentity& FoundScsiScanner() {
  return g_foundScsi;
}

int ZARNInit() {
  return ApiFrame("ZARNInit", [&] {
    TraceAt(1, "ZARNInit Version %d", kApiVersion);
    ApiState& api = Api();
    // A second start without ZARNExit is refused and changes nothing.
    if (api.zarnInitialised) return kAlreadyInitialised;
    // The parameter code reaches the QV600 back-end through its hooks from the first INI load on.
    InstallQv600Hooks();
    int adapter = 0, target = 0;
    api.zarnIniPath = StringParam(param::kIniPath);
    api.zarnCfgPath = StringParam(param::kCfgPath);
    g_dllPath = StringParam(param::kDllPath);
    // "NOINI" skips the file search and is kept as the path; any other path must resolve through
    // FindIniFile.
    if (api.zarnIniPath != "NOINI" && !FindIniFile(api.zarnIniPath)) return kNoIniFile;
    // The resolved path is written back so later parameter reads see the file actually used.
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
      // A failed QV600 connection is not final: control falls through to the QV800 line below.
      if (start.connection >= 0) return FinishQv600Start(api, ids);
    }

    api.scannerFamily = kScannerMissing;
    TraceAt(1, "Before funcLoadQV8DLL");
    g_dllPath = StringParam(param::kDllPath);
    const int loaded = Qv800().Load(kFamilyQv800, g_dllPath.c_str());
    TraceAt(2, "After funcLoadQV8DLL");
    // When the library does not load, the family stays kScannerMissing and the QV600 fallback
    // below is tried.
    if (loaded >= 0) {
      api.scannerFamily = Qv800().GetScsiInfo(adapter, target);
      TraceAt(2, "After funcGetSCSIInfo %d", api.scannerFamily);
      // A non-positive family starts a full walk over every adapter and targets 0 to 7.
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
              // A QV800 family stops the walk, while family 3 or 2 records the pair and keeps
              // searching, so with two adapters a 2 at (0,1) is replaced by a QV800 at (1,3); with
              // no match the pair is unchanged and the family is the last probe's.
              searching = f == 3 || f == 2;
            }
          }
        }
      }
      TraceAt(2, "Before funcZARNSetAdapterTarget");
      funcZARNSetAdapterTarget(api.zarnIniPath.c_str(), adapter, target);
      // The chosen pair is probed again so the stored family matches the adapter and target just
      // saved.
      api.scannerFamily = Qv800().GetScsiInfo(adapter, target);
      TraceAt(2, "After funcGetSCSIInfo");
    }
    TraceAt(1, "Mid iScannerType %d", api.scannerFamily);

    if (api.scannerFamily < 0) {
      const Qv600Start start = StartQv600Line(api, true);
      if (start.identification < 0) return start.identification;
      // The fallback start reports a failed connection as a missing scanner and otherwise fixes
      // the family as QV600.
      if (start.connection < 0) return kScannerMissing;
      api.scannerFamily = kFamilyQv600;
      return FinishQv600Start(api, ids);
    }

    // The adapter ID is written before the target ID; a failure of either gives kBadParameter552.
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
    // Family 10 and the QV800 families always run with the "KWL" MICR method, whatever the INI
    // set.
    if (f == 10 || f == kFamilyQv800 || f == kFamilyQv800b || f == kFamilyQv800c)
      ZARNSetParamString(param::kMicrMethod, "KWL");
    TraceAt(1, "Leaving ZARNInit");
    return 1;
  });
}

int ZARNInitPath(const char* dllPath, const char* iniPath, const char* cfgPath) {
  return ApiFrame("ZARNInitPath", [&] {
    TraceAt(1, "ZARNInitPath Called");
    // Only non-null strings of 1 to 256 characters replace a parameter; anything else leaves the
    // stored value for ZARNInit to use.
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
    // Exit without a successful start is refused with kInitScannerError.
    if (!api.zarnInitialised) return kInitScannerError;
    // A QV840 sorting from its input pocket is left set to the first pocket.
    if (api.scannerModel == 440 && funcTableGetParam(param::kSorter) == 1 &&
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
      // A failed scan close returns here, before the library is unloaded and with the API still
      // marked initialised.
      if (int r = Qv800().CloseScan(); r != 0) return funcConvertStatus(r);
    }
    TraceAt(1, "before funcUnLoadQV8DLL");
    const int result = Qv800().Unload(3);
    api.zarnInitialised = false;
    g_zarnFlag = false;
    TraceAt(1, "ZARNExit -- done");
    funcWriteApiLog("EXIT");
    // A failed statistics save takes precedence over the unload result.
    return saveResult < 0 ? saveResult : result;
  });
}

int ZarnStatus() {
  return ApiFrame("ZarnStatus", [&] {
    TraceAt(1, "ZarnStatus Called");
    const int family = Api().scannerFamily;
    // A family of neither line is reported as not initialised.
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

int ZARNSetParamString(int id, const char* text) {
  return ApiFrame("ZARNSetParamString", [&] {
    TraceAt(1, "ZARNSetParamString(%d,%s)", id, text != nullptr ? text : "");
    return funcTableSetParamString(id, text != nullptr ? text : "");
  });
}

char* ZARNGetParamString(int id) {
  return ApiFrameWith<char*>("ZARNGetParamString", nullptr, nullptr, [&] {
    TraceAt(1, "ZARNGetParamString(%d)", id);
    return funcTableGetParamString(id);
  });
}

// The path is ignored; if the target fails, the adapter ID already written stays changed.
int funcZARNSetAdapterTarget(const char*, int adapter, int target) {
  return ApiFrame("funcZARNSetAdapterTarget", [&] {
    if (funcTableSetParam(param::kScsiAdapterId, adapter) < 0) return kBadParameter552;
    if (funcTableSetParam(param::kScsiTargetId, target) < 0) return kBadParameter552;
    return 0;
  });
}

int ZARNDisplayScannerInfo() {
  return ApiFrame("ZARNDisplayScannerInfo", [&] {
    if (!Api().zarnInitialised) return kInitScannerError;
    // The stored IDs are cut to one byte for the info call.
    unsigned char adapter = static_cast<unsigned char>(ZARNGetParam(param::kScsiAdapterId));
    unsigned char target = static_cast<unsigned char>(ZARNGetParam(param::kScsiTargetId));
    // Each buffer has one byte more than its field for the terminating zero.
    char vendor[9] = {}, product[17] = {}, release[7] = {};
    // Each line shows its own box, the failures included.
    ZARNGetScannerInfo(&adapter, &target, vendor, product, release, 1);
    // The result is 1 whatever the info call returned.
    return 1;
  });
}

int ZARNSetFlag(int value) {
  return ApiFrame("ZARNSetFlag", [&] {
    // Only exactly 1 sets the flag; any other value, 2 included, clears it.
    g_zarnFlag = value == 1;
    return 1;
  });
}
bool ZarnFlag() {
  return g_zarnFlag;
}

int funcGetApiVersion() {
  return kApiVersion;
}
int funcGetApiDate(char* buffer, int size) {
  static constexpr char kDate[] = "2009:07:11";
  // The buffer must hold the whole constant including its terminator; the result is 10 whether or
  // not it was copied.
  if (buffer == nullptr || size < static_cast<int>(sizeof kDate)) return 10;
  std::memcpy(buffer, kDate, sizeof kDate);
  return 10;
}
int funcGetSupportedScanners() {
  return kSupportedScanners;
}

void ResetLifecycleForTests() {
  // Clears the file-level state and installs null services and hooks, so Statistics, Manager and
  // Qv800 fall back to their defaults and both hooks become no-ops; ApiState is not touched.
  g_zarnFlag = false;
  g_foundScsi = ScsiIdentity{};
  g_dllPath.clear();
  InstallQv800Line(nullptr);
  InstallScannerStatistics(nullptr);
  InstallScannerManager(nullptr);
  SetInfoBoxHook(nullptr);
  SetMessageBeepHook(nullptr);
}

}  // namespace zarn
