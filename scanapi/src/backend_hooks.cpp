// The unbound defaults of the back-end hooks and their install point.
#include "zarn/backend_hooks.h"

#include "platform/service_slot.h"
#include "zarnbase/status.h"

namespace zarn {

// The unbound defaults of these three report success without doing anything, so parameter code can
// run before BindBackends.
int BackendHooks::RewriteQv600DriverFile() {
  return 0;
}
int BackendHooks::Qv600SetMicrConfig(int, int) {
  return 0;
}
int BackendHooks::Qv600Disable() {
  return 0;
}
void BackendHooks::Qv600Restart() {}
// While unbound, the status check reports the scanner as missing.
int BackendHooks::Qv600StatusCheck() {
  return kScannerMissing;
}
// The QV800 defaults answer kQv800NotInitialised, the same code BoundHooks maps the library's
// unbound answer to.
int BackendHooks::Qv800Init(const char*, const char*, int, int) {
  return kQv800NotInitialised;
}
int BackendHooks::Qv800ClearErrors() {
  return kQv800NotInitialised;
}
int BackendHooks::Qv800SetConfig(int) {
  return kQv800NotInitialised;
}
int BackendHooks::Qv800GetScsiInfo(uint8_t*, uint8_t*) {
  return kQv800NotInitialised;
}
int BackendHooks::Qv800SetPrint(int, int, const char*) {
  return kQv800NotInitialised;
}

namespace {
BackendHooks g_unbound;
// The slot starts on the unbound defaults defined just above it.
constinit platform::ServiceSlot<BackendHooks> g_hooks{g_unbound};
}  // namespace

BackendHooks& Backend() {
  return g_hooks.Current();
}
void InstallBackendHooks(BackendHooks* hooks) {
  g_hooks.Install(hooks);
}

}  // namespace zarn
