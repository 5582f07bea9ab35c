// Opening the later series' driver device: the order of the fifteen names, the five-handle table, the
// ready flag that every transfer waits for, and closing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/device_registry.h"
#include "pattern_device.h"
#include "transport/driver_interface.h"
#include "transport/driver_layer.h"

namespace qv6 {
namespace {

using platform::driver::CallKind;
using testing::Calls;
using testing::PatternDevice;

// Every test starts with an empty registry and handle table and with tracing on. Any name the
// layer tries to open shows up in the trace as a kOpen record, whether or not it succeeds.
class DriverOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::driver::DeviceRegistry::Instance().Reset();
    platform::driver::DeviceRegistry::Instance().SetTraceEnabled(true);  // open attempts are read from it
    DriverLayer::Reset();
  }
  void TearDown() override { platform::driver::DeviceRegistry::Instance().Reset(); }

  // The device names of all open attempts since the last ClearTrace, in the order they were tried.
  static std::vector<std::string> OpenAttempts() {
    std::vector<std::string> names;
    for (const auto& call : Calls(CallKind::kOpen)) names.push_back(call.device);
    return names;
  }
};

// The search takes each number 0 to 4 in turn and tries KScanDrv, then QvUsb2, then Kusb2. Here
// KScanDrv-0 is not attached and fails, so QvUsb2-0 is the first name that opens.
TEST_F(DriverOpenTest, NamesAreTriedPerNumberInTheirOrder) {
  platform::driver::DeviceRegistry::Instance().Attach("\\\\.\\QvUsb2-0", std::make_shared<PatternDevice>());
  platform::driver::DeviceRegistry::Instance().Attach("\\\\.\\KScanDrv-1", std::make_shared<PatternDevice>());
  ScannerQV62xInterface first;
  ASSERT_EQ(first.Open(), 1);
  EXPECT_EQ(OpenAttempts(), (std::vector<std::string>{"\\\\.\\KScanDrv-0", "\\\\.\\QvUsb2-0"}));

  // The device held by the first interface is busy, so the second gets the next name that opens.
  platform::driver::DeviceRegistry::Instance().ClearTrace();
  ScannerKQv8xInterface second;
  ASSERT_EQ(second.Open(), 1);
  EXPECT_EQ(OpenAttempts(), (std::vector<std::string>{"\\\\.\\KScanDrv-0", "\\\\.\\QvUsb2-0",
                                                      "\\\\.\\Kusb2-0", "\\\\.\\KScanDrv-1"}));

  platform::driver::DeviceRegistry::Instance().ClearTrace();
  ScannerQV63xInterface third;
  // Both attached devices are held, so all three names for all five numbers fail: 15 attempts,
  // ending at Kusb2-4, with kErrorOpen.
  EXPECT_EQ(third.Open(), 0);
  EXPECT_EQ(third.error(), DriverDeviceInterface::kErrorOpen);
  EXPECT_EQ(OpenAttempts().size(), 15u);
  EXPECT_EQ(OpenAttempts().back(), "\\\\.\\Kusb2-4");
}

// Before anything has opened, the layer is not ready. Transfer returns 0 without calling the
// device, and Open fails.
TEST_F(DriverOpenTest, TransfersWaitForTheFirstOpenAndTheTableHoldsFive) {
  uint8_t buffer[8];
  // The handle 0x1000 was never issued; the transfer is refused before any device-control call.
  EXPECT_EQ(DriverLayer::Transfer(0x1000, kRequestControl42, nullptr, 0, nullptr, 0, nullptr, 0, 2048), 0);
  EXPECT_TRUE(Calls(CallKind::kControl).empty());
  EXPECT_EQ(DriverLayer::Open(2), platform::driver::kInvalidHandle);

  // Ten names are attached, Kusb2 and QvUsb2 for numbers 0 to 4. The sixth round (n = 5) attaches
  // number 0 again.
  for (int n = 0; n < 6; ++n) {
    platform::driver::DeviceRegistry::Instance().Attach("\\\\.\\Kusb2-" + std::to_string(n % 5),
                                                        std::make_shared<PatternDevice>());
    platform::driver::DeviceRegistry::Instance().Attach("\\\\.\\QvUsb2-" + std::to_string(n % 5),
                                                        std::make_shared<PatternDevice>());
  }
  std::vector<platform::driver::Handle> handles;
  // Five successful opens fill the table and set the ready flag.
  for (int n = 0; n < 5; ++n) handles.push_back(DriverLayer::Open(1));
  for (platform::driver::Handle h : handles) EXPECT_NE(h, platform::driver::kInvalidHandle);
  EXPECT_TRUE(DriverLayer::Ready());
  platform::driver::DeviceRegistry::Instance().ClearTrace();
  EXPECT_EQ(DriverLayer::Open(1), platform::driver::kInvalidHandle);  // table full: no name is even tried
  EXPECT_TRUE(OpenAttempts().empty());

  RequestRecord record;
  record.type = kRequestSerialIn;
  // Once the layer is ready, an 8-byte serial-in transfer on a valid handle succeeds.
  EXPECT_EQ(DriverLayer::Transfer(handles[0], kRequestSerialIn, buffer, 8, nullptr, 0, &record, 0, 2048), 1);

  // Both closes return 1, but the trace shows only one close reaching the device.
  EXPECT_EQ(DriverLayer::Close(handles[0]), 1);
  EXPECT_EQ(DriverLayer::Close(handles[0]), 1);  // a second close finds nothing to close
  EXPECT_EQ(Calls(CallKind::kClose).size(), 1u);
  // The freed slot lets one more open succeed even though the other four handles are still held.
  EXPECT_NE(DriverLayer::Open(1), platform::driver::kInvalidHandle);
  for (size_t i = 1; i < handles.size(); ++i) DriverLayer::Close(handles[i]);
}

}  // namespace
}  // namespace qv6
