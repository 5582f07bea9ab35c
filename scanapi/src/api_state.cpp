// The shared module state of the API.
#include "zarn/api_state.h"

namespace zarn {

// The function-local static is built on first use, with thread-safe initialisation, so callers
// from other static initialisers still get a constructed state.
ApiState& Api() {
  static ApiState state;
  return state;
}

bool IsQv600Line(int family) {
  return family == kFamilyQv600 || family == kFamilyRm70;
}
bool IsQv800Line(int family) {
  return family == kFamilyQv800 || family == kFamilyQv800b || family == kFamilyQv800c;
}
bool ScannerHas(ModelTrait trait) {
  return ModelHas(Api().scannerModel, trait);
}

// A family of -1 marks that no scanner is identified yet. The QV8 file names return to the current
// folder.
void ResetApiState() {
  ApiState& s = Api();
  s.scannerFamily = -1;
  s.scannerModel = model::kBeforeIdentification;
  s.zarnInitialised = false;
  s.zarnIniPath.clear();
  s.zarnCfgPath.clear();
  s.readIniPath.clear();
  s.qv8TmpFile = ".\\QV8CFG.TMP";
  s.qv8CfgFile = ".\\QV8CFG.CFG";
  s.reloadPending = false;
}

}  // namespace zarn
