// The install point of the image operations' services and the default answers.
#include "imaging/services.h"

#include "platform/service_slot.h"

namespace imaging {

namespace {
DefaultServices gDefault;
constinit platform::ServiceSlot<Services> gSlot{gDefault};
}  // namespace

Services& CurrentServices() {
  return gSlot.Current();
}

void InstallServices(Services* services) {
  gSlot.Install(services);
}

ScopedServices::ScopedServices(Services& services) : previous_(gSlot.Exchange(&services)) {}

ScopedServices::~ScopedServices() {
  gSlot.Install(previous_);
}

int DefaultServices::funcTableGetParam(int) {
  return 0;
}
int DefaultServices::KelvoJpeg() {
  return 0;
}

}  // namespace imaging
