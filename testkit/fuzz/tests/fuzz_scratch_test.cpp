// The scratch folder is current only while a guard lives: libFuzzer's relative corpus folders and file
// arguments must still name what they named when the process started.
#include "testkit/fuzz/fuzz_scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace testkit::fuzz {
namespace {

namespace fs = std::filesystem;

bool WriteBare(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  std::fputs("x", f);
  return std::fclose(f) == 0;
}

TEST(InScratchFolder, BareNamesLandInTheScratchFolderOnlyWhileTheGuardLives) {
  // A folder of our own as the starting one, holding a file named relative to it, as a corpus would be.
  const fs::path start = fs::path(ScratchFolder()) / "start";
  fs::create_directories(start / "corpus");
  std::ofstream(start / "corpus" / "seed") << "seed";
  const fs::path before = fs::current_path();
  fs::current_path(start);

  for (int input = 0; input < 2; ++input) {  // the second input must find things as the first did
    {
      const InScratchFolder scratch;
      EXPECT_TRUE(fs::equivalent(fs::current_path(), ScratchFolder()));
      ASSERT_TRUE(WriteBare("input.ini"));
      EXPECT_TRUE(fs::exists(fs::path(ScratchFolder()) / "input.ini"));
      EXPECT_FALSE(fs::exists("corpus/seed"));
    }
    EXPECT_TRUE(fs::equivalent(fs::current_path(), start));
    EXPECT_TRUE(fs::exists("corpus/seed"));
    EXPECT_FALSE(fs::exists("input.ini"));
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace testkit::fuzz
