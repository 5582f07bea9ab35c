// Image files when the system fails under them: a source that stops reading part-way, an encoder that
// cannot place its output. Faults come from this suite's stand-ins for pread and close (io_faults.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "imaging/image_files.h"
#include "imaging/image_writers.h"
#include "io_faults.h"
#include "testkit/support/scratch_dir.h"
#include "zarnbase/status.h"

namespace imaging {
namespace {

using testing::CloseRecorder;
using testing::FailingReads;

// A copy whose source cannot be read to its end is no copy: it fails, makes no new file and leaves an older
// one as it was, wherever the read fails (the first block, inside a later one, at a block's end).
TEST(IoFaults, ACopyWhoseSourceFailsToReadLeavesNothing) {
  testkit::ScratchDir dir("zc_io_faults");
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  dir.Write("font.bin", bytes);
  const std::string source = dir.File("font.bin");
  for (off_t failFrom : {0, 20000, 32768}) {
    SCOPED_TRACE(failFrom);
    dir.Write("old.bin", "an older font");
    {
      FailingReads failing(source, failFrom);
      EXPECT_EQ(funcCopyFile(source.c_str(), dir.File("new.bin").c_str()), zarn::kBadFileName);
      EXPECT_EQ(funcCopyFile(source.c_str(), dir.File("old.bin").c_str()), zarn::kBadFileName);
    }
    EXPECT_FALSE(dir.Exists("new.bin"));
    EXPECT_EQ(dir.Read("old.bin"), "an older font");
    EXPECT_EQ(dir.Entries(), 2u);  // no temporary file left over
  }
  ASSERT_EQ(funcCopyFile(source.c_str(), dir.File("new.bin").c_str()), 0);
  EXPECT_EQ(dir.Read("new.bin"), bytes);
}

// An output the encoder cannot place at its data offset (a FIFO) fails its reset, which closes the
// encoder's handle: the writer must not close that number again (by then it may be another file's), and
// keeps no descriptor open.
TEST(IoFaults, AG4WriterWhoseEncoderResetFailsClosesEachDescriptorOnce) {
  testkit::ScratchDir dir("zc_io_faults");
  const std::string fifo = dir.File("page.tif");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<uint8_t> bits(8 * 16, 0x5A);
  const size_t open = testing::OpenDescriptors();
  CloseRecorder closes;
  EXPECT_EQ(WriteBitImageAsG4(fifo.c_str(), 64, 16, bits.data(), 8, 200, 0), zarn::kOpenFileError);
  const std::vector<testing::CloseCall> calls = closes.Calls();
  EXPECT_FALSE(calls.empty());
  for (const testing::CloseCall& c : calls)
    EXPECT_EQ(c.result, 0) << "descriptor " << c.fd << ", errno " << c.error;
  EXPECT_EQ(testing::OpenDescriptors(), open);
}

}  // namespace
}  // namespace imaging
