// The install point of the analysis services and the default answers.
#include "analysis/services.h"

#include "platform/service_slot.h"
#include "zarnbase/status.h"

namespace analysis {

namespace {
// Declared before gSlot so that gSlot can be built from it; it is the answer that CurrentServices
// gives until something else is installed.
DefaultServices gDefault;
// With constinit the slot is set at compile time, so code that runs during other static
// initialisation sees it ready whatever the order of the translation units.
constinit platform::ServiceSlot<Services> gSlot{gDefault};
}  // namespace

Services& CurrentServices() {
  return gSlot.Current();
}

void InstallServices(Services* services) {
  gSlot.Install(services);
}

// Exchange installs the given services and hands back the displaced ones, which the destructor
// restores; nested scopes must end in reverse order to unwind correctly.
ScopedServices::ScopedServices(Services& services) : previous_(gSlot.Exchange(&services)) {}

ScopedServices::~ScopedServices() {
  gSlot.Install(previous_);
}

// The defaults are neutral: every parameter reads 0, tracing is off, log text is dropped, and the
// scanner reports itself missing with a cleared inquiry.
int32_t DefaultServices::funcTableGetParam(int32_t) {
  return 0;
}
int32_t DefaultServices::iApiTraceLevel() {
  return 0;
}
void DefaultServices::funcLogMessage(std::string_view) {}
void DefaultServices::funcWriteApiLog(std::string_view) {}
void DefaultServices::funcWriteLocalApiLog(std::string_view) {}
int32_t DefaultServices::QV600GetScannerInfo(ScannerInquiry& inquiry, bool) {
  inquiry = ScannerInquiry{};
  return zarn::kScannerMissing;
}
std::string DefaultServices::QV600GetScannerSerialNumber() {
  return {};
}

}  // namespace analysis
