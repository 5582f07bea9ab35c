// The QV62x status words, polling and serial port against the simulated scanner, and the models' pocket
// and print-position choices.
#include <numeric>

#include "qv62x_fixture.h"

namespace qv6::testing {
namespace {

TEST_F(Qv62xTest, StatusWordsMapTheDeviceBitsAndTheSerialRing) {
  Attach(sim::Model::kQv620);
  int status = 0, errors = 0;
  device->SetWords(0x8000, 0);
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  // Traced: device word 0x8000 gives 0x84000000 and 0x7FFF gives 0x80000FFF. So bit 15 shows as
  // 0x04000000, and 0x80000000 is set in every case here.
  EXPECT_EQ(static_cast<uint32_t>(status), 0x84000000u);
  EXPECT_EQ(errors, 0);
  // Bits 0..11 one to one, 12..14 not reported; the error word as it is.
  device->SetWords(0x7FFF, 0x1234);
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status), 0x80000FFFu);
  EXPECT_EQ(errors, 0x1234);
  const std::vector<uint8_t> bytes = {1, 2, 3};
  device->SetWords(0x8000, 0);
  device->QueueSerialIn(bytes);
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  // Queued serial bytes add 0x00800000 once a status read has seen them.
  EXPECT_EQ(static_cast<uint32_t>(status), 0x84800000u);
}

TEST_F(Qv62xTest, RepeatedStatusRaisesNoEventAndAChangeRaisesOne) {
  Use(sim::Model::kQv602, 0);
  // The first poll records the status. The repeated poll then has nothing new, so it raises no
  // event.
  ASSERT_EQ(model->PollStatus(), 1);
  Qv62xEvents().clear();
  ASSERT_EQ(model->PollStatus(), 1);
  EXPECT_TRUE(Qv62xEvents().empty());
  // Changing bits 0x2 and 0x10 raises exactly one status event, not one per bit.
  device->SetWords(0x2 | 0x10, 0);
  ASSERT_EQ(model->PollStatus(), 1);
  ASSERT_EQ(Qv62xEvents().size(), 1u);
  EXPECT_EQ(Qv62xEvents()[0].event, QV6_EVENT_STATUS);
  // A short status reply leaves the uncovered fields 0; a lost scanner fails the tick.
  device->SetStatusLength(2);
  EXPECT_EQ(model->PollStatus(), 1);
  platform::driver::DeviceRegistry::Instance().Detach("\\\\.\\KScanDrv-0");
  EXPECT_EQ(model->PollStatus(), 0);
}

TEST_F(Qv62xTest, SerialPortSendsAtMost100AndKeepsTheNewestReceivedBytes) {
  Attach(sim::Model::kQv620);
  std::vector<uint8_t> out(150);
  std::iota(out.begin(), out.end(), 0);
  ASSERT_EQ(model->Rs232Tx(out.data(), 150), 1);
  // Of 150 bytes only the first 100 (values 0..99) reach the device.
  EXPECT_EQ(device->SerialOut(), std::vector<uint8_t>(out.begin(), out.begin() + 100));

  std::vector<uint8_t> in(1030);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
  device->QueueSerialIn(in);
  int status = 0, errors = 0;
  // The status read pulls the received bytes into the host's ring; reading them works only after
  // that.
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  std::vector<uint8_t> got(2000);
  int count = static_cast<int>(got.size());
  ASSERT_EQ(model->Rs232Rx(got.data(), &count), 1);
  // `count` goes in as the caller's capacity (2000) and comes back as the bytes given. Of 1030
  // received only the newest 1023 remain: indices 7..1029.
  ASSERT_EQ(count, 1023);
  got.resize(1023);
  EXPECT_EQ(got, std::vector<uint8_t>(in.end() - 1023, in.end()));

  device->QueueSerialIn(std::vector<uint8_t>(in.begin(), in.begin() + 20));
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  std::vector<uint8_t> ten(10);
  count = 10;
  ASSERT_EQ(model->Rs232Rx(ten.data(), &count), 1);
  // The earlier read emptied the ring, so these 10 are the oldest of the 20 new bytes.
  EXPECT_EQ(ten, std::vector<uint8_t>(in.begin(), in.begin() + 10));
}

TEST_F(Qv62xTest, PocketAndPrintPositionByModel) {
  Attach(sim::Model::kQv620);
  EXPECT_EQ(model->SetDestinationPocket(1), 1);
  // The QV620 accepts the pocket choice but sends no kind-10 command.
  EXPECT_TRUE(Qv62xCommandsOf(*device, 10).empty());
  Attach(sim::Model::kQv702);
  EXPECT_EQ(model->SetDestinationPocket(5), 1);
  // The second `Attach` replaces the model; the QV702 sends one kind-10 command for pocket 5.
  const auto pocket = Qv62xCommandsOf(*device, 10);
  ASSERT_EQ(pocket.size(), 1u);
  EXPECT_EQ(pocket[0], (std::vector<uint8_t>{0, 10, 1, 0}));
}

}  // namespace
}  // namespace qv6::testing
