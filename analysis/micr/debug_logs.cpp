// Log files of the magnetic decoder, named the Windows way and opened through the path layer.
#include "analysis/micr/debug_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "analysis/services.h"
#include "platform/paths.h"
#include "zarnbase/param_ids.h"

namespace analysis::micr {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return text;
}

// A failed format gives an empty string; a longer one is cut to the buffer's 511 characters.
std::string VFormat(const char* format, va_list args) {
  char buffer[512];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return {};
  return std::string(
      buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

// Read on every call, so a change to the parameter switches the logs from the next line on.
int32_t MicrLogs::Param() const {
  return services_.funcTableGetParam(zarn::param::kOcrMicrVerifyLog);
}

bool MicrLogs::TextLogsOn() const {
  return (Param() & kTextLogBit) != 0;
}

bool MicrLogs::TempLogOn() const {
  // Both the doubt flag and bit 8 are needed.
  return tempFlag && (Param() & kDumpBit) != 0;
}

void MicrLogs::Append(const std::string& windowsName, std::string_view text) const {
  // Opened and closed for every line, so nothing is held back between lines.
  std::FILE* f = platform::OpenFile(windowsName, "ab");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputs("\r\n", f);  // text-mode files end lines as on Windows
  std::fclose(f);
}

void MicrLogs::funcMicrTestLog(std::string_view text) const {
  // A documentCounter of 7 names c:\test0007.log.
  if (TextLogsOn()) Append(Format("c:\\test%04d.log", documentCounter), text);
}

void MicrLogs::funcMicrResultLog(std::string_view text) const {
  // %02d is only a minimum width: a counter of 7 gives resu3G07, and 123 gives resu3G123.
  if (TextLogsOn()) Append(Format("c:\\resu3G%02d.log", documentCounter), text);
}

void MicrLogs::funcMicrTempLog(std::string_view text) const {
  if (TempLogOn()) Append(Format("c:\\temp%04d.log", documentCounter), text);
}

void MicrLogs::RawDump(std::span<const uint16_t> words) const {
  std::string name = Format("micr%04d.raw", dumpCounter);
  // The first counter digit is overwritten with '1': a counter of 23 gives micr0023 and then
  // micr1023.
  name[4] = '1';
  // Truncated, so a shorter dump never keeps the tail of a longer one.
  const int fd = platform::OpenFileDescriptor(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  std::vector<uint8_t> bytes;
  bytes.reserve(words.size() * 2);
  // Low byte first, independent of the host's byte order.
  for (const uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked; the loop goes on until all bytes are out or a call
  // returns 0 or an error.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace analysis::micr
