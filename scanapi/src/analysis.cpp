// The install point of the analysis services, their placeholder, and the per-connection analysis state.
#include "zarn/analysis.h"

#include <cstring>

#include "platform/service_slot.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

// Copies at most room - 1 bytes of src and always terminates inside room. A null src gives an
// empty text, and a null dst or a room of 0 writes nothing. For example, room 4 with "ABCDEF"
// gives "ABC".
void CopyText(char* dst, size_t room, const char* src) {
  if (dst == nullptr || room == 0) return;
  size_t n = src == nullptr ? 0 : strnlen(src, room - 1);
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// A decoder that writes nothing into the results it is handed, so the caller's results stay as the
// caller built them.
class NothingFound : public MagneticDecoder {
 public:
  void Decode(const uint16_t*, size_t, MagneticMicrResults&) override {}
};

// Until the analysis subsystem is installed: nothing is decoded or read, no document is expected, the
// merge keeps the magnetic line, and the verified scan is not offered.
class Placeholder : public AnalysisServices {
 public:
  // Each call makes a new decoder, so every AnalysisState owns its own.
  std::unique_ptr<MagneticDecoder> OpenMagneticDecoder() override { return std::make_unique<NothingFound>(); }
  int ExpectFind(const char*) override { return -1; }
  int StatusCombTopEdge(const void*, const char*) override { return 0; }
  void ReleaseMemory() override {}
  int MicrVerifyStatus() override { return 2; }  // nothing verified
  // Both outputs are emptied and 1 is returned, so ReadStrip in the strip readers passes that 1
  // back without merging and leaves the caller's line alone.
  int OcrRawImage(const uint8_t*, size_t, char* line, char* confidence, size_t room) override {
    CopyText(line, room, "");
    CopyText(confidence, room, "");
    return 1;
  }
  int OcrTiffImage(const char*, int, int, char* line, char* confidence, size_t room) override {
    CopyText(line, room, "");
    CopyText(confidence, room, "");
    return 6;
  }
  // When all three texts are present, the merged text is the magnetic line cut to room - 1, and 0
  // tells callers such as Merge to take it. A missing text gives 1, and nothing is written.
  int CombineMicr(const char* magnetic, const char* optical, const char*, char* merged, size_t room,
                  int) override {
    if (magnetic == nullptr || optical == nullptr || merged == nullptr) return 1;
    CopyText(merged, room, magnetic);
    return 0;
  }
  int Scan(const VEKScanRequest&) override { return kUnsupportedFunction; }
};

// The placeholder is defined before the slot in the same unit, so the slot can be
// constant-initialised around it. Analysis() then has services to call before anything is
// installed.
Placeholder g_placeholder;
constinit platform::ServiceSlot<AnalysisServices> g_services{g_placeholder};

}  // namespace

void InstallAnalysisServices(AnalysisServices* services) {
  g_services.Install(services);
}
// Every forwarding call below goes through this on each call, so it reaches whichever services are
// current at that moment.
AnalysisServices& Analysis() {
  return g_services.Current();
}
// Returns the placeholder itself, whatever has been installed.
AnalysisServices& PlaceholderAnalysis() {
  return g_placeholder;
}

// The state takes ownership of the decoder. A null decoder is allowed; Decode then skips decoding
// but still publishes and copies out.
AnalysisState::AnalysisState(std::unique_ptr<MagneticDecoder> decoder) : decoder_(std::move(decoder)) {}

// The decode runs under decodeMutex_ into a local result. Only the finished, terminated copy is
// published under resultsMutex_. Results() therefore never sees a half-written result and is not
// held up by a slow decode. Null samples skip the decode but still publish.
void AnalysisState::Decode(const uint16_t* samples, size_t byteCount, char* line, char* confidence) {
  MagneticMicrResults fresh;
  {
    std::lock_guard<std::mutex> lock(decodeMutex_);
    if (decoder_ != nullptr && samples != nullptr) decoder_->Decode(samples, byteCount, fresh);
  }
  // The decoder's texts are its own: terminate them within their room before anyone reads them.
  fresh.line[kCodeLineRoom - 1] = '\0';
  fresh.confidence[kCodeLineRoom - 1] = '\0';
  fresh.secondLine[kCodeLineRoom - 1] = '\0';
  fresh.secondConfidence[kCodeLineRoom - 1] = '\0';
  {
    std::lock_guard<std::mutex> lock(resultsMutex_);
    published_ = fresh;
  }
  // The caller's line and confidence buffers must hold kCodeLineRoom bytes.
  CopyText(line, kCodeLineRoom, fresh.line);
  CopyText(confidence, kCodeLineRoom, fresh.confidence);
}

// Returns a copy taken under the lock, so the caller can read it while a later Decode replaces
// published_.
MagneticMicrResults AnalysisState::Results() const {
  std::lock_guard<std::mutex> lock(resultsMutex_);
  return published_;
}

// The decoder comes from the services current at this call; an install made later does not change
// states already opened.
std::unique_ptr<AnalysisState> OpenAnalysisState() {
  return std::make_unique<AnalysisState>(Analysis().OpenMagneticDecoder());
}

void funcDecodeMagneticMICR(AnalysisState& state, const uint16_t* samples, int byteCount, char* line,
                            char* confidence) {
  // A negative byte count is passed to the decoder as 0.
  state.Decode(samples, byteCount < 0 ? 0 : static_cast<size_t>(byteCount), line, confidence);
}

// Every text buffer needs kCodeLineRoom bytes. When positions is not null, it receives the whole
// position table (sizeof r.positions bytes).
int funcGetMagneticMICRResults(const AnalysisState& state, char* line, char* confidence, int32_t* positions,
                               char* secondLine, char* secondConfidence) {
  const MagneticMicrResults r = state.Results();
  CopyText(line, kCodeLineRoom, r.line);
  CopyText(confidence, kCodeLineRoom, r.confidence);
  if (positions != nullptr) std::memcpy(positions, r.positions, sizeof r.positions);
  CopyText(secondLine, kCodeLineRoom, r.secondLine);
  CopyText(secondConfidence, kCodeLineRoom, r.secondConfidence);
  // Decode terminates the line before publishing it, so this length stays inside the line.
  return static_cast<int>(std::strlen(r.line));
}

int VEKScanExpectFind(const char* codeLine) {
  return Analysis().ExpectFind(codeLine);
}
int IQAStatusCombTopEdge(const void* frontDib, const char* codeLine) {
  return Analysis().StatusCombTopEdge(frontDib, codeLine);
}
void VEKScanReleaseMemory() {
  Analysis().ReleaseMemory();
}
int funcGetMICRVerifyStatus() {
  return Analysis().MicrVerifyStatus();
}
int funcOCRRawImage(const uint8_t* record, size_t recordSize, char* line, char* confidence, size_t room) {
  return Analysis().OcrRawImage(record, recordSize, line, confidence, room);
}
int funcOCRTiffImage(const char* name, int page, int decoderOption, char* line, char* confidence,
                     size_t room) {
  return Analysis().OcrTiffImage(name, page, decoderOption, line, confidence, room);
}
int funcCombineMICR(const char* magnetic, const char* optical, const char* opticalConfidence, char* merged,
                    size_t room, int maxErrors) {
  return Analysis().CombineMicr(magnetic, optical, opticalConfidence, merged, room, maxErrors);
}
int VEKScan(const VEKScanRequest& request) {
  return Analysis().Scan(request);
}

}  // namespace zarn
