// Every ZARN entry point runs in the API frame: an allocation that fails anywhere inside a call, or a
// back-end hook that throws, gives the call's failure code and the frame's trace line instead of leaving the
// API, and the API works on afterwards. Allocation failures are injected by this binary's own operator new,
// one allocation of the calling thread at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "fake_qv6_fixture.h"
#include "imaging/image_files.h"
#include "imaging/image_record.h"
#include "imaging/image_writers.h"
#include "imaging/record_helpers.h"
#include "imaging/tiff_tags.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/paths.h"
#include "qv6/qv6dll.h"
#include "replaced_new.h"
#include "sim/micr/magnetic_trace.h"
#include "sim/micr/sample_format.h"
#include "zarn/ini_config.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/scan.h"
#include "zarn/scanner_info.h"
#include "zarnbase/status.h"

namespace {

// Allocations of this thread still to be made before the injected failure; -1: none armed.
thread_local long t_allocationsBeforeFailure = -1;
thread_local bool t_failureInjected = false;

}  // namespace

// Counts this thread's allocations down to the one armed to fail.
bool zarn::testing::AllocationFails(std::size_t) noexcept {
  if (t_allocationsBeforeFailure == 0) {
    t_allocationsBeforeFailure = -1;
    t_failureInjected = true;
    return true;
  }
  if (t_allocationsBeforeFailure > 0) --t_allocationsBeforeFailure;
  return false;
}

namespace zarn {
namespace {

// What one call did with the allocation failure armed for it.
struct Outcome {
  bool injected = false;  // the call reached the failing allocation
  bool escaped = false;   // the failure left the call as an exception
  intptr_t result = 0;
};

Outcome CallFailingAt(long allocation, const std::function<intptr_t()>& call) {
  Outcome o;
  t_failureInjected = false;
  t_allocationsBeforeFailure = allocation;
  try {
    o.result = call();
  } catch (const std::bad_alloc&) {
    o.escaped = true;
  }
  t_allocationsBeforeFailure = -1;
  o.injected = t_failureInjected;
  return o;
}

// One entry point: `prepare` puts its files and state in place, `call` makes the call, `verify` (when given)
// checks what a good call left.
struct EntryCase {
  const char* name;
  std::function<void()> prepare;
  std::function<intptr_t()> call;
  intptr_t noMemory = kAllocError;
  std::function<void()> verify = {};
};

// The descriptors the process holds open.
long OpenDescriptors() {
  return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                         std::filesystem::directory_iterator{}));
}

// Fails each allocation of the call in turn (at most `limit`): none may leave the call or keep a file open,
// those that reach the frame give its line and `noMemory`, at least one does, and afterwards the call gives
// what it gave before.
void SweepAllocations(const EntryCase& c, long limit) {
  SCOPED_TRACE(c.name);
  c.prepare();
  const intptr_t expected = c.call();
  const std::string frameLine = std::string(c.name) + ": out of memory";
  int framed = 0;
  long allocation = 0;
  for (; allocation < limit; ++allocation) {
    c.prepare();
    platform::DebugOutputCapture capture;
    const long descriptors = OpenDescriptors();
    const Outcome o = CallFailingAt(allocation, c.call);
    if (!o.injected) break;  // every allocation of the call has failed once
    EXPECT_FALSE(o.escaped) << "the failure of allocation " << allocation << " left the call";
    EXPECT_EQ(OpenDescriptors(), descriptors) << "allocation " << allocation << " left a file open";
    if (capture.Text().find(frameLine) != std::string::npos) {
      ++framed;
      EXPECT_EQ(o.result, c.noMemory) << "allocation " << allocation;
    }
  }
  EXPECT_GT(framed, 0) << "no failure reached the frame in " << allocation << " allocations";
  c.prepare();
  EXPECT_EQ(c.call(), expected) << "after the failures";
  if (c.verify) c.verify();
}

// A 1-bit record of `width` x `height` with a black band, and an 8-bit one with a gray ramp.
std::vector<uint8_t> BwRecord(int width, int height) {
  const imaging::RecordHeader h{width, height, 1, 200};
  std::vector<uint8_t> r(static_cast<size_t>(imaging::RecordByteSize(h)), 0);
  imaging::WriteRecordHeader(r.data(), h);
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  for (int y = height / 3; y < height / 2; ++y)
    std::memset(r.data() + imaging::kRecordHeaderBytes + rowBytes * static_cast<size_t>(y), 0xF0,
                rowBytes / 2);
  return r;
}
std::vector<uint8_t> GrayRecord(int width, int height) {
  const imaging::RecordHeader h{width, height, 8, 200};
  std::vector<uint8_t> r(static_cast<size_t>(imaging::RecordByteSize(h)), 0);
  imaging::WriteRecordHeader(r.data(), h);
  for (size_t i = imaging::kRecordHeaderBytes; i < r.size(); ++i) r[i] = static_cast<uint8_t>(40 + i % 150);
  return r;
}

// Names longer than a short string keeps in place, so that taking them allocates.
const char* const kFirst = "first-page-of-the-cheque.tif";
const char* const kSecond = "second-page-of-the-cheque.tif";
const char* const kTarget = "the-cheque-written-again.tif";
const char* const kConfig = "configuration-written-here.ini";

class ApiFrameTest : public testing::ApiTest {
 protected:
  // Two single-page G4 files written afresh.
  void WritePages() {
    const std::vector<uint8_t> page = BwRecord(320, 96);
    ASSERT_GT(imaging::ZARNCompressImage(kFirst, page), 0);
    ASSERT_GT(imaging::ZARNCompressImage(kSecond, page), 0);
  }
};

TEST_F(ApiFrameTest, AnAllocationFailureAnywhereInAnImageCallGivesItsCodeAndTheCallWorksOn) {
  const std::vector<uint8_t> bw = BwRecord(320, 96);
  const std::vector<uint8_t> gray = GrayRecord(120, 40);
  std::vector<uint8_t> saturated;
  auto pages = [this] { WritePages(); };
  char tag[64];
  using namespace imaging;
  const EntryCase cases[] = {
      {"ZARNCompressImage", [] {}, [&] { return intptr_t{ZARNCompressImage(kFirst, bw)}; }},
      {"ZARNCompressImageGray", [] {}, [&] { return intptr_t{ZARNCompressImageGray(kTarget, gray, 4)}; }},
      {"ZARNGetTIFFPageCount", pages, [] { return intptr_t{ZARNGetTIFFPageCount(kFirst)}; }},
      {"ZARNSetMICRTag", pages,
       [] { return intptr_t{ZARNSetMICRTag(kFirst, 1, "T123456789T", 11, kTarget)}; }},
      {"ZARNGetMICRTag",
       [&] {
         pages();
         ZARNSetMICRTag(kFirst, 1, "T123456789T", 11, kTarget);
       },
       [&] { return intptr_t{ZARNGetMICRTag(kTarget, 1, tag, sizeof tag)}; }, kAllocError,
       [&] { EXPECT_STREQ(tag, "T123456789T"); }},
      {"ZARNPutMICRTextInHeader", pages,
       [] { return intptr_t{ZARNPutMICRTextInHeader(kFirst, "T987654321T", 11)}; }},
      {"ZARNCombineTIFFS", pages, [] { return intptr_t{ZARNCombineTIFFS(kFirst, kSecond)}; }, kAllocError,
       [] { EXPECT_EQ(ZARNGetTIFFPageCount(kFirst), 2); }},
      {"ZARNCropTIFFImage", pages, [] { return intptr_t{ZARNCropTIFFImage(kFirst, kTarget, 5)}; },
       kAllocError, [] { EXPECT_EQ(ZARNGetTIFFPageCount(kTarget), 1); }},
      {"ZARNGraySaturate", [&] { saturated = gray; },
       [&] { return intptr_t{ZARNGraySaturate(saturated, 60, 180, 1, 1)}; }},
  };
  for (const EntryCase& c : cases) SweepAllocations(c, 20000);
}

TEST_F(ApiFrameTest, AnAllocationFailureAnywhereInAParameterCallGivesItsCodeAndTheCallWorksOn) {
  Start(200);
  const EntryCase cases[] = {
      {"ZARNSetParam", [] { funcTableSetParam(110, 75); }, [] { return intptr_t{ZARNSetParam(110, 60)}; },
       kAllocError, [] { EXPECT_EQ(funcTableGetParam(110), 60); }},
      {"ZARNSetParamString", [] {},
       [] { return intptr_t{ZARNSetParamString(83, "a-font-file-of-the-printer.fnt")}; }},
      {"ZARNGetParamString", [] {}, [] { return reinterpret_cast<intptr_t>(ZARNGetParamString(136)); }, 0},
      {"ZARNWriteConfig", [] {}, [] { return intptr_t{ZARNWriteConfig(kConfig)}; }},
      {"ZARNReadConfig", [] { ZARNWriteConfig(kConfig); }, [] { return intptr_t{ZARNReadConfig(kConfig)}; }},
  };
  for (const EntryCase& c : cases) SweepAllocations(c, 20000);
}

// Cropping a file onto itself writes beside it first: an allocation that fails while the page is coded
// gives a failure and leaves no half-written page beside the file, and the file is still the whole page.
TEST_F(ApiFrameTest, AFailedCropInPlaceLeavesNoPageBesideTheFile) {
  const std::string beside = platform::ResolvePath(imaging::funcApplyFileNameRule(kFirst)) + ".crop";
  int failures = 0;
  for (long allocation = 0; allocation < 20000; ++allocation) {
    WritePages();
    const Outcome o =
        CallFailingAt(allocation, [] { return intptr_t{imaging::ZARNCropTIFFImage(kFirst, kFirst, 5)}; });
    if (!o.injected) break;
    ++failures;
    SCOPED_TRACE(::testing::Message() << "allocation " << allocation);
    EXPECT_FALSE(o.escaped);
    EXPECT_LT(o.result, 0);
    EXPECT_FALSE(std::filesystem::exists(beside));
    EXPECT_EQ(imaging::ZARNGetTIFFPageCount(kFirst), 1);
  }
  EXPECT_GT(failures, 0);
}

// Back-end hooks that throw what they are told to.
class ThrowingBackend : public BackendHooks {
 public:
  std::function<void()> fault;
  int Qv600StatusCheck() override {
    fault();
    return 3;
  }
  int Qv600Disable() override {
    fault();
    return 7;
  }
};

TEST_F(ApiFrameTest, AThrowingBackEndGivesTheCallsFailureCode) {
  Start(200);
  ThrowingBackend backend;
  InstallBackendHooks(&backend);
  struct Case {
    const char* name;
    std::function<int()> call;
    int good;
  };
  const Case calls[] = {
      {"ZARNGetParam", [] { return ZARNGetParam(169); }, 3},
      {"ZARNSetParam", [] { return ZARNSetParam(178, 1); }, 7},
  };
  struct Fault {
    std::function<void()> raise;
    int result;
    const char* line;
  };
  const Fault faults[] = {
      {[] { throw std::bad_alloc(); }, kAllocError, ": out of memory"},
      {[] { throw std::length_error("record too long"); }, kGeneralError, ": record too long"},
  };
  for (const Case& c : calls) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(c.name) + f.line);
      backend.fault = f.raise;
      platform::DebugOutputCapture capture;
      EXPECT_EQ(c.call(), f.result);
      EXPECT_NE(capture.Text().find(std::string(c.name) + f.line), std::string::npos);
    }
    backend.fault = [] {};
    EXPECT_EQ(c.call(), c.good) << c.name;
  }
  InstallBackendHooks(nullptr);
}

// The device library's thread calls the event callbacks: a failed allocation never leaves one. The samples
// callback still publishes the document's code line (empty when the decoding could not run), bit 1 included.
TEST_F(ApiFrameTest, AnAllocationFailureInTheSamplesCallbackGivesAnEmptyLineWithItsBit) {
  Start(kFamilyQv600, 230);
  OpenConnectionDecoders();
  funcTableSetParam(2, 2);
  const std::vector<uint16_t> samples =
      sim::micr::SampleTrace(sim::micr::E13bTrace("1234567890123", {}), sim::micr::FormatForPreset(3, 63200));
  QV6MicrSamples record{samples.data(), static_cast<int>(samples.size() * sizeof(uint16_t))};
  const auto deliver = [&record] {
    Qv600().documentStatus = 0;
    cbMICRRaw(QV6_EVENT_MICR_SAMPLES, reinterpret_cast<intptr_t>(&record));
    return intptr_t{0};
  };
  deliver();
  ASSERT_NE(Qv600CodeLine().find("1234567890123"), std::string::npos) << Qv600CodeLine();
  long allocation = 0;
  for (; allocation < 20000; ++allocation) {
    const Outcome o = CallFailingAt(allocation, deliver);
    if (!o.injected) break;
    EXPECT_FALSE(o.escaped) << "allocation " << allocation;
    EXPECT_EQ(Qv600().documentStatus.load() & kDocCodeLine, kDocCodeLine) << "allocation " << allocation;
    // The work buffers come first: without them nothing is read.
    if (allocation == 0) {
      EXPECT_EQ(Qv600CodeLine(), "");
    }
  }
  EXPECT_GT(allocation, 0);
  deliver();
  EXPECT_NE(Qv600CodeLine().find("1234567890123"), std::string::npos) << Qv600CodeLine();
  ResetQv600ForTests();
}

// The calls that drive the scanner: the first allocation of each (its first trace line, which the capture
// keeps) fails before the scanner is touched, and the API goes on as if the call had not been made.
class ApiFrameScanTest : public Qv600Test {
 protected:
  void TearDown() override {
    if (Api().zarnInitialised) ZARNExit();
    Qv600Test::TearDown();
  }
};

TEST_F(ApiFrameScanTest, AFailedFirstAllocationLeavesTheScannerCallsUsable) {
  funcTableSetParamString(159, "KWL");
  char sizes[3][12] = {}, line[kScanCodeLineBuffer] = {};
  std::vector<uint8_t> front(400000), rear(400000);
  int32_t frontSize = 0, rearSize = 0, length = 0;
  unsigned char adapter = 0, target = 0;
  char vendor[kVendorRoom] = {}, product[kProductRoom] = {}, release[kReleaseRoom] = {},
       serial[kSerialRoom] = {};
  int32_t documents = 0, minutes = 0;
  auto document = [this] { control_->QueueDocument(Document("T123456789T", 20)); };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<int()> call;
    int good;
    // Eject and clear wait for the scanner in seconds: they run on a clock a hundred times as fast. The
    // scans keep the real clock, or a slow machine outlasts their wait for the document (the feeder shows
    // empty).
    bool waitsSeconds = false;
  };
  const Case cases[] = {
      {"ZARNInit", [] {}, [] { return ZARNInit(); }, 1},
      {"ZARNInitPath", [] { ZARNExit(); }, [] { return ZARNInitPath(nullptr, nullptr, nullptr); }, 1},
      {"ZarnStatus", [] {}, [] { return ZarnStatus(); }, 0},
      {"ZARNScan", document, [&] { return ZARNScan(7, kFirst, sizes[0], kSecond, sizes[1], line, sizes[2]); },
       0},
      {"ZARNScanGray", document,
       [&] { return ZARNScanGray(7, kFirst, sizes[0], kSecond, sizes[1], line, sizes[2], 4); }, 0},
      {"ZARNScanMemory", document,
       [&] { return ZARNScanMemory(7, front, &frontSize, rear, &rearSize, line, &length); }, 0},
      {"ZARNScanMemoryGray", document,
       [&] { return ZARNScanMemoryGray(7, front, &frontSize, rear, &rearSize, line, &length, 4); }, 0},
      {"ZARNEjectDocument", [] {}, [] { return ZARNEjectDocument(); }, 0, true},
      {"ZARNEjectDocumentEx", [] {}, [] { return ZARNEjectDocumentEx(0, 1); }, 0, true},
      {"ZARNClearDocument", [] {}, [] { return ZARNClearDocument(); }, kFeederEmpty, true},
      {"ZARNGetScannerInfo", [] {},
       [&] { return ZARNGetScannerInfo(&adapter, &target, vendor, product, release, 0); }, 200},
      {"ZARNGetScannerSerialNumber", [] {},
       [&] { return ZARNGetScannerSerialNumber(serial, &documents, &minutes); }, 200},
      {"ZARNExit", [] {}, [] { return ZARNExit(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::ScopedClock> fast;
    if (c.waitsSeconds) fast.emplace(100.0);
    c.prepare();
    {
      platform::DebugOutputCapture capture;
      const Outcome o = CallFailingAt(0, [&] { return intptr_t{c.call()}; });
      ASSERT_TRUE(o.injected);
      EXPECT_FALSE(o.escaped);
      EXPECT_EQ(o.result, kAllocError);
      EXPECT_NE(capture.Text().find(std::string(c.name) + ": out of memory"), std::string::npos);
    }
    EXPECT_EQ(c.call(), c.good);
  }
  EXPECT_STREQ(line, "T123456789T");
}

}  // namespace
}  // namespace zarn
