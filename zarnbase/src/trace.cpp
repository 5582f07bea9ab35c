// The trace sinks. One mutex guards every file handle and line buffer, so lines from the API thread and the
// device library's polling thread never interleave.
#include "zarnbase/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/paths.h"

namespace zarn {
namespace {

// Only compared against call-site levels, so relaxed loads suffice for the level.
std::atomic<int> iApiTraceLevel{2};
std::atomic<int> g_logToFile{0};
// Zero means no calibration is kept, which sends the next funcCalibratedDelay call into
// calibrating.
std::atomic<int32_t> g_loopsPerMs{0};

// Built on first use, so a sink called while another unit is still initialising its statics still
// finds the mutex.
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

// Writes `text` as a text-mode file would: every '\n' becomes CR LF. Failures are ignored.
void WriteTextMode(int fd, const char* text, size_t len) {
  std::string out;
  out.reserve(len + 8);
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '\n') out.push_back('\r');
    out.push_back(text[i]);
  }
  // Loops over partial writes; a failing or zero-byte write drops the rest of the record.
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Opens for appending, or creates (truncating) when the file cannot be opened.
int OpenForAppend(const std::string& name) {
  // Trying without O_CREAT first means a missing file fails here and is then created empty by the
  // second call.
  int fd = platform::OpenFileDescriptor(name, O_WRONLY | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) fd = platform::OpenFileDescriptor(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd;
}

// One kept-open log file: the API log in the temporary folder, or the fixed one.
class ApiLogFile {
 public:
  explicit ApiLogFile(bool fixedPath) : fixedPath_(fixedPath) {}

  // Caller holds the sink mutex.
  void Write(const char* line) {
    platform::OutputDebugStringA(line);
    // With the switch off only the debugger gets the line; an already open handle stays open.
    if (g_logToFile.load() < 1) return;
    if (fd_ < 0) fd_ = OpenForAppend(Path());
    if (fd_ < 0) return;
    size_t len = std::strlen(line);
    // A 600-character line keeps its first 510 characters, then '\n' at buf[510] (buf holds 512),
    // which WriteTextMode turns into CR LF.
    if (len > kApiLogLineMax) len = kApiLogLineMax;
    char buf[kApiLogLineMax + 2];
    std::memcpy(buf, line, len);
    buf[len] = '\n';
    WriteTextMode(fd_, buf, len + 1);
    // Compares the whole uncut line, after it has been written; the next line reopens the file
    // through the fd_ check above.
    if (std::strcmp(line, "EXIT") == 0) Close();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string Path() const {
    if (fixedPath_) return "c:\\zarnapi.log";
    char temp[256];
    uint32_t n = platform::GetTempPathA(sizeof temp, temp);
    // A result of 0 or one that fills the 256-byte buffer is treated as failure and falls back to
    // the fixed name.
    if (n == 0 || n >= sizeof temp) return "c:\\zarnapi.log";
    std::string path(temp, n);
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    return path + "zarnapi.log";
  }

  bool fixedPath_;
  int fd_ = -1;
};

// One static object per file, so each log keeps its own handle across calls.
ApiLogFile& TempLog() {
  static ApiLogFile log(false);
  return log;
}
ApiLogFile& FixedLog() {
  static ApiLogFile log(true);
  return log;
}

// Appends one text-mode record to a file opened and closed for the call.
void AppendOnce(const char* name, const char* text, size_t len) {
  int fd = OpenForAppend(name);
  if (fd < 0) return;
  WriteTextMode(fd, text, len);
  ::close(fd);
}

}  // namespace

int ApiTraceLevel() {
  return iApiTraceLevel.load(std::memory_order_relaxed);
}
void SetApiTraceLevel(int level) {
  iApiTraceLevel.store(level, std::memory_order_relaxed);
}
int ApiLogToFile() {
  return g_logToFile.load();
}
void SetApiLogToFile(int on) {
  g_logToFile.store(on);
}

int32_t funcGetTickCount() {
  return static_cast<int32_t>(platform::GetTickCount());
}

void funcLogMessage(const char* text) {
  if (text == nullptr) return;
  char line[kLogMessageBuffer];
  // The result is cut to 399 characters plus the terminator.
  std::snprintf(line, sizeof line, "%8ld -- %s", static_cast<long>(funcGetTickCount()), text);
  funcWriteApiLog(line);
}

void TraceAt(int level, const char* format, ...) {
  // The level is checked before formatting, so suppressed lines cost no formatting.
  if (ApiTraceLevel() < level) return;
  char text[kLogMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  funcLogMessage(text);
}

void funcWriteApiLog(const char* line) {
  if (line == nullptr) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  TempLog().Write(line);
}

void funcWriteApiLogFixed(const char* line) {
  if (line == nullptr) return;
  std::lock_guard<std::mutex> lock(SinkMutex());
  FixedLog().Write(line);
}

void funcWriteLocalApiLog(const char* text) {
  if (text == nullptr) return;
  char line[512];
  int n = std::snprintf(line, sizeof line, "%8ld %s\n", static_cast<long>(funcGetTickCount()), text);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  // For a 600-character text snprintf reports 609, keeps 511 characters, and the cut line gets its
  // '\n' back at line[510].
  if (len >= sizeof line) {  // cut, keeping the line end
    len = sizeof line - 1;
    line[len - 1] = '\n';
  }
  // The lock covers only the file append, not the formatting above.
  std::lock_guard<std::mutex> lock(SinkMutex());
  AppendOnce(".\\zarnapi.log", line, len);
}

int32_t funcCalibratedDelay(int calibrate, int milliseconds) {
  int32_t loops = g_loopsPerMs.load();
  if (calibrate == 0 && loops > 0) {
    // Each round is one tick-count read, the same work counted per millisecond during calibration.
    int64_t rounds = static_cast<int64_t>(milliseconds) * loops;
    for (int64_t i = 0; i < rounds; ++i) (void)funcGetTickCount();
    return funcGetTickCount();
  }
  // Zero while calibrating, so delay calls made meanwhile calibrate as well instead of waiting.
  g_loopsPerMs.store(0);
  uint32_t t0 = platform::GetTickCount();
  // Spins to the next tick so counting starts at a tick boundary.
  while (platform::GetTickCount() == t0) {
  }
  int64_t rounds = 0;
  while (!platform::TickReached(platform::GetTickCount(), t0 + 500)) ++rounds;
  // For example 5,000,000 rounds in 500 ms gives 10,000 loops per ms; the stored value is at least
  // 1 so later calls take the delay path, though the returned value may be 0.
  int32_t perMs = static_cast<int32_t>(rounds / 500);
  g_loopsPerMs.store(perMs < 1 ? 1 : perMs);
  return perMs;
}

int funcWriteDebugDump(const void* data, int length) {
  if (data == nullptr || length <= 0) return 1;
  int fd = platform::OpenFileDescriptor("debug.dat", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  const char* p = static_cast<const char*>(data);
  size_t left = static_cast<size_t>(length);
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return 1;
}

int funcWriteKRDebugStatus(char* buffer, size_t capacity, int length, int status) {
  if (buffer == nullptr || capacity == 0) return 1;
  size_t at = length < 0 ? 0 : static_cast<size_t>(length);
  // A length of 100 with capacity 64 writes at byte 63, where only the terminator fits.
  if (at >= capacity) at = capacity - 1;
  std::snprintf(buffer + at, capacity - at, "B iStatus = %d  dwTime0 = %ld\n", status,
                static_cast<long>(funcGetTickCount()));
  std::lock_guard<std::mutex> lock(SinkMutex());
  AppendOnce("krodebug.dat", buffer, strnlen(buffer, capacity));
  return 1;
}

// Closed handles make the next line reopen its file, picking up a TMPDIR changed since.
void ResetTraceForTests() {
  std::lock_guard<std::mutex> lock(SinkMutex());
  TempLog().Close();
  FixedLog().Close();
  iApiTraceLevel.store(2);
  g_logToFile.store(0);
}

}  // namespace zarn
