// Text form of the driver-call trace, one line per call, stable enough for golden transcripts.
#include <cstdio>

#include "driver/trace.h"

namespace platform::driver {
namespace {

// Maps each call kind to its transcript word; device control prints as "ioctl", and any kind not
// listed here prints as "io".
const char* KindName(CallKind kind) {
  switch (kind) {
    case CallKind::kOpen:
      return "open";
    case CallKind::kClose:
      return "close";
    case CallKind::kControl:
      return "ioctl";
    case CallKind::kRead:
      return "read";
    case CallKind::kWrite:
      return "write";
    default:
      return "io";
  }
}

// Writes at most the first 16 bytes as lowercase hex pairs and adds "..." when `total` is over 16;
// for example, 20 bytes give 32 hex digits and then "...". `hex` holds two digits plus the
// terminator.
void AppendHex(std::string& text, const std::vector<uint8_t>& bytes, size_t total) {
  constexpr size_t kShown = 16;
  char hex[4];
  for (size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += hex;
  }
  if (total > kShown) text += "...";
}

}  // namespace

// Builds "kind device" first. Open and close add only a failure suffix. Other calls add the
// control code (ioctl only), the input hex, the capacity, and then either the ok count with the
// output hex and hash, or the error.
std::string FormatTraceRecord(const TraceRecord& record) {
  std::string line = KindName(record.kind);
  line += ' ';
  line += record.device;
  char number[64];
  // Open and close lines carry no buffer data, so a successful open is just "open <name>".
  if (record.kind == CallKind::kOpen || record.kind == CallKind::kClose) {
    if (!record.ok) {
      std::snprintf(number, sizeof number, " -> fail %u", record.error);
      line += number;
    }
    return line;
  }
  if (record.kind == CallKind::kControl) {
    std::snprintf(number, sizeof number, " 0x%08x", record.code);
    line += number;
  }
  if (!record.input.empty()) {
    line += " in=";
    AppendHex(line, record.input, record.input.size());
    // The input hash appears only when its hex was cut short. The output hash is written whenever
    // there is any output.
    if (record.input.size() > 16) {
      std::snprintf(number, sizeof number, " #%08x", record.inputHash);
      line += number;
    }
  }
  std::snprintf(number, sizeof number, " cap=%zu", record.capacity);
  line += number;
  if (record.ok) {
    std::snprintf(number, sizeof number, " -> ok %zu", record.reported);
    line += number;
    if (!record.output.empty()) {
      line += " out=";
      AppendHex(line, record.output, record.output.size());
      std::snprintf(number, sizeof number, " #%08x", record.outputHash);
      line += number;
    }
  } else {
    std::snprintf(number, sizeof number, " -> fail %u", record.error);
    line += number;
  }
  return line;
}

std::string FormatTranscript(const std::vector<TraceRecord>& records) {
  std::string text;
  for (const auto& record : records) {
    text += FormatTraceRecord(record);
    text += '\n';
  }
  return text;
}

}  // namespace platform::driver
