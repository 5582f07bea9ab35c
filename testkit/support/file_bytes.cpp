// Whole-file reads and writes through binary streams.
#include "testkit/support/file_bytes.h"

#include <fstream>

namespace testkit {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  // One read of the whole file: a character-by-character copy took a large share of the image suites'
  // time in unoptimised sanitizer builds.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace testkit
