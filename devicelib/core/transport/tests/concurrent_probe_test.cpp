// Two connections' polling threads probe and transfer at the same time while a test thread plugs and
// unplugs a device: the process-wide tables of both transports stay consistent (run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "driver/device_registry.h"
#include "pattern_device.h"
#include "transport/bulk_layer.h"
#include "transport/driver_interface.h"
#include "transport/driver_layer.h"
#include "transport/scanner_interface.h"

namespace qv6 {
namespace {

using testing::PatternDevice;

// Two pollers and a plugger share one registry, so the expectations only check that some read got
// through and that no handle is left open afterwards. Races in the layers' shared tables are
// caught by running under a thread sanitizer, not by these checks.
TEST(ConcurrentProbeTest, ParallelOpensTransfersAndUnplugs) {
  auto& registry = platform::driver::DeviceRegistry::Instance();
  // The registry and both layers' tables are reset first, so that handles left by earlier tests in
  // the same process do not count here.
  registry.Reset();
  registry.SetTraceEnabled(false);
  BulkLayer::Reset();
  DriverLayer::Reset();
  registry.Attach("\\\\.\\KScanDrv-0", std::make_shared<PatternDevice>());
  registry.Attach("\\\\.\\QvUsb2-1", std::make_shared<PatternDevice>());

  std::atomic<bool> stop{false};
  std::atomic<int> transfers{0};
  // Each round opens one later-series interface and one earlier-series interface as locals. The
  // zero-handle checks at the end rely on each one releasing its handle when it leaves scope at
  // the end of the round.
  auto poller = [&] {
    for (int round = 0; round < 200; ++round) {
      ScannerQV63xInterface later;
      if (later.Open()) {
        RequestRecord record;
        record.type = kRequestBulkRead;
        record.pipe = 2;
        std::vector<uint8_t> buffer(3000);
        if (later.ReceiveValue(buffer.data(), 3000, record)) ++transfers;
      }
      ScannerInterface first;
      if (first.Open()) {
        const uint8_t command[5] = {15, 1, 0, 0, 0};
        first.SendCommand(command, 5);
      }
    }
  };
  std::thread a(poller), b(poller);
  std::thread plugger([&] {
    // The plugger stops after 100 cycles, or earlier once both pollers have finished and `stop` is
    // set.
    for (int i = 0; i < 100 && !stop; ++i) {
      // Devices are swapped under both pollers while they open and transfer, so a single open or
      // read in a round may fail.
      registry.Attach(BulkLayer::kDeviceName, std::make_shared<PatternDevice>());
      registry.Detach("\\\\.\\QvUsb2-1");
      registry.Attach("\\\\.\\QvUsb2-1", std::make_shared<PatternDevice>());
      registry.Detach(BulkLayer::kDeviceName);
    }
  });
  a.join();
  b.join();
  stop = true;
  plugger.join();
  // A read can fail when the device is detached mid-round, so only a count above zero is required.
  EXPECT_GT(transfers.load(), 0);
  EXPECT_EQ(registry.OpenHandles("\\\\.\\KScanDrv-0"), 0u);
  EXPECT_EQ(registry.OpenHandles(BulkLayer::kDeviceName), 0u);
  registry.Reset();
}

}  // namespace
}  // namespace qv6
