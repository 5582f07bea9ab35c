// A driver device for the QV62x fuzz harnesses: every call is answered from the fuzz input. Replies are
// taken in turn from the bytes (each reply's length chosen by the byte before it), so a harness sees
// identifications, status blocks, device blocks and bulk data that no real scanner would send.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "driver/device_registry.h"
#include "driver/sim_device.h"
#include "qv6/qv62x/qv62x_models.h"
#include "transport/driver_layer.h"

namespace qv6::fuzz {

class ReplyDevice : public platform::driver::SimDevice {
 public:
  explicit ReplyDevice(std::span<const uint8_t> data) : data_(data) {}

  // Answers from new bytes, from their start: a harness that keeps one model for every run.
  void Reset(std::span<const uint8_t> data) {
    data_ = data;
    at_ = 0;
    bulkReads_ = 0;
  }

  // Bulk reads answered since the last reset: a harness that keeps its model checks that a run read its
  // own data.
  size_t bulkReads() const { return bulkReads_; }

  platform::driver::Reply Control(uint32_t code, std::span<const uint8_t> in,
                                  std::span<uint8_t> out) override {
    // Host-to-device vendor requests and bulk writes carry data out: accept them.
    if (code == 0x222051 || (code == 0x222059 && !in.empty() && in[0] == 0))
      return platform::driver::Reply::Done(out.size());
    if (at_ >= data_.size()) return platform::driver::Reply::Fail(platform::driver::kErrorGenFailure);
    // Bulk reads take what is left, cycled to the asked length; other replies a length byte first.
    if (code == 0x22204E) {
      ++bulkReads_;
      // The first period copied, then what is filled doubled (a whole number of periods, so the cycle
      // stays aligned): a raw read of a large document runs to hundreds of megabytes.
      const std::span<const uint8_t> period = data_.subspan(at_);
      size_t filled = std::min(period.size(), out.size());
      std::copy_n(period.begin(), filled, out.begin());
      while (filled < out.size()) {
        const size_t n = std::min(filled, out.size() - filled);
        std::copy_n(out.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
      }
      return platform::driver::Reply::Done(out.size());
    }
    const size_t n = std::min<size_t>({data_[at_++], out.size(), data_.size() - at_});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
    at_ += n;
    return platform::driver::Reply::Done(n);
  }

 private:
  std::span<const uint8_t> data_;
  size_t at_ = 0;
  size_t bulkReads_ = 0;
};

// The model under test on a transport to the reply device.
struct Bench {
  explicit Bench(std::span<const uint8_t> data) : device(std::make_shared<ReplyDevice>(data)) {
    platform::driver::DeviceRegistry::Instance().Reset();
    DriverLayer::Reset();
    platform::driver::DeviceRegistry::Instance().Attach("\\\\.\\KScanDrv-0", device);
    transport.Open();
  }
  ~Bench() {
    transport.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
  }
  std::shared_ptr<ReplyDevice> device;
  ScannerQV62xInterface transport;
};

}  // namespace qv6::fuzz
