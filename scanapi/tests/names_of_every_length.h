// Files named at every length a name may have, through ZARNScan (black and white, TIFF) and ZARNScanGray
// (JPEG), shared by the back-ends' tests: each side is staged under a temporary name of its own beside its
// target, whatever the target's length.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "testkit/support/scratch_dir.h"
#include "zarn/scan.h"

namespace zarn::testing {

// The name lengths tried: below and at the lengths a staged name once pushed past 255, and 255 itself.
inline constexpr size_t kNameLengths[] = {234, 243, 244, 250, 255};

// Scans one cheque a length and format (2 * size(kNameLengths) in all, the started API's feeder must hold
// them) into `dir`, into files whose names have exactly that length: each call succeeds, `checkLine`
// checks its code line, each side's size is the file's and the file is of its format; afterwards the
// folder holds the four files of each length and nothing staged.
inline void ScanIntoNamesOfEveryLength(const testkit::ScratchDir& dir,
                                       const std::function<void(const char* line)>& checkLine) {
  for (const size_t length : kNameLengths) {
    for (const char* extension : {".tif", ".jpg"}) {
      SCOPED_TRACE(std::to_string(length) + extension);
      const bool tiff = extension[1] == 't';
      const std::string front = std::string(length - 4, 'f') + extension,
                        rear = std::string(length - 4, 'r') + extension;
      ASSERT_EQ(front.size(), length);
      char fs[12], rs[12], line[kScanCodeLineBuffer], len[12];
      const int r = tiff ? ZARNScan(7, front.c_str(), fs, rear.c_str(), rs, line, len)
                         : ZARNScanGray(7, front.c_str(), fs, rear.c_str(), rs, line, len, 4);
      ASSERT_EQ(r, 0);
      checkLine(line);
      for (const auto& [name, size] : {std::pair{front, fs}, std::pair{rear, rs}}) {
        ASSERT_TRUE(dir.Exists(name)) << name.substr(0, 1);
        EXPECT_GT(std::atoi(size), 0);
        EXPECT_EQ(std::atoi(size), static_cast<int>(std::filesystem::file_size(dir.File(name))));
        EXPECT_EQ(dir.Read(name).substr(0, 2), tiff ? "II" : "\xFF\xD8");
      }
    }
  }
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = e.path().filename().string();
    if (std::find(std::begin(kNameLengths), std::end(kNameLengths), name.size()) != std::end(kNameLengths))
      ++entries;
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
  EXPECT_EQ(entries, 4 * std::size(kNameLengths));
}

}  // namespace zarn::testing
