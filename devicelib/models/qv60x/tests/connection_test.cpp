// The first series through the exported interface, fed from a stack of synthetic cheques: a document
// cycle, a scanner unplugged with a document inside (event 1, then event 0 once it is back), the
// mechanical configuration stored and recalled with QV6SetMechConfig and QV6GetMechConfig, and hosts
// that enable the next document at different moments (inside each event, after a delay, on their next
// call, from slow callbacks), among jams and double feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/log.h"
#include "driver/device_registry.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "qv6/qv6dll.h"
#include "qv6/series_list.h"
#include "sim/catalog.h"
#include "sim/documents/document_stack.h"
#include "sim/qv60x_device.h"
#include "sim/qv60x_feed_format.h"
#include "testkit/support/scratch_dir.h"
#include "testkit/support/wait.h"
#include "transport/bulk_layer.h"

namespace qv6 {
namespace {

namespace fs = std::filesystem;

const char* const kDeviceName = "\\\\.\\usbbulk0";

std::mutex g_mutex;
std::vector<int> g_events;
std::string g_codeLine;

void OnEvent(int event, intptr_t value) {
  std::lock_guard lock(g_mutex);
  g_events.push_back(event);
  if (event == 3) g_codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
}

std::vector<int> Events() {
  std::lock_guard lock(g_mutex);
  return g_events;
}

void ClearEvents() {
  std::lock_guard lock(g_mutex);
  g_events.clear();
  g_codeLine.clear();
}

bool Saw(int event) {
  const std::vector<int> e = Events();
  return std::find(e.begin(), e.end(), event) != e.end();
}

class FirstSeriesExports : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
    platform::SetFolder(platform::Folder::kWindows, dir_.string());
    platform::SetFolder(platform::Folder::kTemp, dir_.string());
    std::ofstream(dir_ / "Qv6ExtendedSetup.ini") << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=5\n";
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
    InstallSeries();  // as the shared library does when it is loaded
    ClearEvents();
  }
  void TearDown() override {
    if (index_ > 0) QV6CloseConnection(index_);
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
    platform::SetFolder(platform::Folder::kWindows, "");
    platform::SetFolder(platform::Folder::kTemp, "");
    fs::current_path(old_);
  }

  // Attaches the model with a stack of cheques (`faults` per position) and connects to it in event mode
  // `mode` (a host without events learns of the connection from the status words).
  void Connect(sim::Model model, const std::vector<sim::documents::DocumentFaults>& faults, int mode = 1) {
    device_ = std::static_pointer_cast<sim::Qv60xDevice>(sim::AttachScanner(model));
    sim::documents::DocumentStack stack(23);
    for (const auto& f : faults) stack.AddCheque(f);
    sim::FeederOptions options;
    options.deviceName = kDeviceName;
    feeder_ = std::make_shared<sim::Qv60xDocumentFeeder>(
        std::move(stack), sim::Qv60xLayout{model == sim::Model::kQv605}, options);
    device_->SetDocumentSource(feeder_);
    index_ = QV6OpenConnection(mode, 0, 0);
    ASSERT_GT(index_, 0);
    if (mode == QV6_EVENT_MODE_NONE) {
      ASSERT_TRUE(testkit::WaitUntil([&] { return (Status() & QV6_STATUS_CONNECTED) != 0; })) << "connected";
      return;
    }
    for (int e = 0; e <= 6; ++e) QV6SetEventFunction(index_, e, &OnEvent);
    ASSERT_TRUE(testkit::WaitUntil([] { return Saw(0); })) << "connected";
  }
  uint32_t Status() {
    int status = 0;
    int errors = 0;
    QV6GetStatus(index_, &status, &errors);
    return static_cast<uint32_t>(status);
  }
  void Configure(const std::string& keys) {
    std::ofstream("scan.ini") << "[QV600 CONFIG]\r\n" << keys;
    ASSERT_EQ(QV6InitDeviceFromFile(index_, "scan.ini", nullptr), 1);
  }
  // Feeds the next document; the events up to its status change.
  std::vector<int> FeedOne() {
    ClearEvents();
    EXPECT_EQ(QV6EnableScan(index_), 1);
    EXPECT_TRUE(testkit::WaitUntil([] { return Saw(2); }));
    std::vector<int> e = Events();
    e.erase(std::find(e.begin(), e.end(), 2) + 1, e.end());
    return e;
  }
  std::string CodeLine() {
    std::lock_guard lock(g_mutex);
    return g_codeLine;
  }

  testkit::ScratchDir scratch_{"qv60x_exports"};
  fs::path dir_ = scratch_.Path();
  fs::path old_;
  int index_ = 0;
  std::shared_ptr<sim::Qv60xDevice> device_;
  std::shared_ptr<sim::Qv60xDocumentFeeder> feeder_;
};

TEST_F(FirstSeriesExports, UnplugMidDocumentRaisesEventOneThenEventZeroWhenBack) {
  sim::documents::DocumentFaults unplug;
  unplug.unplugMidDocument = true;
  Connect(sim::Model::kQv600, {unplug, {}});
  Configure("");
  ClearEvents();
  ASSERT_EQ(QV6EnableScan(index_), 1);
  ASSERT_TRUE(testkit::WaitUntil([] { return Saw(1); })) << "the link is lost";
  EXPECT_FALSE(platform::driver::DeviceRegistry::Instance().IsAttached(kDeviceName));
  EXPECT_FALSE(Saw(4)) << "no image of the document inside";

  ClearEvents();
  platform::driver::DeviceRegistry::Instance().Attach(kDeviceName, device_);
  ASSERT_TRUE(testkit::WaitUntil([] { return Saw(0); })) << "connected again";
  Configure("");
  EXPECT_EQ(FeedOne(), (std::vector<int>{6, 3, 4, 5, 2}));
  const auto fed = feeder_->feeder().RecordOf(1);
  ASSERT_TRUE(fed.has_value());
  EXPECT_EQ(CodeLine(), fed->codeLine);
}

TEST_F(FirstSeriesExports, Qv605StoresBlocksAndTwelveTablesAndRecallsThem) {
  Connect(sim::Model::kQv605, {});
  std::ofstream("mech.ini") << "[FRONT IMG SENSOR]\r\nType=2\r\nFirst pixel #=4\r\n"
                               "[REAR IMG SENSOR]\r\nType=2\r\n[ADC FRONT]\r\nGrayscale Offset=-5\r\n"
                               "[LIGHT]\r\nFront R coeff.=17\r\nRear G coeff.=40\r\n"
                               "[MICR HEAD]\r\nPosition=101\r\n";
  // One table of the host's set, changed before the store.
  std::vector<uint8_t> table(832);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(QV6SetCfgData(index_, 19, table.data(), static_cast<int>(table.size())), 1);
  ASSERT_EQ(QV6SetMechConfig(index_, "mech.ini", 1), 1);
  EXPECT_EQ(device_->tableLoads(), 1);
  for (uint8_t b = sim::Qv60xDevice::kFirstMechBlock; b <= sim::Qv60xDevice::kLastMechBlock; ++b) {
    EXPECT_EQ(device_->StoredBlock(b), device_->Block(b)) << "block " << int{b};
  }
  for (uint8_t b = 76; b <= 87; ++b)
    EXPECT_FALSE(device_->StoredBlock(b).empty()) << "table block " << int{b};
  EXPECT_EQ(device_->StoredBlock(82), table);
  EXPECT_EQ(device_->StoredBlock(88)[0], 17);

  // The working copies change; a recall brings back the stored ones and writes them out.
  device_->SetBlock(82, std::vector<uint8_t>(832, 1));
  device_->SetBlock(88, std::vector<uint8_t>(6, 99));
  ASSERT_EQ(QV6GetMechConfig(index_, "out.ini", 1), 1);
  EXPECT_EQ(device_->Block(82), table);
  const std::string out = (dir_ / "out.ini").string();
  EXPECT_EQ(platform::GetPrivateProfileIntA("LIGHT", "Front R coeff.", 0, out.c_str()), 17);
  EXPECT_EQ(platform::GetPrivateProfileIntA("LIGHT", "Rear G coeff.", 0, out.c_str()), 40);
  EXPECT_EQ(platform::GetPrivateProfileIntA("FRONT IMG SENSOR", "Type", 0, out.c_str()), 2);
  EXPECT_EQ(platform::GetPrivateProfileIntA("ADC FRONT", "Grayscale Offset", 0, out.c_str()), -5);
  EXPECT_EQ(platform::GetPrivateProfileIntA("MICR HEAD", "Position", 0, out.c_str()), 101);
  std::vector<uint8_t> back(832);
  ASSERT_EQ(QV6GetCfgData(index_, 19, back.data(), static_cast<int>(back.size())), 1);
  EXPECT_EQ(back, table);
}

TEST_F(FirstSeriesExports, Qv600StoresItsBlocksAndRecallsThem) {
  Connect(sim::Model::kQv600, {});
  std::ofstream("mech.ini") << "[ADC REAR]\r\nOffset=12\r\nGain=20\r\n[PRINTER]\r\nPosition=310\r\n";
  ASSERT_EQ(QV6SetMechConfig(index_, "mech.ini", 1), 1);
  EXPECT_EQ(device_->tableLoads(), 0);
  const std::vector<uint8_t> adc = device_->StoredBlock(67);
  EXPECT_EQ(adc, device_->Block(67));
  device_->SetBlock(67, std::vector<uint8_t>(adc.size(), 0));
  ASSERT_EQ(QV6GetMechConfig(index_, "out.ini", 1), 1);
  EXPECT_EQ(device_->Block(67), adc);
  const std::string out = (dir_ / "out.ini").string();
  EXPECT_EQ(platform::GetPrivateProfileIntA("ADC REAR", "Offset", 0, out.c_str()), 12);
  EXPECT_EQ(platform::GetPrivateProfileIntA("ADC REAR", "Gain", 0, out.c_str()), 20);
  EXPECT_EQ(platform::GetPrivateProfileIntA("PRINTER", "Position", 0, out.c_str()), 310);
}

// ---- Hosts that enable the next document at different moments ----

// A packed DIB's bytes (header, palette, pixels), hashed: two documents' images compare by it.
uint64_t DibHash(const void* dib) {
  if (dib == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(dib);
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16 |
                                 static_cast<uint32_t>(p[at + 3]) << 24);
  };
  const auto height = static_cast<int32_t>(le32(8));
  const int bits = p[14] | p[15] << 8;
  const uint32_t used = le32(32);
  const uint32_t palette = used != 0 ? used : bits <= 8 ? 1u << bits : 0u;
  const size_t stride = (static_cast<size_t>(le32(4)) * static_cast<size_t>(bits) + 31) / 32 * 4;
  const size_t size =
      le32(0) + 4 * size_t{palette} + stride * static_cast<size_t>(height < 0 ? -height : height);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// When the host enables the next document: inside event 2 to 6 (on the polling thread), from its own
// thread right after the document came (its next call) or some poll periods later, or inside event 2
// from callbacks that each sleep longer than a poll period.
enum class Moment { kInside2, kInside3, kInside4, kInside5, kInside6, kNextCall, kAfterDelay, kSlow };

struct HostDocument {
  std::map<int, int> counts;  // event: times raised
  std::string codeLine;
  uint64_t images[2] = {0, 0};
  uint32_t status = 0;
};

struct MomentHost {
  std::mutex mutex;
  std::condition_variable changed;
  int index = 0;
  Moment moment = Moment::kNextCall;
  size_t documents = 0;  // to feed
  HostDocument current;
  std::vector<HostDocument> done;
  bool enabled = false;  // the current document's successor is enabled
};
MomentHost* g_moment = nullptr;

int InsideEvent(Moment m) {
  switch (m) {
    case Moment::kInside3:
      return 3;
    case Moment::kInside4:
      return 4;
    case Moment::kInside5:
      return 5;
    case Moment::kInside6:
      return 6;
    case Moment::kNextCall:
    case Moment::kAfterDelay:
      return 0;
    default:
      return 2;
  }
}

void OnMomentEvent(int event, intptr_t value) {
  MomentHost& h = *g_moment;
  if (h.moment == Moment::kSlow) std::this_thread::sleep_for(std::chrono::milliseconds(12));
  std::lock_guard lock(h.mutex);
  if (event < 2) return;
  HostDocument& d = h.current;
  ++d.counts[event];
  if (event == 3) d.codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
  if (event == 4 || event == 5) d.images[event - 4] = DibHash(reinterpret_cast<void*>(value));
  bool finished = false;
  bool error = false;
  if (event == 2) {
    int status = 0, errors = 0;
    QV6GetStatus(h.index, &status, &errors);
    d.status = static_cast<uint32_t>(status);
    error = (d.status & QV6_STATUS_ERROR) != 0;
    finished = error || (d.counts.count(3) && d.counts.count(4) && d.counts.count(5));
  }
  const size_t fed = h.done.size() + 1;  // documents fed once this one is finished with
  const int inside = InsideEvent(h.moment);
  // A fault raises only the status change: the host enables from it, clearing the error first.
  const bool enableNow =
      !h.enabled && fed < h.documents && inside != 0 && (event == inside || (finished && error));
  if (enableNow) {
    h.enabled = true;
    if (error) {
      EXPECT_EQ(QV6ClearErrors(h.index, 0), 1);
    }
    EXPECT_EQ(QV6EnableScan(h.index), 1);
  }
  if (finished) {
    h.done.push_back(std::move(h.current));
    h.current = HostDocument{};
    h.enabled = false;
    h.changed.notify_all();
  }
}

// A host without events polls the status words until the code line and both images show ready, then
// enables again before it fetched anything (the second of two enables it makes a round, say). The scanner
// drops the data it holds at a feed command, and the getters would hand over only the next document: the
// enable is refused (0, the last error -1, a log line saying why) and feeds nothing, and no error shows in
// the status words. The getters then hand that document over, and the next enable feeds the next one.
class FirstSeriesPollingHost : public FirstSeriesExports, public ::testing::WithParamInterface<sim::Model> {
 protected:
  void TearDown() override {
    g_Log.SetThreshold(savedLog_);
    FirstSeriesExports::TearDown();
  }
  unsigned savedLog_ = g_Log.threshold();
};

TEST_P(FirstSeriesPollingHost, AnEnableBeforeItTookTheDocumentIsRefused) {
  constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
  Connect(GetParam(), {{}, {}}, QV6_EVENT_MODE_NONE);
  Configure("");
  g_Log.SetThreshold(kLogEvent);
  platform::DebugOutputCapture log;
  ASSERT_EQ(QV6EnableScan(index_), 1);
  uint32_t status = 0;
  ASSERT_TRUE(testkit::WaitUntil([&] { return ((status = Status()) & kReady) == kReady; }));
  EXPECT_EQ(status & QV6_STATUS_ERROR, 0u) << std::hex << status;

  EXPECT_EQ(QV6EnableScan(index_), 0) << "an enable over the document not taken";
  EXPECT_EQ(QV6GetLastError(), -1);
  EXPECT_NE(log.Text().find("EnableScan: the document of the last feed is not fetched\n"), std::string::npos)
      << log.Text();
  EXPECT_EQ(QV6EnablePartialScan(index_, 0x1E), 0) << "a partial enable alike";
  EXPECT_EQ(QV6GetLastError(), -1);
  status = Status();
  EXPECT_EQ(status & kReady, kReady) << "the document no longer shows ready; " << std::hex << status;
  EXPECT_EQ(status & QV6_STATUS_ERROR, 0u) << std::hex << status;
  EXPECT_EQ(feeder_->feeder().FedCount(), 1u);

  for (size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE("document " + std::to_string(n));
    ASSERT_TRUE(testkit::WaitUntil([&] { return (Status() & kReady) == kReady; }));
    ASSERT_EQ(feeder_->feeder().FedCount(), n + 1);
    const char* line = QV6GetMicrCodelinePtr(index_);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), feeder_->feeder().RecordOf(n)->codeLine);
    EXPECT_NE(QV6GetFrontImageDIBPtr(index_), nullptr);
    EXPECT_NE(QV6GetRearImageDIBPtr(index_), nullptr);
    EXPECT_EQ(Status() & QV6_STATUS_ERROR, 0u);
    if (n == 0) {
      ASSERT_EQ(QV6EnableScan(index_), 1) << "the document taken, the next enable feeds";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, FirstSeriesPollingHost,
                         ::testing::Values(sim::Model::kQv600, sim::Model::kQv605), [](const auto& row) {
                           return std::string(row.param == sim::Model::kQv600 ? "Qv600" : "Qv605");
                         });

class FirstSeriesMoments : public FirstSeriesExports,
                           public ::testing::WithParamInterface<std::tuple<sim::Model, Moment>> {
 protected:
  void TearDown() override {
    g_moment = nullptr;
    FirstSeriesExports::TearDown();
  }
  // The documents of a stack (a jam third, a double feed fifth) as the host enabling at `moment` saw them.
  std::vector<HostDocument> Run(Moment moment) {
    if (index_ > 0) QV6CloseConnection(index_);
    index_ = 0;
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
    ClearEvents();
    std::vector<sim::documents::DocumentFaults> faults(kDocuments);
    faults[2].jam = true;
    faults[4].doubleFeed = true;
    Connect(std::get<0>(GetParam()), faults);
    Configure("");
    MomentHost host;
    host.index = index_;
    host.moment = moment;
    host.documents = kDocuments;
    g_moment = &host;
    for (int e = 2; e <= 6; ++e) QV6SetEventFunction(index_, e, &OnMomentEvent);
    EXPECT_EQ(QV6EnableScan(index_), 1);
    {
      std::unique_lock lock(host.mutex);
      for (size_t n = 1; n <= kDocuments; ++n) {
        if (!host.changed.wait_for(lock, testkit::kThreadWait, [&] { return host.done.size() >= n; })) {
          ADD_FAILURE() << "document " << n - 1 << " never came";
          break;
        }
        if (InsideEvent(moment) != 0 || n == kDocuments) continue;
        const bool error = (host.done.back().status & QV6_STATUS_ERROR) != 0;
        lock.unlock();
        if (moment == Moment::kAfterDelay) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (error) {
          EXPECT_EQ(QV6ClearErrors(index_, 0), 1);
        }
        EXPECT_EQ(QV6EnableScan(index_), 1);
        lock.lock();
      }
    }
    // Some polls more: nothing of any document may come again.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (int e = 2; e <= 6; ++e) QV6SetEventFunction(index_, e, nullptr);
    std::lock_guard lock(host.mutex);
    g_moment = nullptr;
    std::vector<HostDocument> seen = host.done;
    for (const auto& [event, count] : host.current.counts) {
      if (event != 2)
        ADD_FAILURE() << "event " << event << " raised " << count << " times after the last document";
    }
    return seen;
  }

  static constexpr size_t kDocuments = 6;
};

TEST_P(FirstSeriesMoments, EveryDocumentOnceWithItsOwnCodeLineAndImages) {
  const std::vector<HostDocument> reference = Run(Moment::kNextCall);
  ASSERT_EQ(reference.size(), kDocuments);
  const std::vector<HostDocument> seen = Run(std::get<1>(GetParam()));
  EXPECT_EQ(feeder_->feeder().FedCount(), kDocuments);
  ASSERT_EQ(seen.size(), kDocuments);
  for (size_t i = 0; i < kDocuments; ++i) {
    SCOPED_TRACE(i);
    HostDocument d = seen[i];
    const bool fault = i == 2 || i == 4;
    // Status changes come with the document and with its ready marks dropping once it is fetched (which
    // a host enabling late sees apart); the other events come once.
    EXPECT_GE(d.counts[2], 1);
    d.counts.erase(2);
    if (fault) {
      EXPECT_EQ(d.counts, (std::map<int, int>{}));
      EXPECT_EQ(d.status & (sim::Qv60xDevice::kJam | sim::Qv60xDevice::kDoubleFeed),
                i == 2 ? sim::Qv60xDevice::kJam : sim::Qv60xDevice::kDoubleFeed);
      continue;
    }
    EXPECT_EQ(d.counts, (std::map<int, int>{{3, 1}, {4, 1}, {5, 1}, {6, 1}}));
    EXPECT_EQ(d.status & QV6_STATUS_ERROR, 0u);
    EXPECT_EQ(d.codeLine, feeder_->feeder().RecordOf(i)->codeLine);
    EXPECT_NE(d.images[0], 0u);
    EXPECT_EQ(d.images[0], reference[i].images[0]) << "front";
    EXPECT_EQ(d.images[1], reference[i].images[1]) << "rear";
  }
}

std::string MomentCaseName(const ::testing::TestParamInfo<std::tuple<sim::Model, Moment>>& row) {
  static const char* const kMoments[] = {"Inside2", "Inside3",  "Inside4",    "Inside5",
                                         "Inside6", "NextCall", "AfterDelay", "Slow"};
  return std::string(std::get<0>(row.param) == sim::Model::kQv600 ? "Qv600" : "Qv605") +
         kMoments[static_cast<int>(std::get<1>(row.param))];
}

INSTANTIATE_TEST_SUITE_P(Hosts, FirstSeriesMoments,
                         ::testing::Combine(::testing::Values(sim::Model::kQv600, sim::Model::kQv605),
                                            ::testing::Values(Moment::kInside2, Moment::kInside3,
                                                              Moment::kInside4, Moment::kInside5,
                                                              Moment::kInside6, Moment::kNextCall,
                                                              Moment::kAfterDelay, Moment::kSlow)),
                         MomentCaseName);

}  // namespace
}  // namespace qv6
