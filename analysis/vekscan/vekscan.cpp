// The verified scan.
#include "analysis/vekscan/vekscan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/image_record.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_models.h"
#include "zarnbase/status.h"

namespace analysis::vekscan {
namespace {

// Buffers picks kLargeImageBuffer for an RM70 or QV640 model or when either side is colour, and
// the larger work size only for those two models.
constexpr size_t kImageBuffer = 4'500'000;
constexpr size_t kLargeImageBuffer = 11'500'000;
constexpr size_t kWorkBuffer = 250'000;
constexpr size_t kLargeWorkBuffer = 500'000;
// Passed to CombineMICR as its last argument when merging the magnetic and optical lines; TwoPass
// passes -1 there instead.
constexpr int kMaxErrors = 4;
// GradeFront seeds best_.score with this, so the first try that Keep sees replaces it unless that
// try scores at least as high.
constexpr int kNoScore = 32000;

// Owns a byte array and its allocated size; all() spans the whole allocation, while RecordIn spans
// only the record its header describes.
struct Block {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  std::span<uint8_t> all() const { return {data.get(), size}; }
};

struct WorkBuffers {
  Block front, rear, third, work;
  // Assigning a default WorkBuffers drops every block's array and zeroes its size, so the next
  // Allocate has to obtain fresh memory.
  void Release() { *this = WorkBuffers{}; }
};
// Persists across VEKScan calls: blocks are reused while they are big enough, and are dropped only
// by VEKScanReleaseMemory or by an allocation failure.
WorkBuffers g_buffers;
// Written by Results, read back by VEKScanGetOcrLine, and emptied by ReadOptions at the start of
// every call.
char g_ocrLine[kTextRoom] = {};
char g_ocrConfidence[kTextRoom] = {};

// Copies at most room-1 characters and always terminates; a null src gives an empty string. With
// room 4, "12345" becomes "123".
void Copy(char* dst, size_t room, const char* src) {
  if (dst == nullptr || room == 0) return;
  const size_t n = src == nullptr ? 0 : strnlen(src, room - 1);
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}
// Takes room from the array's declared size.
template <size_t N>
void Copy(char (&dst)[N], const char* src) {
  Copy(dst, N, src);
}

bool Given(const char* name) {
  return name != nullptr && name[0] != '\0';
}

// The record at the start of a block, as far as its header says and the block holds.
std::span<uint8_t> RecordIn(const Block& b) {
  if (b.data == nullptr) return {};
  // The header's claimed size is clamped into the block. A negative size gives an empty span; a
  // claim of 20 MB in an 11.5 MB block gives the whole block.
  const int64_t size = funcImageRecordSize(b.data.get());
  return {b.data.get(), static_cast<size_t>(std::clamp<int64_t>(size, 0, static_cast<int64_t>(b.size)))};
}

// True only when CheckRecord accepts the record and both dimensions are positive.
bool HasImage(const Block& b) {
  const auto view = imaging::CheckRecord(RecordIn(b));
  return view && view->header.width > 0 && view->header.height > 0;
}

// One try's outcome.
struct Grade {
  int score = 0;
  int defects = 0;
  // Filled by IQAStatusEx or IQAStatusMem; Results overwrites slots 27, 30 and 31.
  int32_t results[zarn::kIqaResultsCount] = {};
};

// The settings of one call, read once.
struct Settings {
  // Bit flags read from kVekScanOptions; each step tests its own bits.
  int32_t options = 0;
  int micrFont = 0;
  bool dpi300 = false;
  bool frontGray = true;
  int32_t tests = 0;
  int maxSpeckles = 0;
  int minMicrQuality = 0;
  int maxBentCorner = 0;
  int maxRawDensity = 0;
  int maxTiffKb = 0;
  bool opticalCheck = true;  // false on the CMC-7 paths, where the score of the check is 0
};

// Entry options that leave a term out of the grading.
constexpr int32_t kNoSpeckles = 2, kNoCorners = 8, kNoLines = 16, kNoDensity = 64;

// Adds to g.score and g.defects without clearing them first, so Check must reset the grade before
// each call. Example: r[1]=300 with maxSpeckles 400 passes 300 >= 200 and adds 300/20 = 15.
void ScoreTry(const Settings& s, int32_t exempt, Grade& g) {
  const int32_t* r = g.results;
  // Scales a limit by r[24]/200 unless r[24] is 0 or 200. Example: r[24]=300 turns limit 250 into
  // 375.
  auto scaled = [&](int64_t limit) {
    if (r[24] != 0 && r[24] != 200) return limit * r[24] / 200;
    return limit;
  };
  if (r[0] != 0) g.score += 256;
  if (!(exempt & kNoSpeckles) && r[1] >= s.maxSpeckles / 2) g.score += r[1] / 20;
  if (r[2] < 0) g.defects += 128;
  if (r[3] > 0) g.defects += 256;
  if (!(exempt & kNoCorners)) {
    const int64_t limit = scaled(s.maxBentCorner);
    // One corner result from r[4] through r[7] at or above the limit is enough for the penalty.
    if (std::any_of(r + 4, r + 8, [&](int32_t v) { return v >= limit; })) g.defects += 256;
  }
  if (r[8] != 0) g.defects += 256;
  // Counts only when test bit 0x200 is set.
  if (r[9] < s.minMicrQuality && (s.tests & 0x200)) g.score += 256;
  if (!(exempt & kNoDensity)) {
    // Too dense costs 512. Otherwise a density below 3 costs 256, but only with test bit 0x800.
    if (r[10] > s.maxRawDensity) {
      g.score += 512;
    } else if (r[10] < 3 && (s.tests & 0x800)) {
      g.score += 256;
    }
    // Only a colour front is checked against the file-size limit; the kilobytes are widened to 64
    // bits before multiplying by 1024.
    if (!s.frontGray && r[11] > scaled(int64_t{s.maxTiffKb} * 1024)) g.score += 512;
  }
  if (!(exempt & kNoLines) && r[20] > 0) g.score += 256;
}

// Holds one call's state. It keeps references to the calls and the request, so both must outlive
// it; VEKScan builds one per document.
class Scan {
 public:
  Scan(ScanCalls& calls, const zarn::VEKScanRequest& request) : c_(calls), q_(request) {}
  ~Scan() {
    // Two-pass mode changes the scan mode and the magnetic gain; every return leaves them as they were.
    if (twoPass_) {
      c_.SetParam(zarn::param::kScanMode, 1);
      c_.SetParam(zarn::param::kMicrGain, 100);
    }
  }
  int Run();

 private:
  // The verified scan's steps, in the order Run takes them.
  void ReadOptions();
  void ReadSettings();
  int ScanDocument();
  void ReadCmc7Line();
  int ScaleImages();
  void Endorse();
  int GradeFront();
  int Report(int path);
  int32_t P(int id) { return c_.GetParam(id); }
  // With tracing off, nothing is formatted; longer text is cut at 600 bytes by snprintf.
  void Log(const char* format, auto... args) {
    if (c_.TraceLevel() == 0) return;
    char text[600];
    std::snprintf(text, sizeof text, format, args...);
    c_.Log(text);
  }
  // Reports the code with the given line and returns the code, so callers can write return
  // Fail(...).
  int Fail(int code, const char* line) {
    c_.FerloReportError(code, line);
    return code;
  }
  int Buffers();
  int EnsureWorkRoom();
  void UpsideDown();
  int Outputs();
  int Output(std::span<uint8_t> record, const char* name, bool colour);
  int RearBw();
  int Sweep();
  int Entry(const zarn::VEKScanExpectEntry& e);
  void Check(std::span<uint8_t> bw, const char* file, Grade& g);
  // Which way the front image went: no front file, the contrast sweep, or an expected-line entry.
  enum class Path { kNoFront, kSweep, kEntry };
  void Results(Path path);
  int TwoPass(int path);
  // Built from the current final_ and reader buffers, so Check calls it only after its OCR step
  // has updated final_.
  iqa::IqaTestArgs Args() const {
    iqa::IqaTestArgs a;
    a.mask = static_cast<uint32_t>(s_.tests);
    a.speckleLimit = s_.maxSpeckles;
    a.minMicrQuality = s_.minMicrQuality;
    a.cornerLimit = s_.maxBentCorner;
    a.codeLine = final_;
    a.text2 = readerLine_;
    a.confidence = opticalConfidence_;
    return a;
  }
  // A zero-score try always replaces the best, even an earlier zero; any other try must score
  // strictly lower.
  void Keep(const Grade& g, int value) {
    if (g.score == 0 || g.score < best_.score) {
      best_ = g;
      bestValue_ = value;
    }
  }

  ScanCalls& c_;
  const zarn::VEKScanRequest& q_;
  Settings s_;
  // Defaults that ReadOptions falls back to when the parameters are out of range.
  int start_ = 450, end_ = 1000, step_ = 150;
  unsigned mode_ = 83;
  int grayFormat_ = 4;
  bool twoPass_ = false;
  bool doubleFeed_ = false;
  bool upsideDown_ = false;
  bool few_cmc7_ = false;
  // Passed to the IQA calls; set from option bit 4, or in Entry also from the entry's bit 4.
  int update_ = 0;
  // 256 when the rear dpi is unknown or the document is shorter than kMinLength; Check seeds each
  // grade's defects with it.
  int baseDefects_ = 0;
  Grade best_;
  int bestValue_ = 0;
  // Set by Results and lowered by TwoPass when the chosen line passes the quality check.
  int status_ = 0;
  // Set only when option 0x100 asks for the rear IQA; a density of 50 or more adds 1024 to the
  // status.
  int32_t rearDensity_ = 0, rearEndorsement_ = 0;
  // The magnetic reader's line from ScanMemoryGray; final_ is the combined line that gets
  // reported.
  char magnetic_[kTextRoom] = {};
  char final_[kTextRoom] = {};
  char optical_[kTextRoom] = {};
  char opticalConfidence_[kTextRoom] = {};
  char readerLine_[kTextRoom] = {};
  char readerConfidence_[kTextRoom] = {};
};

// Keeps an existing block that is large enough, so blocks never shrink. Otherwise the old array is
// freed before the new request, and on failure the block is left empty.
int Allocate(ScanCalls& calls, Block& b, size_t bytes) {
  if (b.data != nullptr && b.size >= bytes) return 0;
  b = Block{};
  b.data = calls.Allocate(bytes);
  if (b.data == nullptr) return zarn::kAllocError;
  b.size = bytes;
  return 0;
}

int Scan::Buffers() {
  // A colour side needs the larger buffers as well: a 24-bit 300-dpi business cheque is about 8.4 MB.
  const int32_t model = P(zarn::param::kScannerModelCode);
  const bool large = model == zarn::model::kRm70 || model == zarn::model::kQv640;
  const bool colour = P(zarn::param::kFrontImgColour) != 0 || P(zarn::param::kRearImgColour) != 0;
  const size_t image = large || colour ? kLargeImageBuffer : kImageBuffer;
  const size_t work = large ? kLargeWorkBuffer : kWorkBuffer;
  // Any failure releases all four blocks, so the next call starts from an empty set.
  if (Allocate(c_, g_buffers.front, image) != 0 || Allocate(c_, g_buffers.rear, image) != 0 ||
      Allocate(c_, g_buffers.third, image) != 0 || Allocate(c_, g_buffers.work, work) != 0) {
    g_buffers.Release();
    return zarn::kAllocError;
  }
  return 0;
}

// The 1-bit renderings go to the work buffer: it grows to hold the front the scan delivered.
int Scan::EnsureWorkRoom() {
  const auto front = imaging::CheckRecord(RecordIn(g_buffers.front));
  // With no valid front record there is nothing to size, so success is returned.
  if (!front) return 0;
  // One bit per pixel, with rows rounded up to whole bytes. Width 1700 and height 800 give 213 ×
  // 800 = 170,400 bytes plus the header.
  const size_t need = imaging::kRecordHeaderBytes + static_cast<size_t>((front->header.width + 7) / 8) *
                                                        static_cast<size_t>(front->header.height);
  // The max keeps the work buffer at least its current size, so Allocate does nothing when it
  // already fits.
  if (Allocate(c_, g_buffers.work, std::max(need, g_buffers.work.size)) != 0) {
    g_buffers.Release();
    return zarn::kAllocError;
  }
  return 0;
}

void Scan::UpsideDown() {
  // Only with option 0x400 and a non-zero reader font.
  if (!(s_.options & 0x400) || s_.micrFont == 0) return;
  int valid = 0, rejects = 0;
  // '@' counts as a reject; every other character except a space counts as valid.
  for (const char* p = magnetic_; *p != '\0'; ++p) {
    rejects += *p == '@';
    valid += *p != '@' && *p != ' ';
  }
  // The rotated read is tried only when the magnetic line looks poor. Example: 12 valid and 2
  // rejects returns here, while 5 valid proceeds.
  if (!((valid < 9 || rejects >= 6) && valid < 20)) return;
  // Renders the gray front to 1-bit in the work buffer, which the rotated OCR then reads.
  if (c_.ConvGrayImageEdgeDetectBW(RecordIn(g_buffers.front), nullptr, 600, 83, g_buffers.work.all()) < 0)
    return;
  char line[kTextRoom] = {};
  char confidence[kTextRoom] = {};
  if (c_.OcrRawImageRotated(RecordIn(g_buffers.work), line, confidence) != 0) return;
  int good = 0, bad = 0;
  for (size_t i = 0; line[i] != '\0'; ++i) {
    if (line[i] == ' ') continue;
    const char conf = confidence[i];
    // A character is good only when it is not a reject and its confidence character sorts above
    // '1'.
    if (line[i] != '@' && conf > '1') {
      ++good;
    } else {
      ++bad;
    }
  }
  // At least 10 good and fewer than 3 bad turns both sides in place, so every later step sees the
  // turned images.
  if (good >= 10 && bad < 3) {
    upsideDown_ = true;
    funcRotate180(RecordIn(g_buffers.front));
    funcRotate180(RecordIn(g_buffers.rear));
  }
}

int Scan::Output(std::span<uint8_t> record, const char* name, bool colour) {
  // This check comes first, then the missing name, then area conversion, then colour, and finally
  // scaled gray.
  if (s_.options & 0x80) {
    // The caller passed a buffer in place of the name.
    if (name != nullptr) std::memcpy(const_cast<char*>(name), record.data(), record.size());
    return 0;
  }
  if (!Given(name)) return 0;
  if (s_.options & 0x20) {
    // Under option 0x20 nothing is written for either side when the front is colour.
    if (!s_.frontGray) return 0;
    const int rc = c_.ConvGrayArea(record, name, (s_.options & 0x10) ? 512 : 0);
    return rc < 0 ? Fail(rc, final_) : 0;
  }
  if (colour) {
    const int rc = c_.CompressImageGray(name, record, grayFormat_);
    return rc < 0 ? Fail(rc, final_) : 0;
  }
  // A gray side is scaled to the JPEG resolution first.
  const int target = P(zarn::param::kJpegEndResolution);
  const bool sixth = (s_.options & 0x1000) != 0, fifth = (s_.options & 0x200) != 0;
  bool scale = true;
  Scaling kind = Scaling::k200To100;
  // Example: a target of 120 on a 300-dpi scan gives k300To120, or k200To100 when option 0x200 is
  // set. An unrecognised target writes nothing and returns 0.
  switch (target) {
    case 100:
      kind = s_.dpi300 && sixth ? Scaling::k300To100 : Scaling::k200To100;
      break;
    case 120:
      kind = !s_.dpi300 ? Scaling::k200To120 : (fifth ? Scaling::k200To100 : Scaling::k300To120);
      break;
    case 200:
      // A target of 200 scales only 300-dpi images, and only when option 0x1000 is clear.
      scale = s_.dpi300 && !sixth;
      kind = Scaling::k300To200;
      break;
    case 300:
      scale = false;
      break;
    default:
      return 0;
  }
  std::span<const uint8_t> source = record;
  if (scale) {
    // Scaled into the third buffer, so the record in the side's own buffer stays as scanned.
    const int rc = c_.Scale(kind, record, g_buffers.third.all());
    if (rc < 0) return Fail(rc, final_);
    source = RecordIn(g_buffers.third);
  }
  const int rc = c_.CompressImageGray(name, source, grayFormat_);
  return rc < 0 ? Fail(rc, final_) : 0;
}

int Scan::Outputs() {
  // The rear is not written when the front fails.
  int rc = Output(RecordIn(g_buffers.front), q_.frontImage, !s_.frontGray);
  if (rc < 0) return rc;
  return Output(RecordIn(g_buffers.rear), q_.rearImage, P(zarn::param::kRearImgColour) != 0);
}

int Scan::RearBw() {
  // Without a rear file name, no rear conversion or rear IQA takes place.
  if (!Given(q_.rearBwTiff)) return 0;
  const std::span<uint8_t> rear = RecordIn(g_buffers.rear);
  int rc = 0;
  if ((s_.options & 0x2000) && s_.frontGray) {
    // Threshold parameter t maps to (16 - t) × 16; for example, t = 8 gives 128.
    rc = c_.ConvImageToFile(rear, (16 - P(zarn::param::kRearBwThreshold)) * 16, q_.rearBwTiff);
  } else {
    int contrast = P(zarn::param::kVekScanRearThreshold);
    // A zero parameter falls back to the middle of the sweep range: 450 to 1000 gives 725.
    if (contrast == 0) contrast = (start_ + end_) / 2;
    rc = c_.EdgeDetectBW(rear, q_.rearBwTiff, contrast, 87 + ((s_.options & 0x10) ? 512 : 0));
  }
  if (rc < 0) return Fail(rc, final_);
  if (s_.options & 0x100) {
    // The header is read only when at least 8 bytes exist; otherwise all fields are zero.
    const auto h = rear.size() >= 8 ? imaging::ReadRecordHeader(rear.data()) : imaging::RecordHeader{};
    iqa::IqaTestArgs a;
    a.mask = 0xC00;
    a.speckleLimit = 2000;
    a.minMicrQuality = 0;
    a.cornerLimit = 250;
    a.endFirst = 100;
    a.endEnd = h.height - 200;
    a.charHeight = 21;
    a.minCount = 8;
    int32_t results[zarn::kIqaResultsCount] = {};
    // The IQA's return value is ignored; only slots 10 and 27 are kept.
    c_.IQAStatusEx(q_.rearBwTiff, 0, a, results);
    rearDensity_ = results[10];
    rearEndorsement_ = results[27];
  }
  return 0;
}

// The code-line check of one rendering, then its grading.
void Scan::Check(std::span<uint8_t> bw, const char* file, Grade& g) {
  // The grade is reset here, which ScoreTry relies on.
  g = Grade{};
  g.defects = baseDefects_;
  if (s_.opticalCheck) {
    // Reads the written file when one is given, otherwise the in-memory rendering.
    const int r = file != nullptr ? c_.OcrTiffImage(file, optical_, opticalConfidence_)
                                  : c_.OcrRawImage(bw, optical_, opticalConfidence_);
    // A failed OCR costs 8192, and the reported line falls back to the magnetic one.
    if (r != 0) {
      g.score = 8192;
      Copy(final_, magnetic_);
    } else {
      c_.CombineMICR(magnetic_, optical_, opticalConfidence_, final_, kMaxErrors);
    }
  }
  // Built after the OCR step, so the IQA sees this try's combined line.
  const iqa::IqaTestArgs args = Args();
  if (file != nullptr) {
    c_.IQAStatusEx(file, update_, args, g.results);
  } else {
    c_.IQAStatusMem(bw, update_, args, g.results);
  }
}

int Scan::Sweep() {
  const char* name = q_.frontBwTiff;
  const std::span<uint8_t> front = RecordIn(g_buffers.front);
  // A gray front is graded from the work buffer and written to the file only after the best try is
  // chosen; a colour front is read back from its file.
  const char* fileToRead = s_.frontGray ? nullptr : name;
  Grade g;
  int lastValue = start_;
  // Starts nonzero so the loop condition holds on the first pass.
  g.score = -1;
  // The start is always tried, also when it lies above the end: every document gets its own rendering.
  for (int contrast = start_; (contrast <= end_ || contrast == start_) && g.score != 0; contrast += step_) {
    Log("VEKScanFront ContrastEdge %d, (%d) MVer %d", contrast, step_, kMaxErrors);
    if (s_.frontGray) {
      const int rc = c_.ConvGrayImageEdgeDetectBW(front, name, contrast, mode_, g_buffers.work.all());
      if (rc < 0) {
        Log("1Abnormal Termination from EdgeDetectBWEx %d", rc);
        return Fail(rc, final_);
      }
    } else {
      const int rc = c_.EdgeDetectBW(front, name, contrast, mode_);
      if (rc < 0) return Fail(rc, final_);
    }
    Check(RecordIn(g_buffers.work), fileToRead, g);
    Log("VEKScanFront ContrastEdge %d, iIQAStatus %x", contrast, static_cast<unsigned>(g.results[0]));
    ScoreTry(s_, 0, g);
    Keep(g, contrast);
    lastValue = contrast;
    Log("VEKScanFront ContrastEdge %d, iImageQuality %d", contrast, g.score);
    if (!(s_.options & 1)) break;
  }
  // The threshold fallback runs only for a gray front with option 2, after the sweep ended on a
  // nonzero score.
  if ((s_.options & 2) && g.score != 0 && s_.frontGray) {
    Log("VEKScanFront SimpleThresholding");
    const int threshold = P(zarn::param::kFrontBwThreshold);
    const int rc = c_.ConvGrayToBW(front, (16 - threshold) * 16, g_buffers.work.all());
    if (rc < 0) return Fail(rc, final_);
    Check(RecordIn(g_buffers.work), nullptr, g);
    ScoreTry(s_, 0, g);
    Keep(g, threshold);
    lastValue = threshold;
    Log("VEKScanFront SimpleThresholding -- ImageQuality %d\n", g.score);
  }
  // When the last rendering was not the best, the best is rendered again so the work buffer and
  // file hold the chosen one.
  if (bestValue_ != lastValue) {
    Log("VEKScan Best Image iBestContrast %d", bestValue_);
    Grade again;
    // Sweep contrasts are at least 200 because ReadOptions bounds the start, so values 0 to 15
    // here are thresholds.
    if (bestValue_ >= 0 && bestValue_ <= 15) {
      const int rc = c_.ConvGrayToBW(front, (16 - bestValue_) * 16, g_buffers.work.all());
      if (rc < 0) return Fail(rc, final_);
    } else {
      const int rc = s_.frontGray
                         ? c_.ConvGrayImageEdgeDetectBW(front, name, bestValue_, mode_, g_buffers.work.all())
                         : c_.EdgeDetectBW(front, name, bestValue_, mode_);
      if (rc < 0) {
        Log("2Abnormal Termination from EdgeDetectBWEx %d", rc);
        return Fail(rc, final_);
      }
    }
    // The regraded result is discarded, but the repeated OCR leaves final_ and optical_ matching
    // the chosen rendering.
    Check(RecordIn(g_buffers.work), fileToRead, again);
  }
  if (s_.frontGray) {
    const int rc = c_.CompressImage(name, RecordIn(g_buffers.work));
    if (rc < 0) return Fail(rc, final_);
    // With test bit 0x1000, slot 11 becomes the written file's size, capped at INT32_MAX.
    if (s_.tests & 0x1000)
      best_.results[11] = static_cast<int32_t>(std::min<int64_t>(funcGetFileSize(name), INT32_MAX));
  }
  return 0;
}

int Scan::Entry(const zarn::VEKScanExpectEntry& e) {
  const char* name = q_.frontBwTiff;
  const std::span<uint8_t> front = RecordIn(g_buffers.front);
  const unsigned mode = mode_ + ((e.Options & 1) ? 512 : 0);
  update_ = (s_.options & 4) || (e.Options & 4) ? 1 : 0;
  int rc = 0;
  if (e.Threshold == 1) {
    // The low byte of Min is carried in the top byte of the mode.
    rc = c_.EdgeDetectBW(front, name, e.Contrast, mode | (static_cast<unsigned>(e.Min & 0xFF) << 24));
  } else if (e.Threshold == 2 && e.Min >= 51 && e.Min <= 99) {
    std::array<uint32_t, 16> bins{};
    c_.GetHistogram(front, bins);
    uint64_t total = 0;
    for (uint32_t b : bins) total += b;
    const uint64_t target = total * static_cast<uint64_t>(e.Min) / 100;
    uint64_t sum = 0;
    int bin = 15;
    for (; bin >= 3; --bin) {
      sum += bins[static_cast<size_t>(bin)];
      if (c_.TraceLevel() == 2)
        Log("%2d %8u  %8llu", bin, bins[static_cast<size_t>(bin)], static_cast<unsigned long long>(sum));
      if (sum >= target) break;
    }
    // If the target is never reached the loop leaves bin at 2, and this raises it back to 3.
    bin = std::max(bin, 3);
    rc = c_.ConvImageToFile(front, (16 - bin) * 16, name);
  } else if (e.Threshold == 2) {
    // With Min outside 51 to 99, Contrast serves as the threshold level.
    rc = c_.ConvImageToFile(front, (16 - e.Contrast) * 16, name);
  } else {
    rc = c_.ConvGrayArea(front, name, 128);
  }
  if (rc < 0) return Fail(rc, final_);
  Grade g;
  // An entry's rendering is always graded from the written file.
  Check({}, name, g);
  ScoreTry(s_, e.Options, g);
  // Replaces the best outright without Keep, so an entry taken after the sweep overrides the
  // sweep's result.
  best_ = g;
  bestValue_ = e.Contrast;
  Log("VEKScanFront ContrastEdge %d, iImageQuality %d", e.Contrast, g.score);
  return 0;
}

// Can run twice, after the sweep and then for an entry; the second run overwrites every output.
void Scan::Results(Path path) {
  const bool afterSweep = path != Path::kEntry;
  if (doubleFeed_) best_.defects += 256;
  Log(afterSweep ? "Setting Final Image Quality" : "Setting Final ImageQuality");
  // Example: score 0, defects 256 and rear density 60 give 1280.
  status_ = best_.score + best_.defects + (rearDensity_ >= 50 ? 1024 : 0);
  Log(afterSweep ? "Setting Final MICR" : "Setting MICR");
  const char* line = final_;
  // Only the sweep reads the turned front optically; elsewhere the magnetic line is all there is.
  if (path == Path::kSweep && upsideDown_) {
    line = optical_;
    status_ += 256;
  }
  if (few_cmc7_) status_ += 512;
  // Truncated to codeLineSize by Copy.
  Copy(q_.codeLine, q_.codeLineSize, line);
  Log("Setting Final Contrast");
  if (q_.contrast != nullptr) *q_.contrast = bestValue_;
  if (q_.iqaStatus != nullptr) *q_.iqaStatus = status_;
  best_.results[27] = rearEndorsement_;
  best_.results[30] = upsideDown_ ? 1 : 0;
  best_.results[31] = rearDensity_;
  if (q_.documentStatus != nullptr) {
    Log("Setting DocStatus");
    // documentStatus must hold kIqaResultsCount values.
    std::copy(best_.results, best_.results + zarn::kIqaResultsCount, q_.documentStatus);
  }
  // The sweep and the no-front path keep the optical line; the entry path keeps the CMC-7 reader
  // line.
  Copy(g_ocrLine, afterSweep ? optical_ : readerLine_);
  Copy(g_ocrConfidence, opticalConfidence_);
}

// The second scan overwrites the front and rear buffers. The gain goes back to 100 right after it,
// and the destructor restores the scan mode.
int Scan::TwoPass(int path) {
  Log("Two MICR Mode--%d", path);
  c_.SetParam(zarn::param::kScanMode, 1);
  c_.SetParam(zarn::param::kMicrGain, 200);
  char second[kTextRoom] = {};
  const int rc = c_.ScanMemoryGray(g_buffers.front.all(), g_buffers.rear.all(), second);
  c_.SetParam(zarn::param::kMicrGain, 100);
  if (rc < 0) return Fail(rc, second);
  char secondFinal[kTextRoom] = {};
  Copy(secondFinal, second);
  if (!upsideDown_ && s_.micrFont != 0) c_.CombineMICR(second, optical_, opticalConfidence_, secondFinal, -1);
  // A turned document keeps the first pass's line.
  if (upsideDown_) return 0;
  char chosen[kTextRoom] = {};
  const int choice = c_.ChooseMICRPass(final_, secondFinal, chosen);
  // The chosen line replaces the code line that Results wrote.
  Copy(q_.codeLine, q_.codeLineSize, chosen);
  Log("Two MICR first [%s] second [%s] chosen [%s]", final_, secondFinal, chosen);
  if (choice == 0) return 0;
  // When the chosen line now meets the minimum quality, 256 is taken off the status and slot 9
  // reports the new quality.
  if (s_.micrFont != 0 && best_.results[9] < s_.minMicrQuality) {
    const int quality = c_.VerifyMICRQuality(chosen, readerLine_, opticalConfidence_);
    if (quality >= s_.minMicrQuality) {
      status_ -= 256;
      if (q_.iqaStatus != nullptr) *q_.iqaStatus = status_;
      if (q_.documentStatus != nullptr) q_.documentStatus[9] = quality;
    }
  }
  return 0;
}

// The job's options: the contrast range to sweep, the conversion mode and the gray format.
void Scan::ReadOptions() {
  // Clears outputs left by the previous call: the OCR globals and the code line are emptied, and
  // iqaStatus stays -1 until Results.
  s_.options = P(zarn::param::kVekScanOptions);
  g_ocrLine[0] = g_ocrConfidence[0] = '\0';
  Copy(q_.codeLine, q_.codeLineSize, "");
  const int32_t startParam = P(zarn::param::kStartContrast), endParam = P(zarn::param::kEndContrast),
                stepParam = P(zarn::param::kIncrementContrast);
  // Out-of-range values fall back to the defaults, and a step below 50 becomes 150.
  start_ = startParam >= 200 && startParam <= 1000 ? startParam : 450;
  end_ = endParam >= 200 && endParam <= 1000 ? endParam : 1000;
  step_ = stepParam < 50 ? 150 : stepParam;
  mode_ = 83 + ((s_.options & 0x10) ? 512 : 0) + ((s_.options & 0x40) ? 1024 : 0);
  grayFormat_ = (s_.options & 8) ? 3 : 4;
  // The 256-gray parameter is switched on here and is not restored afterwards.
  if ((s_.options & 8) && P(zarn::param::kGray256) == 0) c_.SetParam(zarn::param::kGray256, 1);
  update_ = (s_.options & 4) ? 1 : 0;
  Log("VEKScan(%s) Opt %d, MICRVerify %d\n", Given(q_.frontBwTiff) ? q_.frontBwTiff : "NO FRONT TIFF IMAGE",
      s_.options, kMaxErrors);
  if (q_.iqaStatus != nullptr) *q_.iqaStatus = -1;
}

// The reader and image-quality settings, and the two-pass mode's scan settings when it applies.
void Scan::ReadSettings() {
  // Must run after ReadOptions, because the two-pass test reads s_.options.
  s_.micrFont = P(zarn::param::kMicrFont);
  s_.dpi300 = P(zarn::param::kResolution) == 4;
  s_.frontGray = P(zarn::param::kFrontImgColour) == 0;
  s_.tests = P(zarn::param::kIqaTests);
  s_.maxSpeckles = P(zarn::param::kMaxSpeckles);
  s_.minMicrQuality = P(zarn::param::kMinMicrQuality);
  s_.maxBentCorner = P(zarn::param::kMaxBentCorner);
  s_.maxRawDensity = P(zarn::param::kMaxRawDensity);
  s_.maxTiffKb = P(zarn::param::kMaxTiffImageSize);

  // Two-pass mode needs option 0x800, an RM70, a gray front and a scan mode below 2.
  if ((s_.options & 0x800) && P(zarn::param::kScannerModelCode) == zarn::model::kRm70 &&
      P(zarn::param::kScanMode) < 2 && s_.frontGray) {
    c_.SetParam(zarn::param::kScanMode, 2);
    c_.SetParam(zarn::param::kMicrGain, 100);
    c_.SetParam(zarn::param::kMicrAgc, 0);
    twoPass_ = true;
  }
}

// Scans the document into the gray buffers: 0, or the failure reported. A double feed the job keeps going on
// is remembered.
int Scan::ScanDocument() {
  // A side the scan does not deliver must not show the last document's image.
  std::memset(g_buffers.front.data.get(), 0, imaging::kRecordHeaderBytes);
  std::memset(g_buffers.rear.data.get(), 0, imaging::kRecordHeaderBytes);
  // The magnetic line lands in magnetic_; the next line forces its termination.
  const int rc = c_.ScanMemoryGray(g_buffers.front.all(), g_buffers.rear.all(), magnetic_);
  magnetic_[kTextRoom - 1] = '\0';
  if (rc < 0) {
    // A double feed continues only when detection is set to 2; every other failure is reported at
    // once.
    if (rc != zarn::kDoubleFeed || P(zarn::param::kDoubleFeedDetect) != 2) return Fail(rc, magnetic_);
    doubleFeed_ = true;
    // Without the sheets' images there is nothing to render; the double feed is the result.
    if (!HasImage(g_buffers.front)) return Fail(rc, magnetic_);
  }
  return 0;
}

// The optical CMC-7 reading of a 300-dpi gray front, combined with the magnetic line.
void Scan::ReadCmc7Line() {
  if (s_.frontGray && s_.dpi300) {
    c_.Cmc7ReadCodeLine(RecordIn(g_buffers.front), readerLine_, readerConfidence_);
    // A zero return from Cmc7Combine sets few_cmc7_, which adds 512 to the status.
    few_cmc7_ = c_.Cmc7Combine(magnetic_, readerLine_, readerConfidence_, final_) == 0;
  }
}

// Both 300-dpi images scaled down when the options ask for it: 0 or the failure reported.
int Scan::ScaleImages() {
  // Both sides are scaled in place, source and destination being the same record. Option 0x200
  // wins when both bits are set.
  if (!(s_.dpi300 && (s_.options & (0x200 | 0x1000)))) return 0;
  const Scaling kind = (s_.options & 0x200) ? Scaling::k300To240 : Scaling::k300To200;
  for (Block* b : {&g_buffers.front, &g_buffers.rear}) {
    const std::span<uint8_t> record = RecordIn(*b);
    const int rc = c_.Scale(kind, record, record);
    if (rc < 0) return Fail(rc, final_);
  }
  return 0;
}

// Each side's virtual endorsement printed into its image, and its counter moved on.
void Scan::Endorse() {
  const int32_t sides = P(zarn::param::kVirtualEndorsement);
  for (int side = 0; side < 2; ++side) {
    // Bit 1 selects the front, bit 2 the rear.
    if (!(sides & (side == 0 ? 1 : 2))) continue;
    VEKScanEndorsement& e = EndorsementRecord(side);
    // An empty format skips the side and leaves its counter unchanged.
    if (e.format[0] == '\0') continue;
    const std::string text = FormatEndorsement(e.format, e.counter);
    // The record persists, so the counter moves by step for each printed document.
    e.counter += e.step;
    c_.VirtualEndorsement(RecordIn(side == 0 ? g_buffers.front : g_buffers.rear), text.c_str(), e);
  }
}

// The front's black-and-white conversion chosen and graded: by the expected line's entry when the code line
// names one, else by the contrast sweep (and then by the entry the swept line names). Returns the way taken
// for the two-pass step (1 the entry, 2 the entry after the sweep, 3 the sweep or no front) or a negative
// code.
int Scan::GradeFront() {
  best_ = Grade{};
  best_.score = kNoScore;
  bestValue_ = start_;
  if (!Given(q_.frontBwTiff)) {
    Copy(final_, magnetic_);
    // No front conversion is tried, so nothing is scored: the status is the defects alone.
    best_.score = 0;
    Results(Path::kNoFront);
    return 3;
  }
  const auto rear = imaging::CheckRecord(RecordIn(g_buffers.rear));
  const int dpi = rear ? rear->header.dpi : 0;
  // Example: width 1700 at 200 dpi gives 85; a kMinLength above 85 adds 256 to every try's
  // defects.
  if (dpi == 0 || P(zarn::param::kMinLength) > rear->header.width * 10 / dpi) baseDefects_ = 256;
  // The expected-line lookup runs only for a gray front.
  const int index = s_.frontGray ? VEKScanExpectFind(magnetic_) : -1;
  const auto entries = zarn::VEKScanExpectTable().Entries();
  int rc;
  if (index >= 0 && static_cast<size_t>(index) < entries.size()) {
    if ((rc = Entry(entries[static_cast<size_t>(index)])) < 0) return rc;
    Results(Path::kEntry);
    return 1;
  }
  if ((rc = Sweep()) < 0) return rc;
  Results(Path::kSweep);
  // After a double feed the results are still written before the failure is returned.
  if (doubleFeed_) return Fail(zarn::kDoubleFeed, final_);
  // The swept line is looked up again and can lead to an entry.
  const int again = s_.frontGray ? VEKScanExpectFind(final_) : -1;
  if (again >= 0 && static_cast<size_t>(again) < entries.size()) {
    if ((rc = Entry(entries[static_cast<size_t>(again)])) < 0) return rc;
    Results(Path::kEntry);
    return 2;
  }
  return 3;
}

// The document reported to the scanner manager and the trace; the second pass when two-pass mode is on.
int Scan::Report(int path) {
  // The entry path also reaches this point with a double feed and fails here.
  if (doubleFeed_) return Fail(zarn::kDoubleFeed, final_);
  c_.FerloReportDocument(best_.results, status_, bestValue_, optical_, opticalConfidence_, magnetic_, final_);
  Log("VEKScan MICR %s, IQA %d, Contrast %d", final_, status_, bestValue_);
  return twoPass_ ? TwoPass(path) : 0;
}

int Scan::Run() {
  // ReadOptions comes first because Buffers, ReadSettings and every later step use what it sets.
  ReadOptions();
  if (Buffers() != 0) return zarn::kAllocError;
  ReadSettings();
  if (const int rc = ScanDocument(); rc < 0) return rc;
  if (EnsureWorkRoom() != 0) return zarn::kAllocError;
  // final_ starts as the magnetic line until a combine step replaces it.
  Copy(final_, magnetic_);
  // With automatic font the scan just made tells which decoder's line this document carries.
  const bool cmc7 = s_.micrFont == 0 || (s_.micrFont == 2 && !c_.bKRDecodeKept());
  // With a CMC-7 line, Check skips the optical read and its combine step.
  s_.opticalCheck = !cmc7;

  UpsideDown();
  if (cmc7) ReadCmc7Line();
  int rc;
  if ((rc = ScaleImages()) < 0) return rc;
  Endorse();
  // Both images are written out before the front's black-and-white grading.
  if ((rc = Outputs()) < 0) return rc;
  if ((rc = RearBw()) < 0) return rc;
  const int path = GradeFront();
  if (path < 0) return path;
  return Report(path);
}

}  // namespace

// Frees every block; the next VEKScan allocates them again.
void VEKScanReleaseMemory() {
  g_buffers.Release();
}

// Each caller buffer needs kTextRoom bytes; the stored line's length is returned.
int VEKScanGetOcrLine(char* line, char* confidence) {
  Copy(line, kTextRoom, g_ocrLine);
  Copy(confidence, kTextRoom, g_ocrConfidence);
  return static_cast<int>(strnlen(g_ocrLine, kTextRoom));
}

// A block never allocated reports 0.
BufferSizes HeldBuffers() {
  return {g_buffers.front.size, g_buffers.rear.size, g_buffers.third.size, g_buffers.work.size};
}

int VEKScan(ScanCalls& calls, const zarn::VEKScanRequest& request) {
  // The temporary is destroyed after Run returns, so two-pass settings are restored on every path.
  return Scan(calls, request).Run();
}

}  // namespace analysis::vekscan
