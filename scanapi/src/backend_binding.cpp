// The back-ends' implementation of the parameter code's hooks: the QV600 back-end's driver file, MICR set-up,
// disabling, restart and status check, and the QV800 library's configuration calls.
#include "zarn/api_state.h"
#include "zarn/backend_hooks.h"
#include "zarn/lifecycle.h"
#include "zarn/qv600.h"
#include "zarn/qv600_services.h"
#include "zarn/qv800.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

class BoundHooks final : public BackendHooks {
 public:
  int RewriteQv600DriverFile() override { return funcKWLWriteIniFileQV600(Api().qv8TmpFile.c_str()); }
  int Qv600SetMicrConfig(int id, int value) override { return funcQV600SetMicrConfig(nullptr, id, value); }
  int Qv600Disable() override { return funcQV600Disable(); }
  void Qv600Restart() override { Qv600Reconnect(); }
  int Qv600StatusCheck() override { return funcQV600StatusCheck(); }
  int Qv800Init(const char* tmpFile, const char* cfgFile, int target, int adapter) override {
    const int32_t r =
        qv8::QVInit(tmpFile, cfgFile, static_cast<uint16_t>(target), static_cast<uint16_t>(adapter));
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
    return InstalledQv600Printers().PrintString(text, value, flag);
  }
  static int InstalledPrintBmp(const char* file, int value, int flag) {
    return InstalledQv600Printers().PrintBmp(file, value, flag);
  }
};
BoundHooks g_boundHooks;

}  // namespace

void BindBackends() {
  InstallBackendHooks(&g_boundHooks);
}

}  // namespace zarn
