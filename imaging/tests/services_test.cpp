// The image operations read the API's parameters through the installed services: the default answers 0
// for everything, and installed services are read at each use. Built without the API.
#include "imaging/services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "imaging/image_record.h"
#include "imaging/record_helpers.h"

namespace imaging {
namespace {

class FakeServices : public Services {
 public:
  std::map<int, int> params;
  int kelvo = 0;
  int funcTableGetParam(int id) override {
    const auto it = params.find(id);
    return it == params.end() ? -1 : it->second;
  }
  int KelvoJpeg() override { return kelvo; }
};

// An 8-bit record of two gray rows, 512 wide, in a buffer with room for eight more rows.
std::vector<uint8_t> TwoRowRecord() {
  const RecordHeader h{512, 2, 8, 200};
  std::vector<uint8_t> buffer(static_cast<size_t>(RecordByteSize({512, 10, 8, 200})), 0);
  WriteRecordHeader(buffer.data(), h);
  for (size_t i = kRecordHeaderBytes; i < static_cast<size_t>(RecordByteSize(h)); ++i) buffer[i] = 0x40;
  return buffer;
}

TEST(ImagingServices, DefaultAnswersZeroAndPaddingReadsTheInstalledServices) {
  std::vector<uint8_t> record = TwoRowRecord();
  std::vector<uint8_t> expected = record;
  ASSERT_EQ(CurrentServices().funcTableGetParam(190), 0);
  ASSERT_EQ(CurrentServices().KelvoJpeg(), 0);
  EXPECT_EQ(funcPadImageLines(record), PadImageLines(expected, 0, 0));
  EXPECT_EQ(record, expected);

  FakeServices fake;
  fake.params = {{190, 3}, {189, 1}};  // pad top, pad bottom
  fake.kelvo = 4;
  {
    ScopedServices scope(fake);
    EXPECT_EQ(CurrentServices().KelvoJpeg(), 4);
    record = TwoRowRecord();
    expected = record;
    EXPECT_EQ(funcPadImageLines(record), PadImageLines(expected, 3, 1));
    EXPECT_EQ(record, expected);
    EXPECT_EQ(ReadRecordHeader(record.data()).height, 6);
    fake.params[190] = 0;  // read at each use
    record = TwoRowRecord();
    funcPadImageLines(record);
    EXPECT_EQ(ReadRecordHeader(record.data()).height, 3);
  }
  EXPECT_EQ(CurrentServices().funcTableGetParam(190), 0);
}

}  // namespace
}  // namespace imaging
