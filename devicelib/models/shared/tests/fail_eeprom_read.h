// A fault plan for the later series' and the QV62x's EEPROM reads: fails the `failAt`-th call of them
// (counted from 1), their opening request or one of their pieces, and lets every other call through.
#pragma once

#include <optional>

#include "driver/fault.h"
#include "transport/vendor_request.h"

namespace qv6::testing {

class FailEepromRead : public platform::driver::FaultSchedule {
 public:
  explicit FailEepromRead(int failAt) : failAt_(failAt) {}
  std::optional<platform::driver::Fault> OnCall(const platform::driver::CallView& call) override {
    // The vendor request's block: direction at 0, request code at 4, index (little-endian) at 8.
    const bool eeprom = call.code == kIoctlVendorRequest && call.in.size() >= 10 &&
                        (call.in[4] == 0x44 || (call.in[0] == 1 && call.in[4] == 0x21 && call.in[8] == 4));
    if (!eeprom || ++seen_ != failAt_) return std::nullopt;
    return platform::driver::Fault{.kind = platform::driver::FaultKind::kFail};
  }

 private:
  const int failAt_;
  int seen_ = 0;
};

}  // namespace qv6::testing
