// The install point of the image operations' services and the default answers.
#include "imaging/services.h"

#include <atomic>

namespace imaging {

namespace {
DefaultServices gDefault;
// Operations on other threads (endorsement, the scan loop) read it while the API thread installs.
std::atomic<Services*> gInstalled{nullptr};
}  // namespace

Services& CurrentServices() {
  Services* s = gInstalled.load(std::memory_order_acquire);
  return s != nullptr ? *s : gDefault;
}

void InstallServices(Services* services) {
  gInstalled.store(services, std::memory_order_release);
}

ScopedServices::ScopedServices(Services& services)
    : previous_(gInstalled.exchange(&services, std::memory_order_acq_rel)) {}

ScopedServices::~ScopedServices() {
  gInstalled.store(previous_, std::memory_order_release);
}

int DefaultServices::funcTableGetParam(int) {
  return 0;
}
int DefaultServices::KelvoJpeg() {
  return 0;
}

}  // namespace imaging
