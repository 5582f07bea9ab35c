// What the scan-cycle fuzz targets share: reading the input's words and document sizes, the scanner's data
// made of the input's bytes, the driver files of the scan configurations an input picks, and the host's
// side of a document's cycle. Every buffer the model hands over (magnetic samples, code line, packed DIB)
// is read in full as its own header or record states it, so a size from the scanner that leads outside
// the host's buffers is a finding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "device/device_model.h"
#include "device/event_table.h"
#include "qv6/image/dib_format.h"
#include "testkit/fuzz/fuzz_scratch.h"

namespace qv6::fuzz {

inline int Word(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}

// A document size (width, lines, sample count) from a 16-bit word. Its size costs time, so most mutations
// should ask for a small one: bits 12-15 shift bits 0-11 right. `asIs` (a switch of the input that a
// single mutation rarely sets) takes the word as it is, which still reaches every 16-bit size.
inline int SizeWord(const uint8_t* p, bool asIs) {
  const int w = Word(p);
  if (asIs) return w;
  return (w & 0x0FFF) >> (w >> 12);
}

// bytes[i % size] for i < n: one period copied, then what is filled doubled (a whole number of periods,
// so the cycle stays aligned), since a document's lines run to megabytes.
inline std::vector<uint8_t> Repeated(std::span<const uint8_t> bytes, size_t n) {
  std::vector<uint8_t> out(n);
  if (bytes.empty()) return out;
  size_t filled = std::min(bytes.size(), n);
  std::copy_n(bytes.begin(), filled, out.begin());
  while (filled < n) {
    const size_t k = std::min(filled, n - filled);
    std::copy_n(out.begin(), k, out.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += k;
  }
  return out;
}

// The scanner's magnetic sample bytes for a count: twice the count, the count, half of it or three times
// it, by bits 0-1 of `share` (wide samples take two bytes each: exact, short, shorter, too long).
inline std::vector<uint8_t> SampleBytes(std::span<const uint8_t> bytes, size_t count, uint8_t share) {
  static constexpr size_t kQuarters[] = {4, 2, 1, 6};
  return Repeated(bytes, count * kQuarters[share & 3] / 2);
}

// The scanner's raw line bytes for one image transfer: what the transfer asks for (at most 4 MB), or `code`
// x 64 bytes when `code` is not 0 (too few, too many).
inline std::vector<uint8_t> LineBytes(std::span<const uint8_t> bytes, size_t asked, uint8_t code) {
  return Repeated(bytes, code != 0 ? size_t{code} * 64 : std::min(asked, size_t{4} << 20));
}

// The driver files of a target's scan configurations, one "[QV600 CONFIG]" section each, written into the
// scratch folder on first use.
class ScanConfigs {
 public:
  explicit ScanConfigs(std::span<const char* const> bodies) : count_(bodies.size()) {
    for (size_t i = 0; i < bodies.size(); ++i) {
      std::FILE* f = std::fopen(Path(i).c_str(), "wb");
      if (f == nullptr) std::abort();
      std::fprintf(f, "[QV600 CONFIG]\r\n%s", bodies[i]);
      std::fclose(f);
    }
  }
  size_t size() const { return count_; }
  // The file of configuration `i % size()`.
  std::string Path(size_t i) const {
    return testkit::fuzz::ScratchFolder() + "/scan" + std::to_string(i % count_) + ".ini";
  }

 private:
  size_t count_;
};

// Reads a packed DIB the model handed over, header, palette and rows, as far as its header says.
inline void ReadDib(const void* dib) {
  if (dib == nullptr) return;
  const auto* p = static_cast<const uint8_t*>(dib);
  const BitmapInfoHeader h = ReadInfoHeader(p);
  testkit::fuzz::Check(h.size == kInfoHeaderSize);
  const int64_t row = DibBytesPerLine(h.width, h.bitCount);
  const uint64_t colours =
      h.clrUsed != 0 ? h.clrUsed : static_cast<uint64_t>(DibDefaultColorCount(h.bitCount));
  const uint64_t rows = static_cast<uint64_t>(h.height < 0 ? -int64_t{h.height} : int64_t{h.height});
  // Each factor bounded first, so that the product cannot wrap.
  testkit::fuzz::Check(row >= 0 && static_cast<uint64_t>(row) <= kMaxDibBytes && rows <= kMaxDibBytes);
  const uint64_t bytes = kInfoHeaderSize + 4 * colours + static_cast<uint64_t>(row) * rows;
  testkit::fuzz::Check(bytes <= kMaxDibBytes);
  unsigned sum = 0;
  for (uint64_t i = 0; i < bytes; ++i) sum += p[i];
  if (sum == 0xFFFFFFFFu) __builtin_trap();
}

// Reads the magnetic samples of a record handed over, as many bytes as it states.
inline void ReadSamples(const QV6MicrSamples& record) {
  testkit::fuzz::Check(record.byteCount >= 0);
  const auto* p = reinterpret_cast<const uint8_t*>(record.samples);
  unsigned sum = 0;
  for (int i = 0; i < record.byteCount; ++i) sum += p[i];
  if (sum == 0xFFFFFFFFu) __builtin_trap();
}

// Events raised since the last reset.
inline int& EventCount() {
  static int count = 0;
  return count;
}

// The host's event function: every buffer handed over is read in full.
inline void OnEvent(int event, intptr_t value) {
  ++EventCount();
  if (value == 0) return;
  if (event == QV6_EVENT_MICR_SAMPLES) {
    ReadSamples(*reinterpret_cast<const QV6MicrSamples*>(value));
  } else if (event == QV6_EVENT_MICR) {
    testkit::fuzz::Check(std::strlen(reinterpret_cast<const char*>(value)) <= 64);
  } else if (event == QV6_EVENT_FRONT_IMAGE || event == QV6_EVENT_REAR_IMAGE) {
    ReadDib(reinterpret_cast<const void*>(value));
  }
}

// Events 2 to 6 to OnEvent, called at once, and the model told its event mode (0: the host polls).
inline void BindEvents(DeviceModel& model, EventTable& events, int eventMode) {
  EventCount() = 0;
  for (int e = QV6_EVENT_STATUS; e <= QV6_EVENT_MICR_SAMPLES; ++e) events.Set(e, &OnEvent, nullptr);
  events.SetDelivery(1, 0, 0);
  model.BindEvents(&events);
  model.SetEventMode(eventMode);
}

// What a host reads once a document is through (or asks for when it polls): the status, the code line
// and both images, each read in full.
inline void ReadDocument(DeviceModel& model) {
  int status = 0;
  int errors = 0;
  model.GetStatus(&status, &errors);
  if (const char* line = model.GetMicrCodelinePtr()) testkit::fuzz::Check(std::strlen(line) <= 64);
  ReadDib(model.GetFrontImageDIBPtr());
  ReadDib(model.GetRearImageDIBPtr());
}

}  // namespace qv6::fuzz
