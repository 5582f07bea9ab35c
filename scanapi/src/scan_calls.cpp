// The API's per-document calls: the four scan calls, the job set-up they share, eject, clear and the
// family dispatchers behind them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imaging/image_writers.h"
#include "imaging/record_helpers.h"
#include "platform/byte_order.h"
#include "zarn/api_state.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/qv600_services.h"
#include "zarn/qv800.h"
#include "zarn/scan.h"
#include "zarn/statistics.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// Room for a cut file name and its NUL, the size funcCutFileName is given.
constexpr size_t kNameRoom = 256;

// What the last scan call reported, kept until the next one.
struct LastScan {
  int32_t frontSize = 0;
  int32_t rearSize = 0;
  int32_t codeLineLength = 0;
  char codeLine[kCodeLineSize] = {};
  char frontName[kNameRoom] = {};
  char rearName[kNameRoom] = {};
};
// Shared by Scan and the copy-out helpers; the cut names live here, so the front and rear pointers
// handed to the cycles point into it.
LastScan g_last;

enum class Call { kFile, kFileGray, kMemory, kMemoryGray };

bool Bw(Call c) {
  return c == Call::kFile || c == Call::kMemory;
}
bool Memory(Call c) {
  return c == Call::kMemory || c == Call::kMemoryGray;
}

// Assumes 12 bytes of room: "-2147483648" and its NUL fill it exactly.
void PutText(char* out, int32_t value) {
  if (out != nullptr) std::snprintf(out, 12, "%d", value);
}

// Zeroes the first 4 bytes of an area that has them; a smaller area is left untouched.
void ClearRecordSides(std::span<uint8_t> area) {
  if (area.size() >= 4) std::memset(area.data(), 0, 4);
}

// Bits per pixel counted for a gray or colour side: colour setting 1 or 2 gives 24, otherwise 8
// with 256 gray levels and 4 without.
int SideBits(int colourParam) {
  const int colour = funcTableGetParam(colourParam);
  if (colour == 1 || colour == 2) return 24;
  return funcTableGetParam(param::kGray256) != 0 ? 8 : 4;
}

// With statistics on, a failure counts only its code; a success counts the MICR status and then
// one image per side, 1 bit each for black-and-white calls and SideBits for the others.
void CountStatistics(Call call, int result) {
  if (funcTableGetParam(param::kStatistics) == 0) return;
  if (result < 0) {
    funcStatisticsError(result);
    return;
  }
  // The document's magnetic verification status, once per document.
  funcStatisticsMICR(funcGetMICRVerifyStatus());
  const bool frontOnly = funcTableGetParam(param::kFrontOnly) != 0;
  const bool both = funcTableGetParam(param::kFrontAndRear) != 0;
  if (Bw(call)) {
    if (frontOnly) funcStatisticsImage(1);
    if (both) {
      funcStatisticsImage(1);
      funcStatisticsImage(1);
    }
    return;
  }
  if (frontOnly || both) funcStatisticsImage(SideBits(param::kFrontImgColour));
  if (both) funcStatisticsImage(SideBits(param::kRearImgColour));
}

// Runs one document for any of the four calls and leaves its outputs in g_last for the copy-out
// helpers.
int Scan(Call call, int mode, const char* frontName, const char* rearName, std::span<uint8_t> frontArea,
         std::span<uint8_t> rearArea, int format) {
  ApiState& api = Api();
  // A refused call reports nothing of an earlier document.
  g_last.frontSize = 0;
  g_last.rearSize = 0;
  g_last.codeLineLength = 0;
  g_last.codeLine[0] = '\0';
  if (!api.zarnInitialised || funcGetScannerTypeCode() < 0) return kInitScannerError;
  const char* front = nullptr;
  const char* rear = nullptr;
  if (!Memory(call)) {
    if (frontName != nullptr) {
      // Names are cut before the mode is checked, so a bad name is reported ahead of a bad mode.
      if (int r = imaging::funcCutFileName(frontName, g_last.frontName, kNameRoom); r < 0) return r;
      front = g_last.frontName;
    }
    if (rearName != nullptr) {
      if (int r = imaging::funcCutFileName(rearName, g_last.rearName, kNameRoom); r < 0) return r;
      rear = g_last.rearName;
    }
  }
  // Of these, only 1, 3, 5 and 7 get past funcQV800ScanSetup; on a present scanner the others fail
  // there with kBadParameter.
  if (mode < 1 || mode > 7) return kBadJob;
  // After the mode check, so a refused mode leaves the caller's areas as they were.
  if (Memory(call)) {
    ClearRecordSides(frontArea);
    ClearRecordSides(rearArea);
  }

  const int gray256 = funcTableGetParam(param::kGray256);
  const int cycleFormat = Bw(call) ? 1 : format;
  int result;
  bool fedAhead = false;  // the QV600 cycle's failed document that it still names
  // The QV600 line is always set up with the black-and-white argument 1 and read through
  // funcGetImage; a family code below 1 means no scanner; every other family runs the QV800 cycle.
  if (IsQv600Line(api.scannerFamily)) {
    result = funcQV800ScanSetup(1, mode, Bw(call) ? 1 : format, 0, gray256);
    if (result >= 0) {
      result = funcGetImage(front, rear, frontArea, rearArea, &g_last.frontSize, &g_last.rearSize,
                            g_last.codeLine, &g_last.codeLineLength, cycleFormat);
      fedAhead = funcGetImageFedAhead();
    }
  } else if (api.scannerFamily < 1) {
    result = kScannerMissing;
  } else {
    result = funcQV800ScanSetup(Bw(call) ? 1 : 0, mode, Bw(call) ? 1 : format, Memory(call) ? 1 : 0, gray256);
    if (result >= 0) {
      result =
          funcQV800ScanOne(mode, &g_last.frontSize, &g_last.rearSize, g_last.codeLine, &g_last.codeLineLength,
                           front, rear, frontArea, rearArea, Memory(call) ? 1 : 0, cycleFormat);
    }
  }

  CountStatistics(call, result);
  // Written whatever the result: bytes 4 and 5 of each area of at least 6 bytes get the value 1,
  // little-endian.
  if (call == Call::kMemory) {
    for (std::span<uint8_t> area : {frontArea, rearArea}) {
      if (area.size() >= 6) platform::bytes::PutLe16(area.data() + 4, 1);
    }
  }
  if (call == Call::kMemoryGray && result >= 0 &&
      (funcTableGetParam(param::kPadBottom) > 0 || funcTableGetParam(param::kPadTop) >= 1)) {
    // A side that delivered nothing keeps its size of 0; the others take the padded size that
    // funcPadImageLines returns.
    if (!frontArea.empty() && g_last.frontSize > 0) g_last.frontSize = imaging::funcPadImageLines(frontArea);
    if (!rearArea.empty() && g_last.rearSize > 0) g_last.rearSize = imaging::funcPadImageLines(rearArea);
  }
  // A failed call reports nothing, except of a document it names: a double feed let through keeps all its
  // outputs, and a cheque the QV600 cycle found fed ahead without a side this call asks for (-610) gives its
  // code line and what the cycle put into the caller's areas (its files are not kept, so their sizes are 0),
  // so the host learns which cheque failed. Any other -610 (a QV800 read's) is a failure like the rest.
  if (result < 0 && !ScanReportsDocument(result) && !fedAhead) {
    g_last.frontSize = 0;
    g_last.rearSize = 0;
    g_last.codeLineLength = 0;
    g_last.codeLine[0] = '\0';
  }
  return result;
}

}  // namespace

// A double feed counts as a reported document only when kDoubleFeedDetect is 2.
bool ScanReportsDocument(int result) {
  return result >= 0 || (result == kDoubleFeed && funcTableGetParam(param::kDoubleFeedDetect) == 2);
}

namespace {

// Hands the code line to the caller: at most 97 characters and the NUL; the length says what was read.
void CopyCodeLine(char* codeLine, bool lengthWanted) {
  // The code line is copied only when the caller also asked for its length.
  if (codeLine == nullptr || !lengthWanted) return;
  const size_t have = std::strlen(g_last.codeLine);
  // n is the shorter of the stored text and the reported length plus one, capped at 97: a
  // 70-character line with length 70 copies 70, and a length of 120 copies at most 97, so the
  // caller's buffer needs 98 bytes.
  const size_t n = std::min<size_t>(have, static_cast<size_t>(std::clamp(g_last.codeLineLength, 0, 96)) + 1);
  std::memcpy(codeLine, g_last.codeLine, n);
  // The NUL is written separately because the copy may stop short of the stored one.
  codeLine[n] = '\0';
}

// Writes sizes and length as decimal text even when the call fails; they are then 0 unless Scan
// kept a document's outputs.
int FileScan(Call call, int mode, const char* frontName, char* frontSizeText, const char* rearName,
             char* rearSizeText, char* codeLine, char* codeLineLengthText, int format) {
  const int result = Scan(call, mode, frontName, rearName, {}, {}, format);
  PutText(frontSizeText, g_last.frontSize);
  PutText(rearSizeText, g_last.rearSize);
  PutText(codeLineLengthText, g_last.codeLineLength);
  CopyCodeLine(codeLine, codeLineLengthText != nullptr);
  return result;
}

// Works like FileScan, but writes the counts as integers.
int MemoryScan(Call call, int mode, std::span<uint8_t> frontArea, int32_t* frontSize,
               std::span<uint8_t> rearArea, int32_t* rearSize, char* codeLine, int32_t* codeLineLength,
               int format) {
  const int result = Scan(call, mode, nullptr, nullptr, frontArea, rearArea, format);
  if (frontSize != nullptr) *frontSize = g_last.frontSize;
  if (rearSize != nullptr) *rearSize = g_last.rearSize;
  if (codeLineLength != nullptr) *codeLineLength = g_last.codeLineLength;
  CopyCodeLine(codeLine, codeLineLength != nullptr);
  return result;
}

}  // namespace

// The black-and-white file call; its format 1 is also what Scan forces for every black-and-white
// call.
int ZARNScan(int mode, const char* frontName, char* frontSizeText, const char* rearName, char* rearSizeText,
             char* codeLine, char* codeLineLengthText) {
  return ApiFrame("ZARNScan", [&] {
    TraceAt(1, "ZARNScan(%.255s)", frontName != nullptr ? frontName : "(null)");
    return FileScan(Call::kFile, mode, frontName, frontSizeText, rearName, rearSizeText, codeLine,
                    codeLineLengthText, 1);
  });
}

int ZARNScanGray(int mode, const char* frontName, char* frontSizeText, const char* rearName,
                 char* rearSizeText, char* codeLine, char* codeLineLengthText, int format) {
  return ApiFrame("ZARNScanGray", [&] {
    TraceAt(1, "ZARNScanGray");
    return FileScan(Call::kFileGray, mode, frontName, frontSizeText, rearName, rearSizeText, codeLine,
                    codeLineLengthText, format);
  });
}

int ZARNScanMemory(int mode, std::span<uint8_t> frontArea, int32_t* frontSize, std::span<uint8_t> rearArea,
                   int32_t* rearSize, char* codeLine, int32_t* codeLineLength) {
  return ApiFrame("ZARNScanMemory", [&] {
    TraceAt(1, "ZARNScanMemory");
    return MemoryScan(Call::kMemory, mode, frontArea, frontSize, rearArea, rearSize, codeLine, codeLineLength,
                      1);
  });
}

int ZARNScanMemoryGray(int mode, std::span<uint8_t> frontArea, int32_t* frontSize,
                       std::span<uint8_t> rearArea, int32_t* rearSize, char* codeLine,
                       int32_t* codeLineLength, int format) {
  return ApiFrame("ZARNScanMemoryGray", [&] {
    TraceAt(1, "ZARNScanMemoryGray %d", kApiVersion);
    return MemoryScan(Call::kMemoryGray, mode, frontArea, frontSize, rearArea, rearSize, codeLine,
                      codeLineLength, format);
  });
}

// Without a scanner family, nothing is set and kScannerMissing is returned.
int funcScanSetupSetParam(int id, int value) {
  if (Api().scannerFamily < 1) return kScannerMissing;
  return ZARNSetParam(id, value);
}

// The code is the rotation plus 1 or 3: 3 for black and white, 1 for 256 gray levels or for format
// 3 written to files, and 3 otherwise. With rotation 0, format 3 to memory without 256 grays gives
// 3.
int16_t funcQV800FormatCode(int format, int memory, int bw, int gray256, int rotate) {
  if (bw != 0) return static_cast<int16_t>(rotate + 3);
  if (gray256 != 0) return static_cast<int16_t>(rotate + 1);
  if (format == 3 && memory == 0) return static_cast<int16_t>(rotate + 1);
  return static_cast<int16_t>(rotate + 3);
}

// Driver write-through is off while the parameters are set and is turned back on before every
// return; `changed` notes any parameter this call set.
int funcQV800ScanSetup(int bw, int mode, int format, int memory, int gray256) {
  TraceAt(1, "funcQV800ScanSetup 1");
  const int family = Api().scannerFamily;
  bool changed = false;
  int result = 0;
  SetDriverWriteThrough(false);
  auto set = [&](int id, int value) {
    result = funcScanSetupSetParam(id, value);
    changed = true;
  };
  if (family >= 300) {
    if (bw != 0) {
      // On families 400, 300 and 314, black and white is refused while the resolution parameter is
      // 0.
      if (funcTableGetParam(param::kResolution) == 0 && (family == 400 || family == 300 || family == 314))
        result = kBadParameter;
      // kBlackWhite is compared in the form it is set in (1 gray): the table holds it inverted.
      if (ZARNGetParam(param::kBlackWhite) != 0 && result >= 0) set(param::kBlackWhite, 0);
    } else {
      if (ZARNGetParam(param::kBlackWhite) != 1) set(param::kBlackWhite, 1);
      if (result >= 0 && funcTableGetParam(param::kGray256) != gray256) set(param::kGray256, gray256);
    }
    if (result < 0) {
      SetDriverWriteThrough(true);
      return result;
    }
  }
  struct Sides {
    int micr, frontOnly, both;
  };
  Sides want{};
  // Mode 1 is front only, 3 both sides, 5 front with MICR and 7 both with MICR.
  switch (mode) {
    case 1:
      want = {0, 1, 0};
      break;
    case 3:
      want = {0, 0, 1};
      break;
    case 5:
      want = {1, 1, 0};
      break;
    case 7:
      want = {1, 0, 1};
      break;
    default:
      SetDriverWriteThrough(true);
      return kBadParameter;
  }
  if (funcTableGetParam(param::kMicrEnable) != want.micr) set(param::kMicrEnable, want.micr);
  if (funcTableGetParam(param::kFrontOnly) != want.frontOnly) set(param::kFrontOnly, want.frontOnly);
  if (funcTableGetParam(param::kFrontAndRear) != want.both) set(param::kFrontAndRear, want.both);
  SetDriverWriteThrough(true);
  if (result < 0) return result;
  // Outside the QV600 line, the format code is kept current and the configuration is sent after
  // any change or a pending reload. On the QV600 line a change only raises reloadPending, which
  // the next such setup consumes.
  if (!IsQv600Line(family)) {
    const int code = funcQV800FormatCode(format, memory, bw, gray256, funcTableGetParam(param::kImageRotate));
    if (code != funcTableGetParam(param::kImageFormat)) {
      ZARNSetParam(param::kImageFormat, code);
      changed = true;
    }
    if (changed || Api().reloadPending.load()) {
      Api().reloadPending = false;
      if (int r = funcQV800SendCfgFile(nullptr, nullptr); r < 0) return r;
    }
  } else if (changed) {
    Api().reloadPending = true;
  }
  return result;
}

int ZARNEjectDocument() {
  return ApiFrame("ZARNEjectDocument", [&] {
    TraceAt(1, "ZARNEjectDocument");
    // The same as ZARNEjectDocumentEx(0, 1).
    return funcEjectDocument(0, 1);
  });
}

int ZARNEjectDocumentEx(int mode, int flag) {
  return ApiFrame("ZARNEjectDocumentEx", [&] {
    TraceAt(1, "ZARNEjectDocument");
    return funcEjectDocument(mode, flag);
  });
}

int ZARNClearDocument() {
  return ApiFrame("ZARNClearDocument", [&] {
    TraceAt(1, "ZARNClearDocument");
    return funcClearDocument(0, 1);
  });
}

// Always reports kUnsupportedFunction.
int ZARNReservedCall() {
  return ApiFrame("ZARNReservedCall", [] { return kUnsupportedFunction; });
}

}  // namespace zarn
