// What the device-library fuzz targets that drive a model against the simulated scanner share: the world
// of one input (a virtual clock, no device attached, no transport left from an earlier input), and the
// driver faults an input asks the driver layer to inject on the scanner's device name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/device_registry.h"
#include "driver/fault.h"
#include "platform/clock.h"
#include "transport/driver_layer.h"

namespace qv6::fuzz {

// While it lives, time moves only by the sleeps of the code under test (a wait costs nothing), and the
// driver registry and the driver layer start empty; both are emptied again at its end, so an input's
// outcome depends on its own bytes alone.
class SimSession {
 public:
  SimSession() {
    platform::UseVirtualClock(0, true);
    platform::driver::DeviceRegistry::Instance().Reset();
    DriverLayer::Reset();
  }
  ~SimSession() {
    platform::driver::DeviceRegistry::Instance().Reset();
    platform::UseRealClock();
  }
  SimSession(const SimSession&) = delete;
  SimSession& operator=(const SimSession&) = delete;
};

// Bytes of one fault in an input.
inline constexpr size_t kFaultBytes = 5;

// The faults of `bytes`, kFaultBytes each, in their order. A fault's byte 0 picks its kind (bits 0-2:
// fail, no answer, zero bytes, short, oversize, unplug, garbage; 7 adds none, so a mutation can switch a
// fault off) and the calls it hits (bits 4-6: any I/O, control, read, write, open, close); bytes 1-2
// (big-endian) how many such calls pass first; byte 3 how many it hits (0: every one from then on); byte 4
// the bytes a short answer keeps, an oversized one claims beyond the buffer or a garbled one keeps as they
// were (a reply's head). The garbage is the same for the same input: the session's registry reset starts
// its sequence again. Delays are left out: on one thread under a virtual clock, an answer that comes later
// changes nothing.
inline std::vector<platform::driver::Fault> DecodeFaults(std::span<const uint8_t> bytes) {
  using platform::driver::CallKind;
  using platform::driver::FaultKind;
  static constexpr FaultKind kKinds[] = {FaultKind::kFail,   FaultKind::kNoAnswer, FaultKind::kZeroBytes,
                                         FaultKind::kShort,  FaultKind::kOversize, FaultKind::kUnplug,
                                         FaultKind::kGarbage};
  static constexpr CallKind kCalls[] = {CallKind::kAnyIo, CallKind::kControl, CallKind::kRead,
                                        CallKind::kWrite, CallKind::kOpen,    CallKind::kClose};
  std::vector<platform::driver::Fault> faults;
  for (size_t at = 0; at + kFaultBytes <= bytes.size(); at += kFaultBytes) {
    const uint8_t* f = bytes.data() + at;
    if ((f[0] & 7) >= std::size(kKinds)) continue;
    platform::driver::Fault fault;
    fault.kind = kKinds[f[0] & 7];
    fault.on = kCalls[((f[0] >> 4) & 7) % std::size(kCalls)];
    fault.skip = static_cast<uint32_t>((f[1] << 8) | f[2]);
    fault.count = f[3];
    fault.bytes = f[4];
    faults.push_back(fault);
  }
  return faults;
}

// The faults of `bytes` (DecodeFaults) added on `deviceName` in their order. Returns the faults added.
inline size_t AddFaults(const std::string& deviceName, std::span<const uint8_t> bytes) {
  const std::vector<platform::driver::Fault> faults = DecodeFaults(bytes);
  for (const platform::driver::Fault& fault : faults)
    platform::driver::DeviceRegistry::Instance().AddFault(deviceName, fault);
  return faults.size();
}

}  // namespace qv6::fuzz
