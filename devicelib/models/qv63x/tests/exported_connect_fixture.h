// Test fixture for connecting a simulated QV63x through the exported interface: a scratch folder as
// current, Windows and temporary directory, a fast polling timer, a fresh device registry and driver
// layer, and a wait for what the polling thread does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "driver/device_registry.h"
#include "platform/paths.h"
#include "qv6/qv63x/qv63x_models.h"
#include "qv6/series_list.h"
#include "testkit/support/scratch_dir.h"
#include "testkit/support/wait.h"
#include "transport/driver_layer.h"

namespace qv6::testing {

inline std::atomic<int> g_connected{0};

inline void OnConnect(int, intptr_t) {
  ++g_connected;
}

template <class Pred>
bool WaitFor(Pred pred) {
  return testkit::WaitUntil(pred);
}

class ExportedConnectTest : public ::testing::Test {
 protected:
  explicit ExportedConnectTest(std::string_view scratchName) : scratch_(scratchName) {}

  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    platform::SetFolder(platform::Folder::kWindows, dir_.string());
    platform::SetFolder(platform::Folder::kTemp, dir_.string());
    std::ofstream(dir_ / "Qv6ExtendedSetup.ini") << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=5\n";
    platform::driver::DeviceRegistry::Instance().Reset();
    DriverLayer::Reset();
    InstallSeries();  // as the shared library does when it is loaded
    g_connected = 0;
  }
  void TearDown() override {
    platform::driver::DeviceRegistry::Instance().Reset();
    platform::SetFolder(platform::Folder::kWindows, "");
    platform::SetFolder(platform::Folder::kTemp, "");
    std::filesystem::current_path(old_);
  }

  testkit::ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_.Path();
  std::filesystem::path old_;
};

}  // namespace qv6::testing
