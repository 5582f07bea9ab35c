// Event raising shared by every model.
#include "device/device_model.h"

#include "app/log.h"

namespace qv6 {

void DeviceModel::RaiseEvent(int event, intptr_t value, const char* text) {
  g_Log.Write(kLogEvent, text);
  if (events_ == nullptr) return;
  HeldEnable::Callback running(hold_);
  events_->Deliver(event, value);
}

void DeviceModel::LogRefusedOverUntaken(const char* call) const {
  g_Log.WriteFormatted(kLogEvent, "%s: the document of the last feed is not fetched\n", call);
}

void DeviceModel::LogRefusedOverFailedFetch(const char* call) const {
  g_Log.WriteFormatted(kLogEvent, "%s: a fetch of the last feed's document failed, its error is not read\n",
                       call);
}

}  // namespace qv6
