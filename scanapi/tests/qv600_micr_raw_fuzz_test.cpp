// The samples fuzz target reaches what it fuzzes: its entry, given the seeds that hold a printed line's
// waveform, publishes that line read by the template decoder and, where the font asks for it, by the
// device library's decoder too (from samples the QV840 sends reversed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/support/file_bytes.h"
#include "zarn/qv600.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

struct SeedCase {
  const char* seed;
  bool secondReading;  // the font has the device library's decoder read the samples too
};

class MicrRawFuzzSeeds : public ::testing::TestWithParam<SeedCase> {};

TEST_P(MicrRawFuzzSeeds, PublishTheLineBothDecodersRead) {
  const std::vector<uint8_t> input =
      testkit::ReadFileBytes(std::string(ZC_MICR_RAW_CORPUS) + "/" + GetParam().seed);
  ASSERT_FALSE(input.empty());
  ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
  EXPECT_EQ(zarn::Qv600CodeLine(), ":123456789: 0123456<");
  EXPECT_STREQ(zarn::Qv600().internalKwlMicr, GetParam().secondReading ? ":123456789: 0123456<" : "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, MicrRawFuzzSeeds,
                         ::testing::Values(SeedCase{"qv620_e13b_font", true},
                                           SeedCase{"qv630_automatic_font", true},
                                           SeedCase{"qv840_reversed_automatic_font", true},
                                           SeedCase{"rm70_first_decoder_only", false}),
                         [](const auto& p) { return std::string(p.param.seed); });

}  // namespace
