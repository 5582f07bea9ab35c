// The first series' bulk transport: command blocks, the empty-reply retries, reply cutting, bulk pieces,
// time-outs and exclusive opening, checked against the driver trace under injected faults.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/device_io.h"
#include "driver/device_registry.h"
#include "pattern_device.h"
#include "platform/clock.h"
#include "transport/bulk_layer.h"
#include "transport/scanner_interface.h"

namespace qv6 {
namespace {

using platform::driver::CallKind;
using platform::driver::Fault;
using platform::driver::FaultKind;
using testing::Calls;

// Runs the bulk layer and scanner interface against the pattern device registered under the bulk
// layer's device name.
class BulkTransportTest : public testing::PatternDeviceTest<BulkLayer, ScannerInterface> {
 protected:
  BulkTransportTest() : PatternDeviceTest(BulkLayer::kDeviceName) {}

  // Virtual clock starting at 0, so sleeps and waits advance platform time that NowMs can measure
  // exactly.
  platform::ScopedClock clock{platform::ScopedClock::Virtual{0, true}};
};

// A 4-byte block fails before the driver trace records any control call.
TEST_F(BulkTransportTest, ShortCommandBlockIsRefusedBeforeAnyCall) {
  const uint8_t block[4] = {15, 1, 0, 0};
  EXPECT_EQ(scanner.SendCommand(block, 4), 0);
  EXPECT_EQ(scanner.error(), ScannerInterface::kErrorTransfer);
  EXPECT_EQ(BulkLayer::LastError(), platform::driver::kErrorInsufficientBuffer);
  EXPECT_TRUE(Calls(CallKind::kControl).empty());

  const uint8_t full[7] = {9, 97, 0, 0, 2, 'h', 'i'};
  // A 7-byte block passes unchanged as the call's input under the without-reply code.
  EXPECT_EQ(scanner.SendCommand(full, 7), 1);
  auto calls = Calls(CallKind::kControl);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, BulkLayer::kControlWithoutReply);
  EXPECT_EQ(calls[0].input, std::vector<uint8_t>(full, full + 7));
}

TEST_F(BulkTransportTest, EmptyRepliesAreAskedForAgainUpToThreeCalls) {
  const uint8_t command[5] = {8, 1, 0, 0, 0};
  uint8_t reply[64];
  int length = -1;
  struct Case {
    uint32_t emptyReplies;
    int result;
    size_t calls;
  } cases[] = {{2, 1, 3}, {3, 0, 3}};
  for (const auto& c : cases) {
    platform::driver::DeviceRegistry::Instance().ClearTrace();
    AddFault(Fault{.kind = FaultKind::kZeroBytes, .count = c.emptyReplies});
    EXPECT_EQ(scanner.Transact(command, 5, reply, sizeof reply, &length), c.result);
    EXPECT_EQ(Calls(CallKind::kControl).size(), c.calls);
    for (const auto& call : Calls(CallKind::kControl)) {
      EXPECT_EQ(call.code, BulkLayer::kControlWithReply);
      // Every call offers the full kReplyBufferSize, not the caller's 64 bytes.
      EXPECT_EQ(call.capacity, ScannerInterface::kReplyBufferSize);
    }
  }
  EXPECT_EQ(scanner.error(), ScannerInterface::kErrorTransfer);

  // A failing call is not repeated.
  platform::driver::DeviceRegistry::Instance().ClearTrace();
  AddFault(Fault{.kind = FaultKind::kFail, .error = platform::driver::kErrorGenFailure});
  EXPECT_EQ(scanner.Transact(command, 5, reply, sizeof reply, &length), 0);
  EXPECT_EQ(Calls(CallKind::kControl).size(), 1u);
}

TEST_F(BulkTransportTest, ReplyIsCutToTheCallersCapacity) {
  // The device answers with 600 bytes, more than the caller's 256.
  device->reply.assign(600, 0x42);
  const uint8_t command[5] = {8, 1, 0, 0, 0};
  std::vector<uint8_t> reply(256 + 16, 0xEE);
  int length = 0;
  EXPECT_EQ(scanner.Transact(command, 5, reply.data(), 256, &length), 1);
  EXPECT_EQ(length, 256);
  EXPECT_EQ(reply[255], 0x42);
  // The guard byte right after the 256 copied bytes stays untouched.
  EXPECT_EQ(reply[256], 0xEE);

  // A driver that reports more than the reply buffer holds is not believed.
  AddFault(Fault{.kind = FaultKind::kOversize, .bytes = 5000});
  EXPECT_EQ(scanner.Transact(command, 5, reply.data(), 256, &length), 0);
  // Nothing is copied when the oversized count is refused.
  EXPECT_EQ(reply[256], 0xEE);
}

TEST_F(BulkTransportTest, OpeningIsExclusiveAndIdempotent) {
  // The fixture already opened the scanner, so Open makes no new open call.
  EXPECT_EQ(scanner.Open(), 1);
  EXPECT_TRUE(Calls(CallKind::kOpen).empty());
  ScannerInterface second;
  EXPECT_EQ(second.Open(), 0);
  EXPECT_EQ(second.error(), ScannerInterface::kErrorOpen);
  const uint8_t command[5] = {15, 3, 0, 0, 0};
  EXPECT_EQ(second.SendCommand(command, 5), 0);
  EXPECT_EQ(second.error(), ScannerInterface::kErrorNotOpen);
  scanner.Close();
  // Once the first interface closes, the handle slot is free and the second opens.
  EXPECT_EQ(second.Open(), 1);
}

TEST_F(BulkTransportTest, BulkDataMovesInPiecesOf4096) {
  std::vector<uint8_t> data(8192 + 100, 0x11);
  int written = 0;
  EXPECT_EQ(scanner.Write(data.data(), 8192, &written), 1);
  EXPECT_EQ(written, 8192);
  auto writes = Calls(CallKind::kWrite);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].capacity, 4096u);
  EXPECT_EQ(writes[1].capacity, 4096u);
  // The only platform time spent is the pause before the write.
  EXPECT_EQ(platform::NowMs(), ScannerInterface::kPauseBeforeWriteMs);

  // A short read piece shortens the total; the call pattern stays one call per 4096 bytes.
  AddFault(Fault{.kind = FaultKind::kShort, .on = CallKind::kRead, .skip = 1, .bytes = 1000});
  std::vector<uint8_t> buffer(9000 + 16, 0xEE);
  int read = 0;
  EXPECT_EQ(scanner.Read(buffer.data(), 9000, &read), 1);
  EXPECT_EQ(read, 4096 + 1000 + 808);
  auto reads = Calls(CallKind::kRead);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[2].capacity, 808u);
  // The guard byte behind the 9000 requested bytes stays untouched.
  EXPECT_EQ(buffer[9000], 0xEE);
}

TEST_F(BulkTransportTest, TransferFaultsFailTheOperation) {
  std::vector<uint8_t> data(5000, 0x11);
  // Starts non-zero so a failing write can be seen to report 0.
  int count = 7;
  // A write piece that moves less than asked would drop data silently.
  AddFault(Fault{.kind = FaultKind::kShort, .on = CallKind::kWrite, .bytes = 10});
  EXPECT_EQ(scanner.Write(data.data(), 5000, &count), 0);
  EXPECT_EQ(scanner.error(), ScannerInterface::kErrorWrite);

  // A stalled piece times out after 10000 ms of platform time.
  AddFault(Fault{.kind = FaultKind::kNoAnswer, .on = CallKind::kRead, .skip = 1});
  uint64_t start = platform::NowMs();
  EXPECT_EQ(scanner.Read(data.data(), 5000, &count), 0);
  EXPECT_EQ(scanner.error(), static_cast<int>(platform::driver::kErrorTimeout));
  // The stalled second piece costs exactly the 10000 ms bulk time-out.
  EXPECT_EQ(platform::NowMs() - start, 10000u);

  // A delayed piece inside the time-out is waited for.
  AddFault(Fault{.kind = FaultKind::kDelay, .on = CallKind::kRead, .delayMs = 9000});
  // A 9000 ms delay stays inside the time-out, so the read of 5000 succeeds whole.
  EXPECT_EQ(scanner.Read(data.data(), 5000, &count), 1);
  EXPECT_EQ(count, 5000);

  // A read piece reporting more than asked, and an unplug between pieces.
  AddFault(Fault{.kind = FaultKind::kOversize, .on = CallKind::kRead, .bytes = 1});
  EXPECT_EQ(scanner.Read(data.data(), 5000, &count), 0);
  AddFault(Fault{.kind = FaultKind::kUnplug, .on = CallKind::kRead, .skip = 1});
  EXPECT_EQ(scanner.Read(data.data(), 5000, &count), 0);
  // The unplug's system error reaches the scanner's error code unchanged.
  EXPECT_EQ(scanner.error(), static_cast<int>(platform::driver::kErrorDeviceNotConnected));
}

TEST_F(BulkTransportTest, OverlappedCommandTimeOutIsAFailure) {
  AddFault(Fault{.kind = FaultKind::kNoAnswer});
  const uint8_t command[5] = {15, 2, 0, 0, 0};
  uint32_t returned = 9;
  platform::driver::Overlapped overlapped{};
  EXPECT_EQ(
      BulkLayer::DeviceControl(scanner.handle(), 1, command, 5, nullptr, 0, &returned, &overlapped, 500), 0);
  EXPECT_EQ(BulkLayer::LastError(), platform::driver::kErrorTimeout);
  EXPECT_EQ(returned, 0u);
  // Device number 2 is refused before the record or time-out is used.
  EXPECT_EQ(BulkLayer::DeviceControl(scanner.handle(), 2, command, 5, nullptr, 0, &returned, nullptr, -1), 0);
  EXPECT_EQ(BulkLayer::LastError(), platform::driver::kErrorInvalidFunction);
}

}  // namespace
}  // namespace qv6
