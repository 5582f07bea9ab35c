// Host time per image side of the first series, from the image command to the held DIB (the status read,
// the copy of the raw lines, assembly, line doubling, intensity drop and cropping): QV600 256 levels,
// QV605 256 levels and QV605 colour, all at 200 dpi, each on a 6-inch synthetic cheque. The simulated
// scanner feeds the cheque once, untimed; its status reply and each side's raw lines are kept, and from
// then on the command set hands them over as the status read and the bulk read would, so the timed part
// is the host's work alone, as in the other series' side benchmarks. The time given is processor time.
// A paired case sets the QV605's colour side against its gray side within each iteration.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "device/event_table.h"
#include "driver/device_registry.h"
#include "platform/clock.h"
#include "qv6/qv60x/qv60x_models.h"
#include "sim/catalog.h"
#include "sim/documents/document_stack.h"
#include "sim/qv60x_device.h"
#include "sim/qv60x_feed_format.h"
#include "transport/bulk_layer.h"

namespace {

using namespace qv6;

// Processor time of this thread, as the other side benchmarks' CPU column gives it: under load the wall
// clock also counts the time other processes held the core.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Passes every request to the scanner until Replay(); the status reply read while keepStatus is set and
// the lines each side sent are kept. Once replaying, those two are answered from the copies without the
// transport; other requests still go to the scanner.
template <class Commands>
class RecordedCommands : public Commands {
 public:
  using Commands::Commands;

  bool keepStatus = false;
  void Replay() { replaying_ = true; }
  bool Complete() const { return !status_.empty() && !lines_[0].empty() && !lines_[1].empty(); }

  int ReadImage(uint8_t* destination, uint32_t count, int* received, int side, int resolution, int depthCode,
                int raw) override {
    std::vector<uint8_t>& kept = lines_[side == 2 ? 1 : 0];
    if (!replaying_) {
      const int ok = Commands::ReadImage(destination, count, received, side, resolution, depthCode, raw);
      if (ok && *received > 0) kept.assign(destination, destination + *received);
      return ok;
    }
    if (kept.size() > count) return 0;
    std::memcpy(destination, kept.data(), kept.size());
    *received = static_cast<int>(kept.size());
    return 1;
  }
  int ReadBlock(uint8_t block, uint8_t* buffer, size_t capacity, int* received) override {
    if (block != qv60x::kStatusBlock || !replaying_) {
      const int ok = Commands::ReadBlock(block, buffer, capacity, received);
      if (ok && block == qv60x::kStatusBlock && keepStatus) status_.assign(buffer, buffer + *received);
      return ok;
    }
    if (status_.size() > capacity) return 0;
    std::memcpy(buffer, status_.data(), status_.size());
    *received = static_cast<int>(status_.size());
    return 1;
  }

 private:
  bool replaying_ = false;
  std::vector<uint8_t> status_;
  std::array<std::vector<uint8_t>, 2> lines_;
};

class BenchQv600 : public Qv600 {
 public:
  using Commands = RecordedCommands<Qv600Commands>;
  explicit BenchQv600(ScannerInterface& transport) : Qv600(std::make_unique<Commands>(transport), false) {}
  Commands& recorder() { return static_cast<Commands&>(*commandsObject); }
  bool SidesRead() const { return sideRead_[0] && sideRead_[1]; }
};

class BenchQv605 : public Qv605 {
 public:
  using Commands = RecordedCommands<Qv605Commands>;
  explicit BenchQv605(ScannerInterface& transport) : Qv605(std::make_unique<Commands>(transport)) {}
  Commands& recorder() { return static_cast<Commands&>(*commandsObject); }
  bool SidesRead() const { return sideRead_[0] && sideRead_[1]; }
};

// The simulated scanner with `documents` cheques in its hopper, and the transport to it; the clock is
// virtual while it lives (the transport's pauses are not host work).
struct Scanner {
  std::shared_ptr<sim::Qv60xDevice> device;
  ScannerInterface transport;

  Scanner(sim::Model which, int documents) {
    platform::UseVirtualClock(0, true);
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
    device = std::static_pointer_cast<sim::Qv60xDevice>(sim::AttachScanner(which));
    sim::documents::ChequeOptions cheques;
    cheques.colour = which == sim::Model::kQv605;
    sim::documents::DocumentStack stack(5, cheques);
    stack.AddCheques(documents);
    device->SetDocumentSource(std::make_shared<sim::Qv60xDocumentFeeder>(
        std::move(stack), sim::Qv60xLayout{which == sim::Model::kQv605}));
    transport.Open();
  }
  ~Scanner() {
    transport.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
    platform::UseRealClock();
  }
};

// A model set up with `config` that has read the scanner's next document; from then on it builds that
// document's sides again from the kept status and lines.
template <class Model>
class RecordedSides {
 public:
  RecordedSides(ScannerInterface& transport, const char* name, const char* config) : model_(transport) {
    model_.BindEvents(&events_);
    model_.StartUp(ModelStartUp{});
    const auto dir = std::filesystem::temp_directory_path() / "qv60x_bench";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / name).string();
    if (std::FILE* f = std::fopen(file.c_str(), "w")) {
      std::fprintf(f, "[QV600 CONFIG]\nMICR Enable=0\n%s", config);
      std::fclose(f);
    }
    model_.InitDeviceFromFile(file.c_str(), nullptr);
    model_.SetEventMode(1);
    auto& recorder = model_.recorder();
    model_.EnableScan(1);
    recorder.keepStatus = true;
    model_.ReadStatus();
    recorder.keepStatus = false;
    model_.GetImages();
    ready_ =
        recorder.Complete() && model_.GetImageBuffer(0) != nullptr && model_.GetImageBuffer(1) != nullptr;
    recorder.Replay();
    if (ready_) first_ = {Bytes(0), Bytes(1)};
  }
  // Whether the scanner's document was read.
  bool ready() const { return ready_; }
  // Builds both sides again: the processor time it took, or a negative value when a side differs from
  // the scanner's document.
  double Once() {
    model_.EnableScan(1);
    model_.ReadStatus();
    const double started = ThreadSeconds();
    model_.GetImages();
    const double elapsed = ThreadSeconds() - started;
    return model_.SidesRead() && Bytes(0) == first_[0] && Bytes(1) == first_[1] ? elapsed : -1;
  }
  std::string Label() { return std::to_string(model_.image(0).GetWidth()) + " columns"; }

 private:
  std::vector<uint8_t> Bytes(int side) {
    const CDib& image = model_.image(side);
    return std::vector<uint8_t>(image.GetDibPtr(), image.GetDibPtr() + image.GetDibSize());
  }

  Model model_;
  EventTable events_;
  bool ready_ = false;
  std::array<std::vector<uint8_t>, 2> first_;
};

template <class Model>
void SidePerDocument(benchmark::State& state, sim::Model which, const char* config) {
  Scanner scanner(which, 1);
  RecordedSides<Model> sides(scanner.transport, "scan.ini", config);
  if (!sides.ready()) {
    state.SkipWithError("the scanner's document was not read");
    return;
  }
  for (auto _ : state) {
    const double elapsed = sides.Once();
    if (elapsed < 0) {
      state.SkipWithError("a side differs from the scanner's document");
      break;
    }
    // Two sides a document: the time of one.
    state.SetIterationTime(elapsed / 2);
  }
  state.SetLabel(sides.Label());
}

// The QV605's colour side against its gray side, paired: every iteration builds a document in gray and
// one in colour, in turn first, and checks every build. The counters are the medians of each side's time and
// of the ratio within an iteration, which holds steady under a load that moves two separate benchmarks apart.
void Qv605ColourAgainstGrey200(benchmark::State& state) {
  Scanner scanner(sim::Model::kQv605, 2);
  RecordedSides<BenchQv605> grey(scanner.transport, "grey.ini", "");
  RecordedSides<BenchQv605> colour(scanner.transport, "colour.ini", "FRONT_IMG Color=1\n");
  if (!grey.ready() || !colour.ready()) {
    state.SkipWithError("the scanner's documents were not read");
    return;
  }
  std::vector<double> greyMs, colourMs, ratio;
  bool colourFirst = false;
  // Each side is timed on its second build in a row, warm as in the single cases: the other model's
  // megabytes would otherwise have pushed its buffers out of the caches.
  auto twice = [](RecordedSides<BenchQv605>& sides) { return sides.Once() < 0 ? -1 : sides.Once(); };
  for (auto _ : state) {
    const double c0 = colourFirst ? twice(colour) : 0;
    const double g = twice(grey);
    const double c = colourFirst ? c0 : twice(colour);
    if (g < 0 || c < 0) {
      state.SkipWithError("a side differs from the scanner's document");
      return;
    }
    colourFirst = !colourFirst;
    state.SetIterationTime((g + c) / 2);
    greyMs.push_back(g / 2 * 1e3);
    colourMs.push_back(c / 2 * 1e3);
    ratio.push_back(c / std::max(g, 1e-9));
  }
  state.counters["grey_ms"] = bench::Median(greyMs);
  state.counters["colour_ms"] = bench::Median(colourMs);
  state.counters["colour_per_grey"] = bench::Median(ratio);
}

void Qv600Grey200(benchmark::State& state) {
  SidePerDocument<BenchQv600>(state, sim::Model::kQv600, "");
}
void Qv605Grey200(benchmark::State& state) {
  SidePerDocument<BenchQv605>(state, sim::Model::kQv605, "");
}
void Qv605Colour200(benchmark::State& state) {
  SidePerDocument<BenchQv605>(state, sim::Model::kQv605, "FRONT_IMG Color=1\n");
}

BENCHMARK(Qv600Grey200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Qv605Grey200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Qv605Colour200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Qv605ColourAgainstGrey200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
