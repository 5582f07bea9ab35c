// Event raising shared by every model.
#include "device/device_model.h"

#include <optional>

#include "app/log.h"

namespace qv6 {

void DeviceModel::RaiseEvent(int event, intptr_t value, const char* text) {
  g_Log.Write(kLogEvent, text);
  // Until BindEvents gives the model a table, an event is only logged.
  if (events_ == nullptr) return;
  // Scoped for the delivery, so the host's time in the callback does not count toward the bound of
  // the held calls.
  HeldEnable::Callback running(hold_);
  std::optional<uint64_t> posted;
  events_->Deliver(event, value, &posted);
  // A status change delivered as a posted message makes held calls wait until the events thread
  // handles it (see FailOverdueHeldCalls).
  if (event == QV6_EVENT_STATUS && posted) hold_.AwaitStatusMessage(events_->thread(), *posted);
}

void DeviceModel::LogRefusedOverUntaken(const char* call) const {
  g_Log.WriteFormatted(kLogEvent, "%s: the document of the last feed is not fetched\n", call);
}

void DeviceModel::LogRefusedOverFailedFetch(const char* call) const {
  g_Log.WriteFormatted(kLogEvent, "%s: a fetch of the last feed's document failed, its error is not read\n",
                       call);
}

}  // namespace qv6
