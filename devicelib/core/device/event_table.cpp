// Event delivery of one connection.
#include "device/event_table.h"

namespace qv6 {

// exchange swaps atomically, so a concurrent Set cannot lose the function handed back; an
// out-of-range event leaves the table unchanged.
bool EventTable::Set(int event, QV6EventCallback fn, QV6EventCallback* previous) {
  if (event < 0 || event >= kEvents) return false;
  QV6EventCallback old = functions_[event].exchange(fn);
  if (previous != nullptr) *previous = old;
  return true;
}

QV6EventCallback EventTable::Get(int event) const {
  // An out-of-range event yields nullptr, so delivery then only posts.
  return event >= 0 && event < kEvents ? functions_[event].load() : nullptr;
}

// mode_ is stored last, so a Deliver that loads the new mode then loads the new thread and message
// too.
void EventTable::SetDelivery(int mode, platform::ThreadId thread, uint32_t message) {
  message_.store(message);
  thread_.store(thread);
  mode_.store(mode);
}

bool EventTable::Deliver(int event, intptr_t value, std::optional<uint64_t>* posted) const {
  // Mode 0 reports success with nothing delivered.
  if (mode_.load() == 0) return true;
  return DeliverCalling(Get(event), event, value, posted);
}

bool EventTable::DeliverWith(QV6EventCallback fn, int event, intptr_t value) const {
  if (mode_.load() == 0) return true;
  return DeliverCalling(fn, event, value, nullptr);
}

bool EventTable::DeliverCalling(QV6EventCallback fn, int event, intptr_t value,
                                std::optional<uint64_t>* posted) const {
  if (fn != nullptr) fn(event, value);
  // Whether to post rests on the stored thread alone: 0 skips the post.
  platform::ThreadId target = thread_.load();
  if (target == 0) return true;
  uint64_t ticket = 0;
  if (!platform::PostThreadMessage(target, message_.load(), static_cast<uintptr_t>(event), value, &ticket))
    return false;
  // Written only after a successful post; a failed post leaves `posted` as it was.
  if (posted != nullptr) *posted = ticket;
  return true;
}

}  // namespace qv6
