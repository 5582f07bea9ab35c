// A document's files appear together: what the call puts in place when one side cannot be.
#include "document_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/support/scratch_dir.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

// The front is put in place first; when the rear then cannot be (its rename fails), a front that was new
// goes again, so the failed call leaves no new file. A front that replaced an older file stays with the
// new bytes: the older ones went with the rename. Either way the call's sizes are 0.
TEST(DocumentFilesTest, ARearThatCannotBePutInPlaceTakesBackANewFront) {
  testkit::ScratchDir dir("zc_document_files");
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "front over an older file" : "new front");
    if (older) dir.Write("front.tif", "an older front");
    int32_t frontSize = 5, rearSize = 4;
    {
      DocumentFiles files;
      const std::string front = files.Stage(DocumentFiles::kFront, dir.File("front.tif").c_str());
      const std::string rear = files.Stage(DocumentFiles::kRear, dir.File("rear.tif").c_str());
      ASSERT_NE(front, dir.File("front.tif"));
      std::ofstream(front) << "front";
      std::ofstream(rear) << "rear";
      ASSERT_TRUE(std::filesystem::remove(rear));
      EXPECT_EQ(files.Finish(0, &frontSize, &rearSize), kDiskReadWrite);
    }
    EXPECT_EQ(frontSize, 0);
    EXPECT_EQ(rearSize, 0);
    EXPECT_FALSE(dir.Exists("rear.tif"));
    if (older) {
      EXPECT_EQ(dir.Read("front.tif"), "front");
    } else {
      EXPECT_FALSE(dir.Exists("front.tif"));
    }
    EXPECT_EQ(dir.Entries(), older ? 1u : 0u);  // no temporary file left over
  }
  // A failed call keeps the size of a side collected into memory (no file staged for it).
  int32_t frontSize = 5, rearSize = 4;
  {
    DocumentFiles files;
    std::ofstream(files.Stage(DocumentFiles::kFront, dir.File("f.tif").c_str())) << "front";
    EXPECT_EQ(files.Finish(kNoDataAvailable, &frontSize, &rearSize), kNoDataAvailable);
    EXPECT_EQ(frontSize, 0);
    EXPECT_EQ(rearSize, 4);
    EXPECT_FALSE(dir.Exists("f.tif"));
  }
  // Both sides put in place keep their files and sizes.
  frontSize = 5;
  DocumentFiles files;
  std::ofstream(files.Stage(DocumentFiles::kFront, dir.File("f.tif").c_str())) << "front";
  std::ofstream(files.Stage(DocumentFiles::kRear, dir.File("r.tif").c_str())) << "rear";
  EXPECT_EQ(files.Finish(0, &frontSize, &rearSize), 0);
  EXPECT_EQ(frontSize, 5);
  EXPECT_EQ(rearSize, 4);
  EXPECT_EQ(dir.Read("f.tif"), "front");
  EXPECT_EQ(dir.Read("r.tif"), "rear");
}

}  // namespace
}  // namespace zarn
