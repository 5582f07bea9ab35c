/*
 * Checks the process-information calls against the running test program. The module list must
 * start with the program, which is the only entry marked as such, and must hold the platform
 * library by an absolute path. The computer name must have the Windows form: not empty, at most 15
 * characters, and no dots or lower-case letters. The long date-time text writes the day and the
 * hour with no leading zero, while minutes and seconds keep two digits.
 */
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

TEST(ProcessInfo, ModulesStartWithTheProgramAndHoldThePlatformLibrary) {
  const auto modules = platform::ListProcessModules();
  ASSERT_FALSE(modules.empty());
  EXPECT_TRUE(modules[0].program);
  // The name is the file name alone, while the library entry found below also carries its full
  // path.
  EXPECT_EQ(modules[0].name, "platform_dynlib_test");
  EXPECT_TRUE(std::none_of(modules.begin() + 1, modules.end(), [](const auto& m) { return m.program; }));
  const auto platform = std::find_if(modules.begin(), modules.end(),
                                     [](const auto& m) { return m.name == "libzc_platform.so"; });
  ASSERT_NE(platform, modules.end());
  EXPECT_EQ(platform->path.front(), '/');
}

TEST(ProcessInfo, ComputerNameIsAWindowsComputerName) {
  const std::string name = platform::GetComputerNameA();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) {
    return c == '.' || std::islower(static_cast<unsigned char>(c));
  })) << name;
}

TEST(ProcessInfo, LongDateTimeDropsLeadingZeros) {
  struct Case {
    std::tm time;
    const char* text;
  };
  std::tm morning{};
  // tm_year counts from 1900 and tm_mon from 0, which is what the expected year and month texts
  // reflect; the weekday field is filled in by hand to agree with the expected weekday name.
  morning.tm_year = 126, morning.tm_mon = 11, morning.tm_mday = 10, morning.tm_wday = 4;
  morning.tm_hour = 9, morning.tm_min = 5, morning.tm_sec = 3;
  // Hour, minute and second stay zero from the value-initialisation, which is where the expected
  // "0:00:00" comes from.
  std::tm midnight{};
  midnight.tm_year = 100, midnight.tm_mon = 0, midnight.tm_mday = 1, midnight.tm_wday = 6;
  for (const Case& c : {Case{morning, "Thursday, December 10, 2026, 9:05:03"},
                        Case{midnight, "Saturday, January 1, 2000, 0:00:00"}}) {
    EXPECT_EQ(platform::FormatLongDateTime(c.time), c.text);
  }
}

}  // namespace
