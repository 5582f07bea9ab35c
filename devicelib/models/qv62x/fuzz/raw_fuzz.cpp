// Fuzz entry of the QV62x raw image path: the counts N, D, L, T and the pixels P, the window and the
// height bounds from the input, the raw data from a fake bulk read of the rest, through the raw read,
// the jam check and both sides' acquisition. Bytes 0-3 are the good pixels of the front and the rear as
// they stand in the image-module record, unbounded.
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_device.h"
#include "qv6/later/device_block.h"
#include "qv6/later/later_blocks.h"
#include "testkit/fuzz/fuzz_scratch.h"

namespace {

uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The model, able to drop the raw data it holds: the data of one run is no document of the next.
class Model : public qv6::Qv620 {
 public:
  using Qv620::ForgetRawData;
  using Qv620::Qv620;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 16;
  if (size < kHead + 1) return 0;
  std::vector<uint8_t> bytes(data + kHead, data + size);
  // One model for every run: a new one spends far more on its line buffers than a run on its document.
  // Each run sets every block field the raw path reads and drops the raw data of the run before, and the
  // device answers from the run's bytes, so a run depends on its input alone.
  static auto* bench = new qv6::fuzz::Bench({});
  static auto* model = new Model(bench->transport);
  bench->device->Reset(bytes);
  model->ForgetRawData();
  qv6::BlockValues& b = model->blocks();
  // Good pixels of both sides (the front's may exceed the rear's P), any 16-bit count, and the rear
  // sensor's direction reach the model as a host's image-module record does, so the model's own bound
  // on the counts applies.
  b.Set(qv6::kBlockImageModule, qv6::later::kImFrontGoodPixels, U16(data));
  b.Set(qv6::kBlockImageModule, qv6::later::kImRearGoodPixels, U16(data + 2));
  b.Set(qv6::kBlockImageModule, qv6::later::kImRearSensor, data[4] & 8);
  const std::vector<uint8_t> module = qv6::EncodePayload(b, qv6::kBlockImageModule, qv6::ByteOrder::kLittle);
  testkit::fuzz::Check(model->SetCfgData(5, module.data(), static_cast<int>(module.size())) == 1);
  // The counts of the status block.
  b.Set(qv6::kBlockStatus, qv6::qv62x::kStLines, U16(data + 5));
  b.Set(qv6::kBlockStatus, qv6::qv62x::kStDistance, U16(data + 7));
  b.Set(qv6::kBlockStatus, qv6::qv62x::kStLeadIn, U16(data + 9));
  b.Set(qv6::kBlockStatus, qv6::qv62x::kStTrailing, U16(data + 11));
  const int mode = data[13] & 1;
  // The loaders' tables and the photo-out thresholds follow from the good pixels and the rear sensor's
  // direction alone (the calibration lines never change here): built again only when those change, since
  // they would come out the same, and building them was a tenth of a run.
  static std::array<int64_t, 3> prepared{-1, -1, -1};
  const std::array<int64_t, 3> key{b.Get(qv6::kBlockImageModule, qv6::later::kImFrontGoodPixels),
                                   b.Get(qv6::kBlockImageModule, qv6::later::kImRearGoodPixels),
                                   b.Get(qv6::kBlockImageModule, qv6::later::kImRearSensor)};
  if (key != prepared) {
    model->PrepareLineLoaders();
    prepared = key;
  }
  if (!model->ReadRawImageData()) return 0;
  testkit::fuzz::Check(bench->device->bulkReads() > 0);
  model->CheckJam(mode, 8, 4, data[14]);
  const int bottom = static_cast<int8_t>(data[15]) * 20;
  for (int side = 0; side < 2; ++side)
    model->AcquireLines(side, mode, data[15] & 1 ? 100 : 200, 1, bottom, 1000);
  return 0;
}
