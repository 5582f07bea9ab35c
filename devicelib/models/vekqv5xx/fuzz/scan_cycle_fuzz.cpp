// Fuzz entry for the RM 70's scan cycle fed by the scanner: one document whose status block, magnetic
// samples and raw lines come from the input, read by a VEKQv500 with events (the poll fetches the samples
// and the images) or by a host that polls (the getters read them), then read once more through a
// new-image request. An input may also have the driver layer fail one kind of call.
//
// Layout (16-bit values big-endian):
//   byte 0   switches: bit 0 events (else the host polls), bit 1 the document's direction bit, bits 2-3
//            the scan mode, bit 4 automatic gain, bit 5 the feed jams, bit 6 the scanner keeps its ready
//            marks once the data is read, bit 7 the fault is added before the enable (else after the feed)
//   byte 1   the scan configuration
//   2        the document's lines (status word 1)
//   4        the lines the scanner holds (word 0)
//   6        the first line (word 2)
//   8        the sample count (word 4)
//   byte 10  bits toggled in the data flags (s2) after the feed: hold-back, same document, ready marks
//   byte 11  bits toggled in the device flags (s0) after the feed
//   byte 12  bits 0-1 the sample bytes the scanner sends (count x 2, count, fewer or more); bits 2-7 all
//            set take the three size words (2, 4, 8) as they are (scan_cycle_harness.h, SizeWord)
//   byte 13  the raw image bytes the scanner sends per transfer (times 64; 0: what was asked for)
//   byte 14  bits 0-3 the status reply's payload bytes (0: all 15); bit 4 the new image is the rear's,
//            bit 5 in 16 grey levels, bits 6-7 its resolution (100, 200, 300, or 0)
//   byte 15  the new image's bottom and 16 its top, in millimetres (signed)
//   17-21    one driver fault on the scanner's device name (sim_session.h, AddFaults)
// The rest is repeated as the samples' and the lines' bytes. Every buffer handed over must be as long as
// stated, and no size from the scanner may lead outside the host's buffers.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devicelib/models/fuzz/scan_cycle_harness.h"
#include "devicelib/models/fuzz/sim_session.h"
#include "qv6/vekqv5xx/vekqv500_model.h"
#include "sim/catalog.h"
#include "sim/vekqv5xx_device.h"
#include "transport/driver_interface.h"

namespace {

using qv6::fuzz::Word;

constexpr size_t kHeaderBytes = 22;
constexpr size_t kFaultAt = 17;

int Size(const uint8_t* header, size_t offset) {
  return qv6::fuzz::SizeWord(header + offset, (header[12] & 0xFC) == 0xFC);
}

constexpr const char* kConfigs[] = {
    "",
    "FRONT_IMG Color=1\r\n",
    "CROP_IMAGE Enable=0\r\nFRONT_IMG GrayLevels=16\r\n",
    "FRONT_IMG Color=1\r\nCROP_IMAGE Enable=0\r\n",
    "REAR_IMG Enable=0\r\nFRONT_IMG Bottom=300\r\nFRONT_IMG Top=700\r\n",
    "MICR Enable=0\r\nFRONT_IMG Enable=0\r\n",
};

class InputSource : public sim::VekQv5xxDocumentSource {
 public:
  InputSource(const uint8_t* header, std::span<const uint8_t> bytes) : h_(header), bytes_(bytes) {}

  std::optional<sim::VekFedDocument> Feed(std::span<const uint8_t>) override {
    if (fed_) return std::nullopt;
    fed_ = true;
    sim::VekFedDocument d;
    d.lines = static_cast<uint16_t>(Size(h_, 2));
    d.firstLine = static_cast<uint16_t>(Word(h_ + 6));
    d.samples = static_cast<uint16_t>(Size(h_, 8));
    d.jam = (h_[0] & 0x20) != 0;
    return d;
  }
  std::vector<uint8_t> Samples() override {
    return qv6::fuzz::SampleBytes(bytes_, static_cast<size_t>(Size(h_, 8)), h_[12]);
  }
  std::vector<uint8_t> Image(int, int firstLine, int endLine, int lineBytes) override {
    const size_t asked =
        static_cast<size_t>(std::max(0, endLine - firstLine)) * static_cast<size_t>(std::max(0, lineBytes));
    return qv6::fuzz::LineBytes(bytes_, asked, h_[13]);
  }
  bool Direction() const override { return (h_[0] & 2) != 0; }

 private:
  const uint8_t* h_;
  std::span<const uint8_t> bytes_;
  bool fed_ = false;
};

qv6::NewImageRequest NewImage(const uint8_t* h) {
  static constexpr int kResolutions[] = {100, 200, 300, 0};
  qv6::NewImageRequest r;
  r.side = (h[14] >> 4) & 1;
  r.greyCode = (h[14] >> 5) & 1;
  r.resolution = kResolutions[h[14] >> 6];
  r.bottom = static_cast<int8_t>(h[15]) * 10;
  r.top = static_cast<int8_t>(h[16]) * 10;
  return r;
}

void Scan(const uint8_t* h, sim::VekQv5xxDevice& device, qv6::DriverDeviceInterface& transport,
          const std::string& config, const std::string& deviceName) {
  const bool events = (h[0] & 1) != 0;
  const std::span<const uint8_t> fault(h + kFaultAt, qv6::fuzz::kFaultBytes);
  qv6::VEKQv500 model(transport);
  qv6::EventTable table;
  qv6::fuzz::BindEvents(model, table, events ? 1 : 0);
  if (model.InitDeviceFromFile(config.c_str(), nullptr) != 1) return;
  model.SetConfig_ScanMode((h[0] >> 2) & 3);
  model.SetConfig_MicrAgc((h[0] >> 4) & 1, 0);
  device.SetKeepReadyBits((h[0] & 0x40) != 0);
  if (h[0] & 0x80) qv6::fuzz::AddFaults(deviceName, fault);
  model.EnableScan(1);
  // The scanner's view of the document beyond what the feed set.
  device.SetWord(0, static_cast<uint16_t>(Size(h, 4)));
  const std::array<uint8_t, 3> flags = device.Flags();
  device.SetFlags(flags[0] ^ h[11], flags[1], flags[2] ^ h[10]);
  if (h[14] & 0x0F) device.SetStatusLength(h[14] & 0x0F);
  if (!(h[0] & 0x80)) qv6::fuzz::AddFaults(deviceName, fault);

  if (events) {
    model.PollStatus();
    model.PollStatus();
  }
  qv6::fuzz::ReadDocument(model);
  // A polling host gets no event 6: the record it would hand over is read instead.
  qv6::fuzz::ReadSamples(model.micrSamples());
  model.ReadNewImage(NewImage(h));
  if (events) model.PollStatus();
  qv6::fuzz::ReadDocument(model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  static const qv6::fuzz::ScanConfigs configs(kConfigs);
  const std::string config = configs.Path(data[1]);
  const std::string deviceName = sim::DefaultDeviceName(sim::Series::kVekQv5xx);

  qv6::fuzz::SimSession session;
  auto device = std::static_pointer_cast<sim::VekQv5xxDevice>(sim::AttachScanner(sim::Model::kRm70));
  device->SetDocumentSource(std::make_shared<InputSource>(
      data, std::span<const uint8_t>(data + kHeaderBytes, size - kHeaderBytes)));
  qv6::ScannerVEKQv5xxInterface transport;
  if (transport.Open()) {
    Scan(data, *device, transport, config, deviceName);
    transport.Close();
  }
  return 0;
}
