// Timing of the optical readers: the E13B reader on a 1700 x 100 code-line strip at 200 dpi (clean and
// degraded), on a 1704 x 736 G4 front with decoding, box search and classification timed apart, and on a
// line of 60 ambiguous blobs; the CMC-7 reader on a 2550 x 1100 gray front. A last benchmark prints the
// read-rate table on 1000 lines a condition.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/cmc7/cmc7_reader.h"
#include "analysis/e13b/e13b_reader.h"
#include "analysis/e13b/e13b_reader_state.h"
#include "analysis/e13b/tests/read_rate.h"
#include "imaging/image_writers.h"
#include "sim/cheque/codeline_cheque.h"

namespace {

using analysis::e13b::testing::OpticalCondition;

// The one line used by the strip and the G4 front, so both read the same characters and spaces.
const std::string kLine = ";0012345678; <9876543210< :123456789: 45=67 0123456789";

// The bottom 100 rows of a front 1700 pixels wide.
std::vector<uint8_t> Strip(const sim::cheque::LineDefects& d) {
  // 8.5 inches at 200 dpi gives the 1700-column width.
  const auto bw = sim::cheque::MakeCodeLineBilevel(sim::cheque::ChequeSpec{200, 8.5, 3.67, 3}, kLine, d);
  sim::cheque::BilevelImage strip(bw.width, 100);
  // Each of the last 100 rows is copied in whole, stride bytes each, so the strip keeps the
  // front's row packing.
  for (int y = 0; y < 100; ++y) {
    std::copy(bw.row(bw.height - 100 + y), bw.row(bw.height - 100 + y) + bw.stride, strip.row(y));
  }
  return sim::cheque::BilevelRecord(strip, 200);
}

// The record is built once, before the loop, so only funcOCRRawImage is timed; the same line and
// confidence buffers are reused by every iteration.
void ReadStrip(benchmark::State& state, const sim::cheque::LineDefects& d) {
  const auto record = Strip(d);
  analysis::e13b::funcSetOCRBand(0, 0);
  char line[128], conf[128];
  for (auto _ : state) {
    benchmark::DoNotOptimize(analysis::e13b::funcOCRRawImage(record.data(), record.size(), line, conf));
  }
}
void BM_StripClean(benchmark::State& state) {
  ReadStrip(state, {});
}
// The degraded strip combines three defects at once: edge jitter, 300 speckles and 20 voids.
void BM_StripDegraded(benchmark::State& state) {
  sim::cheque::LineDefects d;
  d.jitter = 0.1;
  d.speckles = 300;
  d.voids = 20;
  ReadStrip(state, d);
}
BENCHMARK(BM_StripClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripDegraded)->Unit(benchmark::kMillisecond);

// The front as an "MD:" G4 image: its decoding alone, then boxes and classes on the loaded image.
struct G4Front {
  std::vector<uint8_t> memory;
  std::string name;
  // 8.52 by 3.68 inches at 200 dpi makes the 1704 x 736 front. The name carries the decimal
  // address of `memory`, so the vector must not be resized after this point. The compressed image
  // goes into that memory, which has 4096 bytes more than the raw record.
  G4Front() {
    const auto bw = sim::cheque::MakeCodeLineBilevel(sim::cheque::ChequeSpec{200, 8.52, 3.68, 3}, kLine);
    const auto record = sim::cheque::BilevelRecord(bw, 200);
    memory.resize(record.size() + 4096);
    name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(memory.data()));
    // A result of zero or less aborts, so no benchmark times the load of an image that was never
    // written.
    if (imaging::ZARNCompressImage((name + ":" + std::to_string(memory.size())).c_str(), record) <= 0)
      std::abort();
  }
};

// Every iteration decodes and loads the image again; it is freed once, after the loop.
void BM_FrontDecode(benchmark::State& state) {
  G4Front front;
  for (auto _ : state) benchmark::DoNotOptimize(analysis::e13b::funcOCRLoadTiff(front.name.c_str(), 1, 0));
  analysis::e13b::funcOCRFreeImage();
}
// The image is loaded once, so only the box search is timed.
void BM_FrontBoxes(benchmark::State& state) {
  G4Front front;
  analysis::e13b::funcOCRLoadTiff(front.name.c_str(), 1, 0);
  for (auto _ : state) benchmark::DoNotOptimize(analysis::e13b::funcOCRFindBoxes());
  analysis::e13b::funcOCRFreeImage();
}
void BM_FrontClasses(benchmark::State& state) {
  G4Front front;
  analysis::e13b::funcOCRLoadTiff(front.name.c_str(), 1, 0);
  analysis::e13b::funcOCRFindBoxes();
  // The found boxes are copied once and restored before each pass, so every pass classifies the
  // same table, whatever the previous pass left in OCRBoxTable.
  const analysis::e13b::BoxTable boxes = analysis::e13b::OCRBoxTable;
  for (auto _ : state) {
    analysis::e13b::OCRBoxTable = boxes;
    analysis::e13b::funcOCRClassifyDigits();
  }
  analysis::e13b::funcOCRFreeImage();
}
BENCHMARK(BM_FrontDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontClasses)->Unit(benchmark::kMillisecond);

// 60 blobs of random ink that no structural test takes: the template matcher's worst case.
void BM_AmbiguousBlobs(benchmark::State& state) {
  // The work image is filled by hand, with no decoding, so the timed loop measures only the
  // template matcher.
  analysis::e13b::AllocateWorkImage(1700, 100, 64);
  analysis::e13b::OCRWorkImage.xResolution = analysis::e13b::OCRWorkImage.yResolution = 200;
  // A fixed seed draws the same blobs on every run, which keeps timings comparable.
  std::srand(7);
  analysis::e13b::BoxTable boxes;
  // Blob i starts at column 30 + 27i: the first at 30 and the last (i = 59) at 1623. Each is 16
  // columns wide and ends by column 1638, inside the 1700-column image. Each pixel is inked with
  // odds of one half and set most-significant bit first.
  for (int i = 0; i < 60; ++i) {
    const int left = 30 + 27 * i;
    for (int y = 40; y < 64; ++y) {
      for (int x = left; x < left + 16; ++x) {
        if (std::rand() % 2 != 0) {
          analysis::e13b::OCRWorkImage
              .buffer[static_cast<size_t>(y) * analysis::e13b::OCRWorkImage.rowBytes + x / 8] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    // The box corners match the inked block: columns left to left + 15 and rows 40 to 63.
    boxes.boxes[static_cast<size_t>(boxes.count++)] =
        analysis::e13b::OCRCharBox{0, left, 40, left + 15, 63, 0};
  }
  for (auto _ : state) {
    for (int i = 0; i < boxes.count; ++i) {
      // Each call gets a fresh copy of the stored box, so no iteration sees what a previous match
      // wrote into it.
      analysis::e13b::OCRCharBox b = boxes.boxes[static_cast<size_t>(i)];
      analysis::e13b::funcOCRMatchTemplates(b);
      benchmark::DoNotOptimize(b);
    }
  }
  analysis::e13b::funcOCRFreeImage();
}
BENCHMARK(BM_AmbiguousBlobs)->Unit(benchmark::kMillisecond);

// 8.5 inches at 300 dpi gives 2550 columns. The line holds all fifteen symbols and a space, and
// `room` matches the 80-byte buffers.
void BM_Cmc7Front(benchmark::State& state) {
  const auto gray = sim::cheque::MakeCodeLineGray(sim::cheque::ChequeSpec{300, 8.5, 3.67, 3},
                                                  "0123456789:;<=> 0123456789", sim::cheque::LineFont::kCmc7);
  const auto record = sim::cheque::GrayRecord(gray, 300);
  char line[80], conf[80];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        analysis::cmc7::funcOcrReadCodeLine(record.data(), record.size(), line, conf, 80));
  }
}
BENCHMARK(BM_Cmc7Front)->Unit(benchmark::kMillisecond);

// The read-rate table on the full corpus; one iteration.
void BM_ReadRates(benchmark::State& state) {
  // Builds default defects and applies one setter. The generic lambdas below capture nothing, so
  // each converts to the function pointer.
  auto defect = [](void (*set)(sim::cheque::LineDefects&)) {
    sim::cheque::LineDefects d;
    set(d);
    return d;
  };
  const OpticalCondition e13b[] = {
      {"clean200", 200, {}},
      {"clean240", 240, {}},
      {"clean300", 300, {}},
      {"thicker", 200, defect([](auto& d) { d.stroke = 1; })},
      {"thinner", 200, defect([](auto& d) { d.stroke = -1; })},
      {"edgeJitter", 200, defect([](auto& d) { d.jitter = 0.1; })},
      {"thinner300", 300, defect([](auto& d) { d.stroke = -1; })},
      {"edgeJitter300", 300, defect([](auto& d) { d.jitter = 0.1; })},
      {"voids", 200, defect([](auto& d) { d.voids = 30; })},
      {"speckles", 200, defect([](auto& d) { d.speckles = 400; })},
      {"blur", 200, defect([](auto& d) { d.blur = 1; })},
      {"rotated", 200, defect([](auto& d) { d.rotationDegrees = 0.5; })},
      {"lower", 200, defect([](auto& d) { d.offsetRows = 8; })},
      {"merged", 200, defect([](auto& d) { d.mergedAt = 0; })},
      {"missing", 200, defect([](auto& d) { d.missingAt = 0; })},
      {"broken", 200, defect([](auto& d) { d.brokenAt = 0; })},
      {"dollarAndSignature", 200, defect([](auto& d) { d.dollarAndSignature = true; })},
  };
  // All CMC-7 conditions are read at 300 dpi; blur, noise, background level and a broken bar are
  // varied one at a time.
  const OpticalCondition cmc7[] = {
      {"cmc7 clean", 300, {}},
      {"cmc7 blur", 300, defect([](auto& d) { d.blur = 1; })},
      {"cmc7 noise", 300, defect([](auto& d) { d.noiseSigma = 6; })},
      {"cmc7 background", 300, defect([](auto& d) { d.backgroundLevel = 110; })},
      {"cmc7 brokenBar", 300, defect([](auto& d) { d.brokenAt = 0; })},
  };
  // Each condition is measured on 1000 lines and its rates are printed to stdout, not reported as
  // benchmark counters.
  for (auto _ : state) {
    for (const auto& c : e13b) {
      std::printf("%s", analysis::e13b::testing::FormatRates(
                            c.name, analysis::e13b::testing::MeasureE13b(c, 1000, 97))
                            .c_str());
    }
    for (const auto& c : cmc7) {
      std::printf("%s", analysis::e13b::testing::FormatRates(
                            c.name, analysis::e13b::testing::MeasureCmc7(c, 1000, 99))
                            .c_str());
    }
  }
}
// One iteration, because every iteration prints the whole table again.
BENCHMARK(BM_ReadRates)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
