// Test fixture shared by the later series' scan-cycle tests: over a series' scanner fixture, a hopper of
// synthetic cheques in the simulated scanner, the model bound to an event table whose functions record every
// event, and the images the host must hold computed from what the scanner was asked for.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/event_table.h"
#include "driver/device_registry.h"
#include "driver/fault.h"
#include "qv6/qv6dll.h"
#include "sim/documents/expected_image.h"
#include "transport/vendor_request.h"

namespace qv6::testing {

// The events of one whole document, in the order they are raised.
inline const std::vector<int> kDocumentEvents = {
    QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_FRONT_IMAGE, QV6_EVENT_REAR_IMAGE, QV6_EVENT_STATUS};

struct RecordedEvent {
  int event;
  intptr_t value;
  std::string codeLine;        // the code line event
  std::vector<uint8_t> bytes;  // the samples event: the samples handed over
};

// Events land here; the model raises them on the calling thread.
inline std::vector<RecordedEvent>& Recorded() {
  static std::vector<RecordedEvent> events;
  return events;
}

inline void RecordEvent(int event, intptr_t value) {
  RecordedEvent r{event, value, {}, {}};
  if (event == QV6_EVENT_MICR && value != 0) r.codeLine = reinterpret_cast<const char*>(value);
  if (event == QV6_EVENT_MICR_SAMPLES && value != 0) {
    const auto* s = reinterpret_cast<const QV6MicrSamples*>(value);
    const auto* p = reinterpret_cast<const uint8_t*>(s->samples);
    if (p != nullptr) r.bytes.assign(p, p + s->byteCount);
  }
  Recorded().push_back(std::move(r));
}

// What a test's host does inside each event, after it was recorded (RecordAndAct as the callback).
inline std::function<void(int event, intptr_t value)>& HostInEvent() {
  static std::function<void(int, intptr_t)> host;
  return host;
}
inline void RecordAndAct(int event, intptr_t value) {
  RecordEvent(event, value);
  if (HostInEvent()) HostInEvent()(event, value);
}

// The status words the model answers now: the error bit with the device error, or no error bit.
template <class Model>
void ExpectDeviceError(Model& model, bool error) {
  int status = 0, errors = 0;
  ASSERT_EQ(model.GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status) & QV6_STATUS_ERROR, error ? QV6_STATUS_ERROR : 0u);
  if (error) {
    EXPECT_EQ(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, QV6_ERRORS_DEVICE);
  }
}

// Driver faults that lose a document's samples, named: at its sample request (the tick's device request
// number `request`, its status read being 0; on the QV63x and later series 1 reads the status again to
// confirm the samples' count) or at the samples' data (the tick's first pipe read), the
// call failing, left unanswered or moving nothing.
struct NamedFault {
  std::string name;
  platform::driver::Fault fault;
};
inline std::vector<NamedFault> LostSampleFaults(uint32_t request) {
  using platform::driver::CallKind;
  using platform::driver::FaultKind;
  std::vector<NamedFault> faults;
  for (auto [kind, what] :
       {std::pair{FaultKind::kFail, " fails"}, std::pair{FaultKind::kNoAnswer, " unanswered"},
        std::pair{FaultKind::kZeroBytes, " moves nothing"}}) {
    faults.push_back(
        {std::string("request") + what,
         {.kind = kind, .on = CallKind::kControl, .code = kIoctlVendorRequest, .skip = request}});
    faults.push_back(
        {std::string("samples") + what, {.kind = kind, .on = CallKind::kControl, .code = kIoctlPipeRead}});
  }
  return faults;
}

// While armed, the first read of block `block` (the status, 2, unless told) meets `fault`; every other call
// goes through.
class FaultAtFirstBlockRead : public platform::driver::FaultSchedule {
 public:
  explicit FaultAtFirstBlockRead(platform::driver::Fault fault, uint8_t block = 2)
      : fault_(fault), block_(block) {}
  std::optional<platform::driver::Fault> OnCall(const platform::driver::CallView& call) override {
    // A block-in vendor request (code 0x21) for the block.
    const bool blockRead = call.kind == platform::driver::CallKind::kControl &&
                           call.code == kIoctlVendorRequest && call.in.size() >= VendorRequest::kSize &&
                           call.in[4] == 0x21 && call.in[6] == block_ && call.in[7] == 0;
    if (!blockRead || done_) return std::nullopt;
    done_ = true;
    return fault_;
  }

 private:
  platform::driver::Fault fault_;
  uint8_t block_;
  bool done_ = false;
};

// For its lifetime, the first read of block `block` on `device` meets `fault` (nothing when there is none):
// a start-up's status read in doubt, the same way on every series that reads its status as a block.
class ScopedFirstBlockReadFault {
 public:
  ScopedFirstBlockReadFault(std::string device, std::optional<platform::driver::Fault> fault,
                            uint8_t block = 2)
      : device_(std::move(device)) {
    if (!fault) return;
    schedule_ = std::make_shared<FaultAtFirstBlockRead>(*fault, block);
    platform::driver::DeviceRegistry::Instance().SetFaultSchedule(device_, schedule_);
  }
  ~ScopedFirstBlockReadFault() {
    if (schedule_) platform::driver::DeviceRegistry::Instance().ClearFaultSchedule(device_, schedule_.get());
  }
  ScopedFirstBlockReadFault(const ScopedFirstBlockReadFault&) = delete;
  ScopedFirstBlockReadFault& operator=(const ScopedFirstBlockReadFault&) = delete;

 private:
  std::string device_;
  std::shared_ptr<FaultAtFirstBlockRead> schedule_;
};

// The driver faults a start-up's status read may meet, named; none for a clean read.
struct StartReadCase {
  const char* name;
  std::optional<platform::driver::Fault> fault;
};
inline std::vector<StartReadCase> StartReadCases() {
  using platform::driver::Fault;
  using platform::driver::FaultKind;
  return {
      {"start read clean", std::nullopt},
      {"start read fails", Fault{.kind = FaultKind::kFail}},
      {"start read oversize", Fault{.kind = FaultKind::kOversize, .bytes = 8}},
      {"start read short", Fault{.kind = FaultKind::kShort, .bytes = 4}},
      {"start read moves nothing", Fault{.kind = FaultKind::kZeroBytes}},
      {"start read garbled", Fault{.kind = FaultKind::kGarbage}},
  };
}

// Base: the series' scanner fixture (a LaterScannerTest); Feeder: the series' document feeder.
template <class Base, class Feeder>
class LaterScanTest : public Base {
 protected:
  // The hopper goes into the scanner.
  void Load(std::shared_ptr<Feeder> hopper) {
    feeder = std::move(hopper);
    this->device->SetDocumentSource(feeder);
  }
  // Every event the model raises from now on is recorded (the record starts empty).
  void RecordEvents() {
    Recorded().clear();
    for (int e = QV6_EVENT_STATUS; e <= QV6_EVENT_MICR_SAMPLES; ++e) events.Set(e, &RecordEvent, nullptr);
    events.SetDelivery(1, 0, 0);
    this->model->BindEvents(&events);
    this->model->SetEventMode(1);
  }
  void Configure(const std::string& keys) {
    this->WriteFile("scan.ini", "[QV600 CONFIG]\r\n" + keys);
    ASSERT_EQ(this->model->InitDeviceFromFile("scan.ini", nullptr), 1);
  }
  // Starts a feed and runs one poll tick; the events it raised.
  std::vector<int> FeedOne() {
    Recorded().clear();
    EXPECT_EQ(this->model->EnableScan(1), 1);
    EXPECT_EQ(this->model->PollStatus(), 1);
    return RecordedOrder();
  }
  std::vector<int> RecordedOrder() const {
    std::vector<int> order;
    for (const RecordedEvent& r : Recorded()) order.push_back(r.event);
    return order;
  }
  const RecordedEvent* Event(int event) const {
    for (const RecordedEvent& r : Recorded()) {
      if (r.event == event) return &r;
    }
    return nullptr;
  }
  // Both sides' images the host must hold for the document of `sequence`, cut to the larger length.
  std::array<sim::documents::ExpectedImage, 2> Expected(uint8_t sequence, int dpi) const {
    auto fed = std::make_unique<typename Feeder::Fed>();
    EXPECT_TRUE(feeder->Find(sequence, fed.get()));
    // Where the feeder keeps the transfers the scanner was asked for, each side must have had one.
    if constexpr (requires { fed->transfers; }) {
      for (size_t s = 0; s < 2; ++s) EXPECT_TRUE(fed->transfers[s].has_value()) << "side " << s;
    }
    auto images = feeder->feeder().ExpectedImages(fed->index, dpi);
    EXPECT_TRUE(images.has_value());
    return images.value_or(std::array<sim::documents::ExpectedImage, 2>{});
  }

  EventTable events;
  std::shared_ptr<Feeder> feeder;
};

}  // namespace qv6::testing
