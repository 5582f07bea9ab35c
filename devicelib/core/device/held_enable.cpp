// The bound of the held calls in force (see held_enable.h).
#include "device/held_enable.h"

#include <atomic>

namespace qv6 {

namespace {
std::atomic<uint64_t> heldCallBoundMs{kHeldCallBoundMs};
}  // namespace

uint64_t HeldCallBoundMs() {
  return heldCallBoundMs.load(std::memory_order_relaxed);
}

void SetHeldCallBoundMs(uint64_t ms) {
  heldCallBoundMs.store(ms, std::memory_order_relaxed);
}

}  // namespace qv6
