// The debug dumps: each appends to its own file in the current folder, creating it readable and writable
// by everyone the umask allows, and leaves the other file alone.
#include "codec/jpeg/decoder/jpeg_debug_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testkit/support/working_folder.h"

namespace codec::jpeg::decoder {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(JpegDebugLog, AppendsToItsOwnFileInTheCurrentFolder) {
  testkit::WorkingFolder folder("zc_jpeg_debug_log");
  const mode_t previous = ::umask(0);
  EXPECT_EQ(DctInLog("in 1\n"), 0);
  ::umask(previous);
  EXPECT_EQ(DctOutLog("out 1"), 0);
  EXPECT_EQ(DctInLog("in 2\n"), 0);
  EXPECT_EQ(DctOutLog(""), 0);
  EXPECT_EQ(DctOutLog(" out 2"), 0);
  EXPECT_EQ(DctInLog(nullptr), -1);

  EXPECT_EQ(Contents(folder.Path() + "/dctin.log"), "in 1\nin 2\n");
  EXPECT_EQ(Contents(folder.Path() + "/dctout.log"), "out 1 out 2");
  struct stat st {};
  ASSERT_EQ(::stat((folder.Path() + "/dctin.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  // A file already there keeps what it held.
  std::ofstream(folder.Path() + "/dctout.log", std::ios::binary | std::ios::trunc) << "kept";
  EXPECT_EQ(DctOutLog("+"), 0);
  EXPECT_EQ(Contents(folder.Path() + "/dctout.log"), "kept+");

  // A folder in the way of the name: nothing can be written.
  std::filesystem::remove(folder.Path() + "/dctin.log");
  std::filesystem::create_directory(folder.Path() + "/dctin.log");
  EXPECT_EQ(DctInLog("x"), -1);
}

}  // namespace
}  // namespace codec::jpeg::decoder
