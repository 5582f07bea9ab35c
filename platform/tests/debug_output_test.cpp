// OutputDebugStringA: captures, whole texts per call, and stderr on request.
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace platform {
namespace {

// Each capture records every call made while it lives, including calls also seen by a nested
// capture. Text written before a capture exists never reaches it.
TEST(PlatformDebugOutputTest, CapturesSeeEveryCallWhileTheyLive) {
  OutputDebugStringA("before\n");
  DebugOutputCapture outer;
  OutputDebugStringA("one\n");
  // A null text records no call, so the list checked below has no entry for it.
  OutputDebugStringA(nullptr);
  {
    DebugOutputCapture inner;
    OutputDebugStringA("two");
    EXPECT_EQ(inner.Text(), "two");
  }
  OutputDebugStringA("three\n");
  // The outer capture also saw "two", which was written while the inner capture existed.
  EXPECT_EQ(outer.Calls(), (std::vector<std::string>{"one\n", "two", "three\n"}));
  outer.Clear();
  EXPECT_EQ(outer.Text(), "");
}

// Two threads each make 200 calls of 200 equal characters. Each recorded call must be one thread's
// whole text, never a mix of both.
TEST(PlatformDebugOutputTest, TextsOfThreadsNeverMix) {
  DebugOutputCapture capture;
  const std::string a(200, 'a'), b(200, 'b');
  std::thread ta([&] {
    for (int i = 0; i < 200; ++i) OutputDebugStringA(a.c_str());
  });
  std::thread tb([&] {
    for (int i = 0; i < 200; ++i) OutputDebugStringA(b.c_str());
  });
  ta.join();
  tb.join();
  const std::vector<std::string> calls = capture.Calls();
  ASSERT_EQ(calls.size(), 400u);
  for (const std::string& c : calls) EXPECT_TRUE(c == a || c == b);
}

// Text reaches stderr only while ZC_DEBUG_OUTPUT is set. The variable is cleared again at the end
// so later tests run quiet.
TEST(PlatformDebugOutputTest, StderrOnlyWhenAsked) {
  ::unsetenv("ZC_DEBUG_OUTPUT");
  ::testing::internal::CaptureStderr();
  OutputDebugStringA("quiet\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::setenv("ZC_DEBUG_OUTPUT", "1", 1);
  ::testing::internal::CaptureStderr();
  OutputDebugStringA("loud\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loud\n");
  ::unsetenv("ZC_DEBUG_OUTPUT");
}

}  // namespace
}  // namespace platform
