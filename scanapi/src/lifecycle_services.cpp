// The services the start and shut-down drive, with their stand-in defaults and install points: the QV800
// line over its outside library, the scanner statistics file and the scanner-manager client.
#include <atomic>
#include <cstdint>

#include "platform/service_slot.h"
#include "zarn/ferlo.h"
#include "zarn/lifecycle.h"
#include "zarn/qv800.h"
#include "zarn/statistics.h"

namespace zarn {

// The default line is the QV800 back-end over its outside library.
int Qv800Line::Load(int kind, const char* dllPath) {
  return funcLoadQV8DLL(kind, dllPath);
}
int Qv800Line::GetScsiInfo(int adapter, int target) {
  return funcGetSCSIInfo(static_cast<uint8_t>(adapter), static_cast<uint8_t>(target));
}
int Qv800Line::CloseScan() {
  Qv800State& st = Qv8State();
  if (!st.scanOpen) return 0;
  st.scanOpen = false;
  const int32_t r = qv8::QVCloseScan();
  return r == kQv8NotBound ? 0 : r;
}
int Qv800Line::Unload(int which) {
  return funcUnLoadQV8DLL(which);
}
int ScannerStatistics::Init(int) {
  return 0;
}
int ScannerStatistics::Save(int) {
  return 0;
}
void ScannerStatistics::Error(int) {}
void ScannerStatistics::Image(int) {}
int ScannerManager::Init() {
  return 0;
}
void ScannerManager::Exit() {}

namespace {

Qv800Line g_qv800Unbound;
constinit platform::ServiceSlot<Qv800Line> g_qv800{g_qv800Unbound};
// Null: the statistics file service.
std::atomic<ScannerStatistics*> g_statistics{nullptr};
// Null: the scanner-manager client.
std::atomic<ScannerManager*> g_manager{nullptr};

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
  return s != nullptr ? *s : StatisticsService();
}
ScannerManager& Manager() {
  ScannerManager* m = g_manager.load();
  return m != nullptr ? *m : FerloService();
}

}  // namespace zarn
