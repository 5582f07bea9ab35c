/*
 * Holds one process-wide diagnostics host pointer in an atomic, starting null, so any thread may
 * set or read it.
 */
#include "platform/diagnostics_host.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<DiagnosticsHost*> g_host{nullptr};
}  // namespace

void SetDiagnosticsHost(DiagnosticsHost* host) {
  g_host.store(host);
}

DiagnosticsHost* GetDiagnosticsHost() {
  return g_host.load();
}

}  // namespace platform
