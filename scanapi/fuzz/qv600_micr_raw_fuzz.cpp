// Magnetic samples of any length through the API's samples callback, as a scanner delivers them to a
// started connection: the template decoder that the analysis installs and the device library's own
// decoder, each on its copy (the second's reversed for the models that send the samples backwards), the
// merge of their readings, the cut to the published line, and the code-line formatter. The first byte
// chooses the scanner and the MICR font (0 leaves the second decoder out, 1 E13B, 2 automatic); the
// rest are the samples. The published lines always end within their buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "analysis/api_binding.h"
#include "analysis/services.h"
#include "zarn/analysis.h"
#include "zarn/api_state.h"
#include "zarn/optical_codeline.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_models.h"

namespace {

struct Scanner {
  int model;
  const char* product;  // as the scanner's identity block names it
};
constexpr Scanner kScanners[] = {{zarn::model::kQv620, "QV620"},
                                 {zarn::model::kQv630, "QV630"},
                                 {zarn::model::kQv640, "QV640"},
                                 {zarn::model::kQv840, "QV840"},
                                 {zarn::model::kRm70, "RM 70"}};

// The API's services to the analysis, with the identity of the scanner the input chose: no device
// library stands behind the connection here to answer it.
class Identified : public analysis::Services {
 public:
  explicit Identified(analysis::Services& api) : api_(api) {}
  const char* product = "";

  int32_t funcTableGetParam(int32_t id) override { return api_.funcTableGetParam(id); }
  int32_t iApiTraceLevel() override { return api_.iApiTraceLevel(); }
  void funcLogMessage(std::string_view text) override { api_.funcLogMessage(text); }
  void funcWriteApiLog(std::string_view text) override { api_.funcWriteApiLog(text); }
  void funcWriteLocalApiLog(std::string_view text) override { api_.funcWriteLocalApiLog(text); }
  int32_t QV600GetScannerInfo(analysis::ScannerInquiry& inquiry, bool) override {
    inquiry = {};
    inquiry.product = product;
    return 200;
  }
  std::string QV600GetScannerSerialNumber() override { return "QV6202"; }
  std::optional<std::string> funcTableGetParamString(int32_t id) override {
    return api_.funcTableGetParamString(id);
  }
  int32_t iScannerModel() override { return api_.iScannerModel(); }
  analysis::KrMicrResults GetKRMicrResults() override { return api_.GetKRMicrResults(); }
  void SetKRMicrResults(const analysis::KrMicrResults& results) override { api_.SetKRMicrResults(results); }
  void funcAssembleMICR(char* line, size_t room) override { api_.funcAssembleMICR(line, room); }

 private:
  analysis::Services& api_;
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Identified* const services = [] {
    analysis::InstallIntoApi();
    auto* s = new Identified(analysis::CurrentServices());
    analysis::InstallServices(s);
    // A QV600-line API keeps its parameters in memory: setting the font writes no file.
    zarn::Api().scannerFamily = zarn::kFamilyQv600;
    zarn::SetCodeLineFormatter(&zarn::funcAssembleMICR);
    return s;
  }();
  if (size == 0) return 0;
  const Scanner& scanner = kScanners[data[0] % std::size(kScanners)];
  services->product = scanner.product;
  zarn::Api().scannerModel = scanner.model;
  zarn::funcTableSetParam(zarn::param::kMicrFont, data[0] / std::size(kScanners) % 3);
  // A connection's decoders start afresh, classified for its scanner on the first document.
  zarn::OpenConnectionDecoders();

  const size_t bytes = std::min<size_t>(size - 1, 200000);
  std::vector<uint16_t> samples(bytes / 2 + 1, 0);
  std::memcpy(samples.data(), data + 1, bytes);
  QV6MicrSamples record{samples.data(), static_cast<int>(bytes)};
  zarn::cbMICRRaw(QV6_EVENT_MICR_SAMPLES, reinterpret_cast<intptr_t>(&record));
  Check(zarn::Qv600CodeLine().size() < zarn::kCodeLineSize);
  Check(std::memchr(zarn::Qv600().internalKwlMicr, '\0', zarn::kCodeLineSize) != nullptr);
  const zarn::MagneticMicrResults kept = zarn::Qv600().analysis->Results();
  for (const char* s : {kept.line, kept.confidence, kept.secondLine, kept.secondConfidence})
    Check(std::memchr(s, '\0', zarn::kCodeLineRoom) != nullptr);

  // The code line as a text of its own through the formatter.
  char line[zarn::kCodeLineSize] = {};
  std::memcpy(line, data, std::min(size, sizeof line - 1));
  zarn::funcAssembleMICR(line, sizeof line, zarn::Qv600().analysis.get());
  Check(std::strlen(line) < sizeof line);
  return 0;
}
