// Opening driver devices by name, exclusive access, unplugging, overlapped waits and the transcript.
#include "driver/device_io.h"

#include <gtest/gtest.h>

#include <memory>

#include "driver/device_registry.h"
#include "echo_device.h"
#include "platform/clock.h"

namespace platform::driver {
namespace {

using testing::EchoDevice;

// The backslashes are doubled for the C++ literal, so the device name reads \\.\KScanDrv-0.
constexpr const char* kName = "\\\\.\\KScanDrv-0";

// Each test starts from a reset registry with one EchoDevice attached under kName and tracing on.
// TearDown resets again, so no device, fault or handle carries into the next test.
class DeviceIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceRegistry::Instance().Reset();
    DeviceRegistry::Instance().SetTraceEnabled(true);  // the transcript test reads it
    device = std::make_shared<EchoDevice>();
    DeviceRegistry::Instance().Attach(kName, device);
  }
  void TearDown() override { DeviceRegistry::Instance().Reset(); }

  // Opens for read and write with share mode 0 by default, which the exclusivity checks rely on.
  static Handle Open(const char* name, uint32_t share = 0) {
    return CreateFileA(name, kGenericRead | kGenericWrite, share, kOpenExisting, 0);
  }

  std::shared_ptr<EchoDevice> device;
};

TEST_F(DeviceIoTest, OpensByNameWithoutRegardToCaseAndExclusively) {
  // A different unit number is a different name, so it is not found.
  EXPECT_EQ(Open("\\\\.\\kscandrv-1"), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);

  Handle h = Open("\\\\.\\KSCANDRV-0");
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(device->opens, 1);
  // The first open used share mode 0, so a second open of the same device is refused while that
  // handle lives, whatever the spelling.
  EXPECT_EQ(Open(kName), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);

  EXPECT_TRUE(CloseHandle(h));
  // A handle closes only once. The second close fails and does not reach the device, so `closes`
  // stays 1.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(device->closes, 1);
  // The counts are kept without regard to case, so kName sees the open made as KSCANDRV-0.
  EXPECT_EQ(DeviceRegistry::Instance().OpenCount(kName), 1u);
  EXPECT_EQ(DeviceRegistry::Instance().CloseCount(kName), 1u);
}

TEST_F(DeviceIoTest, UnplugFailsOpenHandlesUntilReattached) {
  Handle h = Open(kName);
  ASSERT_NE(h, kInvalidHandle);
  uint8_t in[3] = {1, 2, 3}, out[8] = {};
  uint32_t returned = 99;
  ASSERT_TRUE(DeviceIoControl(h, 0x222059, in, 3, out, 8, &returned, nullptr));
  EXPECT_EQ(returned, 3u);

  // After Detach the old handle still exists, but calls through it fail with not-connected and
  // report 0 bytes, and the name can no longer be opened.
  EXPECT_TRUE(DeviceRegistry::Instance().Detach(kName));
  EXPECT_FALSE(DeviceIoControl(h, 0x222059, in, 3, out, 8, &returned, nullptr));
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(Open(kName), kInvalidHandle);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // Closing a handle whose device was unplugged still succeeds.
  EXPECT_TRUE(CloseHandle(h));

  auto fresh = std::make_shared<EchoDevice>();
  DeviceRegistry::Instance().Attach(kName, fresh);
  Handle again = Open(kName);
  ASSERT_NE(again, kInvalidHandle);
  // The reopened device gets a handle value different from the unplugged one.
  EXPECT_NE(again, h);
  EXPECT_TRUE(DeviceIoControl(again, 0x222059, in, 3, out, 8, &returned, nullptr));
  EXPECT_EQ(fresh->calls, 1);
  CloseHandle(again);
}

TEST_F(DeviceIoTest, DelayedOverlappedCallCompletesOnThePlatformClock) {
  // A virtual clock starting at 1000 ms that jumps forward when a thread sleeps, so the 300 ms
  // delay passes without real waiting.
  platform::ScopedClock clock(platform::ScopedClock::Virtual{1000, true});
  DeviceRegistry::Instance().AddFault(
      kName, Fault{.kind = FaultKind::kDelay, .on = CallKind::kRead, .delayMs = 300});
  Handle h = Open(kName);
  uint8_t buffer[16];
  uint32_t read = 0;
  Overlapped ov{};
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &read, &ov));
  EXPECT_EQ(GetLastError(), kErrorIoPending);
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &read, false));
  EXPECT_EQ(GetLastError(), kErrorIoIncomplete);
  // After 100 ms the delayed read is still pending. The second wait ends when time reaches 1000 +
  // 300 = 1300, which NowMs confirms.
  EXPECT_EQ(WaitForOverlapped(&ov, 100), kWaitTimeout);
  EXPECT_EQ(WaitForOverlapped(&ov, 1000), kWaitObject0);
  EXPECT_EQ(platform::NowMs(), 1300u);
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &read, false));
  EXPECT_EQ(read, 16u);
  // EchoDevice fills reads with a counting pattern, so byte 15 holds 15.
  EXPECT_EQ(buffer[15], 15);
  CloseHandle(h);
}

TEST_F(DeviceIoTest, StalledOverlappedCallTimesOut) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  // A no-answer fault with no call kind set catches this write, which never completes, so the
  // device records nothing.
  DeviceRegistry::Instance().AddFault(kName, Fault{.kind = FaultKind::kNoAnswer});
  Handle h = Open(kName);
  uint8_t data[4] = {};
  Overlapped ov{};
  EXPECT_FALSE(WriteFile(h, data, 4, nullptr, &ov));
  EXPECT_EQ(GetLastError(), kErrorIoPending);
  // The wait uses its whole 10000 ms of virtual time. A later infinite wait on the same call fails
  // instead of blocking.
  EXPECT_EQ(WaitForOverlapped(&ov, 10000), kWaitTimeout);
  EXPECT_EQ(platform::NowMs(), 10000u);
  EXPECT_EQ(WaitForOverlapped(&ov, kInfinite), kWaitFailed);
  EXPECT_TRUE(device->written.empty());
  CloseHandle(h);
}

TEST_F(DeviceIoTest, TranscriptListsEveryCall) {
  Handle h = Open(kName);
  uint8_t in[2] = {0xAB, 0xCD}, out[4] = {};
  uint32_t n = 0;
  DeviceIoControl(h, 0x222004, in, 2, out, 4, &n, nullptr);
  WriteFile(h, in, 2, &n, nullptr);
  CloseHandle(h);
  // An unknown name still leaves a trace record, shown as a failed open. The ioctl line carries an
  // output hash because the echo produced output. The write line has none.
  Open("\\\\.\\QvUsb2-0");
  EXPECT_EQ(DeviceRegistry::Instance().Transcript(),
            "open \\\\.\\KScanDrv-0\n"
            "ioctl \\\\.\\KScanDrv-0 0x00222004 in=abcd cap=4 -> ok 2 out=abcd #e3a027a5\n"
            "write \\\\.\\KScanDrv-0 in=abcd cap=2 -> ok 2\n"
            "close \\\\.\\KScanDrv-0\n"
            "open \\\\.\\QvUsb2-0 -> fail 2\n");
}

TEST_F(DeviceIoTest, TraceIsOptInAndKeepsOnlyTheNewestRecords) {
  DeviceRegistry& registry = DeviceRegistry::Instance();
  // The reset leaves tracing off, so the open and close that follow record nothing.
  registry.Reset();  // a reset turns tracing off rather than back on
  EXPECT_FALSE(registry.TraceEnabled());
  registry.Attach(kName, device);
  CloseHandle(Open(kName));
  EXPECT_TRUE(registry.Trace().empty());

  registry.SetTraceEnabled(true, 3);
  // With a limit of 3, the eight records plus the failed open leave only the newest three: open,
  // close, and the failed open.
  for (int i = 0; i < 4; ++i) CloseHandle(Open(kName));  // eight records
  Open("\\\\.\\QvUsb2-0");
  const std::vector<TraceRecord> trace = registry.Trace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].kind, CallKind::kOpen);
  EXPECT_EQ(trace[1].kind, CallKind::kClose);
  EXPECT_EQ(trace[2].device, "\\\\.\\QvUsb2-0");

  // Turning tracing off stops new records but keeps the stored ones.
  registry.SetTraceEnabled(false);  // what was recorded stays readable
  CloseHandle(Open(kName));
  EXPECT_EQ(registry.Trace().size(), 3u);
}

}  // namespace
}  // namespace platform::driver
