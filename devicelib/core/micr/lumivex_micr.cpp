// Main-program entry points over the shared decoder.
#include "qv6micr/lumivex_micr.h"

#include <span>

#include "devicelib/core/micr/decoder.h"

namespace qv6::micr::lumivex {

// Uses the main program's preset table, which is what makes preset 11 known to Setup.
Micr::Micr() : decoder_(std::make_unique<qv6::micr::Decoder>(qv6::micr::PresetTable::kMainProgram)) {}
Micr::~Micr() = default;

int Micr::Setup(int preset, int mode, int minimum, int maximum, int rate, int direction, double /*cutoff*/,
                int /*extra*/) {
  // Nothing is caught here, so a non-positive rate for sixteen-bit samples leaves as
  // std::invalid_argument.
  decoder_->Setup(preset, mode, minimum, maximum, rate, direction);
  return 0;
}

int Micr::DecodeSamples(const uint16_t* samples, unsigned count, int font, int trimEnd, int trimStart) {
  decoder_->Decode(qv6::micr::SampleRun(samples, count), font, trimEnd, trimStart);
  return 0;
}

int Micr::GetCodeline(int format, char reject, char* buffer, std::size_t capacity) const {
  // A null or empty buffer returns 0 without formatting; otherwise the decoder's count is
  // returned.
  if (buffer == nullptr || capacity == 0) return 0;
  return static_cast<int>(decoder_->Format(format, reject, std::span<char>(buffer, capacity)));
}

}  // namespace qv6::micr::lumivex
