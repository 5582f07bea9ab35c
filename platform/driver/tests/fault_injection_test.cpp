// Each injected fault as the caller of a device-control, read or write call sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "driver/device_io.h"
#include "driver/device_registry.h"
#include "echo_device.h"

namespace platform::driver {
namespace {

using testing::EchoDevice;

constexpr const char* kBulkName = "\\\\.\\usbbulk0";

// Each test gets a fresh registry, an attached EchoDevice and one exclusive read/write handle. The
// ASSERT stops the test if the open fails.
class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceRegistry::Instance().Reset();
    device = std::make_shared<EchoDevice>();
    DeviceRegistry::Instance().Attach(kBulkName, device);
    handle = CreateFileA(kBulkName, kGenericRead | kGenericWrite, 0, kOpenExisting, 0);
    ASSERT_NE(handle, kInvalidHandle);
  }
  void TearDown() override { DeviceRegistry::Instance().Reset(); }

  std::shared_ptr<EchoDevice> device;
  Handle handle = kInvalidHandle;
};

// One expected outcome per fault: whether the call succeeds, the last error when it fails, the
// count it reports, and how many times the device itself ran.
struct ControlCase {
  const char* name;
  Fault fault;
  bool ok;
  uint32_t error;
  uint32_t returned;
  int deviceCalls;
};

// Each row calls SetUp and TearDown itself, so every fault meets a fresh registry, device and
// handle, and device counts start from 0.
TEST_F(FaultInjectionTest, ControlCallUnderEachFault) {
  // A delay with no time acts as no fault. Fail, no-answer, zero-bytes and unplug keep the call
  // away from the device. Short reports 3 of the 8 echoed bytes. Oversize reports 16 + 100 = 116
  // bytes, though only 16 fit. Garbage still reports 8. A fault tied to another control code does
  // not fire.
  const ControlCase cases[] = {
      {"none", Fault{.kind = FaultKind::kDelay}, true, 0, 8, 1},
      {"fail", Fault{.kind = FaultKind::kFail, .error = 31}, false, 31, 0, 0},
      {"no answer", Fault{.kind = FaultKind::kNoAnswer}, false, kErrorSemTimeout, 0, 0},
      {"empty", Fault{.kind = FaultKind::kZeroBytes}, true, 0, 0, 0},
      {"short", Fault{.kind = FaultKind::kShort, .bytes = 3}, true, 0, 3, 1},
      {"oversize", Fault{.kind = FaultKind::kOversize, .bytes = 100}, true, 0, 16 + 100, 1},
      {"garbage", Fault{.kind = FaultKind::kGarbage}, true, 0, 8, 1},
      {"unplug", Fault{.kind = FaultKind::kUnplug}, false, kErrorDeviceNotConnected, 0, 0},
      {"other code", Fault{.kind = FaultKind::kFail, .code = 0x1234}, true, 0, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    DeviceRegistry::Instance().AddFault(kBulkName, c.fault);
    std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8};
    // The 8 bytes past the 16-byte capacity must stay 0xEE under every fault, oversize included,
    // so nothing is written beyond the capacity given.
    std::vector<uint8_t> out(16 + 8, 0xEE);  // 8 guard bytes behind a 16-byte buffer
    // Starting at 12345 shows that each call really set the count, to 0 on failure.
    uint32_t returned = 12345;
    bool ok = DeviceIoControl(handle, 0x222059, in.data(), 8, out.data(), 16, &returned, nullptr);
    EXPECT_EQ(ok, c.ok);
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(returned, c.returned);
    // A device call count of 0 means the fault answered in the device's place.
    EXPECT_EQ(device->calls, c.deviceCalls);
    for (size_t i = 16; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "guard byte " << i;
    TearDown();
  }
}

TEST_F(FaultInjectionTest, SkipAndCountSelectTheCalls) {
  // Two calls go through, the next two fail, then the device answers again.
  DeviceRegistry::Instance().AddFault(
      kBulkName, Fault{.kind = FaultKind::kFail, .on = CallKind::kRead, .skip = 2, .count = 2});
  uint8_t buffer[4];
  uint32_t n = 0;
  std::vector<bool> results;
  for (int i = 0; i < 5; ++i) results.push_back(ReadFile(handle, buffer, 4, &n, nullptr));
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false, true}));
  // Writes were never matched by the read fault.
  EXPECT_TRUE(WriteFile(handle, buffer, 4, &n, nullptr));
}

TEST_F(FaultInjectionTest, UnplugInTheMiddleOfATransfer) {
  // Skip 2 lets two writes through, and the third call unplugs the device.
  DeviceRegistry::Instance().AddFault(kBulkName, Fault{.kind = FaultKind::kUnplug, .skip = 2});
  uint8_t piece[8] = {};
  uint32_t n = 0;
  EXPECT_TRUE(WriteFile(handle, piece, 8, &n, nullptr));
  EXPECT_TRUE(WriteFile(handle, piece, 8, &n, nullptr));
  EXPECT_FALSE(WriteFile(handle, piece, 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
  // The device is now detached, so the fourth write fails as well. Only the first two 8-byte
  // writes reached the device, 16 bytes in all.
  EXPECT_FALSE(DeviceRegistry::Instance().IsAttached(kBulkName));
  EXPECT_FALSE(WriteFile(handle, piece, 8, &n, nullptr));
  EXPECT_EQ(device->written.size(), 16u);
}

// Garbage on a write changes the bytes the device receives, not the caller's buffer.
TEST_F(FaultInjectionTest, GarbageNeverReachesTheCallersWriteData) {
  DeviceRegistry::Instance().AddFault(kBulkName, Fault{.kind = FaultKind::kGarbage, .on = CallKind::kWrite});
  std::vector<uint8_t> data(32, 0x55);
  uint32_t n = 0;
  EXPECT_TRUE(WriteFile(handle, data.data(), 32, &n, nullptr));
  EXPECT_EQ(data, std::vector<uint8_t>(32, 0x55));
  EXPECT_NE(device->written, data);
}

// `bytes` sets how many leading bytes of the reply pass unchanged.
TEST_F(FaultInjectionTest, GarbageKeepsItsLeadingBytes) {
  // A reply's head (here the first 4 bytes of the echo) passes; the rest is garbled.
  DeviceRegistry::Instance().AddFault(
      kBulkName, Fault{.kind = FaultKind::kGarbage, .on = CallKind::kControl, .bytes = 4});
  std::vector<uint8_t> in(16);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(0x40 + i);
  std::vector<uint8_t> out(16, 0);
  uint32_t returned = 0;
  ASSERT_TRUE(DeviceIoControl(handle, 0x222059, in.data(), 16, out.data(), 16, &returned, nullptr));
  EXPECT_EQ(returned, 16u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, in.begin()));
  size_t same = 0;
  for (size_t i = 4; i < 16; ++i) same += out[i] == in[i];
  // Up to 2 of the 12 garbled bytes may match the input by chance.
  EXPECT_LT(same, 3u) << "the contents after the head are not garbled";

  // A write keeps its head too; the device sees the rest garbled, the caller's data stays.
  DeviceRegistry::Instance().AddFault(kBulkName,
                                      Fault{.kind = FaultKind::kGarbage, .on = CallKind::kWrite, .bytes = 5});
  std::vector<uint8_t> data(32, 0x55);
  ASSERT_TRUE(WriteFile(handle, data.data(), 32, &returned, nullptr));
  ASSERT_EQ(device->written.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(device->written.begin(), device->written.begin() + 5),
            std::vector<uint8_t>(5, 0x55));
  EXPECT_NE(std::vector<uint8_t>(device->written.begin() + 5, device->written.end()),
            std::vector<uint8_t>(27, 0x55));
  EXPECT_EQ(data, std::vector<uint8_t>(32, 0x55));
}

TEST_F(FaultInjectionTest, ResetStartsTheGarbageSequenceAgain) {
  // Each call adds one new garbage fault and makes one 64-byte read that it takes.
  auto garbledRead = [&] {
    DeviceRegistry::Instance().AddFault(kBulkName, Fault{.kind = FaultKind::kGarbage, .on = CallKind::kRead});
    std::vector<uint8_t> buffer(64, 0);
    uint32_t n = 0;
    EXPECT_TRUE(ReadFile(handle, buffer.data(), 64, &n, nullptr));
    return buffer;
  };
  const std::vector<uint8_t> first = garbledRead();
  // The sequence runs on within a run, so two garbled reads differ...
  EXPECT_NE(garbledRead(), first);
  // ...and starts again at a reset, so a run repeats.
  TearDown();
  SetUp();
  EXPECT_EQ(garbledRead(), first);
}

// Fails the n-th I/O call it sees (from 1) and remembers what it saw.
class NthCallSchedule : public FaultSchedule {
 public:
  explicit NthCallSchedule(int n) : n_(n) {}
  // Records every call's kind and first input byte (0 when the input is empty) before deciding,
  // then fails only the n-th call, with error 21.
  std::optional<Fault> OnCall(const CallView& call) override {
    seen.push_back(call.kind);
    firstInput.push_back(call.in.empty() ? 0 : call.in[0]);
    if (static_cast<int>(seen.size()) != n_) return std::nullopt;
    return Fault{.kind = FaultKind::kFail, .error = 21};
  }
  std::vector<CallKind> seen;
  std::vector<uint8_t> firstInput;

 private:
  int n_;
};

// The schedule is asked first on each call. Call 1, the control, passes to the device. Call 2, a
// read, takes the schedule's error 21, and the listed fault stays. Call 3 passes the schedule and
// takes the listed error 31. Call 4 reaches the device, which makes two device calls in all. The
// schedule saw all four calls.
TEST_F(FaultInjectionTest, AScheduleDecidesCallByCallBeforeTheListedFaults) {
  auto schedule = std::make_shared<NthCallSchedule>(2);
  DeviceRegistry::Instance().SetFaultSchedule(kBulkName, schedule);
  // A listed fault for the next read: the scheduled fault takes the call it wants, the listed one the next.
  DeviceRegistry::Instance().AddFault(kBulkName,
                                      Fault{.kind = FaultKind::kFail, .on = CallKind::kRead, .error = 31});
  uint8_t in[5] = {9, 1, 2, 3, 4};
  uint8_t buffer[4];
  uint32_t n = 0;
  EXPECT_TRUE(DeviceIoControl(handle, 0x222059, in, 5, buffer, 4, &n, nullptr));
  EXPECT_FALSE(ReadFile(handle, buffer, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), 21u);
  EXPECT_FALSE(ReadFile(handle, buffer, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), 31u);
  EXPECT_TRUE(ReadFile(handle, buffer, 4, &n, nullptr));
  EXPECT_EQ(schedule->seen,
            (std::vector<CallKind>{CallKind::kControl, CallKind::kRead, CallKind::kRead, CallKind::kRead}));
  EXPECT_EQ(schedule->firstInput[0], 9);
  EXPECT_EQ(device->calls, 2);

  // Only the schedule set is cleared; once cleared it sees no more calls.
  NthCallSchedule other(1);
  // Clearing with a schedule other than the one set changes nothing, so the fifth read is still
  // seen. Clearing with the set schedule stops it.
  DeviceRegistry::Instance().ClearFaultSchedule(kBulkName, &other);
  EXPECT_TRUE(ReadFile(handle, buffer, 4, &n, nullptr));
  EXPECT_EQ(schedule->seen.size(), 5u);
  DeviceRegistry::Instance().ClearFaultSchedule(kBulkName, schedule.get());
  EXPECT_TRUE(ReadFile(handle, buffer, 4, &n, nullptr));
  EXPECT_EQ(schedule->seen.size(), 5u);
}

TEST_F(FaultInjectionTest, OpenFaultsAndDelays) {
  // The fixture's exclusive handle must be closed first, or the opens below would fail on sharing
  // rather than on the fault.
  CloseHandle(handle);
  DeviceRegistry::Instance().AddFault(kBulkName,
                                      Fault{.kind = FaultKind::kFail, .on = CallKind::kOpen, .error = 5});
  EXPECT_EQ(CreateFileA(kBulkName, kGenericRead, 0, kOpenExisting, 0), kInvalidHandle);
  EXPECT_EQ(GetLastError(), 5u);
  // The open fault was used up by the first attempt, so this open succeeds.
  Handle h = CreateFileA(kBulkName, kGenericRead, 0, kOpenExisting, 0);
  EXPECT_NE(h, kInvalidHandle);
  CloseHandle(h);
}

}  // namespace
}  // namespace platform::driver
