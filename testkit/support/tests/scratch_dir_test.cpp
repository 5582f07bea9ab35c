// Scratch folders: distinct, usable and gone afterwards.
#include "testkit/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testkit {
namespace {

TEST(ScratchDir, TwoFoldersDifferAndEachIsRemovedWithItsContents) {
  std::string kept;
  {
    ScratchDir a("zc_support");
    // The same prefix twice: mkdtemp still picks a different name for each folder.
    ScratchDir b("zc_support");
    EXPECT_NE(a.Path(), b.Path());
    // The sub-folder is made first, because Write creates none.
    std::filesystem::create_directory(a / "sub");
    // The embedded NUL checks that all 3 bytes are written and read back.
    a.Write("sub/f.bin", std::string("x\0y", 3));
    EXPECT_EQ(a.Read("sub/f.bin"), std::string("x\0y", 3));
    EXPECT_TRUE(a.Exists("sub/f.bin"));
    EXPECT_FALSE(a.Exists("none"));
    kept = a.Path();
  }
  // Leaving the scope must remove the folder even though it is not empty.
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace testkit
