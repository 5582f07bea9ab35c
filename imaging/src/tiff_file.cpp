/*
 * Reads and writes at file positions, checks a TIFF header's byte order, loads directories and
 * walks the page chain. FindPage takes the first directory offset from the 8-byte header, then
 * calls ReadDirectory for each page and follows each directory's next link. A set of visited
 * offsets stops a chain that loops. ReadAt feeds both, retrying interrupted reads and returning a
 * short count at end of file.
 */
#include "tiff_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "imaging/tiff_read.h"

namespace imaging::tiff {

size_t ReadAt(int file, int64_t offset, uint8_t* out, size_t count, bool* failed) {
  // The early result is overwritten only if the loop stops short: true for a read error, false for
  // end of file (n == 0).
  if (failed != nullptr) *failed = file < 0 || offset < 0;
  if (file < 0 || offset < 0) return 0;
  size_t got = 0;
  while (got < count) {
    const ssize_t n =
        ::pread(file, out + got, count - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (failed != nullptr) *failed = n < 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

bool WriteAt(int file, int64_t offset, const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::pwrite(file, data + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    // Any error, or a write of zero bytes, ends with false.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t FileSize(int file) {
  struct stat st {};
  // A failed fstat gives 0, the same as an empty file.
  return ::fstat(file, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

uint16_t HeaderOrder(const uint8_t* p, size_t bytes) {
  if (bytes < 8) return 0;
  // Both valid order markers have two equal bytes, so reading the word little end first gives the
  // right value for either order.
  const uint16_t order = static_cast<uint16_t>(p[0] | p[1] << 8);
  if (order != kTiffLittleEndian && order != kTiffBigEndian) return 0;
  return funcTiffGet16(p + 2, order) >= 42 ? order : 0;
}

bool ReadDirectory(int file, uint32_t offset, uint16_t order, int minEntries, int maxEntries, size_t capacity,
                   Directory* d) {
  d->bytes.assign(capacity, 0);
  const size_t got = ReadAt(file, offset, d->bytes.data(), capacity);
  // The buffer shrinks to the bytes actually read, so Entry(i) lies inside it only while i <
  // count.
  d->bytes.resize(got);
  d->offset = offset;
  if (got < 40) return false;
  d->count = funcTiffGet16(d->bytes.data(), order);
  // For example, count 19 gives end 230; the next link needs bytes 230 to 233, so hasNext needs
  // got >= 234.
  const size_t end = 2 + 12 * static_cast<size_t>(d->count);
  if (d->count < minEntries || d->count > maxEntries || end > got) return false;
  d->hasNext = end + 4 <= got;
  d->next = d->hasNext ? funcTiffGet32(d->bytes.data() + end, order) : 0;
  return true;
}

bool FindPage(int file, uint16_t order, int page, int minEntries, int maxEntries, size_t capacity,
              Directory* d) {
  uint8_t header[8];
  if (ReadAt(file, 0, header, 8) != 8) return false;
  uint32_t offset = funcTiffGet32(header + 4, order);
  std::set<uint32_t> visited;
  for (int p = 1;; ++p) {
    // An offset of 0 ends the chain, and an offset seen before means a loop.
    if (offset == 0 || !visited.insert(offset).second) return false;
    if (!ReadDirectory(file, offset, order, minEntries, maxEntries, capacity, d)) return false;
    if (p >= page) return true;
    if (!d->hasNext) return false;
    offset = d->next;
  }
}

size_t TypeSize(int type) {
  switch (type) {
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 4;
    case 5:
      return 8;
    default:
      return 0;
  }
}

}  // namespace imaging::tiff
