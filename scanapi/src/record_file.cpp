// The scanner-manager record file and the device library's version number.
#include "zarn/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/paths.h"
#include "zarn/params.h"
#include "zarnbase/param_ids.h"

namespace zarn {
namespace {

// The open record stream shared by every write; nullptr until the first write and again after
// "EXIT", so the next write re-opens the file and trims it first.
std::FILE* g_record = nullptr;

}  // namespace

// Returns the part of `tail` from the first 'I' that begins a line, or an empty view when there is
// none; `startsLine` says whether the byte before `tail` was a newline, so for "ab\nI1\nI2" with
// startsLine false the result is "I1\nI2".
std::string_view RecordTrimKeep(std::string_view tail, bool startsLine) {
  for (size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] != 'I') continue;
    // A record starts a line; an "I" inside a serial or firmware text does not.
    if (i == 0 ? startsLine : tail[i - 1] == '\n') return tail.substr(i);
  }
  return {};
}

// Cuts the file to its last `limit` bytes and then forward to the first whole record in them; a
// limit of 0 or less, a file that cannot be opened, or a file already within the limit is left
// alone.
void TrimRecordFile(const std::string& posixPath, int64_t limit) {
  if (limit <= 0) return;
  std::ifstream in(posixPath, std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  const int64_t size = in.tellg();
  if (size <= limit) return;
  // The tail never exceeds the file, so a huge limit reads no more than is there.
  const int64_t from = size - limit;
  char before = '\n';
  // Because size > limit > 0, `from` is at least 1, so the byte before the tail always exists.
  in.seekg(from - 1);
  in.get(before);
  std::string tail(static_cast<size_t>(limit), '\0');
  in.read(tail.data(), limit);
  tail.resize(static_cast<size_t>(in.gcount()));
  in.close();
  const std::string_view keep = RecordTrimKeep(tail, before == '\n');
  // With no record start in the tail, the file is truncated to nothing.
  std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
  out.write(keep.data(), static_cast<std::streamsize>(keep.size()));
}

std::string RecordFileName() {
  char buf[4096] = {};
  const uint32_t n = platform::GetTempPathA(sizeof buf, buf);
  // A failed call (0) or a path that would not fit with its NUL falls back to the fixed name.
  if (n == 0 || n >= sizeof buf) return "c:\\zarnapi.txt";
  std::string name(buf, n);
  if (name.back() != '\\' && name.back() != '/') name += '\\';
  return name + "zarnapi.txt";
}

void FerloWriteRecord(const char* text) {
  if (text == nullptr) return;
  if (std::strcmp(text, "EXIT") == 0) {
    if (g_record != nullptr) std::fclose(g_record);
    g_record = nullptr;
    return;
  }
  if (g_record == nullptr) {
    const std::string name = RecordFileName();
    TrimRecordFile(platform::ResolvePath(name), funcTableGetParam(param::kRemoteMonitorLogSize));
    const int fd = platform::OpenFileDescriptor(name, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd >= 0) {
      g_record = fdopen(fd, "ab");
      // Without this, the descriptor would stay open when no stream could be made of it.
      if (g_record == nullptr) close(fd);
    }
  }
  // If the file could not be opened, the text is dropped and the next write tries again.
  if (g_record == nullptr) return;
  // CR LF written out, as the Windows readers of this file expect.
  const size_t n = strnlen(text, kRecordLineMax);
  std::fwrite(text, 1, n, g_record);
  std::fputs("\r\n", g_record);
  std::fflush(g_record);
}

int Qv6VersionFromBytes(const uint8_t* data, size_t size) {
  static constexpr char kKey[] = "FileVersion";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  for (size_t i = 0; i + 2 * kKeyLength <= size; i += 2) {
    bool match = true;
    for (size_t k = 0; k < kKeyLength && match; ++k) match = data[i + 2 * k] == static_cast<uint8_t>(kKey[k]);
    if (!match) continue;
    int n = 0, digits = 0, d = 0;
    for (size_t j = i + 26; j < size && digits < 4; j += 2) {
      if (data[j] < '0' || data[j] > '9') continue;
      if (digits < 3) {
        n = n * 10 + (data[j] - '0');
      } else {
        d = data[j] - '0';
      }
      ++digits;
    }
    if (n != 0) return n * 100 + d;
  }
  return 0;
}

int funcGetQv6DllVersion() {
  // A file that cannot be opened gives version 0, the same as one without a version.
  std::ifstream in(platform::ResolvePath("qv6dll.dll"), std::ios::binary);
  if (!in) return 0;
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
  return Qv6VersionFromBytes(data.data(), data.size());
}

}  // namespace zarn
