// The scanner type code: -1 until a back-end sets it, then the value set, and -1 again after a reset.
#include "zarnbase/scanner_type.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(ScannerType, MinusOneUntilIdentifiedThenTheCodeSet) {
  ResetScannerTypeForTests();
  EXPECT_EQ(funcGetScannerTypeCode(), -1);
  SetScannerTypeCode(314);
  EXPECT_EQ(funcGetScannerTypeCode(), 314);
  ResetScannerTypeForTests();
  EXPECT_EQ(funcGetScannerTypeCode(), -1);
}

}  // namespace
}  // namespace zarn
