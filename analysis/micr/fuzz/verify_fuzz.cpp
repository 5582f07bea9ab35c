// Fuzzes the "KR" verification: the bytes give the optical line and confidences, both tries with their
// confidences, the waveform line (each up to 255 characters, split at NULs), then the scanner model,
// and the rest fills the sample positions and the optical right edges. The magnetic and result buffers
// must stay terminated within their rooms and untouched beyond.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/micr/combine.h"
#include "analysis/services.h"
#include "zarnbase/param_ids.h"

namespace {

// Services answered from the fields below: the low-confidence and drop-out-skip parameters come
// from the first input byte, the verify-log parameter always reads 2, any other parameter reads 0,
// and every string parameter reads "KR".
class FuzzServices : public analysis::DefaultServices {
 public:
  int32_t funcTableGetParam(int32_t id) override {
    using namespace zarn::param;
    return id == kMicrLowConfidence     ? low
           : id == kSkipMicrDropOutTest ? skip
           : id == kOcrMicrVerifyLog    ? 2
                                        : 0;
  }
  int32_t iScannerModel() override { return model; }
  // Get and Set share `kr`, so whatever the verification stores is what a later read returns.
  analysis::KrMicrResults GetKRMicrResults() override { return kr; }
  void SetKRMicrResults(const analysis::KrMicrResults& r) override { kr = r; }
  std::optional<std::string> funcTableGetParamString(int32_t) override { return std::string("KR"); }
  int32_t low = 0, skip = 0, model = 200;
  analysis::KrMicrResults kr;
};

// Reads one field of at most 255 bytes, then skips the rest of it and its NUL, so an over-long
// field never spills into the next. For example, 300 bytes and a NUL give 255 characters and leave
// `p` after the NUL. At the input's end the field is just shorter, possibly empty.
std::string Take(const uint8_t*& p, const uint8_t* end) {
  std::string s;
  while (p < end && *p != 0 && s.size() < 255) s.push_back(static_cast<char>(*p++));
  while (p < end && *p != 0) ++p;
  if (p < end) ++p;
  return s;
}

// Little-endian word from up to four bytes. A short tail leaves the high bytes zero: bytes 01 02
// give 0x0201, and past the end the word is 0.
uint32_t Word(const uint8_t*& p, const uint8_t* end) {
  uint32_t v = 0;
  for (int k = 0; k < 4 && p < end; ++k) v |= uint32_t{*p++} << (8 * k);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is read unconditionally below.
  if (size == 0) return 0;
  FuzzServices services;
  analysis::ScopedServices scope(services);
  // Bit 0 sets low confidence, bit 1 skips the drop-out test, bit 2 picks model 440 over 200.
  services.low = data[0] & 1;
  services.skip = (data[0] >> 1) & 1;
  services.model = (data[0] & 4) != 0 ? 440 : 200;
  // The top five bits less 8 give -8..23. For example, 0xFF gives 31-8 = 23 and 0x00 gives -8, so
  // negative limits are fuzzed too.
  const int maxErrors = static_cast<int>(data[0] >> 3) - 8;
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  std::string opt = Take(p, end), conf = Take(p, end);
  services.kr.firstLine = Take(p, end);
  services.kr.firstConfidence = Take(p, end);
  services.kr.secondLine = Take(p, end);
  services.kr.secondConfidence = Take(p, end);
  services.kr.kwlLine = Take(p, end);
  // Once the input runs out, positions and edges read 0.
  for (uint32_t& v : services.kr.positions) v = Word(p, end);
  std::array<int32_t, 128> edges{};
  for (int32_t& e : edges) e = static_cast<int32_t>(Word(p, end));

  const size_t magRoom = 100;
  // Each buffer gets 8 guard bytes of 'G' past its room; the result's room is three more than the
  // magnetic one.
  std::vector<char> m(magRoom + 8, 'G'), r(magRoom + 3 + 8, 'G');
  // Cut to 99 characters so the line and its NUL fit the magnetic room.
  const std::string mag = services.kr.firstLine.substr(0, magRoom - 1);
  std::memcpy(m.data(), mag.c_str(), mag.size() + 1);
  std::vector<char> o(opt.begin(), opt.end()), c(conf.begin(), conf.end());
  o.push_back('\0');
  c.push_back('\0');
  analysis::micr::CodeLineBuffers b{m.data(), magRoom, o.data(), c.data(), r.data(), magRoom + 3};
  analysis::micr::VerifyMicrWithOcr(b, maxErrors, edges);
  // Both buffers must hold a NUL inside their rooms, and every guard byte must be intact.
  if (std::memchr(m.data(), '\0', magRoom) == nullptr || std::memchr(r.data(), '\0', magRoom + 3) == nullptr)
    std::abort();
  for (size_t i = magRoom; i < m.size(); ++i)
    if (m[i] != 'G') std::abort();
  for (size_t i = magRoom + 3; i < r.size(); ++i)
    if (r[i] != 'G') std::abort();
  return 0;
}
