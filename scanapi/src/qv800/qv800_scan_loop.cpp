// The QV800 line's document cycle: open (or re-open) the library's scan and print, read one document as files
// or into memory, and end it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

#include "document_files.h"
#include "imaging/image_files.h"
#include "imaging/image_record.h"
#include "imaging/image_writers.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "zarn/optical_codeline.h"
#include "zarn/params.h"
#include "zarn/qv800.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

constexpr int32_t kDeviceCodeLine = 70;
// Room for the device's 70 characters and for what the optical merge and the formatting make of them.
constexpr size_t kLineRoom = 128;

// The 2-s settling time after an open: it sleeps on the platform clock and pumps no messages.
void SettleAfterOpen() {
  platform::Sleep(1000);
  platform::Sleep(1000);
}

void StoreOpenSettings(Qv800State& st) {
  st.openResolution = funcTableGetParam(param::kResolution);
  st.openMicr = funcTableGetParam(param::kMicrEnable);
  st.openGray = funcTableGetParam(param::kGray256);
}

bool OpenSettingsChanged(const Qv800State& st) {
  return st.openResolution != funcTableGetParam(param::kResolution) ||
         st.openMicr != funcTableGetParam(param::kMicrEnable) ||
         st.openGray != funcTableGetParam(param::kGray256);
}

int Reopen(Qv800State& st) {
  st.scanOpen = false;
  if (int32_t r = qv8::QVCloseScan(); r != 0) return Qv8Status(r);
  if (int32_t r = qv8::QVOpenScan(); r != 0) return Qv8Status(r);
  st.scanOpen = true;
  return 0;
}

int32_t FileLength(const char* name) {
  std::FILE* f = platform::OpenFile(name != nullptr ? name : "", "rb");
  if (f == nullptr) return kOpenFileError;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n < 0 ? kOpenFileError : static_cast<int32_t>(std::min<long>(n, INT32_MAX));
}

bool Bmp() {
  const int f = funcTableGetParam(param::kImageFormat);
  return f == 1 || f == 2;
}

// The delivered image at the start of `buffer` made into a record in place: the record's size, or a negative
// code. `largest` carries the largest TIFF result for the trim of the next side.
int64_t ToRecord(std::span<uint8_t> buffer, int* largest) {
  int64_t size = 0, offset = 0;
  int r;
  if (Bmp()) {
    r = imaging::funcAddMemHeaderToBMP(buffer.data(), buffer.size(), 0, &size, &offset);
  } else {
    r = imaging::funcAddMemTIFFHeader(buffer.data(), buffer.size(), 1, &size, &offset, *largest);
    if (r > *largest) *largest = r;
  }
  if (r < 0) return r;
  const imaging::RecordHeader h = imaging::ReadRecordHeader(buffer.data());
  // The depth must be the one the job asked for (kBlackWhite: 1 gray or colour, 0 black and white).
  const int gray = ZARNGetParam(param::kBlackWhite);
  if ((h.bits == 1 && gray == 1) || (h.bits > 1 && gray == 0)) return kFormatError;
  return size;
}

bool OpticalCheck() {
  return funcTableGetParam(param::kOcrMicrVerify) != 0 && funcTableGetParam(param::kMicrFont) == 1;
}

void ReadOptically(std::span<const uint8_t> record, char* codeLine, size_t room) {
  if (!OpticalCheck()) return;
  if (imaging::ReadRecordHeader(record.data()).bits < 2) {
    funcOCRMICRFromBWImage(record, codeLine, room);
  } else {
    funcOCRMICRFromGrayImage(record, codeLine, room);
  }
}

int WriteRecord(const char* name, std::span<const uint8_t> record, int format) {
  return format == 1 ? imaging::ZARNCompressImage(name, record)
                     : imaging::ZARNCompressImageGray(name, record, format);
}

}  // namespace

int funcQV800ScanReadInit() {
  if (ApiTraceLevel() != 0) TraceAt(1, "funcQV800ScanReadInit");
  Qv800State& st = Qv8State();
  int result = 0;
  const bool inkJet = funcTableGetParam(param::kInkJetPrinter) != 0;
  const bool printNow = st.printPending || funcTableGetParam(param::kPrinterBmpLoadOnce) == 0;
  if (!st.scanOpen) {
    if (int r = funcQV800Status(); r < 0) return r;
    TraceAt(2, "funcQV800ScanReadInit - QVOpenScan");
    if (int32_t r = qv8::QVOpenScan(); r != 0) return Qv8Status(r);
    st.scanOpen = true;
    StoreOpenSettings(st);
    SettleAfterOpen();
  } else if (OpenSettingsChanged(st)) {
    TraceAt(1, "funcQV800ScanReadInit -- Updating Res or GrayLevel");
    result = funcQV800Status();
    if (result < 0) return result;
    st.scanOpen = false;
    StoreOpenSettings(st);
    if (int r = Reopen(st); r < 0) return r;
    SettleAfterOpen();
  } else if (inkJet) {
    result = funcQV800Status();
    if (result < 0) return result;
    if (printNow) {
      TraceAt(2, "funcQV800ScanReadInit Before PRINTBMP");
      if (funcTableGetParam(param::kPrintBmpFile) != 0) {
        st.printPending = false;
        if (int r = Reopen(st); r < 0) return r;
      }
    }
  } else {
    result = funcQV800Status();
    // A double feed or jam seen by the status check is reported as itself; only "no document" is -212.
    if (result < 0) return result;
    if (result != 1) return kFeederEmpty;
  }
  if (result >= 0 && inkJet) {
    if (int r = funcQV800Status(); r < 0) return r;
    const bool printing = st.printPending || funcTableGetParam(param::kPrinterBmpLoadOnce) == 0;
    if (st.inkJetPending && printing) {
      const int r = funcQV800PrintStringIJ(static_cast<uint16_t>(st.inkJetValue), st.inkJetText, 0);
      if (r < 0) return r;
      st.inkJetPending = false;
    }
    if (printing) {
      int r = 0;
      if (funcTableGetParam(param::kPrintBmpFile) == 0 && st.endorsement[0] != 0) {
        r = funcQV800PrintString(static_cast<uint16_t>(st.endorsementValue), st.endorsement);
      }
      st.printPending = false;
      if (r < 0) return r;
    }
  }
  TraceAt(2, "funcQV800ScanReadInit - Exiting");
  return result;
}

namespace {

// One read's sides: which are delivered, their files and the caller's size counts.
struct ReadSides {
  bool front;
  bool rear;
  const char* frontName;
  const char* rearName;
  int32_t* frontSize;
  int32_t* rearSize;
};

using LineBuffer = char[kLineRoom];

// The device writes both files itself; the sizes are read back from them.
int ScanIntoFiles(const ReadSides& sides, LineBuffer& line) {
  int result = 0;
  if (int32_t r = qv8::QVScanDoc(sides.frontName, sides.rearName, line, kDeviceCodeLine, 0); r != 0)
    result = Qv8Status(r);
  if (result >= 0 && sides.front) {
    const int32_t n = FileLength(sides.frontName);
    if (n < 0) {
      result = n;
    } else {
      if (sides.frontSize != nullptr) *sides.frontSize = n;
      if (OpticalCheck()) funcOCRMICRFromFile(sides.frontName, line, sizeof line);
    }
  }
  if (result >= 0 && sides.rear) {
    const int32_t n = FileLength(sides.rearName);
    if (n < 0) {
      result = n;
    } else if (sides.rearSize != nullptr) {
      *sides.rearSize = n;
    }
  }
  return result;
}

// The rear image in `buffer` made a record and written to its file: 0 or a negative code.
int WriteRearFile(std::vector<uint8_t>& buffer, const char* name, int format, int* largest) {
  const int64_t n = ToRecord(buffer, largest);
  if (n < 0) return static_cast<int>(n);
  const int w = WriteRecord(name, std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), format);
  return w < 0 ? w : 0;
}

// The front image in `buffer` made a record, written to its file and read for the code line: 0 or a negative
// code.
int WriteFrontFile(std::vector<uint8_t>& buffer, const char* name, int format, int* largest,
                   LineBuffer& line) {
  const int64_t n = ToRecord(buffer, largest);
  TraceAt(2,
          Bmp() ? "funcAddMemHeaderToBMP, iStatus = %d, iScannerFormat %d"
                : "funcAddMemHeaderToTIFF, iStatus = %d, iScannerFormat %d",
          static_cast<int>(n), funcTableGetParam(param::kImageFormat));
  if (n < 0) return static_cast<int>(n);
  const std::span<const uint8_t> record(buffer.data(), static_cast<size_t>(n));
  const int w = WriteRecord(name, record, format);
  TraceAt(2, "ScanRead: iFile, iStatus = %d", w);
  TraceAt(2, "iImageFormat = %d, iGray256Level = %d", funcTableGetParam(param::kImageFormat),
          funcTableGetParam(param::kGray256));
  if (w < 0) return w;
  // The reader follows the output: the black-and-white file's record, or a gray one's with depth.
  if (OpticalCheck()) {
    if (format == 1) {
      funcOCRMICRFromBWImage(record, line, sizeof line);
    } else if (imaging::ReadRecordHeader(record.data()).bits > 1) {
      funcOCRMICRFromGrayImage(record, line, sizeof line);
    }
  }
  return 0;
}

// Each delivered side's file size into the caller's count; the first file that cannot be measured ends it.
int ReportFileSizes(const ReadSides& sides) {
  for (auto [wanted, name, size] : {std::tuple{sides.front, sides.frontName, sides.frontSize},
                                    std::tuple{sides.rear, sides.rearName, sides.rearSize}}) {
    if (!wanted) continue;
    const int32_t n = FileLength(name);
    if (n < 0) return n;
    if (size != nullptr) *size = n;
  }
  return 0;
}

// The device delivers into our buffers; each side is made a record and written in `format` to the file that
// `files` stages for it.
int ScanThroughBuffers(const ReadSides& sides, int format, LineBuffer& line, DocumentFiles& files) {
  TraceAt(2, "1ScanRead: iFile, iStatus = %d", 0);
  TraceAt(2, "iImageFormat = %d, iGray256Level = %d", funcTableGetParam(param::kImageFormat),
          funcTableGetParam(param::kGray256));
  std::vector<uint8_t> frontBuffer, rearBuffer;
  try {
    if (sides.front) frontBuffer.resize(kQv8MemoryBufferSize);
    if (sides.rear) rearBuffer.resize(kQv8MemoryBufferSize);
  } catch (const std::bad_alloc&) {
    // Nothing is read into a buffer that could not be had; the document is still marked failed and sent
    // to its pocket afterwards, so a stale failed flag cannot eject a document this read never touched.
    return kAllocError;
  }
  const int32_t r = qv8::QVScanDocToMem(sides.front ? frontBuffer.data() : nullptr,
                                        sides.rear ? rearBuffer.data() : nullptr, kQv8MemoryBufferSize, line,
                                        kDeviceCodeLine, 0);
  TraceAt(2, "ScanRead: iFile, iStatus = %d", r);
  TraceAt(2, "iImageFormat = %d, iGray256Level = %d", funcTableGetParam(param::kImageFormat),
          funcTableGetParam(param::kGray256));
  // The document is not finished here: like every failed read it is marked failed and, with a sorter, sent
  // to its pocket afterwards.
  if (r != 0) return Qv8Status(r);
  // Both sides are written beside their names and put in place together when the call reports the document
  // (the rear first, as the device delivers it).
  // An "MD:" memory target is no file: it is written where it points. The writers apply the file-name rule
  // (at most 255 characters, and a blank ends a name unless names are terminated): a temporary name they
  // would not take whole (a short name in a folder of nearly 255 characters) is given up, and that side
  // written under its own name as before.
  const auto stage = [&files](DocumentFiles::Side side, const char* name) {
    if (name == nullptr || std::strncmp(name, "MD:", 3) == 0) return name;
    const char* staged = files.Stage(side, name);
    if (staged == name || imaging::funcApplyFileNameRule(staged) == staged) return staged;
    files.Unstage(side);
    return name;
  };
  ReadSides staged = sides;
  if (sides.rear) staged.rearName = stage(DocumentFiles::kRear, sides.rearName);
  if (sides.front) staged.frontName = stage(DocumentFiles::kFront, sides.frontName);
  int largest = 0;
  if (sides.rear) {
    if (int w = WriteRearFile(rearBuffer, staged.rearName, format, &largest); w < 0) return w;
  }
  if (sides.front) {
    if (int w = WriteFrontFile(frontBuffer, staged.frontName, format, &largest, line); w < 0) return w;
  }
  return ReportFileSizes(staged);
}

// The device delivers into the caller's memory; each side is made a record there.
int ScanIntoCallerMemory(const ReadSides& sides, std::span<uint8_t> frontMemory,
                         std::span<uint8_t> rearMemory, LineBuffer& line) {
  int result = 0;
  // The device is told the size of the smaller buffer it writes into, never more than one transfer.
  size_t room = static_cast<size_t>(kQv8MemoryBufferSize);
  if (sides.front) room = std::min(room, frontMemory.size());
  if (sides.rear) room = std::min(room, rearMemory.size());
  const int32_t r = qv8::QVScanDocToMem(sides.front && !frontMemory.empty() ? frontMemory.data() : nullptr,
                                        sides.rear && !rearMemory.empty() ? rearMemory.data() : nullptr,
                                        static_cast<int32_t>(room), line, kDeviceCodeLine, 0);
  if (r != 0) result = Qv8Status(r);
  int largest = 0;
  if (result >= 0 && sides.rear && !rearMemory.empty()) {
    const int64_t n = ToRecord(rearMemory.first(room), &largest);
    TraceAt(2, "ScanRead: iMemory, funcAddMemHeaderToTIFFBACK, iStatus = %d", static_cast<int>(n));
    if (n < 0) {
      result = static_cast<int>(n);
    } else if (sides.rearSize != nullptr) {
      *sides.rearSize = static_cast<int32_t>(n);
    }
  }
  if (result >= 0 && sides.front && !frontMemory.empty()) {
    const int64_t n = ToRecord(frontMemory.first(room), &largest);
    TraceAt(2, "ScanRead: iMemory, funcAddMemHeaderToTIFFFRONT, iStatus = %d", static_cast<int>(n));
    if (n < 0) {
      result = static_cast<int>(n);
    } else {
      if (sides.frontSize != nullptr) *sides.frontSize = static_cast<int32_t>(n);
      ReadOptically(frontMemory.first(static_cast<size_t>(n)), line, sizeof line);
    }
  }
  return result;
}

// The device's code line, merged with what the optical reader found, formatted and handed to the caller.
void DeliverCodeLine(LineBuffer& line, char* codeLine, int32_t* codeLineLength) {
  line[kDeviceCodeLine] = '\0';
  if (codeLineLength != nullptr) *codeLineLength = static_cast<int32_t>(std::strlen(line));
  funcAssembleMICR(line, sizeof line, nullptr);
  if (codeLineLength != nullptr) *codeLineLength = static_cast<int32_t>(std::strlen(line));
  if (codeLine != nullptr) std::memcpy(codeLine, line, std::strlen(line) + 1);
}

// A failed read is remembered for the end of the document; with a sorter the document goes to its pocket.
void SettleFailedRead(Qv800State& st, int result) {
  st.scanFailed = result < 0 && result != kFeederEmpty;
  if (result < 0 && funcTableGetParam(param::kSorter) != 0 && funcTableGetParam(param::kSorterInput) != 0) {
    qv8::QVSetDestinationPocket(funcTableGetParam(param::kSorterEjectPocket) == 0 ? 0 : 1);
  }
}

}  // namespace

int funcQV800ScanRead(int32_t* frontSize, int32_t* rearSize, char* codeLine, int32_t* codeLineLength,
                      const char* frontName, const char* rearName, std::span<uint8_t> frontMemory,
                      std::span<uint8_t> rearMemory, int memory, int format) {
  if (ApiTraceLevel() != 0) TraceAt(1, "funcQV800ScanRead");
  Qv800State& st = Qv8State();
  // The device fills 70 characters; the formatting may write 80 and the NUL.
  char line[kLineRoom] = {};
  const bool front =
      funcTableGetParam(param::kFrontAndRear) != 0 || funcTableGetParam(param::kFrontOnly) != 0;
  const bool rear = funcTableGetParam(param::kFrontAndRear) != 0;
  const ReadSides sides{front, rear, frontName, rearName, frontSize, rearSize};
  int result;
  if (memory == 0 && format == 0) {
    result = ScanIntoFiles(sides, line);
  } else if (memory == 0) {
    DocumentFiles files;
    result = files.Finish(ScanThroughBuffers(sides, format, line, files), frontSize, rearSize);
  } else {
    result = ScanIntoCallerMemory(sides, frontMemory, rearMemory, line);
  }
  DeliverCodeLine(line, codeLine, codeLineLength);
  SettleFailedRead(st, result);
  platform::PumpThreadMessages();
  return result;
}

int funcQV800ScanEnd() {
  Qv800State& st = Qv8State();
  if (!st.scanFailed) return 0;
  qv8::QVCloseScan();
  st.scanOpen = false;
  return Qv8Status(qv8::QVEject(0, static_cast<uint16_t>(funcTableGetParam(param::kSorterEjectPocket))));
}

int funcQV800ScanOne(int /*mode*/, int32_t* frontSize, int32_t* rearSize, char* codeLine,
                     int32_t* codeLineLength, const char* frontName, const char* rearName,
                     std::span<uint8_t> frontMemory, std::span<uint8_t> rearMemory, int memory, int format) {
  if (ApiTraceLevel() != 0) TraceAt(1, "funcQV800ScanOne");
  if (int r = funcQV800ScanReadInit(); r < 0) return r;
  const int read = funcQV800ScanRead(frontSize, rearSize, codeLine, codeLineLength, frontName, rearName,
                                     frontMemory, rearMemory, memory, format);
  // A failed document still closes the scan and goes to its pocket; the read's code is what the caller sees.
  const int end = funcQV800ScanEnd();
  if (read < 0) return read;
  return end;
}

}  // namespace zarn
