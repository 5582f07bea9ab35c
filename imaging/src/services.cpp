// The install point of the image operations' services and the default answers.
#include "imaging/services.h"

#include "platform/service_slot.h"

namespace imaging {

namespace {

// The default: every parameter and the JPEG setting 0.
class DefaultServices final : public Services {
 public:
  int funcTableGetParam(int) override { return 0; }
  int KelvoJpeg() override { return 0; }
};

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

}  // namespace imaging
