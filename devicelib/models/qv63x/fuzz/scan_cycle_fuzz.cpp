// Fuzz entry for a later-series scan cycle fed by the scanner: one document whose status record, magnetic
// samples and raw image lines all come from the input, through the QV630, the QV603 (mirrored sides),
// the QV640 (whole sensor lines, 300 dpi) and the KQv8 (eight-bit samples, whole-width window).
//
// Layout (16-bit values big-endian): byte 0 the model; byte 1 the scan configuration; 2 the document
// width; 4 its lines; 6 the front's and 8 the rear's first line; 10 the sample count the record reports;
// 12 further document-word bits; 14 the sample bytes the scanner sends (count x 2, count, fewer or more,
// by bits 0-1) and 15 the raw image bytes it sends per transfer (times 64; 0: what was asked for); the
// rest is repeated as the samples' and the lines' bytes. The events must arrive, every buffer handed over
// must be as long as stated, and no size from the scanner may lead outside the host's buffers.
//
// The width, the lines and the sample count cost time by their size, so most mutations should ask for a
// small document: bits 12-15 of each of those words shift its bits 0-11 right. Bits 2-7 of byte 14 all
// set take the three words as they are instead, which still reaches every 16-bit size; a single bit would
// be set by every other change to that byte, and those inputs would fill the corpus. Values below 4096
// with those bits not all set mean what they always did, so the seeds keep their meaning.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devicelib/models/fuzz/scan_cycle_harness.h"
#include "devicelib/models/fuzz/sim_session.h"
#include "qv6/kqv8x/kqv8_model.h"
#include "qv6/qv63x/qv63x_models.h"
#include "qv6/qv64x/qv640_model.h"
#include "sim/catalog.h"
#include "sim/documents/transfer_block.h"
#include "sim/qv63x_device.h"
#include "transport/driver_interface.h"

namespace {

using qv6::fuzz::Word;

constexpr size_t kHeaderBytes = 16;

// A size word (width, lines or sample count) as the header's layout reads it.
int Size(const uint8_t* header, size_t offset) {
  return qv6::fuzz::SizeWord(header + offset, (header[14] & 0xFC) == 0xFC);
}

constexpr const char* kConfigs[] = {
    "",
    "FRONT_IMG Resolution=100\r\n",
    "FRONT_IMG Color=1\r\n",
    "FRONT_IMG Color=2\r\n",
    "FRONT_IMG Color=1\r\nFRONT_IMG Resolution=100\r\n",
    "CROP_IMAGE Enable=0\r\nFRONT_IMG GrayLevels=16\r\n",
};

class InputSource : public sim::Qv63xDocumentSource {
 public:
  InputSource(const uint8_t* header, std::span<const uint8_t> bytes) : h_(header), bytes_(bytes) {}

  std::optional<sim::FedDocument> Feed(uint8_t, std::span<const uint8_t>) override {
    if (fed_) return std::nullopt;
    fed_ = true;
    sim::FedDocument d;
    d.record.word = static_cast<uint16_t>(sim::kDocFrontReady | sim::kDocRearReady | sim::kDocSamplesReady |
                                          Word(h_ + 12));
    d.record.width = static_cast<uint16_t>(Size(h_, 2));
    d.record.lines = static_cast<uint16_t>(Size(h_, 4));
    d.record.firstFront = static_cast<uint16_t>(Word(h_ + 6));
    d.record.firstRear = static_cast<uint16_t>(Word(h_ + 8));
    d.record.samples = static_cast<uint16_t>(Size(h_, 10));
    return d;
  }
  std::vector<uint8_t> Samples(uint8_t) override {
    return qv6::fuzz::SampleBytes(bytes_, static_cast<size_t>(Size(h_, 10)), h_[14]);
  }
  std::vector<uint8_t> Image(std::span<const uint8_t> transfer) override {
    size_t asked = 0;
    if (const auto block = sim::documents::ParseTransferBlock(transfer)) {
      asked = static_cast<size_t>(std::max(0, block->request.Lines())) *
              static_cast<size_t>(std::max(0, block->request.Pixels()));
    }
    return qv6::fuzz::LineBytes(bytes_, asked, h_[15]);
  }

 private:
  const uint8_t* h_;
  std::span<const uint8_t> bytes_;
  bool fed_ = false;
};

template <class Model>
void Scan(qv6::DriverDeviceInterface& transport, const std::string& config) {
  Model model(transport);
  qv6::EventTable events;
  qv6::fuzz::BindEvents(model, events, 1);
  if (model.InitDeviceFromFile(config.c_str(), nullptr) != 1) return;
  model.EnableScan(1);
  model.PollStatus();
  model.PollStatus();
  qv6::fuzz::ReadDocument(model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  static constexpr sim::Model kModels[] = {sim::Model::kQv630, sim::Model::kKwl603, sim::Model::kQv640,
                                           sim::Model::kKQv8};
  const size_t which = data[0] % std::size(kModels);
  static const qv6::fuzz::ScanConfigs configs(kConfigs);
  const std::string config = configs.Path(data[1]);

  qv6::fuzz::SimSession session;
  auto device = std::static_pointer_cast<sim::Qv63xDevice>(sim::AttachScanner(kModels[which]));
  device->SetDocumentSource(std::make_shared<InputSource>(
      data, std::span<const uint8_t>(data + kHeaderBytes, size - kHeaderBytes)));
  {
    qv6::ScannerQV63xInterface transport;
    if (transport.Open()) {
      switch (which) {
        case 0:
          Scan<qv6::Qv630>(transport, config);
          break;
        case 1:
          Scan<qv6::Qv603>(transport, config);
          break;
        case 2:
          Scan<qv6::Qv640>(transport, config);
          break;
        default:
          Scan<qv6::KQv8>(transport, config);
          break;
      }
      transport.Close();
    }
  }
  return 0;
}
