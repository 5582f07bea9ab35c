// Device-library entry points: exceptions stop here and become result codes.
#include "devicelib/core/micr/micr.h"

#include <exception>

namespace qv6 {

// Any std::exception from the decoder, such as a non-positive sixteen-bit rate, becomes result 1.
int Micr::Setup(int preset, int mode, int minimum, int maximum, int rate, int direction, double /*cutoff*/) {
  try {
    decoder_.Setup(preset, mode, minimum, maximum, rate, direction);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

int Micr::DecodeSamples(const uint16_t* samples, unsigned count, int font, int trimEnd, int trimStart) {
  try {
    decoder_.Decode(qv6::micr::SampleRun(samples, count), font, trimEnd, trimStart);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

// Formats into the member buffer, so the returned pointer's content changes on the next call;
// failure gives null.
const char* Micr::GetCodeline(int format, char reject) {
  try {
    decoder_.Format(format, reject, formatted_);
    return formatted_.data();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Forwards to the decoder library's reject check.
bool Micr::CheckRejects(const char* line, unsigned allowed) {
  return qv6::micr::CheckRejects(line, allowed);
}

}  // namespace qv6
