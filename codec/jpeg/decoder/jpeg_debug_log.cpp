// Debug dumps of the output conversion.
#include "codec/jpeg/decoder/jpeg_debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace codec::jpeg::decoder {
namespace {

// Opens the file for appending, creating it when missing, and writes the text without its
// terminating zero; -1 on a null text or a failed open, write or close.
int AppendTo(const char* file, const char* text) {
  if (text == nullptr) return -1;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return -1;
  size_t left = std::strlen(text);
  int result = 0;
  // write may take fewer bytes than asked, so the loop advances past what was written until
  // nothing is left.
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    // A write of zero bytes also counts as failure, so the loop cannot spin forever.
    if (n <= 0) {
      result = -1;
      break;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
  // A failed close turns an otherwise complete write into -1.
  if (::close(fd) != 0) result = -1;
  return result;
}

}  // namespace

int DctInLog(const char* text) {
  return AppendTo("dctin.log", text);
}

int DctOutLog(const char* text) {
  return AppendTo("dctout.log", text);
}

}  // namespace codec::jpeg::decoder
