// Decode pipeline: condition, window, read.
#include "devicelib/core/micr/decoder.h"

#include <algorithm>

namespace qv6::micr {

// Setting numbers and Font values differ: setting 0 gives kCmc7 (1), 1 gives kE13b (2), and any
// other value gives kAuto (0).
int DecoderFontFromSetting(int micrFontSetting) {
  switch (micrFontSetting) {
    case 0:
      return static_cast<int>(Font::kCmc7);
    case 1:
      return static_cast<int>(Font::kE13b);
    default:
      return static_cast<int>(Font::kAuto);
  }
}

Decoder::Decoder(PresetTable presets)
    : presets_(presets),
      lowPass_(kCutoff),
      conditioned_(new uint16_t[kMaxSamples]()),
      second_(new uint16_t[kMaxSamples]()) {}

void Decoder::Setup(int preset, int mode, int minimum, int maximum, int rate, int direction) {
  setup_ = MakeSetupRecord(presets_, preset, mode, minimum, maximum, rate, direction);
}

void Decoder::Decode(std::span<const uint16_t> samples, int font, int trimEnd, int trimStart) {
  // Works on a copy, so conditioning a sixteen-bit run rewrites only active_, and setup_ still
  // describes the raw run at the next decode.
  active_ = setup_;
  lastReader_ = Reader::kNone;  // nothing read (empty window, unknown kind or font) gives an empty line
  if (samples.size() > kMaxSamples) samples = samples.first(kMaxSamples);
  const std::span<uint16_t> second(second_.get(), kMaxSamples);
  count_ =
      conditioner_.Condition(samples, active_, second, std::span<uint16_t>(conditioned_.get(), kMaxSamples));
  if (active_.kind == SampleKind::kNone) return;  // stale samples are never read

  const auto n = static_cast<long long>(count_);
  auto trimmed = [&](int trim) {
    // Converts a trim in 1/10000 s to samples at the active rate, capped at the run: 50 at 20000
    // samples per second is 100 samples.
    return std::min<long long>(n, static_cast<long long>(trim) * active_.rate / 10000);
  };
  const long long end = trimEnd > 0 ? n - trimmed(trimEnd) : n;
  const long long begin = trimStart > 0 ? n - trimmed(trimStart) : 0;
  // With n = 10000 at rate 10000, trimEnd 1000 and trimStart 3000 give the window 7000 to 9000; a
  // trimStart no longer than trimEnd leaves the window empty and the line empty.
  if (begin >= end) return;
  const std::span<uint16_t> window(conditioned_.get() + begin, static_cast<std::size_t>(end - begin));

  switch (font) {
    case static_cast<int>(Font::kCmc7):
      cmc7_.Read(window, second, lowPass_, false);
      lastReader_ = Reader::kCmc7;
      break;
    case static_cast<int>(Font::kE13b):
      e13b_.Read(window);
      lastReader_ = Reader::kE13b;
      break;
    case static_cast<int>(Font::kAuto):
      // Only the automatic choice asks for the structure check; -1 means the bar intervals did not
      // look like CMC-7.
      if (cmc7_.Read(window, second, lowPass_, true) == 0) {
        lastReader_ = Reader::kCmc7;
      } else {
        e13b_.Read(window);  // reads the samples as the CMC-7 reader left them, low-passed
        lastReader_ = Reader::kE13b;
      }
      break;
    default:
      break;
  }
}

// Returns a view into the reader's own buffer, which the next decode replaces.
std::string_view Decoder::Line() const {
  switch (lastReader_) {
    case Reader::kCmc7:
      return cmc7_.line();
    case Reader::kE13b:
      return e13b_.line();
    case Reader::kNone:
      break;
  }
  return {};
}

std::size_t Decoder::Format(int format, char reject, std::span<char> out) const {
  return FormatCodeline(Line(), format, reject, out);
}

}  // namespace qv6::micr
