// The bound of the held calls in force, and what a failed held call leaves (see held_enable.h).
#include "device/held_enable.h"

#include <atomic>

#include "api/export_frame.h"
#include "app/dll_app.h"
#include "app/log.h"

namespace qv6 {

namespace {
std::atomic<uint64_t> heldCallBoundMs{kHeldCallBoundMs};

// The reason as the log line gives it; `timed`: the bound ran out (the line says how long it is).
const char* FailureText(HeldEnable::Failure why, bool* timed) {
  *timed = true;
  switch (why) {
    case HeldEnable::Failure::kCarriedOut:
      *timed = false;
      return "it failed when carried out";
    case HeldEnable::Failure::kDropped:
      *timed = false;
      return "a call held before it failed";
    case HeldEnable::Failure::kMadeAgain:
      *timed = false;
      return "made again past the bound, it failed";
    case HeldEnable::Failure::kStillInside:
      return "the scanner still holds the document it waited for, with no progress";
    case HeldEnable::Failure::kDocumentOpen:
      return "the rest of the document it waited for did not come";
    case HeldEnable::Failure::kReportUnhandled:
      return "the lost document's report was not handled";
  }
  return "";
}

}  // namespace

uint64_t HeldCallBoundMs() {
  return heldCallBoundMs.load(std::memory_order_relaxed);
}

void SetHeldCallBoundMs(uint64_t ms) {
  heldCallBoundMs.store(ms, std::memory_order_relaxed);
}

void HeldEnable::ReportFailure(const Request& request, Failure why) {
  bool timed = false;
  const char* reason = FailureText(why, &timed);
  if (timed) {
    g_Log.WriteFormatted(kLogEvent, "Held %s failed: %s in %llu ms\n", CallName(request), reason,
                         static_cast<unsigned long long>(HeldCallBoundMs()));
  } else {
    g_Log.WriteFormatted(kLogEvent, "Held %s failed: %s\n", CallName(request), reason);
  }
  SetLastError(kErrDevice);
}

}  // namespace qv6
