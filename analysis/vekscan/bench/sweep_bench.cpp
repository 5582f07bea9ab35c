// The verified scan's contrast sweep on a gray 300-dpi business front (2550 x 1100) with its code line:
// edge conversion, optical reading, image-quality grading and scoring per try, the best one written as
// TIFF G4. The scan itself is left out: the front is copied in as the scanner would deliver it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "analysis/api_binding.h"
#include "analysis/vekscan/vekscan.h"
#include "imaging/image_record.h"
#include "sim/cheque/codeline_cheque.h"
#include "testkit/support/scratch_dir.h"
#include "zarn/api_state.h"
#include "zarn/params.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"

namespace {

using analysis::vekscan::Scaling;
using analysis::vekscan::ScanCalls;
using analysis::vekscan::VEKScanEndorsement;

// The same text is drawn onto the simulated front in E-13B and returned as the scanner's read
// line, so the image and the line agree.
constexpr char kLine[] = "T111000025T 1234567U 0100";

// The program's calls, with the scan, the parameters and the reports answered here.
class SweepCalls : public ScanCalls {
 public:
  // Keeps the gray front record, which each scan copies out again unchanged.
  explicit SweepCalls(std::vector<uint8_t> front) : front_(std::move(front)) {}
  // Answers GetParam and takes SetParam; the benchmark fills it before the loop.
  std::map<int, int32_t> params;
  // Reset at the start of each iteration, so the reported counter is the count from the last scan
  // only.
  int conversions = 0;

  // count is checked before the lookup, so reading an unset id returns 0 without inserting it into
  // the map.
  int32_t GetParam(int id) override { return params.count(id) ? params[id] : 0; }
  int SetParam(int id, int32_t value) override {
    params[id] = value;
    return 0;
  }
  int TraceLevel() override { return 0; }
  void Log(const std::string&) override {}
  bool bKRDecodeKept() override { return true; }
  // The front is copied into both sides, and memcpy has no bound, so each buffer must hold at
  // least front_.size() bytes and line must hold kLine's 25 characters plus the NUL.
  int ScanMemoryGray(std::span<uint8_t> front, std::span<uint8_t> rear, char* line) override {
    std::memcpy(front.data(), front_.data(), front_.size());
    std::memcpy(rear.data(), front_.data(), front_.size());
    std::strcpy(line, kLine);
    return 0;
  }
  // The only counting wrapper: it tallies edge conversions (one per contrast tried) and then does
  // the real conversion.
  int ConvGrayImageEdgeDetectBW(std::span<const uint8_t> s, const char* n, int c, unsigned m,
                                std::span<uint8_t> o) override {
    ++conversions;
    return real().ConvGrayImageEdgeDetectBW(s, n, c, m, o);
  }
  // This and the remaining image, reading and IQA calls go to the library's verified-scan
  // implementation unchanged, so only the scan, parameters and reports are faked.
  int EdgeDetectBW(std::span<const uint8_t> s, const char* n, int c, unsigned m) override {
    return real().EdgeDetectBW(s, n, c, m);
  }
  int ConvGrayToBW(std::span<uint8_t> s, int t, std::span<uint8_t> o) override {
    return real().ConvGrayToBW(s, t, o);
  }
  int ConvImageToFile(std::span<const uint8_t> s, int t, const char* n) override {
    return real().ConvImageToFile(s, t, n);
  }
  int ConvGrayArea(std::span<const uint8_t> s, const char* n, unsigned m) override {
    return real().ConvGrayArea(s, n, m);
  }
  int GetHistogram(std::span<const uint8_t> s, std::array<uint32_t, 16>& b) override {
    return real().GetHistogram(s, b);
  }
  int Scale(Scaling k, std::span<const uint8_t> s, std::span<uint8_t> d) override {
    return real().Scale(k, s, d);
  }
  int VirtualEndorsement(std::span<uint8_t> r, const char* t, const VEKScanEndorsement& e) override {
    return real().VirtualEndorsement(r, t, e);
  }
  int CompressImage(const char* n, std::span<const uint8_t> r) override { return real().CompressImage(n, r); }
  int CompressImageGray(const char* n, std::span<const uint8_t> r, int f) override {
    return real().CompressImageGray(n, r, f);
  }
  int OcrRawImage(std::span<const uint8_t> r, char* l, char* c) override {
    return real().OcrRawImage(r, l, c);
  }
  int OcrRawImageRotated(std::span<const uint8_t> r, char* l, char* c) override {
    return real().OcrRawImageRotated(r, l, c);
  }
  int OcrTiffImage(const char* n, char* l, char* c) override { return real().OcrTiffImage(n, l, c); }
  int Cmc7ReadCodeLine(std::span<const uint8_t> r, char* l, char* c) override {
    return real().Cmc7ReadCodeLine(r, l, c);
  }
  int Cmc7Combine(const char* m, const char* o, const char* c, char* out) override {
    return real().Cmc7Combine(m, o, c, out);
  }
  int CombineMICR(const char* m, const char* o, const char* c, char* out, int e) override {
    return real().CombineMICR(m, o, c, out, e);
  }
  int ChooseMICRPass(const char* f, const char* s, char* out) override {
    return real().ChooseMICRPass(f, s, out);
  }
  int VerifyMICRQuality(const char* l, const char* o, const char* c) override {
    return real().VerifyMICRQuality(l, o, c);
  }
  int IQAStatusMem(std::span<uint8_t> r, int u, const analysis::iqa::IqaTestArgs& a, int32_t* res) override {
    return real().IQAStatusMem(r, u, a, res);
  }
  int IQAStatusEx(const char* n, int u, const analysis::iqa::IqaTestArgs& a, int32_t* res) override {
    return real().IQAStatusEx(n, u, a, res);
  }
  // Reports are accepted and dropped, so no report output is part of the timing.
  int FerloReportError(int, const char*) override { return 0; }
  int FerloReportDocument(const int32_t*, int, int, const char*, const char*, const char*,
                          const char*) override {
    return 0;
  }

 private:
  // The library's own calls object, which does the real work for every forwarded method.
  static ScanCalls& real() { return analysis::VerifiedScanCalls(); }
  std::vector<uint8_t> front_;
};

// 8.5 in × 300 dpi gives 2550 columns and 1100/300 in × 300 dpi gives 1100 rows; GrayRecord wraps
// the rendering as a 300-dpi gray image record.
std::vector<uint8_t> Front() {
  sim::cheque::ChequeSpec spec;
  spec.dpi = 300;
  spec.widthInches = 8.5;
  spec.heightInches = 1100.0 / 300.0;
  return sim::cheque::GrayRecord(sim::cheque::MakeCodeLineGray(spec, kLine, sim::cheque::LineFont::kE13b),
                                 300);
}

// start, end and step become the scan's contrast parameters; the two benchmarks below differ only
// in these three values.
void Sweep(benchmark::State& state, int start, int end, int step) {
  // The scratch directory holds the API's temporary configuration file and the TIFF that the scan
  // writes.
  testkit::ScratchDir dir("vekscan_bench");
  zarn::Api().qv8TmpFile = dir.File("QV8CFG.TMP");
  // The scanner type set here is put back to -1 at the end, together with an API state reset, so
  // runs don't leak settings into each other.
  zarn::SetScannerTypeCode(200);
  zarn::funcTableSetParam(zarn::param::kResolution, 4);  // the conversions take 300-dpi sizes
  SweepCalls calls(Front());
  namespace p = zarn::param;
  calls.params = {{p::kMicrFont, 1},
                  {p::kResolution, 4},
                  {p::kIqaTests, 8395493},
                  {p::kStartContrast, start},
                  {p::kEndContrast, end},
                  {p::kIncrementContrast, step},
                  {p::kJpegEndResolution, 300},
                  {p::kMaxSpeckles, 1200},
                  {p::kMinMicrQuality, 5},
                  {p::kMaxBentCorner, 60},
                  {p::kMaxRawDensity, 0},
                  {p::kMaxTiffImageSize, 85},
                  {p::kVekScanOptions, 1},
                  {p::kMinLength, 0}};
  // A density limit no rendering meets: no try scores 0, so every contrast is tried and the best run again.
  const std::string name = dir.File("front.tif");
  // codeLineSize carries this buffer's size, so the scan knows how much of it may be written.
  char line[100];
  // These receive the scan's IQA status and contrast through the pointers set in q.
  int32_t status = 0, contrast = 0;
  zarn::VEKScanRequest q;
  q.frontBwTiff = name.c_str();
  q.codeLine = line;
  q.codeLineSize = sizeof line;
  q.iqaStatus = &status;
  q.contrast = &contrast;
  int result = 0;
  // Only the VEKScan call is inside the timed loop; setup, the parameter table and the front
  // rendering are outside it.
  for (auto _ : state) {
    calls.conversions = 0;
    result = analysis::vekscan::VEKScan(calls, q);
    // Keeps the result live so the call cannot be optimised away.
    benchmark::DoNotOptimize(result);
  }
  // The counters come from the final iteration, after the loop ends.
  state.counters["result"] = result;
  state.counters["conversions"] = calls.conversions;
  state.counters["status"] = status;
  // Frees the scan's retained buffers once timing ends, before the global state is reset.
  analysis::vekscan::VEKScanReleaseMemory();
  zarn::SetScannerTypeCode(-1);
  zarn::ResetApiState();
}

void BM_SweepDefaults(benchmark::State& state) {
  Sweep(state, 0, 0, 0);
}
// Contrasts from 200 to 1000 in steps of 50, which makes a longer sweep than the zero-parameter
// run.
void BM_Sweep200To1000By50(benchmark::State& state) {
  Sweep(state, 200, 1000, 50);
}

// Times are reported in milliseconds, since each iteration runs whole image conversions.
BENCHMARK(BM_SweepDefaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sweep200To1000By50)->Unit(benchmark::kMillisecond);

}  // namespace
