// The image operations read the API's parameter table once it is up: the API installs its services for
// them then, so a value set in the table is what an image operation reads.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "imaging/services.h"
#include "zarn/params.h"

namespace zarn {
namespace {

using ImagingServicesTest = testing::ApiTest;

TEST_F(ImagingServicesTest, TheImageOperationsReadTheApisTable) {
  imaging::Services& services = imaging::CurrentServices();
  EXPECT_EQ(services.funcTableGetParam(2), funcTableGetParam(2));  // the MICR font loads as 1
  funcTableSetParam(190, 7);
  funcTableSetParam(110, 42);
  SetKelvoJpeg(3);
  EXPECT_EQ(imaging::CurrentServices().funcTableGetParam(190), 7);
  EXPECT_EQ(imaging::CurrentServices().funcTableGetParam(110), 42);
  EXPECT_EQ(imaging::CurrentServices().KelvoJpeg(), 3);
}

}  // namespace
}  // namespace zarn
