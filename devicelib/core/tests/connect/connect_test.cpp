// Connecting against the simulated scanner through the standard probes: every model of the table found
// and started with its firmware file, the descriptor INI key over the default, a model class that is not
// registered, a start-up failure that lets probing go on, and nothing attached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/log.h"
#include "connect/model_table.h"
#include "connect/sim_model.h"
#include "device/qv6_device.h"
#include "driver/device_registry.h"
#include "platform/debug_output.h"
#include "platform/paths.h"
#include "sim/catalog.h"
#include "testkit/support/scratch_dir.h"
#include "transport/bulk_layer.h"
#include "transport/driver_layer.h"

namespace qv6 {
namespace {

namespace fs = std::filesystem;
using testing::SimScript;

// Each test runs against a scratch Windows folder that holds no INI unless the test writes one,
// with the driver registry, both transport layers and the simulator script emptied before and
// after it.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFolder(platform::Folder::kWindows, dir_.string());
    Reset();
    savedThreshold_ = g_Log.threshold();
    // Threshold 0 is saved as LOG Messages=100, which shows every level in the log tests, so the
    // "Device:" and "Connected:" lines searched for below reach the capture.
    g_Log.SetThreshold(0);
  }
  void TearDown() override {
    g_Log.SetThreshold(savedThreshold_);
    Reset();
    platform::ResetFolders();
  }
  // Also called inside the loops, so each model or each connect attempt starts from an empty
  // registry and an empty start list.
  static void Reset() {
    platform::driver::DeviceRegistry::Instance().Reset();
    platform::driver::DeviceRegistry::Instance().SetTraceEnabled(true);  // call patterns are read from it
    BulkLayer::Reset();
    DriverLayer::Reset();
    SimScript().Reset();
  }
  // The descriptor names an INI that exists only where a test writes it; without a matching key
  // the firmware file falls back to the row's default, as "RM70Firmware.bin" shows below.
  std::shared_ptr<Qv6Device> NewDevice() {
    auto device = std::make_shared<Qv6Device>();
    device->SetDescriptor("QV6Descriptors.ini", "DEFAULT");
    return device;
  }

  testkit::ScratchDir scratch_{"qv6connect"};
  fs::path dir_ = scratch_.Path();
  unsigned savedThreshold_ = 0;
};

TEST_F(ConnectTest, EveryModelIsConnectedAndStartedWithItsFirmwareFile) {
  // Keeps the simulated model classes registered for this test; UnregisteredModelClassIsNoModel
  // shows what Connect does without them.
  testing::SimModelClasses classes;
  for (const sim::ModelInfo& info : sim::AllModels()) {
    for (sim::Firmware firmware : {sim::Firmware::kRunning, sim::Firmware::kBootLoader}) {
      // Boot-loader firmware is tried only for models whose info marks it.
      if (firmware == sim::Firmware::kBootLoader && !info.boot) continue;
      SCOPED_TRACE(std::string(info.modelText) + (firmware == sim::Firmware::kBootLoader ? " (boot)" : ""));
      Reset();
      auto scanner = sim::AttachScanner(info.model, {}, firmware);
      // The simulator lists its series in probing order too.
      const ModelRow* row = MatchModel(static_cast<SeriesId>(static_cast<int>(info.series)), info.modelText);
      ASSERT_NE(row, nullptr);

      // Opened before the device is made, so every log line written by Connect lands in it.
      platform::DebugOutputCapture log;
      auto device = NewDevice();
      ASSERT_EQ(device->Connect(), 1);
      EXPECT_TRUE(device->connected());
      std::string text = log.Text();
      EXPECT_NE(text.find(row->logLine), std::string::npos) << text;
      EXPECT_NE(text.find("Connected: Yes\n"), std::string::npos);

      auto starts = SimScript().Starts();
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0].modelClass, row->modelClass);
      // A start carries a file exactly when the row names a firmware key; the file name itself is
      // compared only where the row has a default.
      EXPECT_EQ(starts[0].hasFile, row->firmwareKey != nullptr);
      if (row->defaultFile != nullptr) {
        EXPECT_EQ(starts[0].file, row->defaultFile);
      }
      sim::Identity identity = scanner->identity();
      if (firmware == sim::Firmware::kRunning) {
        EXPECT_EQ(starts[0].state, identity.state);
        EXPECT_EQ(starts[0].version, identity.version);
        EXPECT_EQ(starts[0].manufacturer, identity.manufacturer);
      } else {
        EXPECT_EQ(starts[0].version, "99.99.99.99");
      }

      // Only the connected series' transport is open; disconnecting closes it.
      EXPECT_EQ(scanner->sessionsOpened(), scanner->sessionsClosed() + 1);
      device->Disconnect();
      EXPECT_EQ(scanner->sessionsOpened(), scanner->sessionsClosed());
      // live counts the simulator model objects that exist; zero means Disconnect destroyed the
      // model along with closing the transport.
      EXPECT_EQ(SimScript().live.load(), 0);
    }
  }
}

TEST_F(ConnectTest, DescriptorKeyNamesTheFirmwareFile) {
  testing::SimModelClasses classes;
  // The key is lower case with spaces around "=", and a decoy value sits under [OTHER]; the
  // expected path shows that the [DEFAULT] entry is the one taken.
  std::ofstream(dir_ / "QV6Descriptors.ini")
      << "[OTHER]\nRM70KF_Firmw=wrong.bin\n[DEFAULT]\nrm70kf_firmw = C:\\Firmware\\RM70KF_1.2.3.4.bin\n";
  sim::AttachScanner(sim::Model::kRm70Kf);
  auto device = NewDevice();
  ASSERT_EQ(device->Connect(), 1);
  auto starts = SimScript().Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].file, "C:\\Firmware\\RM70KF_1.2.3.4.bin");

  // The plain RM 70 has no key there and takes its default.
  device->Disconnect();
  // Clears the start list, so the second Connect is checked on its own.
  Reset();
  sim::AttachScanner(sim::Model::kRm70);
  ASSERT_EQ(device->Connect(), 1);
  starts = SimScript().Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].file, "RM70Firmware.bin");
}

// No SimModelClasses here, so the Qv630 class is not registered: the scanner is identified and
// logged, yet Connect returns 0.
TEST_F(ConnectTest, UnregisteredModelClassIsNoModel) {
  auto scanner = sim::AttachScanner(sim::Model::kQv630);
  platform::DebugOutputCapture log;
  auto device = NewDevice();
  EXPECT_EQ(device->Connect(), 0);
  EXPECT_FALSE(device->connected());
  std::string text = log.Text();
  EXPECT_NE(text.find("Device: Qv630\nNo model class Qv630\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Connected: No\n"), std::string::npos);
  // The QV63x step and the later steps each opened and closed the scanner again.
  EXPECT_EQ(scanner->sessionsOpened(), 6);
  EXPECT_EQ(scanner->sessionsClosed(), 6);
}

TEST_F(ConnectTest, FailedStartUpDropsTheModelAndProbingGoesOn) {
  testing::SimModelClasses classes;
  // failClass makes starting the Qv600 model fail; a Qv630 is attached too, so probing has a later
  // scanner to go on to.
  SimScript().failClass = "Qv600";
  auto first = sim::AttachScanner(sim::Model::kQv600);
  auto later = sim::AttachScanner(sim::Model::kQv630);
  auto device = NewDevice();
  ASSERT_EQ(device->Connect(), 1);
  auto starts = SimScript().Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].modelClass, "Qv600");
  // The Qv600 row names no firmware key, so its start carried no file.
  EXPECT_FALSE(starts[0].hasFile);
  EXPECT_EQ(starts[1].modelClass, "Qv630");
  // The failed QV600 model was gone before the QV630 one was made, and its transport is closed.
  EXPECT_EQ(SimScript().maxLive.load(), 1);
  EXPECT_EQ(first->sessionsOpened(), first->sessionsClosed());
  // The Qv630 session stays open because that is the connected device.
  EXPECT_EQ(later->sessionsOpened(), later->sessionsClosed() + 1);
}

TEST_F(ConnectTest, NothingAttachedTriesEveryNameAndLeavesNothingOpen) {
  testing::SimModelClasses classes;
  platform::DebugOutputCapture log;
  auto device = NewDevice();
  EXPECT_EQ(device->Connect(), 0);
  EXPECT_NE(log.Text().find("Connected: No\n"), std::string::npos);
  // No "Device:" line at all, so no scanner was identified.
  EXPECT_EQ(log.Text().find("Device: "), std::string::npos);
  size_t opens = 0;
  for (const auto& record : platform::driver::DeviceRegistry::Instance().Trace()) {
    EXPECT_EQ(record.kind, platform::driver::CallKind::kOpen);
    EXPECT_FALSE(record.ok);
    ++opens;
  }
  // Every trace record is a failed open, 1 + 6 × 15 = 91 of them; changing the probe steps or the
  // names they try changes this count.
  EXPECT_EQ(opens, 1u + 6u * 15u);
  EXPECT_EQ(SimScript().live.load(), 0);
  EXPECT_TRUE(SimScript().Starts().empty());
}

}  // namespace
}  // namespace qv6
