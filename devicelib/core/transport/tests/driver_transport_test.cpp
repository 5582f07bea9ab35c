// The later series' transfer routine: control blocks, piece sizes, the 512-byte rounding of bulk reads,
// the pipe-0 pieces, refused requests, and faults that must end a transfer instead of looping or
// overflowing the caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "driver/device_registry.h"
#include "pattern_device.h"
#include "transport/driver_interface.h"
#include "transport/driver_layer.h"

namespace qv6 {
namespace {

using platform::driver::CallKind;
using platform::driver::Fault;
using platform::driver::FaultKind;
using testing::Calls;
using testing::PatternDevice;

// This is the name the fixture attaches its PatternDevice under. It is also the first name the
// open search tries.
constexpr const char* kName = "\\\\.\\KScanDrv-0";

// Builds the 10-byte control block the tests expect: direction, the constant 2, two zeros, the
// request code, a zero, then value and index, each low byte first. For example, Block(0, 0x43,
// 0x1234, 0x0506) gives {0, 2, 0, 0, 0x43, 0, 0x34, 0x12, 0x06, 0x05}.
std::vector<uint8_t> Block(uint8_t direction, uint8_t code, uint16_t value, uint16_t index) {
  return {direction,
          2,
          0,
          0,
          code,
          0,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(index),
          static_cast<uint8_t>(index >> 8)};
}

// Every test runs a QV63x interface through DriverLayer on one PatternDevice attached at kName.
// The trace is cleared after the open, so only the test's own calls are recorded.
class DriverTransportTest : public testing::PatternDeviceTest<DriverLayer, ScannerQV63xInterface> {
 protected:
  DriverTransportTest() : PatternDeviceTest(kName) {}

  // The output length of each device-control call, in trace order.
  static std::vector<size_t> Capacities() {
    std::vector<size_t> sizes;
    for (const auto& call : Calls(CallKind::kControl)) sizes.push_back(call.capacity);
    return sizes;
  }
};

// One transfer to run and its expected call pattern. `vek` selects the VEK interface. `firstCode`
// is checked only when any calls are expected.
struct PatternCase {
  const char* name;
  uint16_t type;
  uint16_t pipe;
  bool receive;
  uint32_t length;
  bool vek;
  std::vector<size_t> capacities;  // output length of each device-control call
  uint32_t firstCode;
};

TEST_F(DriverTransportTest, CallPatternsPerRequestType) {
  // Expected patterns. An EEPROM read of 5000 makes a zero-length call, then pieces of 2048, 2048
  // and 904 (5000 - 4096). A bulk read rounds up to a multiple of 512: 1000 becomes 1024, and
  // 70000 becomes 70144, split as 61440 + 8704. A pipe-0 write goes in 64-byte pieces (64 + 36).
  // Bulk writes over 61440, block out over 2048, and VEK block out over 128 are refused with no
  // call.
  const PatternCase cases[] = {
      {"EEPROM read 5000",
       kRequestEepromRead,
       0,
       true,
       5000,
       false,
       {0, 2048, 2048, 904},
       kIoctlVendorRequest},
      {"EEPROM write 300, 128-byte pieces",
       kRequestEepromWrite,
       0,
       false,
       300,
       true,
       {0, 128, 128, 44},
       kIoctlVendorRequest},
      {"EEPROM read 0", kRequestEepromRead, 0, true, 0, false, {0}, kIoctlVendorRequest},
      {"bulk read 1000", kRequestBulkRead, 2, true, 1000, false, {1024}, kIoctlPipeRead},
      {"bulk read 70000", kRequestBulkRead, 0, true, 70000, false, {61440, 8704}, kIoctlPipeRead},
      {"bulk read 0", kRequestBulkRead, 2, true, 0, false, {}, 0},
      {"pipe 0 write 100", kRequestBulkWrite, 0, false, 100, false, {64, 36}, kIoctlPipeWrite},
      {"pipe 3 write 10000", kRequestBulkWrite, 3, false, 10000, false, {10000}, kIoctlPipeWrite},
      {"bulk write 61441", kRequestBulkWrite, 3, false, 61441, false, {}, 0},
      {"block in 2048", kRequestBlockIn, 0, true, 2048, false, {2048}, kIoctlVendorRequest},
      {"block out 2049", kRequestBlockOut, 0, false, 2049, false, {}, 0},
      {"block out 129, 128-byte pieces", kRequestBlockOut, 0, false, 129, true, {}, 0},
      {"identification", kRequestIdentification, 0, true, 20, false, {20}, kIoctlIdentify},
  };
  // The VEK interface can open only after the fixture's scanner is closed, because the one
  // attached device is busy while held. The scanner is reopened after each VEK case.
  ScannerVEKQv5xxInterface vek;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::driver::DeviceRegistry::Instance().ClearTrace();
    // The cast gives both branches of the conditional the same reference type.
    DriverDeviceInterface& iface = c.vek ? static_cast<DriverDeviceInterface&>(vek) : scanner;
    if (c.vek) {
      scanner.Close();
      ASSERT_EQ(vek.Open(), 1);
    }
    RequestRecord record;
    record.type = c.type;
    record.pipe = c.pipe;
    // The 600 trailing bytes of 0xEE catch writes past `length`. For example, a bulk read of 1000
    // moves 1024 bytes, and the 24 extra bytes must not reach the caller.
    std::vector<uint8_t> buffer(c.length + 600, 0xEE);
    bool viaPipe = c.type == kRequestBulkRead || c.type == kRequestBulkWrite;
    int ok = c.receive ? (viaPipe ? iface.ReceiveValue(buffer.data(), c.length, record)
                                  : iface.Receive(buffer.data(), c.length, record))
                       : (viaPipe ? iface.SendValue(buffer.data(), c.length, record)
                                  : iface.Send(buffer.data(), c.length, record));
    // An empty pattern means the request was refused, except at length 0. There, a bulk read makes
    // no call and still returns 1, while an EEPROM read of 0 makes one zero-length call.
    bool refused = c.capacities.empty() && c.length != 0;
    EXPECT_EQ(ok, refused ? 0 : 1);
    EXPECT_EQ(Capacities(), c.capacities);
    if (!c.capacities.empty()) {
      EXPECT_EQ(Calls(CallKind::kControl)[0].code, c.firstCode);
    }
    for (size_t i = c.length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    if (c.vek) {
      vek.Close();
      ASSERT_EQ(scanner.Open(), 1);
    }
  }
}

TEST_F(DriverTransportTest, ControlBlocksCarryTheRecordsParameters) {
  RequestRecord record;
  uint8_t buffer[64] = {};
  struct Case {
    uint16_t type;
    std::vector<uint8_t> block;
  };
  // The record's parameter fields are set once for all cases, because each request type reads only
  // its own fields.
  record.blockInValue = 3;
  record.memoryValue = 0xE600;
  record.control43Value = 0x1234;
  record.control43Index = 0x0506;
  record.control41Value = 31650;
  // Serial out and in carry index 5, a command packet index 3, and block out and in index 2. Only
  // block in takes blockInValue. Firmware-high and memory-write carry memoryValue under codes 0x12
  // and 0xA0. Direction is 1 only for the two receive types.
  const Case cases[] = {
      {kRequestSerialOut, Block(0, 0x11, 0, 5)},         {kRequestSerialIn, Block(1, 0x21, 0, 5)},
      {kRequestFirmwareHigh, Block(0, 0x12, 0xE600, 0)}, {kRequestMemoryWrite, Block(0, 0xA0, 0xE600, 0)},
      {kRequestCommandPacket, Block(0, 0x11, 0, 3)},     {kRequestBlockOut, Block(0, 0x11, 0, 2)},
      {kRequestBlockIn, Block(1, 0x21, 3, 2)},           {kRequestControl43, Block(0, 0x43, 0x1234, 0x0506)},
      {kRequestControl41, Block(0, 0x41, 31650, 0)},     {kRequestControl42, Block(0, 0x42, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    platform::driver::DeviceRegistry::Instance().ClearTrace();
    record.type = c.type;
    EXPECT_EQ(c.type == kRequestSerialIn || c.type == kRequestBlockIn ? scanner.Receive(buffer, 8, record)
                                                                      : scanner.Send(buffer, 8, record),
              1);
    auto calls = Calls(CallKind::kControl);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, kIoctlVendorRequest);
    EXPECT_EQ(calls[0].input, c.block);
  }

  // The FPGA image opens with its parameter byte, then goes in pieces with index 1.
  platform::driver::DeviceRegistry::Instance().ClearTrace();
  record.type = kRequestFpgaImage;
  record.fpgaValue = 1;
  // The 64-byte image fits in one piece, so there are exactly two calls: the parameter block, then
  // the data block.
  EXPECT_EQ(scanner.Send(buffer, 64, record), 1);
  auto calls = Calls(CallKind::kControl);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].input, Block(0, 0x40, 1, 0));
  EXPECT_EQ(calls[1].input, Block(0, 0x11, 0, 1));

  // The identification passes 18 input bytes: the block and eight zeros.
  platform::driver::DeviceRegistry::Instance().ClearTrace();
  record.type = kRequestIdentification;
  EXPECT_EQ(scanner.Receive(buffer, 20, record), 1);
  std::vector<uint8_t> identify = Block(0, 0x11, 0, 3);
  identify.resize(18, 0);
  EXPECT_EQ(Calls(CallKind::kControl).at(0).input, identify);
}

TEST_F(DriverTransportTest, RefusedRequestsMakeNoCall) {
  uint8_t buffer[32] = {};
  RequestRecord record;
  record.type = kRequestControl41;
  // 31651 is one above the 31650 accepted in the previous test. It is refused with no call, and
  // the error is set to kErrorTransfer.
  record.control41Value = 31651;
  EXPECT_EQ(scanner.Send(buffer, 0, record), 0);
  EXPECT_EQ(scanner.error(), DriverDeviceInterface::kErrorTransfer);

  // Types above 20 are refused by Send without touching the error code.
  record.type = kRequestIdentification;
  record.control41Value = 0;
  EXPECT_EQ(scanner.Send(buffer, 20, record), 0);
  EXPECT_EQ(scanner.error(), DriverDeviceInterface::kErrorTransfer);
  // Receive refuses type 7. No device-control call has been made by any of the three refused
  // requests.
  record.type = 7;
  EXPECT_EQ(scanner.Receive(buffer, 20, record), 0);
  EXPECT_TRUE(Calls(CallKind::kControl).empty());

  // An interface that was never opened reports kErrorNotOpen, not kErrorTransfer.
  ScannerQV64xInterface closed;
  EXPECT_EQ(closed.Receive(buffer, 20, record), 0);
  EXPECT_EQ(closed.error(), DriverDeviceInterface::kErrorNotOpen);
}

// `maxCalls` bounds the device-control calls before the transfer must give up. In every row it is
// `skip` + 1, so the transfer has to stop at the faulted call instead of retrying or continuing.
struct FaultCase {
  const char* name;
  Fault fault;
  uint16_t type;
  uint16_t pipe;
  uint32_t length;
  size_t maxCalls;
};

TEST_F(DriverTransportTest, FaultsEndTheTransferWithoutOverflow) {
  const FaultCase cases[] = {
      {"EEPROM piece moves nothing", Fault{.kind = FaultKind::kZeroBytes, .skip = 1, .count = 0},
       kRequestEepromRead, 0, 5000, 2},
      {"EEPROM piece claims too much", Fault{.kind = FaultKind::kOversize, .skip = 2, .bytes = 1},
       kRequestEepromRead, 0, 5000, 3},
      {"bulk read moves nothing", Fault{.kind = FaultKind::kZeroBytes, .count = 0}, kRequestBulkRead, 2, 1000,
       1},
      {"bulk read claims too much", Fault{.kind = FaultKind::kOversize, .bytes = 4096}, kRequestBulkRead, 2,
       1000, 1},
      {"pipe 0 short piece", Fault{.kind = FaultKind::kShort, .skip = 1, .bytes = 10}, kRequestBulkWrite, 0,
       200, 2},
      {"pipe 3 short write", Fault{.kind = FaultKind::kShort, .bytes = 10}, kRequestBulkWrite, 3, 200, 1},
      {"block in claims too much", Fault{.kind = FaultKind::kOversize, .bytes = 1}, kRequestBlockIn, 0, 100,
       1},
      {"unplug in the middle", Fault{.kind = FaultKind::kUnplug, .skip = 2}, kRequestEepromWrite, 0, 5000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop runs inside one test, so each case calls SetUp itself to get a fresh registry with
    // no faults and a reopened scanner. TearDown at the end of the case closes the scanner again.
    SetUp();
    AddFault(c.fault);
    RequestRecord record;
    record.type = c.type;
    record.pipe = c.pipe;
    // The guard is 4096 bytes because the largest oversize claim is 4096 bytes past the request. A
    // transfer that trusted that claim would write into the guard.
    std::vector<uint8_t> buffer(c.length + 4096, 0xEE);
    bool pipe = c.type == kRequestBulkRead || c.type == kRequestBulkWrite;
    // EEPROM reads and block-in go through Receive. Bulk reads go through ReceiveValue.
    bool in = c.type == kRequestBulkRead || c.type == kRequestEepromRead || c.type == kRequestBlockIn;
    int ok = in ? (pipe ? scanner.ReceiveValue(buffer.data(), c.length, record)
                        : scanner.Receive(buffer.data(), c.length, record))
                : (pipe ? scanner.SendValue(buffer.data(), c.length, record)
                        : scanner.Send(buffer.data(), c.length, record));
    // Every fault must fail the transfer with kErrorTransfer while leaving the bytes past `length`
    // untouched.
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(scanner.error(), DriverDeviceInterface::kErrorTransfer);
    EXPECT_LE(Calls(CallKind::kControl).size(), c.maxCalls);
    for (size_t i = c.length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    TearDown();
  }
}

// A command is sent when the driver says all of it moved: one that claims more than it was given reached
// the scanner whole, which acts on it (a feed command feeds), and one that moved less or nothing did not.
TEST_F(DriverTransportTest, ACommandIsSentWhenAllOfItMoved) {
  struct {
    const char* name;
    Fault fault;
    int sent;
  } const cases[] = {
      {"claims more", Fault{.kind = FaultKind::kOversize, .bytes = 16}, 1},
      {"moves nothing", Fault{.kind = FaultKind::kZeroBytes}, 0},
      {"moves half", Fault{.kind = FaultKind::kShort, .bytes = 6}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AddFault(c.fault);
    uint8_t command[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    RequestRecord record;
    record.type = kRequestCommandPacket;
    // A claim of 16 extra bytes on a 12-byte command counts as sent and returns 1. A move of zero
    // bytes, or of 6 of the 12, returns 0.
    EXPECT_EQ(scanner.Send(command, sizeof command, record), c.sent);
    if (c.sent == 0) {
      EXPECT_EQ(scanner.error(), DriverDeviceInterface::kErrorTransfer);
    }
    // Each case makes exactly one call; a failed command is not retried.
    EXPECT_EQ(Calls(CallKind::kControl).size(), 1u);
  }
}

// The device fills each piece from its start; the caller gets the first `length` bytes of the pieces in
// order and nothing past them, whether the last piece ends inside, at or past `length`.
TEST_F(DriverTransportTest, BulkReadDeliversTheFirstBytesOfTheRoundedRead) {
  RequestRecord record;
  record.type = kRequestBulkRead;
  record.pipe = 2;
  // Lengths and their reads: 1000 rounds to 1024, and 1024 is already exact. 61440 is one full
  // piece. 61441 rounds to 61952, which is one full piece plus 512. 3 * 61440 + 512 makes four
  // pieces, the last one 512 bytes.
  for (const uint32_t length : {1000u, 1024u, 61440u, 61441u, 70000u, 3 * 61440u + 512u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> buffer(length + 600, 0xEE);
    ASSERT_EQ(scanner.ReceiveValue(buffer.data(), length, record), 1);
    std::vector<uint8_t> expected;
    const uint32_t rounded = (length + 511) / 512 * 512;
    // Each piece restarts the counting pattern because the device fills each read from its own
    // start. The expected bytes are therefore the pattern per piece, concatenated.
    for (uint32_t at = 0; at < rounded; at += 61440) {
      std::vector<uint8_t> piece(std::min(rounded - at, 61440u));
      PatternDevice::Fill(piece);
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    // The rounded read is cut back to `length`, which is all the caller may receive.
    expected.resize(length);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    for (size_t i = length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
  }
}

}  // namespace
}  // namespace qv6
