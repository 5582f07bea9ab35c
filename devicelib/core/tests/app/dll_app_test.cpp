// Start-up and unload of the application object.
#include "app/dll_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/log.h"
#include "device/qv6_device.h"
#include "device/recording_model.h"
#include "platform/debug_output.h"
#include "platform/paths.h"
#include "testkit/support/scratch_dir.h"
#include "testkit/support/wait.h"

namespace qv6 {
namespace {

namespace fs = std::filesystem;

TEST(DllApp, StartUpLogsTheReleaseAndUnloadClosesConnections) {
  testkit::ScratchDir scratch("qv6app");
  const fs::path dir = scratch.Path();
  // The scratch directory is set as the Windows folder, so the INI written next is found by its
  // bare name; ResetFolders at the end undoes this.
  platform::SetFolder(platform::Folder::kWindows, dir.string());
  std::ofstream(dir / "Qv6ExtendedSetup.ini") << "[LOG]\nLOG Messages=10\n";
  // g_Log is shared by the whole process, so its threshold is saved here and put back at the end
  // of the test.
  unsigned saved = g_Log.threshold();
  g_Log.SetThreshold(100);

  auto state = std::make_shared<testing::ProbeState>();
  std::weak_ptr<Qv6Device> first, second;
  {
    platform::DebugOutputCapture capture;
    CQv6DllApp app;
    EXPECT_EQ(capture.Text(), "QV6GetDllRelease\nSTART Qv6Dll - Release: Rev. 0.0.0.0\n");
    for (auto* slot : {&first, &second}) {
      auto device = std::make_shared<Qv6Device>(testing::ProbesFor(state));
      // The callback aborts the process, so destroying the app must close each connection without
      // raising event 1 through it.
      device->SetEventFunction(1, [](int, intptr_t) { std::abort(); });  // must not run at unload
      device->OpenConnection(1, 0, 0, "QV6Descriptors.ini", "DEFAULT");
      *slot = device;
      app.connections().Add(device);
    }
    // The connections come up in the background; both must report connected before the scope
    // closes, so that unload meets open connections.
    ASSERT_TRUE(testkit::WaitUntil([&] { return first.lock()->connected() && second.lock()->connected(); }));
  }
  // The local shared_ptrs ended with each loop pass, so these weak_ptrs expire only if destroying
  // the app released the connection list's references as well.
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(second.expired());

  g_Log.SetThreshold(saved);
  platform::ResetFolders();
}

}  // namespace
}  // namespace qv6
